#pragma once

#include "analysis/diff_hunks.h"
#include "base/text_splice.h"

#include <QList>
#include <QString>

// The editor lines that a fix replaces, and how the fix's changes go into
// the editor's text there. A line ends after its line feed; the whole text
// is the range from line 0 over all lines.
//
// Two things are never a change: a byte-order mark that begins the editor's
// text stays where it is, out of the compared text, and the range's last
// line keeps its line break or its lack of one whatever the fix ends with.
class FixRange {
  public:
    // Lines `first_line` to `first_line + line_count` of `editor_text`; a
    // negative count runs to the end. Lines past the end are no lines.
    explicit FixRange(const QString& editor_text, qsizetype first_line = 0,
                      qsizetype line_count = -1);

    const QString& editor_text() const { return _editor; }
    qsizetype first_line() const { return _first_line; }
    // The text the fix replaces, as it is compared with the fix: the range's
    // lines, without a leading byte-order mark.
    const QString& before() const { return _before; }
    // Where before() starts in the editor's text.
    qsizetype offset() const { return _offset; }

    // `fix` as it goes into the range: a leading U+FEFF dropped, and one
    // final line break there exactly when before() ends in one (or, when the
    // range holds no line, when more text follows it).
    QString fit(const QString& fix) const;

    // The splices of the editor's text that make the changes of the hunks
    // that `chosen` ticks, `hunks` being the diff from before() to `after`.
    // Each run of changed lines is one splice, so the lines around it are
    // left alone. Hunks that do not fit the two texts give no splice.
    QList<TextSplice> splices(const QString& after, const QList<DiffHunk>& hunks,
                              const QList<bool>& chosen) const;

    // One splice that puts `after` in place of before(), narrowed to the
    // lines where they differ; none when they are the same. For a change
    // taken whole, without a diff.
    QList<TextSplice> whole(const QString& after) const;

  private:
    QString _editor;
    QString _before;
    qsizetype _first_line = 0;
    qsizetype _offset = 0;
    bool _ends_in_break = false;
};
