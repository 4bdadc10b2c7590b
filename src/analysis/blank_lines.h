#pragma once

#include <QString>

// `text` without the blank lines at its start and end: a line that holds
// only white space goes, with its line break. Every other character stays,
// above all the indentation of the first line that holds code, so that code
// taken from inside a block goes out and comes back at its own depth. Lines
// end with a line feed, as the editor's plain text and a fix's code have
// them; a text of blank lines alone gives an empty one.
QString without_blank_end_lines(const QString& text);
