#include "fake_ollama_server.h"
#include "refused_address.h"
#include "server/http_client.h"
#include "server/model_context.h"
#include "server/model_server_setting.h"
#include "server/ollama_api.h"
#include "server/pull_model_thread.h"
#include "test_certificates.h"
#include "thread_join.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

const QString kModel = QStringLiteral("qwen2.5-coder:1.5b");

QStringList paths(const QList<RecordedRequest>& requests) {
    QStringList out;
    for (const RecordedRequest& r : requests) out << QString::fromUtf8(r.method + ' ' + r.path);
    return out;
}

// Runs one download to its end; "done" or "error:<text>".
QString run_pull(const ModelServerEndpoint& e) {
    PullModelThread t(kModel, e);
    QString end;
    QObject ctx;
    QObject::connect(&t, &PullModelThread::pull_done, &ctx, [&] { end = "done"; });
    QObject::connect(&t, &PullModelThread::pull_error, &ctx,
                     [&](const QString& m) { end = "error:" + m; });
    ThreadJoin join(&t);
    t.start();
    if (!join.wait(60000)) qFatal("download still running");
    QCoreApplication::sendPostedEvents();
    return end;
}

// An https server whose certificate comes from a CA the system does not
// know, as a stranger's would. It counts the handshakes that completed.
class UntrustedTlsServer : public QTcpServer {
  public:
    QSslCertificate certificate;
    QSslKey key;
    std::atomic<int> encrypted{0};

  protected:
    void incomingConnection(qintptr descriptor) override {
        auto* tls = new QSslSocket(this);
        if (!tls->setSocketDescriptor(descriptor)) {
            delete tls;
            return;
        }
        tls->setLocalCertificate(certificate);
        tls->setPrivateKey(key);
        connect(tls, &QSslSocket::encrypted, this, [this] { ++encrypted; });
        connect(tls, &QSslSocket::disconnected, tls, &QObject::deleteLater);
        tls->startServerEncryption();
    }
};

}  // namespace

// The model server named by OLLAMA_HOST, on another machine. The double
// listens on loopback; the endpoint's `remote` flag is the seam that makes
// it count as elsewhere, as an address such as "gpu-box" would.
class TestRemoteServer : public QObject {
    Q_OBJECT

    FakeOllamaServer _server;
    FakeOllamaServer _proxy;

