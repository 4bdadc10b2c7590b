#include "base/settings.h"
#include "server/http_client.h"
#include "server/model_server_setting.h"
#include "server/ollama_api.h"
#include "server/server_place.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestModelServerSetting : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void environment_then_file_then_default();
    void unreadable_address_sends_nothing_data();
    void unreadable_address_sends_nothing();
    void api_key_goes_where_it_is_safe_data();
    void api_key_goes_where_it_is_safe();
    void header_texts_tell_where_the_server_is_data();
    void header_texts_tell_where_the_server_is();

  private:
    void write_ini(const QByteArray& body);
};

// The file lies in the test-mode configuration folder, under ~/.qttest,
// whoever runs the test; each test starts without it and removes it.
void TestModelServerSetting::init() {
    QCoreApplication::setApplicationName(QStringLiteral("tessaline"));
    QFile::remove(Settings::settings_file_path());
    qunsetenv("OLLAMA_HOST");
    qunsetenv("OLLAMA_API_KEY");
    qunsetenv("TESSALINE_MAX_CONTEXT");
}

void TestModelServerSetting::cleanup() {
    QFile::remove(Settings::settings_file_path());
}

void TestModelServerSetting::write_ini(const QByteArray& body) {
    const QString path = Settings::settings_file_path();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body);
}

void TestModelServerSetting::environment_then_file_then_default() {
    const ModelServerEndpoint local;
    ModelServerEndpoint e = model_server_from_settings();
    QCOMPARE(e.base, QStringLiteral("http://127.0.0.1:11434"));
    QVERIFY(!e.remote);
    QVERIFY(e.address_error.isEmpty());
    QVERIFY(e.serve_address.isEmpty());  // `ollama serve` keeps its own default
    QCOMPARE(e.generate_ms, local.generate_ms);
    // The context's ceiling: the setting's default, as an endpoint's own.
    QCOMPARE(e.max_context, DEFAULT_MAX_CONTEXT);
    QCOMPARE(local.max_context, DEFAULT_MAX_CONTEXT);

    write_ini("[deployment]\nOLLAMA_HOST=https://gpu.example:8443/ollama\nMAX_CONTEXT=65536\n");
    e = model_server_from_settings();
    QCOMPARE(e.base, QStringLiteral("https://gpu.example:8443/ollama"));
    QVERIFY(e.remote);
    QCOMPARE(e.request(QStringLiteral("/api/tags")).url,
             QStringLiteral("https://gpu.example:8443/ollama/api/tags"));
    QVERIFY(e.request(QStringLiteral("/api/tags")).via_proxy);
    // A far server gets longer to answer than this machine's own.
    QVERIFY(e.running_ms > local.running_ms);
    QVERIFY(e.models_ms > local.models_ms);
    QVERIFY(e.generate_ms > local.generate_ms);
    QCOMPARE(e.max_context, 65536);  // the same ceiling for a server elsewhere

    qputenv("OLLAMA_HOST", "127.0.0.1:5005");
    e = model_server_from_settings();
    QCOMPARE(e.base, QStringLiteral("http://127.0.0.1:5005"));
    QVERIFY(!e.remote);
    QVERIFY(!e.request(QStringLiteral("/api/tags")).via_proxy);
    QCOMPARE(e.serve_address, QStringLiteral("127.0.0.1:5005"));
    QCOMPARE(e.running_ms, local.running_ms);

    qputenv("OLLAMA_HOST", "0.0.0.0");
    e = model_server_from_settings();
    QCOMPARE(e.base, QStringLiteral("http://127.0.0.1:11434"));
    QVERIFY(!e.remote);
    QCOMPARE(e.serve_address, QStringLiteral("0.0.0.0:11434"));
}

void TestModelServerSetting::unreadable_address_sends_nothing_data() {
    QTest::addColumn<bool>("in_environment");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("environment, bad port") << true << QByteArray("gpu-box:99999");
    QTest::newRow("file, bad scheme") << false << QByteArray("ftp://gpu-box");
    QTest::newRow("environment, password over http")
        << true << QByteArray("http://alice:hunter22@gpu-box:11434");
    QTest::newRow("file, password and bad port")
        << false << QByteArray("https://alice:hunter22@gpu-box:0");
}

