// The workbench without a window: a document, its session and a client of
// the model-server double. What the buttons may do, what a run sends and
// reports, the note on a context that was too short, the model in use, and
// how often a user who types makes the server answer.
#include "analysis/analysis_run.h"
#include "analysis/prompts.h"
#include "app/workbench.h"
#include "editor/source_session.h"
#include "fake_ollama_server.h"
#include "refused_address.h"
#include "server/model_server_client.h"
#include "server/server_watch.h"
#include "test_client.h"

#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

const QString kModel = QStringLiteral("qwen2.5-coder:1.5b");

// The statuses the workbench reported, in order.
QStringList statuses(const QSignalSpy& spy) {
    QStringList out;
    for (const QList<QVariant>& args : spy) out << args.at(0).toString();
    return out;
}

}  // namespace

class TestWorkbench : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void rule_data();
    void rule();
    void run_sends_the_session_code_data();
    void run_sends_the_session_code();
    void context_note();
    void failure_and_stop();
    void model_choice();
    void typing_asks_the_server_rarely();

  private:
    void make(const QString& base);

    std::unique_ptr<FakeOllamaServer> _server;
    std::unique_ptr<ModelServerClient> _client;
    std::unique_ptr<QTextDocument> _doc;
    std::unique_ptr<SourceSession> _source;
    std::unique_ptr<Workbench> _bench;
};

void TestWorkbench::init() {
    _server = std::make_unique<FakeOllamaServer>();
    QVERIFY(_server->listen());
    _server->set_models({kModel});
    _server->set_reply("GET", "/", FakeReply::json(200, "Ollama is running"));
}

void TestWorkbench::cleanup() {
    _bench.reset();
    _source.reset();
    _doc.reset();
    _client.reset();
    _server.reset();
}

void TestWorkbench::make(const QString& base) {
    _client = client_at(base);
    _doc = std::make_unique<QTextDocument>();
    _source = std::make_unique<SourceSession>(_doc.get());
    _bench = std::make_unique<Workbench>(_client.get(), _source.get());
}

void TestWorkbench::rule_data() {
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("can_run");
    QTest::newRow("code, server up") << true << "print(1)" << true;
    QTest::newRow("blank code") << true << "  \n\t\n" << false;
    QTest::newRow("no code") << true << "" << false;
    QTest::newRow("server down") << false << "print(1)" << false;
}

void TestWorkbench::rule() {
    QFETCH(bool, up);
    QFETCH(QString, code);
    QFETCH(bool, can_run);
    make(up ? _server->base_url() : refused_base_url());
    QSignalSpy changed(_bench.get(), &Workbench::can_run_changed);
    _doc->setPlainText(code);
    _bench->code_changed();
    QTRY_VERIFY(!_bench->watch()->busy());
    QCOMPARE(_bench->can_run(), can_run);
    QCOMPARE(changed.isEmpty(), !can_run);

    if (!can_run) return;
    // A run in progress holds the buttons until it ends.
    _server->set_reply(
        "POST", "/api/generate",
        FakeReply::ndjson({FakeReply::generate_line("ok"), FakeReply::generate_line("", true)}));
    QSignalSpy finished(_bench.get(), &Workbench::run_finished);
    _bench->run_action(Action::Explain);
    QVERIFY(!_bench->can_run());
    QVERIFY(finished.wait(10000));
    QVERIFY(_bench->can_run());
}

void TestWorkbench::run_sends_the_session_code_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<int>("action");
    QTest::newRow("explain") << "def f():\n    return 1\n"
                             << "def f():\n    return 1" << int(Action::Explain);
    QTest::newRow("fix, surrounding blank lines") << "\n\nint main() { return 0; }\n\n"
                                                  << "int main() { return 0; }" << int(Action::Fix);
    QTest::newRow("review") << "x = 1"
                            << "x = 1" << int(Action::Review);
}

