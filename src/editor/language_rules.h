#pragma once

#include <QString>

// Which language key ("python", "c", "c++") a source is in: the language
// box's choice when it is not "Auto-detect", else the file name's extension,
// else what the text itself holds. `filename` may be empty.
QString resolve_language(const QString& combo_choice, const QString& filename, const QString& text);

// The part that needs no text: the box's choice, else the extension; null
// when neither decides, and the content must.
QString language_of_name(const QString& combo_choice, const QString& filename);

// The content part alone: case-sensitive substring tests, C++ before C.
QString language_of_text(const QString& text);
