#include "fake_ollama_command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool install_fake_ollama(const QString& dir) {
    // The script sits beside this file in the source tree.
    const QString script =
        QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath("fake-ollama/ollama");
    const QString target = QDir(dir).filePath("ollama");
    if (!QDir().mkpath(dir)) return false;
    QFile::remove(target);
    return QFile::copy(script, target) &&
           QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
