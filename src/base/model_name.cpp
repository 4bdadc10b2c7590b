#include "base/model_name.h"

#include <QStringList>

namespace {

enum class Part { Host, Namespace, Model, Tag };

bool word_char(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

QString part_name(Part part) {
    switch (part) {
        case Part::Host:
            return QStringLiteral("host");
        case Part::Namespace:
            return QStringLiteral("namespace");
        case Part::Model:
            return QStringLiteral("model");
        case Part::Tag:
            return QStringLiteral("tag");
    }
    return {};
}

QString allowed(Part part) {
    switch (part) {
        case Part::Host:
            return QStringLiteral("letters, digits, “_”, “-”, “.” and “:”");
        case Part::Namespace:
            return QStringLiteral("letters, digits, “_” and “-”");
        case Part::Model:
        case Part::Tag:
            return QStringLiteral("letters, digits, “_”, “-” and “.”");
    }
    return {};
}

QString part_problem(Part part, const QString& text) {
    const QString what = part_name(part);
    if (text.isEmpty()) return QStringLiteral("The %1 part of the name is empty.").arg(what);
    const int longest = part == Part::Host ? 350 : 80;
    if (text.size() > longest)
        return QStringLiteral("The %1 part of the name is longer than %2 characters.")
            .arg(what)
            .arg(longest);
    if (!word_char(text.at(0)))
        return QStringLiteral("The %1 part of the name must start with a letter, a digit or “_”.")
            .arg(what);
    for (const QChar c : text) {
        if (word_char(c) || c == QLatin1Char('-') || c == QLatin1Char('_')) continue;
        if (c == QLatin1Char('.') && part != Part::Namespace) continue;
        if (c == QLatin1Char(':') && part == Part::Host) continue;
        return QStringLiteral("The %1 part of the name may hold only %2.").arg(what, allowed(part));
    }
    return {};
}

}  // namespace

QString model_name_problem(const QString& name) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("Type the name of a model, for example qwen2.5-coder:7b.");
    if (name.contains(QLatin1Char('@')))
        return QStringLiteral("Name the model by its tag, not by a digest.");
    for (const QChar c : name)
        if (c.isSpace()) return QStringLiteral("A model name has no spaces.");

    QString rest = name;
    // "/" cannot occur in a tag, so a colon after the last slash opens the tag.
    QString tag;
    bool has_tag = false;
    const int colon = int(rest.lastIndexOf(QLatin1Char(':')));
    if (colon >= 0 && colon > rest.lastIndexOf(QLatin1Char('/'))) {
        tag = rest.mid(colon + 1);
        rest.truncate(colon);
        has_tag = true;
    }
    for (const char* scheme : {"https://", "http://"}) {
        if (rest.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
            rest.remove(0, qsizetype(qstrlen(scheme)));
            break;
        }
    }
    const QStringList parts = rest.split(QLatin1Char('/'));
    if (parts.size() > 3)
        return QStringLiteral(
            "A model name has at most three parts before its tag: host/namespace/model.");

    static const Part layouts[3][3] = {
        {Part::Model}, {Part::Namespace, Part::Model}, {Part::Host, Part::Namespace, Part::Model}};
    const Part* layout = layouts[parts.size() - 1];
    for (int i = 0; i < int(parts.size()); ++i) {
        const QString problem = part_problem(layout[i], parts.at(i));
        if (!problem.isEmpty()) return problem;
    }
    if (has_tag) return part_problem(Part::Tag, tag);
    return {};
}
