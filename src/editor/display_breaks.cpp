/*
 * Splits overlong lines for display and undoes the split. break_long_lines puts in extra line
 * feeds and records in `soft` the number of each line they start; join_soft_breaks walks that
 * ascending list beside the block boundaries and drops just those.
 */
#include "editor/display_breaks.h"

#include <algorithm>

namespace {

bool has_long_line(const QString& text) {
    qsizetype start = 0;
    for (;;) {
        const qsizetype feed = text.indexOf(u'\n', start);
        const qsizetype end = feed < 0 ? text.size() : feed;
        // A line of exactly LONG_LINE characters stays whole; the cutting loop in break_long_lines
        // uses the same test.
        if (end - start > LONG_LINE) return true;
        if (feed < 0) return false;
        start = feed + 1;
    }
}

}  // namespace

DisplayText break_long_lines(const QString& text) {
    if (!has_long_line(text)) return {text, {}};
    DisplayText shown;
    shown.text.reserve(text.size() + text.size() / LONG_LINE + 1);
    const QStringView all(text);
    int line = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype feed = text.indexOf(u'\n', start);
        const qsizetype end = feed < 0 ? text.size() : feed;
        qsizetype at = start;
        while (end - at > LONG_LINE) {
            qsizetype cut = at + LONG_LINE;
            // Never between the halves of a surrogate pair.
            if (text.at(cut - 1).isHighSurrogate()) --cut;
            shown.text += all.mid(at, cut - at);
            shown.text += u'\n';
            // A first line of 25,000 characters gives pieces of 10,000, 10,000 and 5,000 and soft
            // = {1, 2}; the next real line is number 3.
            shown.soft.push_back(++line);
            at = cut;
        }
        shown.text += all.mid(at, end - at);
        if (feed < 0) break;
        shown.text += u'\n';
        ++line;
        start = feed + 1;
    }
    return shown;
}

QString join_soft_breaks(QStringView raw, int first_block, const std::vector<int>& soft) {
    QString text;
    text.reserve(raw.size());
    // The boundary before first_block lies outside the stretch, so the search starts past
    // first_block itself.
    auto next = std::upper_bound(soft.begin(), soft.end(), first_block);
    int block = first_block;
    qsizetype from = 0;
    for (qsizetype at = raw.indexOf(QChar::ParagraphSeparator); at >= 0;
         at = raw.indexOf(QChar::ParagraphSeparator, at + 1)) {
        text += raw.mid(from, at - from);
        ++block;
        if (next != soft.end() && *next == block)
            ++next;
        else
            text += u'\n';
        from = at + 1;
    }
    text += raw.mid(from);
    return text;
}
