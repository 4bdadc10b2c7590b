// What the user sees stays put and says what it should: nothing moves when a
// run starts and ends, Ctrl+Tab walks the window in the order it reads, and
// the header tells a model the server lacks and a server reached in clear.
#include "app/main_window.h"
#include "fake_ollama_server.h"
#include "refused_address.h"
#include "server/model_server_client.h"
#include "test_client.h"
#include "window_access.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// The badge test expects this name even when the server lists nothing or is down, so it has to
// equal the model a fresh window starts with.
const QString kModel = QStringLiteral("qwen2.5-coder:1.5b");

// One line of a streamed generate reply; done marks the line that ends the stream.
QByteArray gen(const QByteArray& text, bool done = false) {
    return FakeReply::generate_line(text, done);
}

}  // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void nothing_moves_during_a_run_data();
    void nothing_moves_during_a_run();
    void ctrl_tab_follows_the_window_data();
    void ctrl_tab_follows_the_window();
    void model_badge_tells_a_missing_model_data();
    void model_badge_tells_a_missing_model();
    void header_tells_a_server_in_clear_data();
    void header_tells_a_server_in_clear();

  private:
    void open(const QString& base);
    // Where each thing the user looks at stands, in window coordinates.
    QList<QRect> places() const;

    std::unique_ptr<FakeOllamaServer> _server;
    std::unique_ptr<ModelServerClient> _client;
    std::unique_ptr<MainWindow> _w;
};

void TestWindowLayout::init() {
    _server = std::make_unique<FakeOllamaServer>();
    QVERIFY(_server->listen());
    _server->set_models({kModel});
}

// The window goes first: it was given a bare pointer to the client, which must outlive it. The
// double goes last, so the client's address still answers while the window and the client shut
// down.
void TestWindowLayout::cleanup() {
    _w.reset();
    _client.reset();
    _server.reset();
}

// Call this after the double has its replies, since the window may ask the server as soon as it
// exists. The fixed size keeps positions comparable within a test. A QVERIFY that fails here only
// leaves this helper; the test that called it goes on.
void TestWindowLayout::open(const QString& base) {
    _client = client_at(base);
    _w = std::make_unique<MainWindow>(QVariantMap{}, _client.get());
    WindowAccess::quiet(*_w);
    _w->resize(1280, 800);
    _w->show();
    QVERIFY(QTest::qWaitForWindowExposed(_w.get()));
}

// Positions are mapped to the window itself, so a window moved on the desktop changes nothing,
// while a shift of one pixel inside it does. The order of the list is fixed, so two calls can be
// compared element by element.
QList<QRect> TestWindowLayout::places() const {
    QList<QRect> out;
    for (const QWidget* widget : {static_cast<QWidget*>(WindowAccess::code_editor(*_w)),
                                  static_cast<QWidget*>(WindowAccess::output_view(*_w)),
                                  static_cast<QWidget*>(WindowAccess::btn_explain(*_w)),
                                  static_cast<QWidget*>(WindowAccess::btn_fix(*_w)),
                                  static_cast<QWidget*>(WindowAccess::btn_review(*_w))})
        out << QRect(widget->mapTo(_w.get(), QPoint(0, 0)), widget->size());
    return out;
}

void TestWindowLayout::nothing_moves_during_a_run_data() {
    QTest::addColumn<bool>("stop");  // the user stops it; else it runs to its end
    QTest::newRow("to its end") << false;
    QTest::newRow("stopped") << true;
}

