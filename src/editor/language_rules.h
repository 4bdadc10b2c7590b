#pragma once

#include "base/language.h"

#include <QString>

// Which language a source is in: the language box's choice when it names
// one, else the file name's extension, else what the text itself holds.
// `filename` may be empty.
Language resolve_language(LanguageChoice choice, const QString& filename, const QString& text);

// The part that needs no text: the box's choice, else the extension; none
// when neither decides, and the content must.
LanguageChoice language_of_name(LanguageChoice choice, const QString& filename);

// The content part alone: case-sensitive substring tests, C++ before C.
Language language_of_text(const QString& text);