void TestWorkbench::run_sends_the_session_code() {
    QFETCH(QString, code);
    QFETCH(QString, sent);
    QFETCH(int, action);
    make(_server->base_url());
    _server->set_reply(
        "POST", "/api/generate",
        FakeReply::ndjson({FakeReply::generate_line("Hel"), FakeReply::generate_line("lo"),
                           FakeReply::generate_line("", true)}));
    _doc->setPlainText(code);
    _bench->code_changed();
    QTRY_VERIFY(_bench->can_run());

    QSignalSpy started(_bench.get(), &Workbench::run_started);
    QSignalSpy text(_bench.get(), &Workbench::text_ready);
    QSignalSpy finished(_bench.get(), &Workbench::run_finished);
    QSignalSpy status(_bench.get(), &Workbench::status);
    _bench->run_action(Action(action));
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).value<Action>(), Action(action));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).value<Action>(), Action(action));
    QCOMPARE(finished.at(0).at(1).toInt(), -1);

    QString answer;
    for (const QList<QVariant>& args : text) answer += args.at(0).toString();
    QCOMPARE(answer, QStringLiteral("Hello"));
    QCOMPARE(statuses(status), (QStringList{QStringLiteral("🤖  %1 is analyzing...").arg(kModel),
                                            QStringLiteral("✅  Analysis completed")}));

    // The code as the session holds it, under the session's language; the
    // server's state came from the watch, not from a probe of its own.
    QByteArray body;
    for (const RecordedRequest& r : _server->requests())
        if (r.path == "/api/generate") body = r.body;
    const Language lang = _source->resolved_language();
    QCOMPARE(body, generate_request_body(kModel, build_prompt(Action(action), lang,
                                                              QStringLiteral("snippet"), sent)));
}

void TestWorkbench::context_note() {
    make(_server->base_url());
    // Made for no more than its default window: no larger context can be asked.
    _server->set_reply("POST", "/api/show", FakeReply::show("qwen2", 2048, 2048));
    QString code;
    for (int i = 0; i < 1000; ++i)
        code += QStringLiteral("def handler_%1(value):\n    return value * %1\n").arg(i);
    QSignalSpy hints(_bench.get(), &Workbench::context_hint_changed);
    _doc->setPlainText(code);
    // Before the run: the hint, once the server told the model's context.
    QTRY_VERIFY(_bench->context_hint().contains(QLatin1String("about 2048 tokens")));
    QVERIFY(!hints.isEmpty());

    _server->set_reply("POST", "/api/generate",
                       FakeReply::ndjson({FakeReply::generate_line("ok"),
                                          FakeReply::generate_done_line("", 2048)}));
    _bench->code_changed();
    QTRY_VERIFY(_bench->can_run());
    QSignalSpy finished(_bench.get(), &Workbench::run_finished);
    QSignalSpy status(_bench.get(), &Workbench::status);
    _bench->run_action(Action::Review);
    QVERIFY(finished.wait(10000));
    const int reach = finished.at(0).at(1).toInt();
    QVERIFY2(reach > 0 && reach < 2000, qPrintable(QString::number(reach)));
    // One status says both, whatever was shown before it.
    QCOMPARE(status.last().at(0).toString(),
             QStringLiteral("✅  Analysis completed  ·  Only the last ~%1 lines were read by "
                            "the model (context limit)")
                 .arg(reach));
}

void TestWorkbench::failure_and_stop() {
    make(_server->base_url());
    _doc->setPlainText(QStringLiteral("x = 1"));
    _bench->code_changed();
    QTRY_VERIFY(_bench->can_run());

    _server->set_reply(
        "POST", "/api/generate",
        FakeReply::json(500, R"({"error":"model runner has unexpectedly stopped"})"));
    QSignalSpy failed(_bench.get(), &Workbench::run_failed);
    QSignalSpy status(_bench.get(), &Workbench::status);
    _bench->run_action(Action::Explain);
    QVERIFY(failed.wait(10000));
    QVERIFY(failed.at(0).at(0).toString().contains(QLatin1String("HTTP 500")));
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Error during analysis"));
    QVERIFY(_bench->can_run());

    // A stream that never ends, stopped by the user.
    FakeReply slow =
        FakeReply::ndjson({FakeReply::generate_line("a"), FakeReply::generate_line("b", true)});
    slow.delay_between_pieces_ms = 30000;
    _server->set_reply("POST", "/api/generate", slow);
    QSignalSpy stopped(_bench.get(), &Workbench::run_stopped);
    QSignalSpy text(_bench.get(), &Workbench::text_ready);
    _bench->run_action(Action::Fix);
    QVERIFY(text.wait(10000));
    _bench->stop();
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Stopped"));
    QVERIFY(!_bench->run()->active());
    QVERIFY(_bench->can_run());
    _bench->stop();  // nothing runs: nothing more is said
    QCOMPARE(stopped.size(), 1);
}

