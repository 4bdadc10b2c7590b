#pragma once

#include <QString>

// The first fenced code block of a model answer: three backquotes, an optional
// tag (word characters, or "c++"), a line feed, then everything up to the next
// three backquotes. A fence followed by anything else opens nothing there, and
// the scan goes on. Returns a null QString when there is no such block.
QString first_code_block(const QString& answer);
