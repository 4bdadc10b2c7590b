#include "base/model_name.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

enum class Part { Host, Namespace, Model, Tag };

bool word_char(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

QString quoted(const QString& text) {
    return QStringLiteral("“") + text + QStringLiteral("”");
}

// What the user typed, never which part the server's rules would call it:
// someone who typed "../etc/passwd" wrote a path, not a host.
QString cannot_start(const QString& what) {
    return QCoreApplication::translate("ModelName", "A model name cannot start with %1.")
        .arg(quoted(what));
}
QString cannot_end(const QString& what) {
    return QCoreApplication::translate("ModelName", "A model name cannot end with %1.")
        .arg(quoted(what));
}
QString cannot_contain(const QString& what) {
    return QCoreApplication::translate("ModelName", "A model name cannot contain %1.")
        .arg(quoted(what));
}

// The characters a part starts with that no part may start with.
QString bad_start(const QString& part) {
    qsizetype n = 0;
    while (n < part.size() && !word_char(part.at(n))) ++n;
    return part.left(n);
}

QString too_long(const QString& text, int longest) {
    return QCoreApplication::translate(
               "ModelName",
               "%1 is longer than %2 characters: each piece of a model name between "
               "“/” and “:” is at most 80, a host at most 350.")
        .arg(quoted(text.left(12) + QStringLiteral("…")))
        .arg(longest);
}

// The characters of one part, once it is known to start well.
QString part_problem(Part part, const QString& text) {
    const int longest = part == Part::Host ? 350 : 80;
    if (text.size() > longest) return too_long(text, longest);
    for (const QChar c : text) {
        if (word_char(c) || c == QLatin1Char('-')) continue;
        if (c == QLatin1Char('.') && part != Part::Namespace) continue;
        if (c == QLatin1Char(':') && part == Part::Host) continue;
        // A colon that is not the tag's: in the model's own name it stands
        // before the tag's colon, elsewhere before a "/"; the user took what
        // follows it for the tag.
        if (c == QLatin1Char(':'))
            return part == Part::Model
                       ? QCoreApplication::translate("ModelName", "A tag cannot contain “:”.")
                       : QCoreApplication::translate("ModelName", "A tag cannot contain “/”.");
        if (c == QLatin1Char('.'))
            return QCoreApplication::translate(
                "ModelName",
                "Only a host may hold “.” before the model's own name: write "
                "host/namespace/model, for example hf.co/user/model.");
        return cannot_contain(QString(c));
    }
    return {};
}

}  // namespace

QString model_name_problem(const QString& name) {
    if (name.trimmed().isEmpty())
        return QCoreApplication::translate(
            "ModelName", "Type the name of a model, for example qwen2.5-coder:7b.");
    if (name.contains(QLatin1Char('@')))
        return QCoreApplication::translate("ModelName",
                                           "Name the model by its tag, not by a digest.");
    for (const QChar c : name)
        if (c.isSpace())
            return QCoreApplication::translate("ModelName", "A model name has no spaces.");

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

    // How each piece begins, in the order typed: a path ("..", "/x", "a//b")
    // is told as such before the pieces are counted.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        const bool first = i == 0;
        const bool last = i == parts.size() - 1;
        if (part.isEmpty()) {
            if (last && has_tag)
                return first ? cannot_start(QStringLiteral(":"))
                             : cannot_contain(QStringLiteral("/:"));
            if (first && !last) return cannot_start(QStringLiteral("/"));
            if (last) return cannot_end(QStringLiteral("/"));
            return cannot_contain(QStringLiteral("//"));
        }
        const QString start = bad_start(part);
        if (!start.isEmpty())
            return first ? cannot_start(start) : cannot_contain(QStringLiteral("/") + start);
    }
    if (parts.size() > 3)
        return QCoreApplication::translate(
            "ModelName",
            "A model name has at most three parts before its tag: host/namespace/model.");

    static const Part layouts[3][3] = {
        {Part::Model}, {Part::Namespace, Part::Model}, {Part::Host, Part::Namespace, Part::Model}};
    const Part* layout = layouts[parts.size() - 1];
    for (int i = 0; i < int(parts.size()); ++i) {
        const QString problem = part_problem(layout[i], parts.at(i));
        if (!problem.isEmpty()) return problem;
    }
    if (!has_tag) return {};
    if (tag.isEmpty()) return cannot_end(QStringLiteral(":"));
    const QString start = bad_start(tag);
    if (!start.isEmpty()) return cannot_contain(QStringLiteral(":") + start);
    return part_problem(Part::Tag, tag);
}
