#pragma once

#include <QString>

// The setup wizard's pieces and the model chooser's.
namespace style {

// Wizard text is the secondary colour at a size, with an optional further
// declaration ("line-height:1.6;").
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
