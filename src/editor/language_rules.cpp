/*
 * Settles on a language by running the cheap tests first and scanning the text last, with Python
 * as the fallback, so resolve_language has an answer for every input.
 */
#include "editor/language_rules.h"

#include <QFileInfo>

namespace {

// The extension of the last path component, from its last dot, provided that
// dot is neither the first nor the last character of that component.
QString extension_of(const QString& filename) {
    const QString name = QFileInfo(filename).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot gives -1, ".profile" gives 0 and "notes." its last index; each yields an empty
    // extension, which matches nothing in language_of_name.
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot).toLower();
}

}  // namespace

Language language_of_text(const QString& text) {
    // Must precede the C test: "#include <iostream>" also contains "#include".
    if (text.contains(QLatin1String("cout")) || text.contains(QLatin1String("cin")) ||
        text.contains(QLatin1String("namespace std")) ||
        text.contains(QLatin1String("#include <iostream>")))
        return Language::Cpp;
    if (text.contains(QLatin1String("#include")) || text.contains(QLatin1String("int main")))
        return Language::C;
    // Empty text ends here too.
    return Language::Python;
}

LanguageChoice language_of_name(LanguageChoice choice, const QString& filename) {
    if (choice) return choice;
    if (!filename.isEmpty()) {
        const QString ext = extension_of(filename);
        if (ext == QLatin1String(".py")) return Language::Python;
        // A ".h" file counts as C even when it holds C++, since its text is not consulted.
        if (ext == QLatin1String(".c") || ext == QLatin1String(".h")) return Language::C;
        if (ext == QLatin1String(".cpp") || ext == QLatin1String(".cxx") ||
            ext == QLatin1String(".cc") || ext == QLatin1String(".hpp"))
            return Language::Cpp;
    }
    // SourceReader::run scans the text only on this empty result.
    return std::nullopt;
}

Language resolve_language(LanguageChoice choice, const QString& filename, const QString& text) {
    if (const LanguageChoice named = language_of_name(choice, filename)) return *named;
    return language_of_text(text);
}
