/*
 * Supplies the look of the main window as style sheet text: one fixed sheet for the whole window,
 * and short declaration lists that single widgets set on themselves. The badge functions pick
 * palette colours and pass them through run_badge or server_badge to pill, whose one template
 * shapes them all, so a change there reaches each badge.
 */
#include "app/app_style.h"

#include "base/palette.h"

// Rules with an id, such as QPushButton#btn_explain, match a widget's object name, so renaming a
// button in the toolbar drops its colours without an error. An id outranks the plain
// QPushButton:disabled rule, which is why the explain, fix and review buttons carry a :disabled
// rule of their own. Between rules of equal rank the later one wins, so :disabled has to stay
// below :hover. The colours are written out here, so a change in the palette does not reach them.
const char* const MAIN_STYLE = R"(
QMainWindow, QWidget {
    background-color: #1E1E2E;
    color: #CDD6F4;
    font-family: 'Segoe UI', 'SF Pro Display', Arial, sans-serif;
}
QTextEdit, QPlainTextEdit {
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
    padding:5px 12px; font-size:13px;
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

namespace style {
namespace {

QString pill(const char* fill, const char* text, const char* edge, int radius, const char* padding,
             int pixels) {
    // The three-string arg() fills %1 to %3 in one pass; each later arg() fills the lowest number
    // left, so radius, padding and pixels must follow in this order. For run_badge_running() the
    // text ends in border-radius:12px; padding:2px 10px; font-size:11px;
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

// Shares fill and edge with the waiting badge; only the text colour, SUBTEXT0 instead of OVERLAY,
// tells them apart.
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

// Sets colours only: border width, radius and padding still come from MAIN_STYLE's QPushButton
// rule. %2 stands twice and one arg() fills both.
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

// At the 26 px height that small_push_button sets, MAIN_STYLE's 8 px padding and 1 px border would
// leave 26 - 16 - 2 = 8 px for the text; 2 px of padding leaves 20.
QString small_button() {
    return QStringLiteral("font-size:11px; padding:2px 10px;");
}

QString panel_title() {
    return QStringLiteral("font-size:13px; font-weight:600; color:%1;")
        .arg(QLatin1String(SUBTEXT1));
}

// Names its own font family, since MAIN_STYLE's QWidget rule would otherwise give a proportional
// one.
QString file_label() {
    return QStringLiteral("color:%1; font-size:12px; font-family:Consolas,monospace;")
        .arg(QLatin1String(SUBTEXT0));
}

}  // namespace style
