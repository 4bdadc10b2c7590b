#pragma once

#include <QString>

#include <optional>

// The languages the editor colours and the model is told about.
enum class Language { Python, C, Cpp };

// The language box's "Auto-detect" is no language: the file name or the text
// decides.
using LanguageChoice = std::optional<Language>;

// The key a language has always been known by ("python", "c", "c++"): what
// the prompts name and tag their code fences with, and what a loaded file's
// status line shows in capitals. The language box's names are its own.
QString language_key(Language language);
