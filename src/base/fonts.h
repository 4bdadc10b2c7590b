#pragma once

#include <QFont>

// The two faces the widgets ask for by name; where one is missing, Qt's font
// matching picks the nearest installed face, as the style sheets' lists do.
QFont ui_font(int points, bool bold = false);  // "Segoe UI": titles and headings
QFont code_font(int points);                   // "Consolas": code and logs
