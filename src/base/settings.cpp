/*
 * Looks up each setting in the environment first and then in the ini file, with read() as the one
 * path both getters take. The getters differ only in the variable's name: get() adds a prefix and
 * get_shared() does not, while the file key is the bare name for both. Nothing is cached here, and
 * ollama_site() and max_context() turn the raw text into values ready for use.
 */
#include "base/settings.h"

#include <QCoreApplication>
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
    return read(env_name(name), name);
}

SettingValue Settings::get_shared(const QString& name) {
    return read(name, name);
}

QString Settings::origin(const QString& name, const SettingValue& value) {
    if (value.from_environment)
        return QCoreApplication::translate("Settings", "the environment variable ") + name;
    return QCoreApplication::translate("Settings", "%1 in the [deployment] section of %2")
        .arg(name, settings_file_path());
}

SettingValue Settings::read(const QString& env_var, const QString& name) {
    const QByteArray env = qgetenv(env_var.toLatin1().constData());
    // qgetenv() gives an empty array for an unset variable and for an empty one, so a variable set
    // to nothing falls through to the file.
    if (!env.isEmpty()) return {QString::fromUtf8(env), true, true};

    QSettings file(settings_file_path(), QSettings::IniFormat);
    const QString key = QStringLiteral("deployment/") + name;
    if (file.contains(key)) {
        // An unquoted value with commas, such as the host list of a replica
        // set, is read as a list of its pieces: put it back together.
        const QVariant raw = file.value(key);
        const QString v = raw.metaType().id() == QMetaType::QStringList
                              ? raw.toStringList().join(QLatin1Char(','))
                              : raw.toString();
        // An empty entry counts as absent, so a present value has at least one character.
        if (!v.isEmpty()) return {v, true, false};
    }
    return {};
}

QString Settings::missing_message(const QString& name) {
    return QCoreApplication::translate(
               "Settings",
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

int Settings::max_context() {
    const SettingValue v = get(QStringLiteral("MAX_CONTEXT"));
    bool ok = false;
    // toInt() reports failure on overflow as well as on stray text, so "32k" and "99999999999"
    // both give the default, as "0" does through the range check.
    const int tokens = v.value.trimmed().toInt(&ok);
    return v.present && ok && tokens > 0 ? tokens : DEFAULT_MAX_CONTEXT;
}
