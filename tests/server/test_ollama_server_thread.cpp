#include "base/thread_keeper.h"
#include "fake_ollama_command.h"
#include "fake_ollama_server.h"
#include "server/http_client.h"
#include "server/model_server_setting.h"
#include "server/ollama_api.h"
#include "server/ollama_server_thread.h"
#include "thread_join.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

namespace {

const QString kNotFound =
    QStringLiteral("Command 'ollama' not found. Please install Ollama first.");
const QString kNotResponding =
    QStringLiteral("Ollama started but not responding. Try manually: ollama serve");

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestOllamaServerThread : public QObject {
    Q_OBJECT

    FakeOllamaServer _server;
    QTemporaryDir _tmp;
    QString _bin;      // holds the fake `ollama`
    QString _empty;    // a PATH with no `ollama`
    QString _log;      // the fake appends one line per run
    QByteArray _path;  // PATH as the test process got it

    // The double's address with the given launch schedule.
    ModelServerEndpoint endpoint(int probes = 20, int interval_ms = 1000) const {
        ModelServerEndpoint e;
        e.base = _server.base_url();
        e.launch_probes = probes;
        e.launch_interval_ms = interval_ms;
        return e;
    }

    // Runs one launcher and returns ("ok") or ("failed", message).
    QStringList run_launcher(int probes, int interval_ms) {
        OllamaServerThread t(endpoint(probes, interval_ms));
        QStringList outcome;
        QObject ctx;
        connect(&t, &OllamaServerThread::started_ok, &ctx, [&] { outcome << "ok"; });
        connect(&t, &OllamaServerThread::failed, &ctx,
                [&](const QString& m) { outcome << "failed" << m; });
        ThreadJoin join(&t);
        t.start();
        // Any event loop here would be a test artefact: the double has its own
        // thread, and the signals queue up for the drain below.
        if (!join.wait(60000)) qFatal("launcher still running");
        QCoreApplication::sendPostedEvents();
        return outcome;
    }

  private slots:
    void initTestCase() {
        QVERIFY(_tmp.isValid());
        _bin = _tmp.filePath("bin");
        _empty = _tmp.filePath("empty");
        QVERIFY(QDir().mkpath(_empty));
        QVERIFY(install_fake_ollama(_bin));
        _log = _tmp.filePath("ollama.log");
        qputenv(FAKE_OLLAMA_LOG_VAR, _log.toLocal8Bit());
        _path = qgetenv("PATH");
        QVERIFY(_server.listen());
    }

    void init() {
        QFile::remove(_log);
        _server.clear_requests();
        qputenv("PATH", _bin.toLocal8Bit());
    }

    void cleanupTestCase() { qputenv("PATH", _path); }

    void server_already_up_starts_nothing() {
        _server.set_models({"qwen2.5-coder:1.5b"});
        QCOMPARE(run_launcher(3, 100), QStringList{"ok"});
        QCOMPARE(_server.request_count("/api/tags"), 1);
        QVERIFY(!QFile::exists(_log));
    }

    void starts_server_and_waits_until_it_answers() {
        _server.set_models({});
        const quint16 port = _server.port();
        const ModelServerEndpoint e = endpoint(100, 100);
        _server.close();  // the endpoint stays pointed at this port

        OllamaServerThread t(e);
        // Queued to this thread: a QSignalSpy would record on the launcher's.
        int ok = 0, failed = 0;
        QObject ctx;
        connect(&t, &OllamaServerThread::started_ok, &ctx, [&] { ++ok; });
        connect(&t, &OllamaServerThread::failed, &ctx, [&] { ++failed; });
        ThreadJoin join(&t);
        t.start();
        // The server comes up only once the fake command has run, and a little
        // later, as a real one would.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(_log), 10000);
        QTest::qWait(300);
        QVERIFY(_server.listen(port));
        QTRY_VERIFY_WITH_TIMEOUT(ok + failed > 0, 20000);
        QVERIFY(join.wait(10000));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ok, 1);
        QCOMPARE(failed, 0);
        QCOMPARE(read_all(_log), QByteArray("serve\n"));
    }

    void missing_executable() {
        _server.set_reply("GET", "/api/tags", FakeReply::json(500, R"({"error":"boom"})"));
        qputenv("PATH", _empty.toLocal8Bit());
        QCOMPARE(run_launcher(3, 100), (QStringList{"failed", kNotFound}));
        QCOMPARE(_server.request_count("/api/tags"), 1);  // no probe after the attempt
    }