void TestWindowLayout::nothing_moves_during_a_run() {
    QFETCH(bool, stop);
    // Three pieces with 400 ms between them keep the run going for about 800 ms. That leaves time
    // to see the stop button and the progress bar, and to click stop before the last piece
    // arrives.
    FakeReply slow = FakeReply::ndjson({gen("one "), gen("two "), gen("three", true)});
    slow.delay_between_pieces_ms = 400;
    _server->set_reply("POST", "/api/generate", slow);
    open(_server->base_url());
    WindowAccess::code_editor(*_w)->setPlainText(QStringLiteral("print(1)"));
    // The button is enabled only later, through the event loop. Taking the positions after that
    // keeps start-up changes out of the reference.
    QTRY_VERIFY(WindowAccess::btn_explain(*_w)->isEnabled());
    const QList<QRect> before = places();

    QTest::mouseClick(WindowAccess::btn_explain(*_w), Qt::LeftButton);
    QTRY_VERIFY(WindowAccess::btn_stop(*_w)->isVisible());
    QTRY_VERIFY(WindowAccess::progress_bar(*_w)->isVisible());
    // Showing a widget posts its layout work as events. Without this pass the comparison could
    // read the old positions and miss a jump.
    QApplication::processEvents();
    QCOMPARE(places(), before);

    if (stop) QTest::mouseClick(WindowAccess::btn_stop(*_w), Qt::LeftButton);
    // The wait is longer than the default because the row that is not stopped has to receive the
    // whole stream first.
    QTRY_VERIFY_WITH_TIMEOUT(WindowAccess::btn_stop(*_w)->isHidden(), 10000);
    // Checked at once, with no retry: when the stop button is gone, the progress bar has to be
    // gone too.
    QVERIFY(WindowAccess::progress_bar(*_w)->isHidden());
    QApplication::processEvents();
    QCOMPARE(places(), before);
}

void TestWindowLayout::ctrl_tab_follows_the_window_data() {
    QTest::addColumn<bool>("code");         // the editor holds code, so the actions can run
    QTest::addColumn<bool>("forward");      // Ctrl+Tab; else Ctrl+Shift+Tab
    QTest::addColumn<QStringList>("seen");  // the focus after each press, from the editor
    // The names are the ones name_of() gives: object names for the three actions, "answer" and
    // "lang" for two widgets without a caption, and the caption for other buttons.
    QTest::newRow("forward, actions ready")
        << true << true << QStringList{"btn_explain", "btn_fix", "btn_review",   "answer",
                                       "📋  Copy",     "💾  Save", "⚙️  Model"};
    // Without code the three actions are disabled and cannot take the focus, so the first press
    // goes from the editor straight to the answer.
    QTest::newRow("forward, nothing to run")
        << false << true << QStringList{"answer", "📋  Copy", "💾  Save", "⚙️  Model"};
    QTest::newRow("backward, actions ready")
        << true << false << QStringList{"💾  Save File", "🗑  Clear", "lang", "📂  Open File"};
}

// From the editor, each press lands on the next control the way the window
// reads, from any control, and around again back to the editor.
void TestWindowLayout::ctrl_tab_follows_the_window() {
    QFETCH(bool, code);
    QFETCH(bool, forward);
    QFETCH(QStringList, seen);
    _server->set_reply("GET", "/", FakeReply::json(200, "Ollama is running"));
    open(_server->base_url());
    // Only an active window has a focus widget; before that, QApplication::focusWidget() may be
    // null and the key clicks below would have no target.
    QVERIFY(QTest::qWaitForWindowActive(_w.get()));
    QPlainTextEdit* editor = WindowAccess::code_editor(*_w);
    WindowAccess::output_view(*_w)->setPlainText(QStringLiteral("An answer."));
    if (code) {
        editor->setPlainText(QStringLiteral("x = 1"));
        QTRY_VERIFY(WindowAccess::btn_explain(*_w)->isEnabled());
    }
    editor->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), editor);

    // Turns a widget into the name used in the table. The order of the tests matters: the answer
    // and the language box are matched by identity first, then the btn_ object names, then
    // captions. btn_open is left out of the object names, so it is listed by its caption. Other
    // widgets give their class name, which makes a failed comparison readable.
    const auto name_of = [this](QWidget* widget) -> QString {
        if (widget == WindowAccess::output_view(*_w)) return QStringLiteral("answer");
        if (widget == WindowAccess::lang_combo(*_w)) return QStringLiteral("lang");
        if (!widget->objectName().isEmpty() &&
            widget->objectName().startsWith(QLatin1String("btn_")) &&
            widget->objectName() != QLatin1String("btn_open"))
            return widget->objectName();
        if (auto* b = qobject_cast<QPushButton*>(widget)) return b->text();
        return widget->metaObject()->className();
    };
    QStringList got;
    for (int i = 0; i < seen.size(); ++i) {
        // The key goes to whichever widget holds the focus now, not to the window, so each control
        // on the way has to pass it on instead of using it itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        forward ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
        got << name_of(QApplication::focusWidget());
    }
    QCOMPARE(got, seen);
    // And around, back to the editor, without typing anything anywhere.
    for (int i = 0; i < 40 && QApplication::focusWidget() != editor; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        forward ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
    // The loop stops at the editor or after 40 presses, so a walk that gets stuck or skips the
    // editor fails here instead of running forever.
    QCOMPARE(QApplication::focusWidget(), editor);
    // Unchanged text shows that the editor took none of the presses as a tab character.
    QCOMPARE(editor->toPlainText(), code ? QStringLiteral("x = 1") : QString());
}

