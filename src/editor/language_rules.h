#pragma once

#include <QString>

// Which language key ("python", "c", "c++") a source is in: the language
// box's choice when it is not "Auto-detect", else the file name's extension,
// else what the text itself holds. `filename` may be empty.
QString resolve_language(const QString& combo_choice, const QString& filename, const QString& text);

// The content part alone: case-sensitive substring tests, C++ before C.
QString language_of_text(const QString& text);
