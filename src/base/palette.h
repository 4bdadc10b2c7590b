#pragma once

// The application's colours by role: a dark base with pastel accents. The
// style sheets, the widgets' own styles and the highlighter draw on these;
// tests compare pixels and styles against these names.
namespace palette {

// Greys, darkest first.
inline constexpr const char* MANTLE = "#181825";    // editors, status bar, footers
inline constexpr const char* BASE = "#1E1E2E";      // window background, disabled buttons
inline constexpr const char* CARD = "#252535";      // menus and the wizard's model cards
inline constexpr const char* SURFACE0 = "#313244";  // buttons, lines, waiting badges
inline constexpr const char* SURFACE1 = "#45475A";  // borders, hover, selection
inline constexpr const char* SURFACE2 = "#585B70";  // pressed buttons, disabled text
inline constexpr const char* OVERLAY = "#6C7086";   // quiet text
inline constexpr const char* SUBTEXT0 = "#A6ADC8";  // secondary text
inline constexpr const char* SUBTEXT1 = "#BAC2DE";  // panel titles
inline constexpr const char* TEXT = "#CDD6F4";

// Accents, each with the dark fill its badges and buttons sit on.
inline constexpr const char* BLUE = "#89B4FA";
inline constexpr const char* BLUE_FILL = "#1E3A5F";
inline constexpr const char* GREEN = "#A6E3A1";
inline constexpr const char* GREEN_FILL = "#1E3A28";
inline constexpr const char* RED = "#F38BA8";
inline constexpr const char* RED_FILL = "#3A1E1E";
inline constexpr const char* PEACH = "#FAB387";

// The highlighter's token colours.
inline constexpr const char* SYNTAX_KEYWORD = "#C678DD";
inline constexpr const char* SYNTAX_TYPE = "#E06C75";
inline constexpr const char* SYNTAX_FUNCTION = "#61AFEF";
inline constexpr const char* SYNTAX_STRING = "#98C379";
inline constexpr const char* SYNTAX_NUMBER = "#D19A66";
inline constexpr const char* SYNTAX_COMMENT = "#5C6370";
inline constexpr const char* SYNTAX_PREPROCESSOR = "#E5C07B";

}  // namespace palette
