/*
 * Cuts a range of lines out of the editor's text and turns a fix for it into splices. The
 * constructor settles the compared text, its offset and whether it must end in a line break. fit
 * brings a fix into that form, and its result is what should be compared and passed on as `after`.
 * splices then works from chosen hunks, whole from the two texts alone. Both look up positions in
 * line-start tables and add _offset, so they refer to the editor's text before any splice is made.
 */
#include "analysis/fix_range.h"

#include <QStringView>

#include <algorithm>
#include <vector>

namespace {

constexpr char16_t kBom = 0xFEFF;

// Where each line of `text` starts, and the text's length last: line k runs
// from starts[k] to starts[k + 1].
std::vector<qsizetype> line_starts(QStringView text) {
    std::vector<qsizetype> starts;
    for (qsizetype at = 0; at < text.size();) {
        starts.push_back(at);
        const qsizetype lf = text.indexOf(u'\n', at);
        at = lf < 0 ? text.size() : lf + 1;
    }
    // The closing entry gives the last line an end: "a\nb" yields 0, 2, 3, and an empty text
    // yields 0 alone, which is no lines.
    starts.push_back(text.size());
    return starts;
}

// The position `lines` lines on from `at` in `text`, at most its end.
qsizetype lines_on(const QString& text, qsizetype at, qsizetype lines) {
    for (qsizetype k = 0; k < lines && at < text.size(); ++k) {
        const qsizetype lf = text.indexOf(u'\n', at);
        at = lf < 0 ? text.size() : lf + 1;
    }
    return at;
}

}  // namespace

FixRange::FixRange(const QString& editor_text, qsizetype first_line, qsizetype line_count)
    : _editor(editor_text), _first_line(std::max<qsizetype>(first_line, 0)) {
    qsizetype from = lines_on(_editor, 0, _first_line);
    const qsizetype to = line_count < 0 ? _editor.size() : lines_on(_editor, from, line_count);
    // Only a range that begins the text and holds something can take in the mark; stepping over it
    // keeps it out of every splice.
    if (from == 0 && _editor.startsWith(QChar(kBom)) && to > 0) from = 1;
    _offset = from;
    _before = _editor.mid(from, to - from);
    if (_before.isNull()) _before = QLatin1String("");
    // An empty range has no ending to copy, so text after it decides: without a break, inserted
    // lines would run into that text.
    _ends_in_break = _before.isEmpty() ? to < _editor.size() : _before.endsWith(u'\n');
}

QString FixRange::fit(const QString& fix) const {
    QString out = fix;
    if (out.startsWith(QChar(kBom))) out.remove(0, 1);
    // An empty fix stays empty, so deleting the range leaves no blank line behind.
    if (out.isEmpty()) return out;
    if (out.endsWith(u'\n')) out.chop(1);
    if (_ends_in_break) out += u'\n';
    return out;
}

QList<TextSplice> FixRange::splices(const QString& after, const QList<DiffHunk>& hunks,
                                    const QList<bool>& chosen) const {
    const std::vector<qsizetype> was = line_starts(_before);
    const std::vector<qsizetype> now = line_starts(after);
    const auto old_lines = qsizetype(was.size()) - 1, new_lines = qsizetype(now.size()) - 1;
    QList<TextSplice> out;
    qsizetype last_end = 0;
    for (qsizetype h = 0; h < hunks.size(); ++h) {
        // value gives false past the end of a shorter list, so a hunk without a tick is left out.
        if (!chosen.value(h)) continue;
        for (const DiffHunk::Run& r : hunks[h].runs) {
            if (r.old_first < 0 || r.old_count < 0 || r.old_first + r.old_count > old_lines ||
                r.new_first < 0 || r.new_count < 0 || r.new_first + r.new_count > new_lines)
                return {};
            const qsizetype from = was[size_t(r.old_first)];
            const qsizetype to = was[size_t(r.old_first + r.old_count)];
            // Splices must come in ascending order without overlap; one run out of place drops
            // them all.
            if (from < last_end) return {};
            last_end = to;
            const qsizetype n_from = now[size_t(r.new_first)];
            const qsizetype n_to = now[size_t(r.new_first + r.new_count)];
            out.append({_offset + from, _offset + to, after.mid(n_from, n_to - n_from)});
        }
    }
    return out;
}

QList<TextSplice> FixRange::whole(const QString& after) const {
    if (after == _before) return {};
    const std::vector<qsizetype> was = line_starts(_before);
    const std::vector<qsizetype> now = line_starts(after);
    const auto n = qsizetype(was.size()) - 1, m = qsizetype(now.size()) - 1;
    const auto line = [](const QString& text, const std::vector<qsizetype>& starts, qsizetype k) {
        return QStringView(text).mid(starts[size_t(k)], starts[size_t(k) + 1] - starts[size_t(k)]);
    };
    qsizetype head = 0;
    while (head < n && head < m && line(_before, was, head) == line(after, now, head)) ++head;
    qsizetype tail = 0;
    // The bounds keep a line from counting in both head and tail. From "a\na\n" to "a\n", head is
    // 1 and tail must stay 0; otherwise the new text's end would fall before its start.
    while (tail < n - head && tail < m - head &&
           line(_before, was, n - 1 - tail) == line(after, now, m - 1 - tail))
        ++tail;
    const qsizetype from = was[size_t(head)], to = was[size_t(n - tail)];
    const qsizetype n_from = now[size_t(head)], n_to = now[size_t(m - tail)];
    return {{_offset + from, _offset + to, after.mid(n_from, n_to - n_from)}};
}
