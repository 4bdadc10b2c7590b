#pragma once

#include <QString>

// The two style sheets of the application. Neither is derived from the other:
// they differ on purpose in paddings, heights and font lists.
extern const char* const MAIN_STYLE;    // set on the main window by _apply_theme
extern const char* const WIZARD_STYLE;  // set by the sign-in dialog, wizard and model chooser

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
QString quiet_label(int pixels);  // the tag line and the line count
QString file_label();

// The sign-in dialog's text fields, its error line and its register link.
QString sign_in_field();
QString sign_in_error();
QString sign_in_link();

// The setup wizard's pieces. Wizard text is the secondary colour at a size,
// with an optional further declaration ("line-height:1.6;").
QString wizard_footer();
QString wizard_text(int pixels, const char* extra = nullptr);
QString wizard_detail();  // the monospaced line under a status
QString wizard_installed_note();
QString wizard_card();
QString wizard_card_title(bool installed);
QString wizard_field();    // a text field on a wizard card
QString wizard_percent();  // the figure beside a progress bar
QString wizard_error();    // a refused input or a failed request, in a dialog
QString model_details();   // size and details beside a model's name

}  // namespace style
