#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Qt lays out and shapes a block of a document whole, whatever part of it
// is on screen: a line of megabytes holds the window for seconds. A line
// longer than this is shown in pieces of this many characters, each a block
// of its own, whose boundaries are the editor's alone and never reach the
// file, a copy or a run. Other editors do the same (Kate wraps past 10,000
// characters); no source line a person reads is this long.
constexpr qsizetype LONG_LINE = 10000;

// A text as the editor shows it: `text` with a line feed put in every
// LONG_LINE characters of each longer line, and `soft`, in order, the
// numbers of the lines of `text` that only continue the line before. A
// text with no long line comes back as it was, with no soft breaks. The
// pieces of a text's first lines are the first pieces of the whole text's.
struct DisplayText {
    QString text;
    std::vector<int> soft;
};
DisplayText break_long_lines(const QString& text);

// The text of a stretch of the shown document, its block boundaries given as
// U+2029 (as QTextDocument::toRawText() and QTextCursor::selectedText() give
// them): each real boundary a line feed, each soft one taken out.
// `first_block` is the number of the block the stretch starts in.
QString join_soft_breaks(QStringView raw, int first_block, const std::vector<int>& soft);