    ModelServerEndpoint configured(const QString& host, bool remote) {
        qputenv("OLLAMA_HOST", host.toUtf8());
        ModelServerEndpoint e = model_server_from_settings();
        e.remote = remote;
        return e;
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("tessaline"));
        QVERIFY(_server.listen());
        QVERIFY(_proxy.listen());
    }

    void init() {
        qunsetenv("OLLAMA_HOST");
        qunsetenv("OLLAMA_API_KEY");
        // The test run names a proxy where nothing listens; a remote server
        // reaches the double only where no_proxy says so.
        qputenv("no_proxy", "127.0.0.1");
        qputenv("http_proxy", "http://127.0.0.1:9");
        _server.clear_requests();
        _proxy.clear_requests();
        _server.set_models({QStringLiteral("qwen2.5-coder:7b")});
        _server.set_reply("POST", "/api/show", FakeReply::show("qwen2", 32768));
        _server.set_reply("POST", "/api/pull",
                          FakeReply::ndjson({"{\"status\":\"pulling manifest\"}\n",
                                             "{\"status\":\"success\"}\n"}));
    }

    void cleanupTestCase() {
        qunsetenv("OLLAMA_HOST");
        qunsetenv("OLLAMA_API_KEY");
    }

    // Probes, the model list, a model's facts and a download all go to the
    // address the setting names, and none to the default port.
    void every_request_goes_to_the_address() {
        FakeOllamaServer default_port;
        const bool watching_default = default_port.listen(11434);  // taken on a developer's box

        const ModelServerEndpoint e = configured(_server.base_url(), true);
        QVERIFY(e.remote);
        QVERIFY(ollama_is_running(e));
        QCOMPARE(ollama_list_models(e), QStringList{QStringLiteral("qwen2.5-coder:7b")});
        QCOMPARE(ollama_model_context(e, kModel).trained, 32768);
        QCOMPARE(run_pull(e), QStringLiteral("done"));

        QCOMPARE(paths(_server.requests()), QStringList({"GET /api/tags", "GET /api/tags",
                                                         "POST /api/show", "POST /api/pull"}));
        if (watching_default) QVERIFY(default_port.requests().isEmpty());
        QVERIFY(_proxy.requests().isEmpty());
    }

    void proxy_variables_for_remote_only() {
        qputenv("http_proxy", _proxy.base_url().toUtf8());
        qputenv("no_proxy", "");
        const QByteArray through_proxy = (_server.base_url() + "/api/tags").toUtf8();
        _proxy.set_reply("GET", through_proxy, FakeReply::json(200, R"({"models":[]})"));

        // Remote: the request goes to the proxy, which is asked for the
        // server's whole address.
        const ModelServerEndpoint remote = configured(_server.base_url(), true);
        QVERIFY(ollama_is_running(remote));
        QCOMPARE(paths(_proxy.requests()), QStringList{"GET " + QString::fromUtf8(through_proxy)});
        QVERIFY(_server.requests().isEmpty());

        // no_proxy sends it straight to the server.
        _proxy.clear_requests();
        qputenv("no_proxy", "127.0.0.1");
        QVERIFY(ollama_is_running(remote));
        QVERIFY(_proxy.requests().isEmpty());
        QCOMPARE(_server.request_count("/api/tags"), 1);

        // This machine's server never goes through a proxy, whatever no_proxy says.
        _server.clear_requests();
        qputenv("no_proxy", "");
        const ModelServerEndpoint local = configured(_server.base_url(), false);
        QVERIFY(ollama_is_running(local));
        QVERIFY(_proxy.requests().isEmpty());
        QCOMPARE(_server.request_count("/api/tags"), 1);
    }

    void credentials_reach_the_server_data() {
        QTest::addColumn<QString>("host");  // %1: the double's port
        QTest::addColumn<QByteArray>("api_key");
        QTest::addColumn<QByteArray>("authorization");

        QTest::newRow("basic from the address")
            << "http://alice:p%40ss%3Aw0rd@127.0.0.1:%1" << QByteArray()
            << "Basic " + QByteArray("alice:p@ss:w0rd").toBase64();
        QTest::newRow("bearer from OLLAMA_API_KEY")
            << "127.0.0.1:%1" << QByteArray("sk-test-123") << QByteArray("Bearer sk-test-123");
        QTest::newRow("neither") << "127.0.0.1:%1" << QByteArray() << QByteArray();
    }

    void credentials_reach_the_server() {
        QFETCH(QString, host);
        QFETCH(QByteArray, api_key);
        QFETCH(QByteArray, authorization);
        if (!api_key.isEmpty()) qputenv("OLLAMA_API_KEY", api_key);
        const ModelServerEndpoint e = configured(host.arg(_server.port()), true);
        QVERIFY2(e.address_error.isEmpty(), qPrintable(e.address_error));
        QVERIFY(ollama_is_running(e));
        QCOMPARE(run_pull(e), QStringLiteral("done"));
        const QList<RecordedRequest> seen = _server.requests();
        QCOMPARE(seen.size(), 2);
        for (const RecordedRequest& r : seen) {
            QCOMPARE(r.headers.value("authorization"), authorization);
            QVERIFY(!r.path.contains("alice"));
        }
    }

    // https is checked against the system's authorities: a certificate
    // from any other CA ends the exchange before a request or a credential
    // is sent.
    void https_is_verified() {
        TestCertificates certs;
        QVERIFY2(certs.make_ca("stranger-ca"), qPrintable(certs.error()));
        QVERIFY2(certs.make_server("server", "stranger-ca", {"IP:127.0.0.1", "DNS:localhost"}),
                 qPrintable(certs.error()));
        UntrustedTlsServer tls;
        tls.certificate = QSslCertificate::fromPath(certs.pem("server")).value(0);
        QFile key_file(certs.key("server"));
        QVERIFY(key_file.open(QIODevice::ReadOnly));
        tls.key = QSslKey(&key_file, QSsl::Ec);
        QVERIFY(!tls.certificate.isNull() && !tls.key.isNull());
        QVERIFY(tls.listen(QHostAddress::LocalHost));

        ModelServerEndpoint e = configured(
            QStringLiteral("https://alice:hunter22@127.0.0.1:%1").arg(tls.serverPort()), false);
        QVERIFY2(e.address_error.isEmpty(), qPrintable(e.address_error));
        HttpClient::Response r;
        std::atomic<bool> done{false};
        std::thread client([&] {
            r = HttpClient::get(e.request(QStringLiteral("/api/tags")), 10000);
            done = true;
        });
        const bool ended = QTest::qWaitFor([&] { return done.load(); }, 30000);
        client.join();
        QVERIFY(ended);
        QVERIFY(r.outcome == HttpClient::Outcome::Failed);
        QCOMPARE(r.status, 0L);
        QVERIFY2(r.error.contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
                 qPrintable(r.error));
        QVERIFY(!r.error.contains(QStringLiteral("hunter22")));
        QCOMPARE(tls.encrypted.load(), 0);
    }

    // Whatever goes wrong, the texts that reach the user hold neither the
    // password nor the token.
    void credentials_never_in_error_texts_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("password");
        const QString port = QString::number(_server.port());
        const QString refused = refused_base_url().mid(QStringLiteral("http://").size());
        QTest::newRow("refused") << "http://alice:hunter22@" + refused << "hunter22";
        QTest::newRow("https to a server that speaks plain http")
            << "https://alice:hunter22@127.0.0.1:" + port << "hunter22";
        // A message that happens to quote the secret has it taken out.
        QTest::newRow("secret that a message quotes")
            << "http://alice:127.0.0.1@" + refused << "127.0.0.1";
    }

    void credentials_never_in_error_texts() {
        QFETCH(QString, host);
        QFETCH(QString, password);
        qputenv("OLLAMA_API_KEY", "sk-secret-token");
        ModelServerEndpoint e = configured(host, false);
        QVERIFY2(e.address_error.isEmpty(), qPrintable(e.address_error));
        e.pull_ms = 5000;  // the plain double never answers a TLS greeting

        const HttpClient::Response r =
            HttpClient::get(e.request(QStringLiteral("/api/tags")), 5000);
        QVERIFY(r.outcome != HttpClient::Outcome::Ok);
        QVERIFY(!r.error.isEmpty());
        const QString pulled = run_pull(e);
        for (const QString& text : {r.error, pulled}) {
            QVERIFY2(!text.contains(password), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("sk-secret-token")), qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestRemoteServer)
#include "test_remote_server.moc"
