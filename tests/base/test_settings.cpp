#include "base/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void environment_then_file_then_default();
    void missing_setting_names_itself();

  private:
    void write_ini(const QByteArray& body);
};

void TestSettings::init() {
    QCoreApplication::setApplicationName(QStringLiteral("tessaline"));
    // A private configuration folder, whoever runs the test.
    static QTemporaryDir config;
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("TESSALINE_CONNECTION_STRING");
    qunsetenv("TESSALINE_REGISTER_URL");
    qunsetenv("TESSALINE_OLLAMA_SITE");
}

void TestSettings::cleanup() {
    QFile::remove(Settings::settings_file_path());
}

void TestSettings::write_ini(const QByteArray& body) {
    const QString path = Settings::settings_file_path();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body);
}

void TestSettings::environment_then_file_then_default() {
    QVERIFY(!Settings::get(QStringLiteral("REGISTER_URL")).present);
    QCOMPARE(Settings::ollama_site(), QStringLiteral("https://ollama.com"));

    write_ini(
        "[deployment]\nREGISTER_URL=https://file.example/register.html\n"
        "OLLAMA_SITE=https://mirror.example/\n");
    QCOMPARE(Settings::get(QStringLiteral("REGISTER_URL")).value,
             QStringLiteral("https://file.example/register.html"));
    QCOMPARE(Settings::ollama_site(), QStringLiteral("https://mirror.example"));

    qputenv("TESSALINE_REGISTER_URL", "https://env.example/register.html");
    QCOMPARE(Settings::get(QStringLiteral("REGISTER_URL")).value,
             QStringLiteral("https://env.example/register.html"));
}

void TestSettings::missing_setting_names_itself() {
    write_ini("[deployment]\nCONNECTION_STRING=\n");  // empty counts as missing
    QVERIFY(!Settings::get(QStringLiteral("CONNECTION_STRING")).present);
    const QString msg = Settings::missing_message(QStringLiteral("CONNECTION_STRING"));
    QVERIFY(msg.contains(QStringLiteral("CONNECTION_STRING")));
    QVERIFY(msg.contains(QStringLiteral("TESSALINE_CONNECTION_STRING")));
    QVERIFY(msg.contains(Settings::settings_file_path()));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
