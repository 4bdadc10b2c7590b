#pragma once

#include <QDateTime>
#include <QString>

// What the file system says about a file at one moment: enough to tell that
// another program wrote it (an editor, `git checkout`) since then. The
// status-change time moves on every write and every rename over the path,
// and no program can set it back.
struct DiskStamp {
    bool exists = false;
    qint64 size = -1;
    QDateTime modified;
    QDateTime changed;

    static DiskStamp of(const QString& path);
    bool operator==(const DiskStamp& other) const;
    bool operator!=(const DiskStamp& other) const { return !(*this == other); }
};
