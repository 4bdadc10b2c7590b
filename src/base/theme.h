#pragma once

#include <QString>

// What the layers above share of the look; each layer keeps the styles of
// its own widgets (app/app_style.h, account/account_style.h,
// setup/setup_style.h), composed from the palette (base/palette.h).

// The dialogs' style sheet: sign-in, the setup wizard and the model chooser.
// The main window has a sheet of its own (MAIN_STYLE): neither is derived
// from the other, they differ on purpose in paddings, heights and font lists.
extern const char* const WIZARD_STYLE;

namespace style {

// Quiet text at a size: a tag line, a line count, a hint under a list.
QString quiet_label(int pixels);

}  // namespace style
