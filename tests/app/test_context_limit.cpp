// The model reads all of the code where it can: the run asks for a context
// sized to the code, within the model's and the deployer's limits. Where it
// cannot, the user learns it: a tool tip before the run and a note in the
// status bar after it, from what the model-server double answers to
// /api/show and in the stream's last line.
#include "analysis/blank_lines.h"
#include "analysis/prompts.h"
#include "app/main_window.h"
#include "fake_ollama_server.h"
#include "server/model_server_client.h"
#include "test_client.h"
#include "window_access.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

namespace {

// Python, one function of three lines after another.
QString long_python(int functions) {
    QString t;
    for (int i = 0; i < functions; ++i)
        t += QStringLiteral(
                 "def handler_%1(value):\n    total = value * %1 + len('x')\n"
                 "    return total\n")
                 .arg(i);
    return t;
}

const QString kModel = QStringLiteral("qwen2.5-coder:1.5b");
const QString kAnswer = QStringLiteral("No bugs.\n```python\nx = 1\n```\n");

}  // namespace

class TestContextLimit : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void note_data();
    void note();
    void memory_failure_retries_once();

  private:
    std::unique_ptr<FakeOllamaServer> _server;
    std::unique_ptr<ModelServerClient> _client;
    std::unique_ptr<MainWindow> _w;
};

void TestContextLimit::init() {
    _server = std::make_unique<FakeOllamaServer>();
    QVERIFY(_server->listen());
    _server->set_models({kModel});
    _client = client_at(_server->base_url());
}

void TestContextLimit::cleanup() {
    _w.reset();
    _client.reset();
    _server.reset();
}

void TestContextLimit::note_data() {
    QTest::addColumn<int>("functions");  // the code: three lines each
    QTest::addColumn<int>("num_ctx");    // among the model's parameters; 0: none
    QTest::addColumn<int>("read");       // prompt_eval_count of the last line; 0: not told
    QTest::addColumn<int>("sent");       // the num_ctx the run asks for; 0: none
    QTest::addColumn<bool>("hint");      // a tool tip before the run
    QTest::addColumn<bool>("noted");     // a note after it
    // Under the default settings: a ceiling of 32768, the model made for as much.
    QTest::newRow("a thousand lines are read whole") << 334 << 0 << 8537 << 32768 << false << false;
    QTest::newRow("cut at the ceiling") << 2000 << 0 << 16000 << 32768 << true << true;
    QTest::newRow("cut to half the context (newer servers)")
        << 2000 << 2048 << 16386 << 32768 << true << true;
    QTest::newRow("count not told") << 2000 << 2048 << 0 << 32768 << true << false;
    QTest::newRow("the model's own window holds it") << 334 << 65536 << 8537 << 0 << false << false;
    // 183: the prompt's tokens as the Qwen tokenizer counts them.
    QTest::newRow("short code") << 5 << 2048 << 183 << 0 << false << false;
}

