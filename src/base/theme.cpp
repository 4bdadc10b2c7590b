#include "base/theme.h"

#include "base/palette.h"

const char* const MAIN_STYLE = R"(
QMainWindow, QWidget {
    background-color: #1E1E2E;
    color: #CDD6F4;
    font-family: 'Segoe UI', 'SF Pro Display', Arial, sans-serif;
}
QTextEdit {
    background-color:#181825; color:#CDD6F4;
    border:1px solid #313244; border-radius:8px;
    padding:10px;
    font-family:'Consolas','JetBrains Mono','Courier New',monospace;
    font-size:13px;
    selection-background-color:#45475A;
}
QPushButton {
    background-color:#313244; color:#CDD6F4;
    border:1px solid #45475A; border-radius:8px;
    padding:8px 18px; font-size:13px; font-weight:600;
}
QPushButton:hover { background-color:#45475A; border-color:#89B4FA; }
QPushButton:pressed { background-color:#585B70; }
QPushButton:disabled { background-color:#1E1E2E; color:#585B70; border-color:#313244; }
QPushButton#btn_explain { background-color:#1E3A5F; border-color:#89B4FA; color:#89B4FA; }
QPushButton#btn_explain:hover { background-color:#2A4F7F; }
QPushButton#btn_explain:disabled { background-color:#1a2535; color:#445570; border-color:#2a3a50; }
QPushButton#btn_fix { background-color:#2B3A28; border-color:#A6E3A1; color:#A6E3A1; }
QPushButton#btn_fix:hover { background-color:#3A5035; }
QPushButton#btn_fix:disabled { background-color:#1e2a1c; color:#3a5038; border-color:#2a3828; }
QPushButton#btn_review { background-color:#3A2E1E; border-color:#FAB387; color:#FAB387; }
QPushButton#btn_review:hover { background-color:#503E28; }
QPushButton#btn_review:disabled { background-color:#2a2018; color:#50402a; border-color:#3a3020; }
QPushButton#btn_stop { background-color:#3A1E1E; border-color:#F38BA8; color:#F38BA8; }
QPushButton#btn_stop:hover { background-color:#502828; }
QComboBox {
    background-color:#313244; color:#CDD6F4;
    border:1px solid #45475A; border-radius:6px;
    padding:5px 12px; font-size:13px; min-width:110px;
}
QComboBox::drop-down { border:none; }
QComboBox QAbstractItemView {
    background-color:#313244; color:#CDD6F4;
    selection-background-color:#45475A; border:1px solid #45475A;
}
QSplitter::handle { background-color:#313244; width:3px; }
QStatusBar {
    background-color:#181825; color:#6C7086;
    font-size:12px; border-top:1px solid #313244;
}
/* Without border:none the frame keeps its own line, in the text colour, and
   max-height is taken for the contents alone, so the line grows to 3 px. */
QFrame#divider { background-color:#313244; max-height:1px; border:none; }
QProgressBar {
    background-color:#313244; border:1px solid #45475A;
    border-radius:4px; height:6px; text-align:center;
}
QProgressBar::chunk { background-color:#89B4FA; border-radius:4px; }
QScrollBar:vertical { background-color:#181825; width:8px; }
QScrollBar::handle:vertical { background-color:#45475A; border-radius:4px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0; }
QMenuBar { background:#181825; color:#CDD6F4; border-bottom:1px solid #313244; }
QMenuBar::item:selected { background:#313244; border-radius:4px; }
QMenu { background:#252535; color:#CDD6F4; border:1px solid #45475A; border-radius:8px; }
QMenu::item:selected { background:#313244; }
)";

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
namespace {

QString pill(const char* fill, const char* text, const char* edge, int radius, const char* padding,
             int pixels) {
    return QStringLiteral(
               "background:%1; color:%2; border:1px solid %3; border-radius:%4px; "
               "padding:%5; font-size:%6px;")
        .arg(QLatin1String(fill), QLatin1String(text), QLatin1String(edge))
        .arg(radius)
        .arg(QLatin1String(padding))
        .arg(pixels);
}

QString run_badge(const char* fill, const char* text, const char* edge) {
    return pill(fill, text, edge, 12, "2px 10px", 11);
}

QString server_badge(const char* fill, const char* text, const char* edge) {
    return pill(fill, text, edge, 6, "4px 10px", 12);
}

}  // namespace

using namespace palette;

QString run_badge_waiting() {
    return run_badge(SURFACE0, OVERLAY, SURFACE1);
}
QString run_badge_running() {
    return run_badge(BLUE_FILL, BLUE, BLUE);
}
QString run_badge_finished() {
    return run_badge(GREEN_FILL, GREEN, GREEN);
}
QString run_badge_failed() {
    return run_badge(RED_FILL, RED, RED);
}
QString run_badge_stopped() {
    return run_badge(SURFACE0, SUBTEXT0, SURFACE1);
}

QString server_badge_unknown() {
    return server_badge(SURFACE0, OVERLAY, SURFACE1);
}
QString server_badge_running() {
    return server_badge(GREEN_FILL, GREEN, GREEN);
}
QString server_badge_offline() {
    return server_badge(RED_FILL, RED, RED);
}
QString model_badge() {
    return server_badge(BLUE_FILL, BLUE, BLUE);
}

QString account_button() {
    return QStringLiteral("background-color: %1; border-color: %2; color: %2;")
        .arg(QLatin1String(BLUE_FILL), QLatin1String(BLUE));
}

QString apply_button() {
    return QStringLiteral(
               "background-color:#1B3A28; color:%1; border:1px solid %1; "
               "border-radius:8px; font-size:13px; font-weight:600;")
        .arg(QLatin1String(GREEN));
}

QString small_button() {
    return QStringLiteral("font-size:11px; padding:2px 10px;");
}

QString panel_title() {
    return QStringLiteral("font-size:13px; font-weight:600; color:%1;")
        .arg(QLatin1String(SUBTEXT1));
}

QString quiet_label(int pixels) {
    return QStringLiteral("color:%1; font-size:%2px;").arg(QLatin1String(OVERLAY)).arg(pixels);
}

QString file_label() {
    return QStringLiteral("color:%1; font-size:12px; font-family:Consolas,monospace;")
        .arg(QLatin1String(SUBTEXT0));
}

QString sign_in_field() {
    return QStringLiteral(
               "background:%1; color:%2; border:1px solid %3; border-radius:6px; padding:8px;")
        .arg(QLatin1String(MANTLE), QLatin1String(TEXT), QLatin1String(SURFACE1));
}

QString sign_in_error() {
    return QStringLiteral("color: %1; font-size: 11px;").arg(QLatin1String(RED));
}

QString sign_in_link() {
    return QStringLiteral(
               "background:none; border:none; color:%1; text-decoration: underline; "
               "font-size:11px; padding:2px;")
        .arg(QLatin1String(BLUE));
}

QString wizard_footer() {
    return QStringLiteral(".QFrame { background:%1; border-top:1px solid %2; }")
        .arg(QLatin1String(MANTLE), QLatin1String(SURFACE0));
}

QString wizard_text(int pixels, const char* extra) {
    QString text =
        QStringLiteral("color:%1; font-size:%2px;").arg(QLatin1String(SUBTEXT0)).arg(pixels);
    if (extra) text += QLatin1Char(' ') + QLatin1String(extra);
    return text;
}

QString wizard_detail() {
    return QStringLiteral("color:%1; font-size:12px; font-family:Consolas;")
        .arg(QLatin1String(OVERLAY));
}

QString wizard_installed_note() {
    return QStringLiteral(
               "color:%1; font-size:12px; background:%2; border:1px solid %1; "
               "border-radius:6px; padding:6px 10px;")
        .arg(QLatin1String(GREEN), QLatin1String(GREEN_FILL));
}

// ".QFrame" takes the card alone: a plain QFrame selector would box and pad
// the labels in it, which are frames too, and clip their text.
QString wizard_card() {
    return QStringLiteral(
               ".QFrame { background:%1; border:1px solid %2; border-radius:10px; "
               "padding:2px; }.QFrame:hover { border-color:%3; }"
               "QLabel, QRadioButton { background:transparent; }")
        .arg(QLatin1String(CARD), QLatin1String(SURFACE0), QLatin1String(SURFACE1));
}

QString wizard_card_title(bool installed) {
    return QStringLiteral("color:%1;").arg(QLatin1String(installed ? GREEN : TEXT));
}

QString wizard_field() {
    return QStringLiteral(
               "QLineEdit { background:%1; color:%2; border:1px solid %3; border-radius:6px; "
               "padding:4px 8px; font-size:12px; }QLineEdit:focus { border-color:%4; }")
        .arg(QLatin1String(MANTLE), QLatin1String(TEXT), QLatin1String(SURFACE1),
             QLatin1String(BLUE));
}

QString wizard_percent() {
    return QStringLiteral("color:%1; font-size:12px; font-weight:600;").arg(QLatin1String(TEXT));
}

QString wizard_error() {
    return QStringLiteral("color:%1; font-size:12px;").arg(QLatin1String(RED));
}

QString model_details() {
    return QStringLiteral("color:%1; font-size:11px;").arg(QLatin1String(SUBTEXT0));
}

}  // namespace style
