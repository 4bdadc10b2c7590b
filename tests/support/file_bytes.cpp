/*
 * Whole-file reads and writes for tests, with failure reported through the return value: a marker
 * text, false or a null string.
 */
#include "file_bytes.h"

#include <QDir>
#include <QFile>

QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString read_only_file_in_open_folder(const QString& folder, const QString& name,
                                      const QByteArray& bytes) {
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QString path = QDir(folder).filePath(name);
    // The write bits come off last: without them, a process lacking root's privileges could no
    // longer open the file to fill it.
    if (!QFile::setPermissions(folder, all) || !write_bytes(path, bytes) ||
        !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther))
        return {};
    return path;
}
