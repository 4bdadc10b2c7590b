#include "base/settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString env_name(const QString& name) {
    return QStringLiteral("TESSALINE_") + name;
}

}  // namespace

QString Settings::settings_file_path() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(dir).filePath(QStringLiteral("tessaline.ini"));
}

SettingValue Settings::get(const QString& name) {
    const QByteArray env = qgetenv(env_name(name).toLatin1().constData());
    if (!env.isEmpty()) return {QString::fromUtf8(env), true};

    QSettings file(settings_file_path(), QSettings::IniFormat);
    const QString key = QStringLiteral("deployment/") + name;
    if (file.contains(key)) {
        // An unquoted value with commas, such as the host list of a replica
        // set, is read as a list of its pieces: put it back together.
        const QVariant raw = file.value(key);
        const QString v = raw.metaType().id() == QMetaType::QStringList
                              ? raw.toStringList().join(QLatin1Char(','))
                              : raw.toString();
        if (!v.isEmpty()) return {v, true};
    }
    return {};
}

QString Settings::missing_message(const QString& name) {
    return QStringLiteral(
               "Setting %1 is missing. Set the environment variable %2 or add %1 to "
               "the [deployment] section of %3.")
        .arg(name, env_name(name), settings_file_path());
}

QString Settings::ollama_site() {
    const SettingValue v = get(QStringLiteral("OLLAMA_SITE"));
    QString site = v.present ? v.value : QStringLiteral("https://ollama.com");
    while (site.endsWith(QLatin1Char('/'))) site.chop(1);
    return site;
}
