/*
 * Sends key presses to a live main window and checks which command fires, which dialog opens and
 * where the focus lands. Before each test row a fake model server, a client bound to its address
 * and a shown window are built in that order. Shortcut tests send their keys to the code editor,
 * while the Ctrl+Tab test follows whichever widget has the focus. Outcomes are read from triggered
 * spies, the status badge, the text panes, the clipboard and the requests the server recorded.
 */
#include "app/main_window.h"
#include "fake_ollama_server.h"
#include "modal_driver.h"
#include "server/ollama_api.h"
#include "test_client.h"
#include "window_access.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

namespace {

QByteArray gen(const QByteArray& text, bool done = false) {
    return FakeReply::generate_line(text, done);
}

// Cancels the next modal T once it runs, noting its title.
template <typename T>
ModalDriver reject_next_modal(QString* title) {
    // The driver keeps the raw title pointer, so the string must outlive it; callers declare the
    // string first.
    return ModalDriver::on<T>([title](T* modal) {
        *title = modal->windowTitle();
        // Deferred to the event loop so the handler returns before the dialog closes; with the
        // modal as context, the call is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, modal, [modal] { modal->reject(); });
    });
}

}  // namespace

// The keys trigger the commands their buttons show, with the focus where the
// user works (the editor), and only while the command is there to be used.
class TestKeyboard : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void action_keys_data();
    void action_keys();
    void file_keys_data();
    void file_keys();
    void copy_key();
    void escape_stops_a_run_only();
    void focus_starts_in_the_editor();
    void ctrl_tab_leaves_the_text_panes();
    void apply_key();

  private:
    std::unique_ptr<FakeOllamaServer> server;
    std::unique_ptr<ModelServerClient> client;
    std::unique_ptr<MainWindow> w;

    void press(const QKeySequence& keys) {
        // Only the first chord is sent, so the sequence must not be empty. The event goes straight
        // to the editor, whatever has the focus.
        const QKeyCombination k = keys[0];
        QTest::keyClick(WindowAccess::code_editor(*w), k.key(), k.keyboardModifiers());
    }
    // The button's tool tip tells its key.
    static void check_tool_tip(QPushButton* button, const QKeySequence& keys) {
        // A mismatch returns from this helper alone: the test is marked as failed, but the caller
        // goes on.
        QVERIFY2(button->toolTip().contains(keys.toString(QKeySequence::NativeText)),
                 qPrintable(button->toolTip()));
    }
};

void TestKeyboard::init() {
    server = std::make_unique<FakeOllamaServer>();
    QVERIFY(server->listen());
    server->set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    server->set_reply("POST", "/api/generate", FakeReply::ndjson({gen("fine", true)}));
    client = client_at(server->base_url());
    w = std::make_unique<MainWindow>(QVariantMap{}, client.get());
    WindowAccess::quiet(*w);
    w->show();
    // Focus and shortcuts depend on an active window, so nothing is pressed before that.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    WindowAccess::code_editor(*w)->setFocus();
}

void TestKeyboard::cleanup() {
    // The window goes first because it was given the client's raw pointer. The client stays until
    // the next init() replaces it; by then no window points to it.
    w.reset();
    server.reset();
}

void TestKeyboard::action_keys_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("with_code");
    for (bool code : {true, false}) {
        const char* tail = code ? "" : ", buttons disabled";
        QTest::addRow("Ctrl+1 explain%s", tail)
            << QKeySequence(Qt::CTRL | Qt::Key_1) << "explain" << code;
        QTest::addRow("Ctrl+2 fix%s", tail) << QKeySequence(Qt::CTRL | Qt::Key_2) << "fix" << code;
        QTest::addRow("Ctrl+3 review%s", tail)
            << QKeySequence(Qt::CTRL | Qt::Key_3) << "review" << code;
    }
}

