#pragma once

#include <QString>

// The first fenced code block of a model answer: three backquotes, an optional
// tag (word characters, or "c++"), a line feed, then everything up to the next
// three backquotes. A fence followed by anything else opens nothing there, and
// the scan goes on. Returns a null QString when there is no such block.
QString first_code_block(const QString& answer);

// What Apply puts into the editor for a block: every CR turned into a line
// feed as the editor itself would, so that the preview shows exactly the text
// that goes in, and the blank lines at either end dropped (the indentation of
// the first line of code stays).
QString corrected_code(const QString& block);
