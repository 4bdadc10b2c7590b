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
    void file_values_come_back_whole_data();
    void file_values_come_back_whole();
    void max_context_data();
    void max_context();

  private:
    void write_ini(const QByteArray& body);
};

// The file lies in the test-mode configuration folder, under ~/.qttest,
// whoever runs the test; each test starts without it and removes it.
void TestSettings::init() {
    QCoreApplication::setApplicationName(QStringLiteral("tessaline"));
    QFile::remove(Settings::settings_file_path());
    qunsetenv("TESSALINE_CONNECTION_STRING");
    qunsetenv("TESSALINE_REGISTER_URL");
    qunsetenv("TESSALINE_OLLAMA_SITE");
    qunsetenv("TESSALINE_MAX_CONTEXT");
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

void TestSettings::file_values_come_back_whole_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("replica set hosts")
        << QByteArray(
               "mongodb://reader:secret@h1.example:27017,h2.example:27017,"
               "h3.example:27017/mydb?replicaSet=rs0&tls=true")
        << "mongodb://reader:secret@h1.example:27017,h2.example:27017,h3.example:27017/"
           "mydb?replicaSet=rs0&tls=true";
    QTest::newRow("quoted") << QByteArray("\"mongodb://h1:27017,h2:27017/mydb\"")
                            << "mongodb://h1:27017,h2:27017/mydb";
    QTest::newRow("srv") << QByteArray("mongodb+srv://reader:secret@cluster0.example.net/mydb")
                         << "mongodb+srv://reader:secret@cluster0.example.net/mydb";
}

void TestSettings::file_values_come_back_whole() {
    QFETCH(QByteArray, line);
    write_ini("[deployment]\nCONNECTION_STRING=" + line + "\n");
    const SettingValue v = Settings::get(QStringLiteral("CONNECTION_STRING"));
    QVERIFY(v.present);
    QTEST(v.value, "expected");
}

void TestSettings::max_context_data() {
    QTest::addColumn<QByteArray>("file");  // the [deployment] line; empty: none
    QTest::addColumn<QByteArray>("env");   // empty: unset
    QTest::addColumn<int>("expected");
    QTest::newRow("default") << QByteArray() << QByteArray() << 32768;
    QTest::newRow("from the file") << QByteArray("MAX_CONTEXT=65536") << QByteArray() << 65536;
    QTest::newRow("the environment first")
        << QByteArray("MAX_CONTEXT=65536") << QByteArray("16384") << 16384;
    QTest::newRow("spaces around the number") << QByteArray() << QByteArray(" 8192 ") << 8192;
    QTest::newRow("not a number: the default")
        << QByteArray("MAX_CONTEXT=64k") << QByteArray() << 32768;
    QTest::newRow("zero: the default") << QByteArray() << QByteArray("0") << 32768;
    QTest::newRow("negative: the default") << QByteArray() << QByteArray("-4096") << 32768;
}

void TestSettings::max_context() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, env);
    QFETCH(int, expected);
    if (!file.isEmpty()) write_ini("[deployment]\n" + file + "\n");
    if (!env.isEmpty()) qputenv("TESSALINE_MAX_CONTEXT", env);
    QCOMPARE(Settings::max_context(), expected);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