void TestWindowLayout::model_badge_tells_a_missing_model_data() {
    QTest::addColumn<QString>("server");  // "up", "empty" or "down"
    QTest::addColumn<bool>("installed");
    QTest::newRow("installed") << "up" << true;
    QTest::newRow("no models") << "empty" << false;
    QTest::newRow("server offline") << "down" << false;
}

void TestWindowLayout::model_badge_tells_a_missing_model() {
    QFETCH(QString, server);
    QFETCH(bool, installed);
    // Emptied before the window opens, so that no answer can list the model first.
    if (server == QLatin1String("empty")) _server->set_models({});
    open(server == QLatin1String("down") ? refused_base_url() : _server->base_url());
    WindowAccess::check_ollama_badge(*_w);
    QTRY_VERIFY(WindowAccess::settled(*_w));
    // The server badge starts with the hourglass while a check is under way. The model badge is
    // judged only once the result is in.
    QTRY_VERIFY(!WindowAccess::ollama_badge(*_w)->text().startsWith(QStringLiteral("⏳")));
    QLabel* badge = WindowAccess::model_badge(*_w);
    // The name stays; only its look and its tool tip tell.
    QCOMPARE(badge->text(), QStringLiteral("🤖  ") + kModel);
    // An offline server and one without models give the same tip, since in both cases the model
    // was not found there.
    QCOMPARE(badge->toolTip(),
             installed ? QString() : QStringLiteral("not installed on the server"));
    QCOMPARE(badge->styleSheet().contains(QLatin1String("#89B4FA"), Qt::CaseInsensitive),
             installed);
}

void TestWindowLayout::header_tells_a_server_in_clear_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("told");
    QTest::newRow("this machine") << "http://127.0.0.1:11434" << false << false;
    // Only this row expects the note: the server is remote and the address is plain http. Each row
    // around it changes one of the two.
    QTest::newRow("another machine, http") << "http://gpu-box:11434" << true << true;
    QTest::newRow("another machine, https") << "https://ollama.example.net" << true << false;
}

// The endpoint is filled in by hand, so the outcome depends on the address and the remote flag
// alone. The client is declared before the window and therefore destroyed after it.
void TestWindowLayout::header_tells_a_server_in_clear() {
    QFETCH(QString, base);
    QFETCH(bool, remote);
    QFETCH(bool, told);
    ModelServerEndpoint endpoint;
    endpoint.base = base;
    endpoint.remote = remote;
    ModelServerClient client(endpoint);
    MainWindow w(QVariantMap{}, &client);
    WindowAccess::silence(w);
    auto* note = w.findChild<QLabel*>(QStringLiteral("not_encrypted"));
    QCOMPARE(note != nullptr, told);
    // Without the note the pointer is null, so the checks of its text and colour must not be
    // reached.
    if (!told) return;
    QCOMPARE(note->text(), QStringLiteral("· not encrypted"));
    QVERIFY(note->styleSheet().contains(QLatin1String("#F38BA8"), Qt::CaseInsensitive));
}

QTEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"
