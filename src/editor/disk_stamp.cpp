/*
 * Reads a file's existence, size and two times through one QFileInfo and compares them field by
 * field; two stamps of missing files are equal, both holding defaults.
 */
#include "editor/disk_stamp.h"

#include <QFileInfo>

DiskStamp DiskStamp::of(const QString& path) {
    DiskStamp stamp;
    const QFileInfo info(path);
    stamp.exists = info.exists();
    if (!stamp.exists) return stamp;
    stamp.size = info.size();
    stamp.modified = info.lastModified();
    stamp.changed = info.metadataChangeTime();
    return stamp;
}

bool DiskStamp::operator==(const DiskStamp& other) const {
    return exists == other.exists && size == other.size && modified == other.modified &&
           changed == other.changed;
}
