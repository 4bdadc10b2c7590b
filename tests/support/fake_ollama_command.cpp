#include "fake_ollama_command.h"

#include <QDir>
#include <QFile>

bool install_fake_ollama(const QString& dir) {
    // The build names the source folder: __FILE__ may be relative under a
    // compiler cache or a remapped build path.
    const QString script =
        QDir(QStringLiteral(TESS_SUPPORT_SOURCE_DIR)).filePath("fake-ollama/ollama");
    const QString target = QDir(dir).filePath("ollama");
    if (!QDir().mkpath(dir)) return false;
    QFile::remove(target);
    return QFile::copy(script, target) &&
           QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
