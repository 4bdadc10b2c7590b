#pragma once

#include <QString>

// The main window's style sheet, set on it by _apply_theme. The dialogs have
// their own (WIZARD_STYLE, base/theme.h).
extern const char* const MAIN_STYLE;

// The styles that single widgets of the main window set on themselves.
namespace style {

// The analysis status badge, one per state of a run.
QString run_badge_waiting();
QString run_badge_running();
QString run_badge_finished();
QString run_badge_failed();
QString run_badge_stopped();

// The server badge: before the first answer, running, offline.
QString server_badge_unknown();
QString server_badge_running();
QString server_badge_offline();

QString model_badge();
QString account_button();
QString apply_button();
QString small_button();
QString panel_title();
QString file_label();

}  // namespace style
