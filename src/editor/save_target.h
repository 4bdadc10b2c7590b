#pragma once

#include "editor/disk_stamp.h"
#include "editor/source_text.h"

#include <QByteArray>
#include <QString>

// The file the editor's text is saved to, and the form it is written in: the
// form the file was read in, so that a file saved back differs on disk only
// where its text changed.
//
// - UTF-8, with a byte-order mark when the file had one (also when the text
//   lost its U+FEFF, as a fix put in whole does).
// - Each line break as the file wrote it. Where one file mixes several kinds,
//   the lines that match the last text read or saved, from the start and
//   from the end, keep theirs; lines between them keep theirs position by
//   position when their number is unchanged, and otherwise take the file's
//   most common kind.
// - A file that ended in a line break still does; one that did not gets none
//   added.
class SaveTarget {
  public:
    SaveTarget() = default;
    // A file just read, as `read_source_file` gave it.
    SaveTarget(const QString& path, const SourceFile& read);
    // A file that does not exist yet: UTF-8 without byte-order mark, the
    // platform's line breaks.
    static SaveTarget new_file(const QString& path);
    // The same form written to another path.
    SaveTarget moved_to(const QString& path) const;

    const QString& path() const { return _path; }
    bool is_null() const { return _path.isNull(); }
    // Some bytes of the file were not UTF-8; a save writes U+FFFD for them.
    bool lossy() const { return _lossy; }

    // Another program wrote or replaced the file since it was read or last
    // saved here.
    bool changed_on_disk() const;
    // Another program removed the file since then.
    bool deleted_on_disk() const;

    // The bytes that a save of `text` writes.
    QByteArray encode(const QString& text) const;

    // Writes `text` so that the file stays what it was (see CarefulWriter):
    // atomically by rename where that keeps its links, owner, permissions
    // and attributes, else in place after a backup. Returns a null QString
    // on success, else the reason in the system's words; after a failed
    // write in place it also names the backup that holds the old bytes.
    QString write(const QString& text);
    // The backup that the last write left because it failed half-way; null
    // when there is none.
    const QString& backup_left() const { return _backup; }

  private:
    QByteArray line_ends_for(const QString& text) const;

    QString _path;
    QString _text;     // the text as last read or written, breaks as LF
    QByteArray _ends;  // its breaks' kinds; empty when all are `_uniform`
    LineEnd _uniform = LineEnd::Lf;
    LineEnd _common = LineEnd::Lf;  // the most common kind, for new lines
    bool _bom = false;
    bool _final_break = false;
    bool _lossy = false;
    DiskStamp _stamp;
    QString _backup;
};
