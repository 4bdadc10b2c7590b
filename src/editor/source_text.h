#pragma once

#include <QString>

// Number of lines of a text: the pieces it falls into at line boundaries (LF,
// CR, CR LF as one, VT, FF, U+001C..U+001E, U+0085, U+2028, U+2029), where a
// boundary at the very end begins no further line. Empty text has 0 lines.
int count_lines(const QString& text);

// A source file read whole. On failure `ok` is false, `text` is empty and
// `error` holds the system's description of what went wrong.
struct SourceFile {
    bool ok = false;
    QString text;
    QString error;
};

// Reads the file as UTF-8 (one U+FFFD per undecodable byte), turns CR LF and
// lone CR into LF, and keeps a leading byte-order mark as U+FEFF.
SourceFile read_source_file(const QString& path);
