#include "app/main_window.h"
#include "app/model_dialog.h"
#include "fake_ollama_server.h"
#include "modal_driver.h"
#include "server/model_server_client.h"
#include "setup/setup_wizard.h"
#include "window_access.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

Q_DECLARE_METATYPE(FakeReply)

namespace {

const QByteArray kTags = R"({"models":[{"name":"qwen2.5-coder:1.5b"}]})";

// True when an event posted just before `act` is handled while the answer
// `act` asked for is still outstanding: `act` did not wait for the server.
template <typename Act, typename Pending>
bool stays_live(Act act, Pending pending) {
    bool ran = false;
    bool was_pending = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        was_pending = pending();
    });
    act();
    if (!QTest::qWaitFor([&] { return ran; }, 10000)) return false;
    return was_pending;
}

}  // namespace

// The server is slow, hung, trickling or flooding: every question the window
// asks it leaves the window live, and each ends in the state the server's
// answer (or its failure) calls for.
class TestBusyServer : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(_server.listen()); }
    void window_stays_live_data();
    void window_stays_live();

  private:
    FakeOllamaServer _server;
};

void TestBusyServer::window_stays_live_data() {
    QTest::addColumn<FakeReply>("tags");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<bool>("wizard");  // the start-up decision opens the wizard

    FakeReply slow = FakeReply::json(200, kTags);
    slow.delay_before_head_ms = 100;
    QTest::newRow("slow") << slow << "✅  Ollama  (1 models)" << true << false;

    FakeReply hung;
    hung.never_answer = true;
    QTest::newRow("hung") << hung << "❌  Ollama offline" << false << true;

    // The head comes at once, the list one byte at a time: the probe answers,
    // the list runs out of time.
    FakeReply trickle = FakeReply::json(200, "");
    for (char c : kTags) trickle.pieces << QByteArray(1, c);
    trickle.delay_between_pieces_ms = 50;
    QTest::newRow("trickling") << trickle << "✅  Ollama  (0 models)" << true << true;

    // More than the list may hold: refused whole.
    FakeReply flood = FakeReply::json(200, "");
    flood.pieces = {R"({"models":[{"name":"qwen2.5-coder:1.5b"}],"pad":")"};
    for (int i = 0; i < 20; ++i) flood.pieces << QByteArray(1024 * 1024, ' ');
    flood.pieces << "\"}";
    QTest::newRow("flooding") << flood << "✅  Ollama  (0 models)" << true << true;
}

void TestBusyServer::window_stays_live() {
    QFETCH(FakeReply, tags);
    QFETCH(QString, badge);
    QFETCH(bool, buttons);
    QFETCH(bool, wizard);

    _server.set_reply("GET", "/api/tags", tags);
    ModelServerEndpoint e;
    e.base = _server.base_url();
    // Short enough that the hung and trickling servers are waited out
    // quickly, long enough for the slow one's answer.
    e.running_ms = 400;
    e.models_ms = 500;
    ModelServerClient client(e);
    MainWindow w({}, &client);
    WindowAccess::silence(w);
    w.show();
    const auto pending = [&w] { return !WindowAccess::settled(w); };
    QTRY_VERIFY_WITH_TIMEOUT(WindowAccess::settled(w), 20000);

    // A keystroke once the last answer has aged: the button rule asks the
    // server.
    QTest::qWait(int(Workbench::kFreshMs) + 100);
    QVERIFY(stays_live([&] { WindowAccess::code_editor(w)->setPlainText(QStringLiteral("x = 1")); },
                       pending));
    QTRY_VERIFY_WITH_TIMEOUT(WindowAccess::settled(w), 20000);
    QCOMPARE(WindowAccess::btn_explain(w)->isEnabled(), buttons);

    // The badge refresh.
    QVERIFY(stays_live([&] { WindowAccess::check_ollama_badge(w); }, pending));
    QTRY_VERIFY_WITH_TIMEOUT(WindowAccess::settled(w), 20000);
    QCOMPARE(WindowAccess::ollama_badge(w)->text(), badge);
    QCOMPARE(WindowAccess::btn_explain(w)->isEnabled(), buttons);

    // The start-up decision; a wizard that opens is closed at once.
    const ModalDriver closer =
        ModalDriver::on<SetupWizard>([](SetupWizard* d) { d->reject(); }, 30000);
    const auto wizard_seen = [&closer] { return closer.done(); };
    const QString before = WindowAccess::status_bar(w)->currentMessage();
    bool decided = false;
    QTimer::singleShot(0, [&] {
        decided = wizard_seen() || WindowAccess::status_bar(w)->currentMessage() != before;
    });
    WindowAccess::startup(w);
    QVERIFY(!decided);  // the decision did not happen inside the call
    QTRY_VERIFY_WITH_TIMEOUT(
        wizard_seen() || WindowAccess::status_bar(w)->currentMessage() != before, 20000);
    QCOMPARE(wizard_seen(), wizard);
    if (!wizard)
        QCOMPARE(WindowAccess::status_bar(w)->currentMessage(),
                 QStringLiteral("✅  Ready — model: qwen2.5-coder:1.5b"));

    // The model chooser opens at once and shows the rows the answer brings.
    QStringList rows;
    bool opened_empty = false;
    const ModalDriver chooser = ModalDriver::on<ModelDialog>([&](ModelDialog* d) {
        opened_empty = d->lst->count() == 0;
        if (!QTest::qWaitFor([d] { return d->lst->count() > 0; }, 20000))
            rows << QStringLiteral("(no answer)");
        for (int i = 0; i < d->lst->count(); ++i) rows << d->lst->item(i)->text();
        d->reject();
    });
    WindowAccess::model_dialog(w);
    QVERIFY(chooser.done());
    QVERIFY(opened_empty);
    QCOMPARE(rows, badge == QStringLiteral("✅  Ollama  (1 models)")
                       ? QStringList{QStringLiteral("  qwen2.5-coder:1.5b")}
                       : QStringList{QStringLiteral("  (no models — run the wizard)")});
}

QTEST_MAIN(TestBusyServer)
#include "test_busy_server.moc"
