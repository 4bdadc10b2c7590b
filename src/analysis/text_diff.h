#pragma once

#include <QString>

#include <atomic>

// The change from `before` to `after` as a unified diff, the format of
// `diff -u`: "--- {before_name}" and "+++ {after_name}" headers, then "@@"
// hunks with `context` unchanged lines around each change. The edit script is
// a shortest one (fewest lines removed and added) whenever its differing
// regions cost fewer than about a thousand edits, as any ordinary fix does;
// past that, as `diff` does, the search settles for a close one, so that a
// reversed or shuffled text of 100,000 lines still gets a line-by-line diff
// in about the time `diff` takes.
//
// Lines are split at line feeds and compared with their ends, so a line that
// ends in CR LF differs from the same line ending in LF (the CR is shown as
// part of the line). A last line without a line feed is followed by
// "\ No newline at end of file".
//
// Equal texts give one line saying so, without a line end.
QString unified_diff(const QString& before, const QString& after, const QString& before_name,
                     const QString& after_name, int context = 3);

struct UnifiedDiff {
    QString text;
    bool coarse = false;     // the search gave up: differing regions shown whole
    bool cancelled = false;  // stopped from outside; `text` is empty
};

// As unified_diff, at a bounded cost: past `budget` steps of the search
// (a few nanoseconds each) the diff is coarse: the lines both texts share at
// their start and end are context, and everything between them is removed
// and added whole. Either way it turns `before` into `after` exactly.
// Setting `cancel` from another thread ends the work early.
UnifiedDiff unified_diff_within(const QString& before, const QString& after,
                                const QString& before_name, const QString& after_name,
                                qint64 budget, const std::atomic<bool>* cancel = nullptr,
                                int context = 3);