void TestWorkbench::model_choice() {
    make(_server->base_url());
    QSignalSpy changed(_bench.get(), &Workbench::model_changed);
    QSignalSpy status(_bench.get(), &Workbench::status);
    QCOMPARE(_bench->current_model(), kModel);

    // Another tag of the same model is followed when the one in use goes.
    _server->set_models({QStringLiteral("qwen2.5-coder:7b")});
    QSignalSpy state(_bench.get(), &Workbench::server_state);
    _bench->refresh();
    QVERIFY(state.wait(10000));
    QCOMPARE(_bench->current_model(), QStringLiteral("qwen2.5-coder:7b"));
    QVERIFY(_bench->model_installed());
    QCOMPARE(changed.last().at(0).toString(), QStringLiteral("qwen2.5-coder:7b"));

    // One the server does not list is still the model in use, known as missing.
    _bench->choose_model(QStringLiteral("llama3.2:3b"));
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Model: llama3.2:3b"));
    _server->clear_requests();
    _bench->refresh();
    QVERIFY(state.wait(10000));
    QCOMPARE(_bench->current_model(), QStringLiteral("llama3.2:3b"));
    QVERIFY(!_bench->model_installed());
    QCOMPARE(changed.last().at(0).toString(), QStringLiteral("llama3.2:3b"));

    // The start-up pick takes a code model, and the context of the one chosen.
    _server->set_models({QStringLiteral("llama3.2:3b"), QStringLiteral("deepseek-coder:6.7b")});
    _bench->start_up();
    QTRY_COMPARE(_bench->current_model(), QStringLiteral("deepseek-coder:6.7b"));
    QTRY_VERIFY(_bench->model_installed());
    QTRY_COMPARE(status.last().at(0).toString(),
                 QStringLiteral("✅  Ready — model: deepseek-coder:6.7b"));
    QTRY_VERIFY(_server->request_count("/api/show") >= 1);

    // No model at all: the wizard is asked for.
    _server->set_models({});
    QSignalSpy wizard(_bench.get(), &Workbench::wizard_needed);
    _bench->start_up();
    QVERIFY(wizard.wait(10000));
}

// Every key changes the code; the server is asked at most once per
// kFreshMs of typing, however fast the keys come.
void TestWorkbench::typing_asks_the_server_rarely() {
    make(_server->base_url());
    _bench->code_changed();
    QTRY_VERIFY(_bench->can_run() || !_bench->watch()->busy());
    _server->clear_requests();

    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(_doc.get());
    for (int key = 0; key < 40; ++key) {
        cursor.insertText(QStringLiteral("x"));
        _bench->code_changed();
        QTest::qWait(50);
    }
    QTRY_VERIFY(!_bench->watch()->busy());
    const qint64 elapsed = clock.elapsed();
    const int asked = int(_server->requests().size());
    // One question at the first key whose answer had aged, and one per
    // further kFreshMs at most.
    const int most = 1 + int(elapsed / Workbench::kFreshMs) + 1;
    QVERIFY2(asked <= most,
             qPrintable(QStringLiteral("%1 requests in %2 ms").arg(asked).arg(elapsed)));
    QVERIFY(_bench->can_run());
}

QTEST_MAIN(TestWorkbench)
#include "test_workbench.moc"
