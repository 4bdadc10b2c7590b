#include "editor/language_rules.h"

#include <QFileInfo>

namespace {

// The extension of the last path component, from its last dot, provided that
// dot is neither the first nor the last character of that component.
QString extension_of(const QString& filename) {
    const QString name = QFileInfo(filename).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot).toLower();
}

}  // namespace

QString language_of_text(const QString& text) {
    if (text.contains(QLatin1String("cout")) || text.contains(QLatin1String("cin")) ||
        text.contains(QLatin1String("namespace std")) ||
        text.contains(QLatin1String("#include <iostream>")))
        return QStringLiteral("c++");
    if (text.contains(QLatin1String("#include")) || text.contains(QLatin1String("int main")))
        return QStringLiteral("c");
    return QStringLiteral("python");
}

QString language_of_name(const QString& combo_choice, const QString& filename) {
    if (combo_choice != QLatin1String("Auto-detect")) return combo_choice.toLower();
    if (!filename.isEmpty()) {
        const QString ext = extension_of(filename);
        if (ext == QLatin1String(".py")) return QStringLiteral("python");
        if (ext == QLatin1String(".c") || ext == QLatin1String(".h")) return QStringLiteral("c");
        if (ext == QLatin1String(".cpp") || ext == QLatin1String(".cxx") ||
            ext == QLatin1String(".cc") || ext == QLatin1String(".hpp"))
            return QStringLiteral("c++");
    }
    return QString();
}

QString resolve_language(const QString& combo_choice, const QString& filename,
                         const QString& text) {
    const QString named = language_of_name(combo_choice, filename);
    return named.isNull() ? language_of_text(text) : named;
}
