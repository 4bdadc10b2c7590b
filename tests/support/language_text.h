#pragma once

#include "base/language.h"

#include <QByteArray>

// A failed comparison names the language by its key, not by its number.
inline char* toString(Language language) {
    return qstrdup(language_key(language).toUtf8().constData());
}
