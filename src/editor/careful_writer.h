#pragma once

#include <QByteArray>
#include <QString>

// Writes a file's new bytes so that it stays the same file: its links, its
// owner and group, its permission bits, its extended attributes and its ACL
// (on Linux the `system.posix_acl_access` attribute) all as they were.
//
// Where all of that can be given to a new file, the bytes go to a new file
// in the same folder, which is then renamed over the old one: a failure at
// any point leaves the old file whole. Where it cannot (a second hard link,
// an owner or group this user cannot give away, an attribute this user
// cannot set), renaming would make another file of it, so the bytes are
// written into the file itself, after a backup copy of the old bytes has
// reached the disk. The backup is removed once the new bytes have; a write
// in place that fails leaves it, and says where.
//
// A symbolic link is followed: the file it points to is written, and the
// link stays.
class CarefulWriter {
  public:
    explicit CarefulWriter(const QString& path);

    // Returns a null QString on success, else the reason, in the system's
    // words ("No space left on device").
    QString write(const QByteArray& bytes);

    // After a failed write in place: the backup that holds the file's
    // earlier bytes. Null otherwise.
    const QString& backup() const { return _backup; }
    // How the last successful write went: true in place, false by rename.
    bool wrote_in_place() const { return _in_place; }

  private:
    QString _path;
    QString _backup;
    bool _in_place = false;
};
