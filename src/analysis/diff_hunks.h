#pragma once

#include <QList>
#include <QString>

// One hunk of a unified diff: lines of the text before, from `old_first` on
// for `old_count` lines, give way to `new_count` lines of the text after from
// `new_first` on. Lines count from 0 and end after their line feed, as the
// diff splits them.
struct DiffHunk {
    // A stretch of changed lines inside the hunk: removed lines and the
    // lines added in their place, with no unchanged line among them.
    struct Run {
        qsizetype old_first = 0, old_count = 0;
        qsizetype new_first = 0, new_count = 0;
    };

    qsizetype old_first = 0, old_count = 0;
    qsizetype new_first = 0, new_count = 0;
    // Where the hunk stands among the diff's own lines: its "@@" line, and
    // how many lines it takes from there, the "@@" line included.
    qsizetype row = 0, rows = 0;
    QList<Run> runs;

    qsizetype removed() const;
    qsizetype added() const;
};

// The hunks of a unified diff as unified_diff writes it, in order. Empty for
// a diff of equal texts, and for any text that is not such a diff: a hunk
// whose lines do not add up to its "@@" line, or hunks out of order, drop
// them all, so that no change is ever put in at a place it does not fit.
QList<DiffHunk> diff_hunks(const QString& diff);
