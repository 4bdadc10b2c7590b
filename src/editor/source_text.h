#pragma once

#include "editor/disk_stamp.h"

#include <QByteArray>
#include <QString>

// Number of lines of a text: the pieces it falls into at line boundaries (LF,
// CR, CR LF as one, VT, FF, U+001C..U+001E, U+0085, U+2028, U+2029), where a
// boundary at the very end begins no further line. Empty text has 0 lines.
int count_lines(const QString& text);

// How one line break was written in a file. Besides CR and LF, a text
// document ends a block at U+2029 and at U+FDD0 and U+FDD1 (its own frame
// marks), keeping none of them: each is a break of its own kind, put back
// when the text is saved.
enum class LineEnd : char { Lf = 0, CrLf = 1, Cr = 2, Paragraph = 3, Fdd0 = 4, Fdd1 = 5 };
constexpr int LINE_END_KINDS = 6;

// A source file read whole. On failure `ok` is false, `text` is empty and
// `error` holds the system's description of what went wrong.
struct SourceFile {
    bool ok = false;
    QString text;
    QString error;

    // The form the file was written in, so that a save can write it back
    // the same way: the ending of each line break of the file in order
    // (LineEnd values; empty when every break is a LF), whether it began with
    // a byte-order mark, and whether some bytes were not UTF-8 and now read
    // as U+FFFD.
    QByteArray line_ends;
    bool bom = false;
    bool lossy = false;
    // The file as it was just before it was read.
    DiskStamp stamp;
};

// The largest file that is opened. Sixteen megabytes hold the largest sources
// written or generated in practice (an amalgamated SQLite is 9 MB), about half
// a million lines, and the editor then needs some hundreds of megabytes: well
// within an ordinary laptop's memory, where ten times that would not be.
// Decimal megabytes, as the user is told the limit.
constexpr qint64 MAX_SOURCE_BYTES = 16LL * 1000 * 1000;

// What the user is told about a file of `size` bytes over `limit`.
QString too_large_message(qint64 size, qint64 limit);

// Reads the file as UTF-8 (one U+FFFD per undecodable byte), turns CR LF and
// every other kind of LineEnd into LF, and keeps a leading byte-order mark as U+FEFF. With a
// `max_bytes` of 0 or more, a larger file is refused with too_large_message
// before anything is read, and so is one that grows past it while read.
SourceFile read_source_file(const QString& path, qint64 max_bytes = -1);

// The first lines of the file, decoded as read_source_file decodes the whole:
// its first `head_bytes` bytes up to and including their last line feed, so
// that the head is the same text as the start of the whole file's. Null when
// the file could not be read, is smaller than `min_size` or not larger than
// `head_bytes`, is over `max_bytes` (when that is 0 or more), or has no line
// feed in that stretch.
QString read_source_head(const QString& path, qint64 head_bytes, qint64 min_size,
                         qint64 max_bytes = -1);
