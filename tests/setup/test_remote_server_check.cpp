#include "base/palette.h"
#include "base/settings.h"
#include "server/model_server_client.h"
#include "server/model_server_setting.h"
#include "server/ollama_api.h"
#include "setup/setup_wizard.h"
#include "wizard_access.h"
#include "wizard_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

using A = WizardAccess;

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The wizard's server step when the settings name a server other than the
// default one.
class TestRemoteServerCheck : public QObject {
    Q_OBJECT

    WizardEnv _env;
    FakeOllamaServer& _server = _env.server;
    QString _host_log;  // where the fake `ollama` was told to listen

    // The double, counted as another machine (the seam an address such as
    // "gpu-box" takes through its literal), probed every 50 ms.
    std::unique_ptr<ModelServerClient> remote_client() {
        qputenv("OLLAMA_HOST", _server.base_url().toUtf8());
        ModelServerEndpoint e = model_server_from_settings();
        e.remote = true;
        e.launch_interval_ms = 50;
        return std::make_unique<ModelServerClient>(e);
    }

    void write_ini(const QByteArray& body) {
        const QString path = Settings::settings_file_path();
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(body);
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("tessaline"));
        _env.prepare();
        _host_log = QFileInfo(_env.log).dir().filePath("ollama-host.log");
        qputenv("FAKE_OLLAMA_HOST_LOG", _host_log.toLocal8Bit());
        qputenv("TESSALINE_OLLAMA_SITE", "http://vendor.test");
        // A remote server takes the proxy variables; the double is reached
        // directly.
        qputenv("no_proxy", "127.0.0.1");
    }

    void init() {
        _env.reset();
        qunsetenv("OLLAMA_HOST");
        QFile::remove(_host_log);
        QFile::remove(Settings::settings_file_path());
    }

    void cleanupTestCase() {
        qunsetenv("OLLAMA_HOST");
        QFile::remove(Settings::settings_file_path());
        _env.restore();
    }

    void remote_server_is_waited_for_data() {
        QTest::addColumn<bool>("ollama_installed");
        QTest::newRow("ollama installed here") << true;
        QTest::newRow("ollama not installed here") << false;
    }

    // Neither started nor installed from here: the page says where it waits,
    // offers Retry, and goes on as soon as the server answers.
    void remote_server_is_waited_for() {
        QFETCH(bool, ollama_installed);
        _env.server_down();
        _env.ollama_on_path(ollama_installed);
        const auto client = remote_client();
        const QString where = QStringLiteral("Ollama at 127.0.0.1:%1").arg(_server.port());
        SetupWizard w(client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::next(w)->click();

        QTRY_VERIFY(A::check_status(w)->text().startsWith("⏳  Waiting for " + where + "..."));
        QVERIFY(A::retry(w)->isVisible());
        QVERIFY(!A::install_hint(w)->isVisible());
        QVERIFY(!A::next(w)->isEnabled());
        QVERIFY(!A::srv_thread(w));
        QVERIFY(A::check_detail(w)->text().contains(_server.base_url()));
        QVERIFY(A::check_detail(w)->text().contains("not encrypted"));
        QVERIFY(!A::check_detail(w)->text().contains("install.sh"));
        // Plain http to another machine, said beside the address in the
        // words and colour of the window's header.
        QCOMPARE(A::check_address(w)->text(), "Address: " + _server.base_url());
        QVERIFY(A::check_not_encrypted(w) && A::check_not_encrypted(w)->isVisible());
        QCOMPARE(A::check_not_encrypted(w)->text(), QString("· not encrypted"));
        QVERIFY(A::check_not_encrypted(w)->styleSheet().contains(QLatin1String(palette::RED)));
        // Waiting measures something: the busy bar stays.
        QVERIFY(A::check_pb(w)->isVisible());
        QCOMPARE(A::check_pb(w)->maximum(), 0);

        // Retry asks again at once, on a fresh page that waits the same way.
        A::retry(w)->click();
        QCOMPARE(A::check_status(w)->text(), QString("Checking..."));
        QTRY_VERIFY(A::check_status(w)->text().startsWith("⏳  Waiting for "));

        _env.server_up();  // someone starts it over there
        QTRY_COMPARE(A::check_status(w)->text(), "✅  " + where + " is running!");
        QCOMPARE(A::check_pb(w)->maximum(), 1);
        QCOMPARE(A::check_pb(w)->value(), 1);
        QVERIFY(A::next(w)->isEnabled());
        QVERIFY(!A::retry(w)->isVisible());
        QVERIFY(!QFile::exists(_env.log));  // `ollama serve` never ran
        QVERIFY(_server.request_count("/api/tags") >= 1);
    }

    void remote_server_already_running() {
        const auto client = remote_client();
        SetupWizard w(client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::next(w)->click();
        QTRY_COMPARE(A::check_status(w)->text(), QString("✅  Ollama is already running!"));
        QVERIFY(A::next(w)->isEnabled());
        QCOMPARE(_server.request_count("/api/tags"), 1);
    }

    // The address is reported, nothing is started, offered or asked: not
    // even the default address.
    void unreadable_address() {
        _env.server_down();
        _env.ollama_on_path(true);
        qputenv("OLLAMA_HOST", "https://alice:hunter22@gpu-box:70000");
        ModelServerClient client(model_server_from_settings());
        SetupWizard w(&client, nullptr, nullptr, _env.pacing);
        w.show();
        A::next(w)->click();
        QTRY_VERIFY(
            A::check_status(w)->text().startsWith("❌  Cannot read the model server's "
                                                  "address from the environment variable "
                                                  "OLLAMA_HOST"));
        QVERIFY(!A::check_status(w)->text().contains("hunter22"));
        QCOMPARE(A::check_pb(w)->maximum(), 1);
        QCOMPARE(A::check_pb(w)->value(), 0);
        QVERIFY(!A::install_hint(w)->isVisible());
        QVERIFY(!A::next(w)->isEnabled());
        QVERIFY(!A::srv_thread(w));
        QVERIFY(!QFile::exists(_env.log));
    }

    // An address on this machine named only in the settings file: the
    // server that is started listens there, not on its default port.
    void local_address_from_the_file_is_where_the_server_starts() {
        _env.server_down();
        _env.ollama_on_path(true);
        write_ini("[deployment]\nOLLAMA_HOST=127.0.0.1:" + QByteArray::number(_server.port()) +
                  "\n");
        ModelServerEndpoint e = model_server_from_settings();
        QVERIFY(!e.remote);
        e.launch_probes = 200;
        e.launch_interval_ms = 50;
        ModelServerClient client(e);
        SetupWizard w(&client, nullptr, nullptr, _env.pacing);
        w.show();
        A::next(w)->click();
        QTRY_COMPARE(A::check_status(w)->text(), QString("⏳  Ollama found — starting server..."));
        QTRY_VERIFY(QFile::exists(_host_log));
        QCOMPARE(read_all(_host_log), "127.0.0.1:" + QByteArray::number(_server.port()) + "\n");
        QCOMPARE(read_all(_env.log), QByteArray("serve\n"));
        _env.server_up();
        QTRY_COMPARE_WITH_TIMEOUT(A::check_status(w)->text(),
                                  QString("✅  Ollama started successfully!"), 15000);
        QTRY_VERIFY(A::srv_thread(w)->isFinished());
    }
};

QTEST_MAIN(TestRemoteServerCheck)
#include "test_remote_server_check.moc"
