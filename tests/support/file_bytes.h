#pragma once

#include <QByteArray>
#include <QString>

// A file's exact bytes; "<unreadable>" when it cannot be read.
QByteArray read_bytes(const QString& path);
// Replaces the file's content with `bytes`, as another program would.
bool write_bytes(const QString& path, const QByteArray& bytes);
// A file `name` with `bytes` that nobody may write, in `folder`, which is
// then opened to everybody: only the file's own bits keep a writer out.
// Returns its path, or a null string when it could not be set up.
QString read_only_file_in_open_folder(const QString& folder, const QString& name,
                                      const QByteArray& bytes);