void TestModelServerSetting::unreadable_address_sends_nothing() {
    QFETCH(bool, in_environment);
    QFETCH(QByteArray, value);
    if (in_environment)
        qputenv("OLLAMA_HOST", value);
    else
        write_ini("[deployment]\nOLLAMA_HOST=" + value + "\n");

    const ModelServerEndpoint e = model_server_from_settings();
    QVERIFY(!e.address_error.isEmpty());
    QVERIFY2(e.address_error.contains(QStringLiteral("OLLAMA_HOST")), qPrintable(e.address_error));
    QVERIFY2(e.address_error.contains(in_environment ? QStringLiteral("environment variable")
                                                     : Settings::settings_file_path()),
             qPrintable(e.address_error));
    QVERIFY(!e.address_error.contains(QStringLiteral("hunter22")));
    QVERIFY(!e.address_error.contains(QStringLiteral("alice")));

    // The default is not used in its place: nothing is sent anywhere, and
    // every request fails with the reason.
    QVERIFY(e.base.isEmpty());
    QVERIFY(e.password.isEmpty());
    const HttpClient::Response r = HttpClient::get(e.request(QStringLiteral("/api/tags")), 3000);
    QVERIFY(r.outcome == HttpClient::Outcome::Failed);
    QCOMPARE(r.error, e.address_error);
    QVERIFY(!ollama_is_running(e));
    QVERIFY(ollama_list_models(e).isEmpty());
    QCOMPARE(server_tool_tip(e), e.address_error);
    QVERIFY(!server_tagline(e).contains(QStringLiteral("100% local")));
}

void TestModelServerSetting::api_key_goes_where_it_is_safe_data() {
    QTest::addColumn<QByteArray>("host");  // empty: the default address
    QTest::addColumn<bool>("sent");
    QTest::newRow("default address") << QByteArray() << true;
    QTest::newRow("https to another machine") << QByteArray("https://ollama.example") << true;
    QTest::newRow("http on this machine") << QByteArray("localhost:8080") << true;
    // Anyone on the way could read it.
    QTest::newRow("plain http to another machine") << QByteArray("gpu-box:11434") << false;
    // One Authorization header: the address's own credentials win.
    QTest::newRow("https with a user in the address")
        << QByteArray("https://alice:pw@ollama.example") << false;
}

void TestModelServerSetting::api_key_goes_where_it_is_safe() {
    QFETCH(QByteArray, host);
    QFETCH(bool, sent);
    if (!host.isEmpty()) qputenv("OLLAMA_HOST", host);
    qputenv("OLLAMA_API_KEY", "tok-123");
    const ModelServerEndpoint e = model_server_from_settings();
    QVERIFY2(e.address_error.isEmpty(), qPrintable(e.address_error));
    QCOMPARE(e.request(QStringLiteral("/api/tags")).bearer_token,
             sent ? QStringLiteral("tok-123") : QString());
}

void TestModelServerSetting::header_texts_tell_where_the_server_is_data() {
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("tagline");
    QTest::addColumn<QString>("tip_has");
    QTest::addColumn<bool>("not_encrypted");

    QTest::newRow("default") << QByteArray() << "100% local · free · Ollama"
                             << "http://127.0.0.1:11434" << false;
    QTest::newRow("this machine, other port")
        << QByteArray("localhost:9000") << "100% local · free · Ollama"
        << "http://localhost:9000" << false;
    QTest::newRow("another machine, http") << QByteArray("gpu-box") << "Ollama at gpu-box:11434"
                                           << "http://gpu-box:11434" << true;
    QTest::newRow("another machine, https")
        << QByteArray("https://alice:hunter22@ollama.example/v") << "Ollama at ollama.example:443"
        << "https://ollama.example:443/v" << false;
    QTest::newRow("another machine, IPv6")
        << QByteArray("[fd00::2]:9000") << "Ollama at [fd00::2]:9000"
        << "http://[fd00::2]:9000" << true;
}

void TestModelServerSetting::header_texts_tell_where_the_server_is() {
    QFETCH(QByteArray, host);
    QFETCH(QString, tagline);
    QFETCH(QString, tip_has);
    QFETCH(bool, not_encrypted);
    if (!host.isEmpty()) qputenv("OLLAMA_HOST", host);
    qputenv("OLLAMA_API_KEY", "tok-123");
    const ModelServerEndpoint e = model_server_from_settings();
    QCOMPARE(server_tagline(e), tagline);
    const QString tip = server_tool_tip(e);
    QVERIFY2(tip.contains(tip_has), qPrintable(tip));
    QCOMPARE(tip.contains(QStringLiteral("not encrypted")), not_encrypted);
    for (const char* secret : {"alice", "hunter22", "tok-123"})
        QVERIFY2(!tip.contains(QLatin1String(secret)) &&
                     !server_tagline(e).contains(QLatin1String(secret)),
                 qPrintable(tip));
}

QTEST_GUILESS_MAIN(TestModelServerSetting)
#include "test_model_server_setting.moc"
