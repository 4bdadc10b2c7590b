/*
 * Reads a unified diff back into hunks in one pass over its lines. Each header is parsed into
 * zero-based ranges, and the lines after it move two counters, one per text, through those ranges
 * while changed lines are gathered into runs. Both counters must stand exactly at the end of their
 * ranges when the next header or the end of the text comes. A failed check returns an empty list,
 * so a caller gets the whole diff or nothing.
 */
#include "analysis/diff_hunks.h"

#include <QRegularExpression>
#include <QStringView>

namespace {

// "@@ -a[,b] +c[,d] @@", anything after it ignored (a heading some tools add).
bool read_header(QStringView line, DiffHunk* hunk) {
    static const QRegularExpression header(
        QStringLiteral("^@@ -(\\d+)(?:,(\\d+))? \\+(\\d+)(?:,(\\d+))? @@"));
    const QRegularExpressionMatch m = header.match(line);
    if (!m.hasMatch()) return false;
    const auto number = [&m](int group, qsizetype missing) {
        bool ok = false;
        const qsizetype n =
            m.capturedView(group).isEmpty() ? missing : m.capturedView(group).toLongLong(&ok);
        // Digits too large for the type leave ok false and become -1, which the check below
        // rejects; a left-out count means one line.
        return m.capturedView(group).isEmpty() || ok ? n : qsizetype(-1);
    };
    const qsizetype a = number(1, 0), b = number(2, 1), c = number(3, 0), d = number(4, 1);
    if (a < 0 || b < 0 || c < 0 || d < 0) return false;
    // An empty range names the line before it; a range with lines its first.
    if ((b > 0 && a == 0) || (d > 0 && c == 0)) return false;
    hunk->old_first = b == 0 ? a : a - 1;
    hunk->old_count = b;
    hunk->new_first = d == 0 ? c : c - 1;
    hunk->new_count = d;
    return true;
}

}  // namespace

qsizetype DiffHunk::removed() const {
    qsizetype n = 0;
    for (const Run& r : runs) n += r.old_count;
    return n;
}

qsizetype DiffHunk::added() const {
    qsizetype n = 0;
    for (const Run& r : runs) n += r.new_count;
    return n;
}

QList<DiffHunk> diff_hunks(const QString& diff) {
    QList<DiffHunk> hunks;
    const QStringView all(diff);
    qsizetype row = 0;
    DiffHunk* open = nullptr;  // the hunk whose lines are being read
    qsizetype old_at = 0, new_at = 0;
    bool in_run = false;
    const auto complete = [&]() {
        return !open || (old_at == open->old_first + open->old_count &&
                         new_at == open->new_first + open->new_count);
    };
    for (qsizetype start = 0; start < all.size(); ++row) {
        const qsizetype lf = all.indexOf(u'\n', start);
        const qsizetype end = lf < 0 ? all.size() : lf;
        const QStringView line = all.mid(start, end - start);
        start = end + 1;

        if (line.startsWith(QLatin1String("@@"))) {
            if (!complete()) return {};
            DiffHunk hunk;
            if (!read_header(line, &hunk)) return {};
            if (!hunks.isEmpty()) {
                // Hunks may touch but not overlap: after one with old_first 4 and old_count 3, the
                // next must begin at 7 or later.
                const DiffHunk& last = hunks.constLast();
                if (hunk.old_first < last.old_first + last.old_count ||
                    hunk.new_first < last.new_first + last.new_count)
                    return {};
            }
            hunk.row = row;
            hunk.rows = 1;
            hunks.append(hunk);
            // Points into the list, so it is taken again after each append, which can move the
            // elements.
            open = &hunks.last();
            old_at = open->old_first;
            new_at = open->new_first;
            in_run = false;
            continue;
        }
        if (!open) continue;  // the "---" and "+++" lines, or a note without hunks
        const QChar mark = line.isEmpty() ? QChar() : line.front();
        open->rows = row - open->row + 1;
        // Leaves in_run as it is, so a removed line, this note and an added line still form one
        // run.
        if (mark == u'\\') continue;  // "\ No newline at end of file": of the line before
        if (mark == u' ') {
            ++old_at, ++new_at;
            in_run = false;
        } else if (mark == u'-' || mark == u'+') {
            if (!in_run) open->runs.append({old_at, 0, new_at, 0});
            in_run = true;
            DiffHunk::Run& run = open->runs.last();
            if (mark == u'-') {
                // Removed lines come first in a run: one after an added line
                // starts a run of its own.
                if (run.new_count > 0) open->runs.append({old_at, 0, new_at, 0});
                // The append above can move the runs, so the last one is looked up again instead
                // of using the reference.
                ++open->runs.last().old_count;
                ++old_at;
            } else {
                ++run.new_count;
                ++new_at;
            }
        } else {
            // An empty line is refused here too: an unchanged blank line still carries its leading
            // space.
            return {};
        }
        if (old_at > open->old_first + open->old_count ||
            new_at > open->new_first + open->new_count)
            return {};
    }
    if (!complete()) return {};
    return hunks;
}
