#include "app/main_window.h"
#include "fake_ollama_server.h"
#include "server/model_server_client.h"
#include "server/model_server_setting.h"
#include "server/ollama_api.h"
#include "window_access.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

namespace {

QStringList label_texts(const MainWindow& w) {
    QStringList texts;
    for (const QLabel* l : w.findChildren<QLabel*>()) texts << l->text();
    return texts;
}

}  // namespace

// The main window with the model server the settings name.
class TestRemoteWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeOllamaServer> _server;

    std::unique_ptr<MainWindow> window(ModelServerClient* client) {
        auto w = std::make_unique<MainWindow>(QVariantMap{}, client);
        WindowAccess::quiet(*w);
        return w;
    }

  private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("tessaline")); }

    void init() {
        qunsetenv("OLLAMA_HOST");
        qunsetenv("OLLAMA_API_KEY");
        qputenv("no_proxy", "127.0.0.1");  // a remote server takes the proxy variables
        _server = std::make_unique<FakeOllamaServer>();
        QVERIFY(_server->listen());
        _server->set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    }

    void cleanup() {
        _server.reset();
        qunsetenv("OLLAMA_HOST");
        qunsetenv("OLLAMA_API_KEY");
    }

    // The header says where the server is, and an analysis runs against it
    // with the token on every request.
    void remote_server_in_the_header_and_in_use() {
        qputenv("OLLAMA_HOST", _server->base_url().toUtf8());
        qputenv("OLLAMA_API_KEY", "sk-team-token");
        ModelServerEndpoint e = model_server_from_settings();
        e.remote = true;  // the seam: as "gpu-box" would be
        ModelServerClient client(e);
        _server->set_reply("POST", "/api/generate",
                           FakeReply::ndjson({FakeReply::generate_line("Fine.", true)}));

        auto w = window(&client);
        const QString where = QStringLiteral("Ollama at 127.0.0.1:%1").arg(_server->port());
        QVERIFY(label_texts(*w).contains(where));
        for (const QString& text : label_texts(*w))
            QVERIFY2(!text.contains(QStringLiteral("100% local")), qPrintable(text));
        const QString tip = WindowAccess::ollama_badge(*w)->toolTip();
        QVERIFY2(tip.contains(_server->base_url()), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("not encrypted")), qPrintable(tip));
        QVERIFY(!tip.contains(QStringLiteral("sk-team-token")));
        QTRY_COMPARE(WindowAccess::ollama_badge(*w)->text(),
                     QStringLiteral("✅  Ollama  (1 models)"));

        WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("print(1)"));
        QTRY_VERIFY(WindowAccess::btn_explain(*w)->isEnabled());
        QTest::mouseClick(WindowAccess::btn_explain(*w), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(WindowAccess::output_view(*w)->toPlainText(),
                                  QStringLiteral("Fine."), 10000);
        QTRY_VERIFY(WindowAccess::settled(*w));

        const QList<RecordedRequest> seen = _server->requests();
        QVERIFY(_server->request_count("/api/generate") == 1);
        for (const RecordedRequest& r : seen)
            QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer sk-team-token"));
    }

    void local_server_keeps_the_local_header() {
        qputenv("OLLAMA_HOST", _server->base_url().toUtf8());
        ModelServerClient client(model_server_from_settings());
        auto w = window(&client);
        QVERIFY(label_texts(*w).contains(QStringLiteral("100% local · free · Ollama")));
        QCOMPARE(WindowAccess::ollama_badge(*w)->toolTip(),
                 QStringLiteral("Ollama at %1 (this machine)").arg(_server->base_url()));
        QTRY_COMPARE(WindowAccess::ollama_badge(*w)->text(),
                     QStringLiteral("✅  Ollama  (1 models)"));
    }

    // Without a client of its own the window reads the setting; one that
    // cannot be read is said at once, and nothing is asked of any server.
    void unreadable_address_is_reported() {
        qputenv("OLLAMA_HOST", "https://alice:hunter22@gpu-box:port");
        auto w = window(nullptr);
        const QString message = WindowAccess::status_bar(*w)->currentMessage();
        QVERIFY2(message.startsWith(QStringLiteral(
                     "⚠️  Cannot read the model server's address from the environment variable "
                     "OLLAMA_HOST")),
                 qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("hunter22")));
        QCOMPARE(WindowAccess::ollama_badge(*w)->toolTip(),
                 WindowAccess::server(*w)->endpoint().address_error);
        QTRY_COMPARE(WindowAccess::ollama_badge(*w)->text(), QStringLiteral("❌  Ollama offline"));
        WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("print(1)"));
        QTRY_VERIFY(WindowAccess::settled(*w));
        QVERIFY(!WindowAccess::btn_explain(*w)->isEnabled());
        for (const QString& text : label_texts(*w))
            QVERIFY2(!text.contains(QStringLiteral("hunter22")), qPrintable(text));
    }
};

QTEST_MAIN(TestRemoteWindow)
#include "test_remote_window.moc"
