/*
 * Supplies the dialogs' style sheet as one constant string and builds a small inline style on
 * request. The sheet writes its colours out as literals, while quiet_label() takes its colour from
 * the palette, so a changed palette colour has to be repeated in the sheet by hand.
 */
#include "base/theme.h"

#include "base/palette.h"

// Qt parses this text at run time, so the compiler does not catch a slip in it. The btn_primary
// rules apply only to a button whose object name is exactly that.
const char* const WIZARD_STYLE = R"(
QDialog, QWizard, QWizardPage, QWidget {
    background-color: #1E1E2E;
    color: #CDD6F4;
    font-family: 'Segoe UI', Arial, sans-serif;
}
QLabel { color: #CDD6F4; }
QPushButton {
    background:#313244; color:#CDD6F4;
    border:1px solid #45475A; border-radius:8px;
    padding:8px 20px; font-size:13px; font-weight:600;
}
QPushButton:hover { background:#45475A; border-color:#89B4FA; }
QPushButton:disabled { background:#1E1E2E; color:#585B70; border-color:#313244; }
QPushButton#btn_primary { background:#1E3A5F; color:#89B4FA; border:1px solid #89B4FA; }
QPushButton#btn_primary:hover { background:#2A4F7F; }
/* The object name outranks a bare :disabled, so the primary button needs its own. */
QPushButton#btn_primary:disabled { background:#1E1E2E; color:#585B70; border-color:#313244; }
QProgressBar {
    background:#313244; border:1px solid #45475A; border-radius:6px;
    height:20px; text-align:center; color:#CDD6F4;
}
QProgressBar::chunk { background:#89B4FA; border-radius:6px; }
QRadioButton { color:#CDD6F4; font-size:13px; spacing:8px; }
QRadioButton::indicator { width:18px; height:18px; }
QRadioButton::indicator:unchecked { border:2px solid #45475A; border-radius:9px; background:#181825; }
QRadioButton::indicator:checked { border:2px solid #89B4FA; border-radius:9px; background:#89B4FA; }
QListWidget { background:#181825; border:1px solid #313244; border-radius:8px; padding:4px; }
QListWidget::item { padding:10px 12px; border-radius:6px; color:#CDD6F4; }
QListWidget::item:selected { background:#313244; color:#89B4FA; }
)";

namespace style {

using namespace palette;

QString quiet_label(int pixels) {
    // Each arg() fills the lowest marker left, so colour comes before size: 11 gives
    // "color:#6C7086; font-size:11px;".
    return QStringLiteral("color:%1; font-size:%2px;").arg(QLatin1String(OVERLAY)).arg(pixels);
}

}  // namespace style
