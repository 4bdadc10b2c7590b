#pragma once

#include <QList>
#include <QString>

// One stretch of a text given new content: the characters from `from` up to
// `to` of the text as it was make way for `text`. A list of splices in order
// of place, none overlapping another, edits several places at once, each
// position read in the text before any of them was made.
struct TextSplice {
    qsizetype from = 0;
    qsizetype to = 0;
    QString text;

    friend bool operator==(const TextSplice& a, const TextSplice& b) {
        return a.from == b.from && a.to == b.to && a.text == b.text;
    }
};

// `text` with `splices` made.
inline QString spliced(const QString& text, const QList<TextSplice>& splices) {
    QString out;
    qsizetype at = 0;
    for (const TextSplice& s : splices) {
        out += QStringView(text).mid(at, s.from - at);
        out += s.text;
        at = s.to;
    }
    out += QStringView(text).mid(at);
    return out;
}
