#pragma once

// The two style sheets of the application. Neither is derived from the other:
// they differ on purpose in paddings, heights and font lists.
extern const char* const MAIN_STYLE;    // set on the main window by _apply_theme
extern const char* const WIZARD_STYLE;  // set by every dialog on itself
