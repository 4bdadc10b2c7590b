#pragma once

#include <QString>

// What a screen reader should say for a visible text: the emoji and arrows
// that open or close it ("🔍  Explain", "Next  ▶") dropped, and runs of
// spaces made one. Symbols inside the text stay.
QString spoken_text(const QString& text);