void TestContextLimit::note() {
    QFETCH(int, functions);
    QFETCH(int, num_ctx);
    QFETCH(int, read);
    QFETCH(int, sent);
    QFETCH(bool, hint);
    QFETCH(bool, noted);
    _server->set_reply("POST", "/api/show", FakeReply::show("qwen2", 32768, num_ctx));
    const QByteArray done =
        read > 0 ? FakeReply::generate_done_line("", read) : FakeReply::generate_line("", true);
    _server->set_reply("POST", "/api/generate",
                       FakeReply::ndjson({FakeReply::generate_line(kAnswer.toUtf8()), done}));
    _w = std::make_unique<MainWindow>(QVariantMap{}, _client.get());
    WindowAccess::quiet(*_w);
    _w->show();
    const QString code = long_python(functions);
    WindowAccess::code_editor(*_w)->setPlainText(code);

    // Before the run, from the model's context as the server told it.
    QTRY_VERIFY(_server->request_count("/api/show") >= 1);
    const QString own_tip =
        QStringLiteral("Fix Bugs (%1)")
            .arg(QKeySequence(Qt::CTRL | Qt::Key_2).toString(QKeySequence::NativeText));
    if (hint) {
        QTRY_VERIFY(WindowAccess::btn_fix(*_w)->toolTip().contains(
            QLatin1String("longer than the model's context")));
        QVERIFY(WindowAccess::btn_fix(*_w)->toolTip().startsWith(own_tip + QLatin1Char('\n')));
        // The most a run can ask for: the ceiling, within the trained context.
        QVERIFY(WindowAccess::btn_explain(*_w)->toolTip().contains(
            QStringLiteral("about %1 tokens").arg(32768)));
    } else {
        QTRY_VERIFY(WindowAccess::settled(*_w));
        QCOMPARE(WindowAccess::btn_fix(*_w)->toolTip(), own_tip);
    }

    QTRY_VERIFY(WindowAccess::btn_fix(*_w)->isEnabled());
    QTest::mouseClick(WindowAccess::btn_fix(*_w), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        WindowAccess::btn_stop(*_w)->isHidden() && _server->request_count("/api/generate") == 1,
        10000);
    QTRY_VERIFY(!WindowAccess::btn_apply(*_w)->isHidden());

    // The answer is the model's text alone, and the request asks for a
    // context only where the code needs one.
    QCOMPARE(WindowAccess::output_view(*_w)->toPlainText(), kAnswer);
    QByteArray body;
    for (const RecordedRequest& r : _server->requests())
        if (r.path == "/api/generate") body = r.body;
    const QString prompt = build_prompt(Action::Fix, Language::Python, QStringLiteral("snippet"),
                                        without_blank_end_lines(code));
    QCOMPARE(body, sent > 0 ? generate_request_body(kModel, prompt, sent)
                            : generate_request_body(kModel, prompt));

    const QString status = WindowAccess::status_bar(*_w)->currentMessage();
    if (!noted) {
        QCOMPARE(status, QStringLiteral("✅  Analysis completed"));
        return;
    }
    static const QRegularExpression note(QStringLiteral(
        "^✅  Analysis completed  ·  Only the last ~(\\d+) lines were read by the model "
        "\\(context limit\\)$"));
    const QRegularExpressionMatch m = note.match(status);
    QVERIFY2(m.hasMatch(), qPrintable(status));
    // The read tokens cover some hundreds of the lines, at the end.
    const int lines = m.captured(1).toInt();
    QVERIFY2(lines > read / 40 && lines < read / 4, qPrintable(status));
}

// The server cannot load the model with the context asked for: the run goes
// on once in the default one, and the status says how much the model read
// and which setting bounds the context.
void TestContextLimit::memory_failure_retries_once() {
    _server->set_reply("POST", "/api/show", FakeReply::show("qwen2", 32768));
    _server->set_replies(
        "POST", "/api/generate",
        {FakeReply::json(500,
                         "{\"error\":\"model requires more system memory (9.1 GiB) than is "
                         "available (6.3 GiB)\"}"),
         FakeReply::ndjson({FakeReply::generate_line(kAnswer.toUtf8()),
                            FakeReply::generate_done_line("", 4096)})});
    _w = std::make_unique<MainWindow>(QVariantMap{}, _client.get());
    WindowAccess::quiet(*_w);
    _w->show();
    const QString code = long_python(2000);
    WindowAccess::code_editor(*_w)->setPlainText(code);
    QTRY_VERIFY(_server->request_count("/api/show") >= 1);
    QTRY_VERIFY(WindowAccess::btn_fix(*_w)->isEnabled());
    QTest::mouseClick(WindowAccess::btn_fix(*_w), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        WindowAccess::btn_stop(*_w)->isHidden() && _server->request_count("/api/generate") == 2,
        10000);
    QTRY_VERIFY(!WindowAccess::btn_apply(*_w)->isHidden());
    QCOMPARE(WindowAccess::output_view(*_w)->toPlainText(), kAnswer);

    QList<QByteArray> bodies;
    for (const RecordedRequest& r : _server->requests())
        if (r.path == "/api/generate") bodies << r.body;
    const QString prompt = build_prompt(Action::Fix, Language::Python, QStringLiteral("snippet"),
                                        without_blank_end_lines(code));
    QCOMPARE(bodies, (QList<QByteArray>{generate_request_body(kModel, prompt, 32768),
                                        generate_request_body(kModel, prompt)}));

    static const QRegularExpression note(QStringLiteral(
        "^✅  Analysis completed  ·  Only the last ~(\\d+) lines were read by the model: the "
        "server lacked the memory for a context of 32768 tokens \\(the setting MAX_CONTEXT sets "
        "the largest one asked for\\)$"));
    const QString status = WindowAccess::status_bar(*_w)->currentMessage();
    const QRegularExpressionMatch m = note.match(status);
    QVERIFY2(m.hasMatch(), qPrintable(status));
    QVERIFY(m.captured(1).toInt() > 0 && m.captured(1).toInt() < 6000);
}

QTEST_MAIN(TestContextLimit)
#include "test_context_limit.moc"