void TestKeyboard::action_keys() {
    QFETCH(QKeySequence, keys);
    QFETCH(QString, action);
    QFETCH(bool, with_code);
    QPushButton* button = action == QLatin1String("explain") ? WindowAccess::btn_explain(*w)
                          : action == QLatin1String("fix")   ? WindowAccess::btn_fix(*w)
                                                             : WindowAccess::btn_review(*w);
    check_tool_tip(button, keys);
    if (with_code) {
        WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("print(1)"));
        QTRY_VERIFY(button->isEnabled());
    }
    // Without code this must hold before the key press, or the silence checked below would prove
    // nothing.
    QCOMPARE(button->isEnabled(), with_code);

    // Spying on the action rather than the button counts shortcut presses, which need not click
    // the button.
    QSignalSpy clicked(WindowAccess::command(*w, button), &QAction::triggered);
    press(keys);
    if (!with_code) {
        QCOMPARE(clicked.count(), 0);
        QVERIFY(WindowAccess::last_action(*w).isNull());
        QCOMPARE(WindowAccess::status_badge(*w)->text(), QStringLiteral("Waiting..."));
        return;
    }
    QCOMPARE(clicked.count(), 1);
    QTRY_COMPARE(WindowAccess::last_action(*w), action);
    QTRY_VERIFY(server->request_count("/api/generate") == 1);
    QCOMPARE(WindowAccess::code_editor(*w)->toPlainText(),
             QStringLiteral("print(1)"));  // the key typed nothing
}

void TestKeyboard::file_keys_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("title");
    QTest::newRow("Ctrl+O open") << QKeySequence(Qt::CTRL | Qt::Key_O) << "Open File";
    // With no file loaded, plain Ctrl+S has no path to write to, so it is expected to open the
    // same dialog as Ctrl+Shift+S.
    QTest::newRow("Ctrl+S saves the code") << QKeySequence(Qt::CTRL | Qt::Key_S) << "Save File";
    QTest::newRow("Ctrl+Shift+S saves the code under a name")
        << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S) << "Save File";
    QTest::newRow("Ctrl+Alt+S saves the analysis")
        << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S) << "Save";
}

// Each key opens its file dialog; cancelling it changes nothing.
void TestKeyboard::file_keys() {
    QFETCH(QKeySequence, keys);
    QFETCH(QString, title);
    QPushButton* button = nullptr;
    // The button is found by the key in its tool tip, and the last match wins. In the Ctrl+
    // notation, Ctrl+S is not a part of Ctrl+Shift+S or Ctrl+Alt+S, so the rows stay apart.
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->toolTip().contains(keys.toString(QKeySequence::NativeText))) button = b;
    QVERIFY(button);
    check_tool_tip(button, keys);
    WindowAccess::output_view(*w)->setPlainText(QStringLiteral("An analysis."));  // Save needs one

    QString seen;
    // Set up before the key press: a dialog run with exec() would hold press() until it closes,
    // and the driver is what closes it.
    const ModalDriver driver = reject_next_modal<QFileDialog>(&seen);
    press(keys);
    QTRY_VERIFY(driver.done());
    QCOMPARE(seen, title);
    QCOMPARE(WindowAccess::output_view(*w)->toPlainText(), QStringLiteral("An analysis."));
    QVERIFY(WindowAccess::current_file(*w).isNull());
}

void TestKeyboard::copy_key() {
    const QKeySequence keys(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    WindowAccess::output_view(*w)->setPlainText(QStringLiteral("The analysis text."));
    press(keys);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("The analysis text."));
    QPushButton* copy = nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("📋  Copy")) copy = b;
    QVERIFY(copy);
    check_tool_tip(copy, keys);
}

void TestKeyboard::escape_stops_a_run_only() {
    const QKeySequence esc(Qt::Key_Escape);
    check_tool_tip(WindowAccess::btn_stop(*w), esc);
    QSignalSpy stop_clicked(WindowAccess::command(*w, WindowAccess::btn_stop(*w)),
                            &QAction::triggered);

    // No run: Stop is hidden and Esc does nothing.
    press(esc);
    QCOMPARE(stop_clicked.count(), 0);
    QCOMPARE(WindowAccess::status_badge(*w)->text(), QStringLiteral("Waiting..."));

    FakeReply slow = FakeReply::ndjson({gen("one "), gen("two "), gen("three", true)});
    // Two gaps of 1000 ms keep the run going for about two seconds, long enough to press Esc in
    // the middle.
    slow.delay_between_pieces_ms = 1000;
    server->set_reply("POST", "/api/generate", slow);
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("print(1)"));
    QTRY_VERIFY(WindowAccess::btn_explain(*w)->isEnabled());
    QTest::mouseClick(WindowAccess::btn_explain(*w), Qt::LeftButton);
    QTRY_VERIFY(WindowAccess::btn_stop(*w)->isVisible());
    WindowAccess::code_editor(*w)->setFocus();
    press(esc);
    QCOMPARE(stop_clicked.count(), 1);
    QTRY_COMPARE(WindowAccess::status_badge(*w)->text(), QStringLiteral("⏹  Stopped"));
}

