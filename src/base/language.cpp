/*
 * Maps each language to its key through a switch; a value outside the enumerators gives a null
 * string.
 */
#include "base/language.h"

QString language_key(Language language) {
    switch (language) {
        case Language::Python:
            return QStringLiteral("python");
        case Language::C:
            return QStringLiteral("c");
        case Language::Cpp:
            return QStringLiteral("c++");
    }
    return {};
}
