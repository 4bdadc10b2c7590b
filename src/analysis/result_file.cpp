/*
 * Converts the whole text in memory first, then saves it with one write and commit.
 */
#include "analysis/result_file.h"

#include <QSaveFile>

QString save_analysis(const QString& path, const QString& text) {
    QString content = text;
#if defined(Q_OS_WIN)
    content.replace(QLatin1String("\n"), QLatin1String("\r\n"));
#endif
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    const QByteArray bytes = content.toUtf8();
    // The rename happens in commit(), so a short write must stop before it.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}