void TestKeyboard::focus_starts_in_the_editor() {
    // init() sets the focus by hand, so a fresh window is needed to see where it starts. The new
    // one is built before the old one is destroyed.
    w = std::make_unique<MainWindow>(QVariantMap{}, client.get());
    WindowAccess::quiet(*w);
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTRY_COMPARE(QApplication::focusWidget(), WindowAccess::code_editor(*w));
}

// Tab indents in the editor; Ctrl+Tab and Ctrl+Shift+Tab leave the editor
// and the answer pane, without typing anything.
void TestKeyboard::ctrl_tab_leaves_the_text_panes() {
    // Looks up the focused widget at every call, so each step starts where the last one ended.
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m) {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    };
    // keyClick needs a widget, and focusWidget() is null until the focus has settled.
    QTRY_COMPARE(QApplication::focusWidget(), WindowAccess::code_editor(*w));
    key(Qt::Key_Tab, Qt::NoModifier);
    QCOMPARE(WindowAccess::code_editor(*w)->toPlainText(), QStringLiteral("\t"));
    QCOMPARE(QApplication::focusWidget(), WindowAccess::code_editor(*w));

    // Out to the next control and back with Shift+Tab; out to the one
    // before and back with Tab.
    key(Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(QApplication::focusWidget() != WindowAccess::code_editor(*w));
    // Qt reports Shift+Tab as Key_Backtab with Shift held, so the test sends it that way.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), WindowAccess::code_editor(*w));
    key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(QApplication::focusWidget() != WindowAccess::code_editor(*w));
    key(Qt::Key_Tab, Qt::NoModifier);
    QCOMPARE(QApplication::focusWidget(), WindowAccess::code_editor(*w));
    // Still the single tab typed at the start: the four moves since then inserted nothing.
    QCOMPARE(WindowAccess::code_editor(*w)->toPlainText(), QStringLiteral("\t"));

    // The answer pane: read-only, so plain Tab moves on as well.
    WindowAccess::output_view(*w)->setPlainText(QStringLiteral("An answer."));
    for (const Qt::KeyboardModifiers m :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::NoModifier)}) {
        WindowAccess::output_view(*w)->setFocus();
        QCOMPARE(QApplication::focusWidget(), WindowAccess::output_view(*w));
        key(Qt::Key_Tab, m);
        QVERIFY(QApplication::focusWidget() != WindowAccess::output_view(*w));
    }
    WindowAccess::output_view(*w)->setFocus();
    key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(QApplication::focusWidget() != WindowAccess::output_view(*w));
    QCOMPARE(WindowAccess::output_view(*w)->toPlainText(), QStringLiteral("An answer."));
}

// Ctrl+Shift+A applies a fix while Apply is offered, and does nothing
// otherwise.
void TestKeyboard::apply_key() {
    const QKeySequence keys(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
    check_tool_tip(WindowAccess::btn_apply(*w), keys);
    QAction* apply = WindowAccess::command(*w, WindowAccess::btn_apply(*w));
    QSignalSpy clicked(apply, &QAction::triggered);
    press(keys);
    QCOMPARE(clicked.count(), 0);

    // Puts a fenced block in the buffer directly, as if a fix had been received, so no server run
    // is needed.
    WindowAccess::set_buffer(*w, QStringLiteral("```python\nprint(2)\n```"));
    // Qt ignores the shortcut of a hidden action, so showing it is what turns the key on.
    apply->setVisible(true);
    QString asked;
    // The confirmation is rejected, so this covers the way up to the question, not the change to
    // the editor.
    const ModalDriver driver = reject_next_modal<QMessageBox>(&asked);
    press(keys);
    QTRY_VERIFY(driver.done());
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(asked, QStringLiteral("Apply Fix"));
}

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