    void executable_that_cannot_run_reports_the_system_error() {
        _server.set_reply("GET", "/api/tags", FakeReply::json(500, R"({"error":"boom"})"));
        const QString odd = _tmp.filePath("odd");
        QVERIFY(QDir().mkpath(odd));
        QFile f(odd + "/ollama");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "\x7f"
            "ELF but not really\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        qputenv("PATH", odd.toLocal8Bit());

        const QStringList outcome = run_launcher(3, 100);
        QCOMPARE(outcome.size(), 2);
        QCOMPARE(outcome[0], "failed");
        QVERIFY2(outcome[1] != kNotFound && outcome[1] != kNotResponding &&
                     outcome[1].contains(qt_error_string(ENOEXEC)),
                 qPrintable(outcome[1]));
        QCOMPARE(_server.request_count("/api/tags"), 1);
    }

    void server_that_never_answers() {
        _server.set_reply("GET", "/api/tags", FakeReply::json(500, R"({"error":"boom"})"));
        QCOMPARE(run_launcher(3, 100), (QStringList{"failed", kNotResponding}));
        QCOMPARE(_server.request_count("/api/tags"), 1 + 3);
        QCOMPARE(read_all(_log), QByteArray("serve\n"));
    }

    // The server gets where to listen and nothing of the client's secrets:
    // neither the API key nor the user and password in the address.
    void child_gets_no_client_credentials() {
        _server.set_reply("GET", "/api/tags", FakeReply::json(500, R"({"error":"boom"})"));
        const QString env_log = _tmp.filePath("env.log");
        QFile::remove(env_log);
        const QByteArray host =
            "http://alice:s3cret@127.0.0.1:" + QByteArray::number(_server.port());
        qputenv("OLLAMA_HOST", host);
        qputenv("OLLAMA_API_KEY", "key-4711");
        qputenv("FAKE_OLLAMA_ENV_LOG", env_log.toLocal8Bit());
        ModelServerEndpoint e = model_server_from_settings();
        QCOMPARE(e.user, QStringLiteral("alice"));
        QVERIFY(!e.remote);
        e.launch_probes = 1;
        e.launch_interval_ms = 10;
        OllamaServerThread t(e);
        ThreadJoin join(&t);
        t.start();
        const bool ended = join.wait(60000);
        // The child started from this environment, which held both.
        qunsetenv("OLLAMA_HOST");
        qunsetenv("OLLAMA_API_KEY");
        qunsetenv("FAKE_OLLAMA_ENV_LOG");
        QVERIFY(ended);
        // One `export NAME='value'` line per variable.
        const QByteArray env = read_all(env_log);
        QVERIFY2(env.contains("FAKE_OLLAMA_ENV_LOG"), "the command did not run");
        const QByteArray listen = "127.0.0.1:" + QByteArray::number(_server.port());
        QVERIFY2(env.contains("OLLAMA_HOST='" + listen + "'") ||
                     env.contains("OLLAMA_HOST=\"" + listen + "\""),
                 env.constData());
        QVERIFY2(!env.contains("OLLAMA_API_KEY"), env.constData());
        QVERIFY2(!env.contains("s3cret") && !env.contains("key-4711") && !env.contains("alice"),
                 env.constData());
    }

    // The schedule as shipped: twenty probes, one second apart. The launcher
    // runs all twenty, on a short interval here.
    void production_schedule_probes_twenty_times() {
        const ModelServerEndpoint shipped;
        QCOMPARE(shipped.launch_probes, 20);
        QCOMPARE(shipped.launch_interval_ms, 1000);
        _server.set_reply("GET", "/api/tags", FakeReply::json(500, R"({"error":"boom"})"));
        OllamaServerThread t(endpoint(shipped.launch_probes, 10));
        QStringList outcome;
        QObject ctx;
        connect(&t, &OllamaServerThread::failed, &ctx, [&](const QString& m) { outcome << m; });
        ThreadJoin join(&t);
        t.start();
        QVERIFY(join.wait(60000));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(outcome, QStringList{kNotResponding});
        QCOMPARE(_server.request_count("/api/tags"), 1 + 20);
    }

    // Last: shutting down is for good within one process.
    void application_exit_does_not_wait_out_the_schedule() {
        _server.set_reply("GET", "/api/tags", FakeReply::json(500, R"({"error":"boom"})"));
        auto* t = new OllamaServerThread(endpoint());  // production schedule: 20 x 1 s
        int failed = 0;
        QObject ctx;
        connect(t, &OllamaServerThread::failed, &ctx, [&] { ++failed; });
        t->start();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(_log), 10000);
        ThreadKeeper::adopt(t);
        HttpClient::abort_all();
        ThreadKeeper::shutdown(10000);
        QCOMPARE(ThreadKeeper::running_count(), 0);
        QTRY_COMPARE(failed, 1);
    }
};

QTEST_MAIN(TestOllamaServerThread)
#include "test_ollama_server_thread.moc"
