/*
 * Drives the main window against a fake model server and checks its buttons, badges, panes and
 * prompts. Each test builds its own window on the current client; the run tests then set the
 * editor's text, wait for the action buttons to be enabled, click one and poll the status badge.
 * The server's scripted replies and delays decide what the worker thread streams back, and the
 * bodies it recorded show what was sent. The windows are locals of the tests, so they are gone
 * before cleanup() releases the client they point to.
 */
#include "analysis/ai_worker.h"
#include "app/main_window.h"
#include "fake_ollama_server.h"
#include "refused_address.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "test_client.h"
#include "window_access.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

namespace {

QByteArray gen(const QByteArray& text, bool done = false) {
    return FakeReply::generate_line(text, done);
}

// These two are not opposites: with Explain enabled and Fix disabled both return false. Waiting on
// either one therefore accepts no half-changed state.
bool actions_enabled(const MainWindow& w) {
    return WindowAccess::btn_explain(w)->isEnabled() && WindowAccess::btn_fix(w)->isEnabled() &&
           WindowAccess::btn_review(w)->isEnabled();
}
bool actions_disabled(const MainWindow& w) {
    return !WindowAccess::btn_explain(w)->isEnabled() && !WindowAccess::btn_fix(w)->isEnabled() &&
           !WindowAccess::btn_review(w)->isEnabled();
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void state_after_construction_without_server();
    void account_button_data();
    void account_button();
    void detect_lang_data();
    void detect_lang();
    void full_run_data();
    void full_run();
    void pieces_go_to_the_end_whatever_the_cursor();
    void stop_stays_stopped_data();
    void stop_stays_stopped();
    void failure_after_pieces();
    void button_rule();
    void run_refused_without_code_or_server();
    void loaded_file_names_the_prompt();
    void closing_while_streaming_ends_cleanly();

  private:
    std::unique_ptr<FakeOllamaServer> server;
    std::unique_ptr<ModelServerClient> client;
    // Call before window(): a window is given the raw pointer of the current client, and this
    // destroys the old one.
    void use_client(const QString& base) { client = client_at(base); }
    std::unique_ptr<MainWindow> window(const QVariantMap& record = {}) {
        auto w = std::make_unique<MainWindow>(record, client.get());
        WindowAccess::quiet(*w);
        return w;
    }
};

// No window is built here, so a test can still swap the client or choose the account record first.
void TestMainWindow::init() {
    server = std::make_unique<FakeOllamaServer>();
    QVERIFY(server->listen());
    server->set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    use_client(server->base_url());
}

void TestMainWindow::cleanup() {
    client.reset();
    server.reset();
}

void TestMainWindow::state_after_construction_without_server() {
    // Replaces the client from init() with one whose address refuses connections, so the offline
    // state does not depend on a timeout.
    use_client(refused_base_url());
    auto w = window();
    // The offline badge needs the server check to have ended, so the state is read after that.
    QTRY_VERIFY(WindowAccess::settled(*w));
    QCOMPARE(w->windowTitle(), QStringLiteral("🧠  Tessaline AI  —  Ollama"));
    QCOMPARE(w->size(), QSize(1380, 880));
    QVERIFY(actions_disabled(*w));
    // The window is never shown in this test, so isVisible() would be false for every child;
    // isHidden() tells whether the widget itself was hidden.
    QVERIFY(WindowAccess::btn_stop(*w)->isHidden());
    QVERIFY(WindowAccess::progress_bar(*w)->isHidden());
    QVERIFY(WindowAccess::btn_apply(*w)->isHidden());
    QCOMPARE(WindowAccess::status_badge(*w)->text(), QStringLiteral("Waiting..."));
    QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(), QStringLiteral("Ready — logged in."));
    QCOMPARE(WindowAccess::model_badge(*w)->text(), QStringLiteral("🤖  qwen2.5-coder:1.5b"));
    QCOMPARE(WindowAccess::ollama_badge(*w)->text(), QStringLiteral("❌  Ollama offline"));
    QCOMPARE(WindowAccess::current_lang(*w), Language::Python);
    QVERIFY(WindowAccess::current_file(*w).isNull());
    QVERIFY(WindowAccess::worker(*w) == nullptr);
    QVERIFY(!WindowAccess::btn_login(*w)->isEnabled());
    QCOMPARE(WindowAccess::lang_combo(*w)->count(), 4);
    QCOMPARE(WindowAccess::lang_combo(*w)->currentText(), QStringLiteral("Auto-detect"));
    QCOMPARE(WindowAccess::btn_explain(*w)->objectName(), QStringLiteral("btn_explain"));
}

void TestMainWindow::account_button_data() {
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<QString>("text");
    QTest::newRow("first name") << QVariantMap{{"firstName", "Ada"}, {"email", "a@x.io"}}
                                << QStringLiteral("👤 Ada");
    QTest::newRow("no first name") << QVariantMap{{"email", "a@x.io"}} << QStringLiteral("👤 User");
    QTest::newRow("empty record") << QVariantMap{} << QStringLiteral("👤 User");
    // The fallback depends on the key being there, not on its text: a missing firstName gives
    // User, an empty one leaves just the icon and a space.
    QTest::newRow("empty first name") << QVariantMap{{"firstName", ""}} << QStringLiteral("👤 ");
}

void TestMainWindow::account_button() {
    QFETCH(QVariantMap, record);
    QFETCH(QString, text);
    auto w = window(record);
    QCOMPARE(WindowAccess::btn_login(*w)->text(), text);
    QCOMPARE(WindowAccess::user_data(*w), record);
}

// The rows fix the order of precedence: a language chosen in the combo box wins, then the file's
// extension, then marks in the text, and Python when nothing matches.
void TestMainWindow::detect_lang_data() {
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Language>("lang");
    QTest::newRow("upper-case extension") << "Auto-detect"
                                          << "/src/MAIN.CPP"
                                          << "" << Language::Cpp;
    QTest::newRow("combo beats extension") << "Python"
                                           << "/src/MAIN.CPP"
                                           << "" << Language::Python;
    QTest::newRow("combo C") << "C"
                             << ""
                             << "import os" << Language::C;
    QTest::newRow("combo C++") << "C++"
                               << "x.py"
                               << "" << Language::Cpp;
    // txt names no language, so the text decides: int main means C.
    QTest::newRow("unknown extension, content") << "Auto-detect"
                                                << "notes.txt"
                                                << "int main" << Language::C;
    // Marks are matched as plain substrings: medicine contains cin, which is enough for C++.
    QTest::newRow("cin inside a word") << "Auto-detect"
                                       << ""
                                       << "medicine" << Language::Cpp;
    // C++ marks outrank C ones: with #include alone the answer is C, as in the next row, and cout
    // turns it to C++.
    QTest::newRow("include and cout") << "Auto-detect"
                                      << ""
                                      << "#include <x>\ncout" << Language::Cpp;
    QTest::newRow("include alone") << "Auto-detect"
                                   << ""
                                   << "#include <stdio.h>" << Language::C;
    QTest::newRow("empty") << "Auto-detect"
                           << ""
                           << "" << Language::Python;
    // A leading dot starts a name, not an extension. Python comes from the default here; the next
    // row shows the difference, because .py read as an extension would hide its C text.
    QTest::newRow("dot file has no extension") << "Auto-detect"
                                               << "/a/.py"
                                               << "x = 1" << Language::Python;
    QTest::newRow("dot file, C content") << "Auto-detect"
                                         << "/a/.py"
                                         << "int main()" << Language::C;
    // An empty extension counts as none, so namespace std in the text decides.
    QTest::newRow("trailing dot") << "Auto-detect"
                                  << "name."
                                  << "namespace std" << Language::Cpp;
    QTest::newRow("last extension counts") << "Auto-detect"
                                           << "x.tar.cpp"
                                           << "" << Language::Cpp;
    // The extension is final: .h gives C even with cout in the text.
    QTest::newRow(".h") << "Auto-detect"
                        << "a/b.h"
                        << "cout" << Language::C;
    QTest::newRow(".hpp") << "Auto-detect"
                          << "b.hpp"
                          << "" << Language::Cpp;
    QTest::newRow(".cxx .cc") << "Auto-detect"
                              << "b.cc"
                              << "" << Language::Cpp;
    QTest::newRow("case-sensitive content") << "Auto-detect"
                                            << ""
                                            << "COUT INT MAIN" << Language::Python;
    // Only the last path component is searched for a dot, so the cpp of the folder is ignored.
    QTest::newRow("dot in folder only") << "Auto-detect"
                                        << "/a.cpp/readme"
                                        << "" << Language::Python;
}

void TestMainWindow::detect_lang() {
    QFETCH(QString, combo);
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(Language, lang);
    auto w = window();
    WindowAccess::code_editor(*w)->setPlainText(text);
    WindowAccess::lang_combo(*w)->setCurrentText(combo);
    // The path is passed as an argument and the text comes from the editor, so the files named in
    // the rows need not exist.
    QCOMPARE(WindowAccess::detect(*w, file), lang);
}

// The reply holds a code fence for all three actions, yet Apply is expected after fix alone.
void TestMainWindow::full_run_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("finished");
    QTest::addColumn<bool>("apply");
    QTest::newRow("explain") << "explain"
                             << "⏳  Explanation..."
                             << "✅  Explanation" << false;
    QTest::newRow("fix") << "fix"
                         << "⏳  Bug Fix..."
                         << "✅  Fix" << true;
    QTest::newRow("review") << "review"
                            << "⏳  Code Review..."
                            << "✅  Review" << false;
}

void TestMainWindow::full_run() {
    QFETCH(QString, action);
    QFETCH(QString, running);
    QFETCH(QString, finished);
    QFETCH(bool, apply);

    FakeReply reply =
        FakeReply::ndjson({gen("Here:\n```python\n"), gen("print(2)\n"), gen("```", true)});
    // Holding back the reply for 300 ms leaves time to see the running state before the first
    // piece comes.
    reply.delay_before_head_ms = 300;
    server->set_reply("POST", "/api/generate", reply);

    auto w = window();
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("\n\n  print(1)  \n\n"));
    QTRY_VERIFY(actions_enabled(*w));
    QPushButton* button = action == "explain" ? WindowAccess::btn_explain(*w)
                          : action == "fix"   ? WindowAccess::btn_fix(*w)
                                              : WindowAccess::btn_review(*w);
    QTest::mouseClick(button, Qt::LeftButton);

    // The run starts once the server has answered the click's probe.
    QTRY_COMPARE(WindowAccess::status_badge(*w)->text(), running);
    QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(),
             QStringLiteral("🤖  qwen2.5-coder:1.5b is analyzing..."));
    QVERIFY(actions_disabled(*w));
    QVERIFY(!WindowAccess::btn_stop(*w)->isHidden());
    QVERIFY(!WindowAccess::progress_bar(*w)->isHidden());

    QTRY_COMPARE_WITH_TIMEOUT(WindowAccess::status_badge(*w)->text(), finished, 10000);
    QCOMPARE(WindowAccess::output_view(*w)->toPlainText(),
             QStringLiteral("Here:\n```python\nprint(2)\n```"));
    QCOMPARE(WindowAccess::buffer(*w), WindowAccess::output_view(*w)->toPlainText());
    QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(),
             QStringLiteral("✅  Analysis completed"));
    QVERIFY(WindowAccess::btn_stop(*w)->isHidden());
    QVERIFY(WindowAccess::progress_bar(*w)->isHidden());
    QCOMPARE(!WindowAccess::btn_apply(*w)->isHidden(), apply);
    QTRY_VERIFY(actions_enabled(*w));  // once the thread has really ended

    // The body is JSON, so a line break in the prompt appears as a backslash and an n; the
    // patterns below look for those two characters.
    QByteArray body;
    for (const RecordedRequest& r : server->requests())
        if (r.path == "/api/generate") body = r.body;
    QVERIFY(body.contains("(file: snippet)"));
    // Without the blank lines around it, not the editor's text; the first
    // line keeps its indentation.
    QVERIFY(body.contains("```python\\n  print(1)  \\n```"));
    QCOMPARE(WindowAccess::code_editor(*w)->toPlainText(), QStringLiteral("\n\n  print(1)  \n\n"));
}

void TestMainWindow::pieces_go_to_the_end_whatever_the_cursor() {
    FakeReply reply = FakeReply::ndjson({gen("alpha "), gen("beta "), gen("gamma", true)});
    // A gap of 250 ms leaves time to move the cursor between the first piece and the next.
    reply.delay_between_pieces_ms = 250;
    server->set_reply("POST", "/api/generate", reply);

    auto w = window();
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("x = 1"));
    QTRY_VERIFY(actions_enabled(*w));
    QTest::mouseClick(WindowAccess::btn_explain(*w), Qt::LeftButton);
    QTRY_VERIFY(WindowAccess::output_view(*w)->toPlainText().startsWith(QStringLiteral("alpha")));
    // The user selects the start of the pane while the answer streams.
    QTextCursor c = WindowAccess::output_view(*w)->textCursor();
    c.setPosition(0);
    // Selects alp, the first three characters; a piece inserted at this cursor would replace them.
    c.setPosition(3, QTextCursor::KeepAnchor);
    WindowAccess::output_view(*w)->setTextCursor(c);

    QTRY_COMPARE_WITH_TIMEOUT(WindowAccess::status_badge(*w)->text(),
                              QStringLiteral("✅  Explanation"), 10000);
    QCOMPARE(WindowAccess::output_view(*w)->toPlainText(), QStringLiteral("alpha beta gamma"));
    // The later pieces leave the pane's own cursor at the end without a selection: position 16,
    // the length of the full text.
    QVERIFY(!WindowAccess::output_view(*w)->textCursor().hasSelection());
    QCOMPARE(WindowAccess::output_view(*w)->textCursor().position(),
             WindowAccess::output_view(*w)->toPlainText().size());
}

void TestMainWindow::stop_stays_stopped_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("gap_ms");
    QTest::addColumn<bool>("apply");
    // Ten minutes of silence: the worker is waiting for data when Stop comes. The opening fence
    // already received is enough for Apply, even though it is not closed.
    QTest::newRow("silent server, fence shown") << QByteArray("one\n```\nx\n") << 600000 << true;
    // With 300 ms gaps the next piece can arrive while the stop is still under way.
    QTest::newRow("slow server, no fence") << QByteArray("one ") << 300 << false;
}

// After Stop the window says "Stopped" and keeps saying it: neither a piece
// the worker still sends nor its late end turns the run into a finished one.
void TestMainWindow::stop_stays_stopped() {
    QFETCH(QByteArray, first);
    QFETCH(int, gap_ms);
    QFETCH(bool, apply);
    FakeReply reply = FakeReply::ndjson({gen(first), gen("two "), gen("three", true)});
    reply.delay_between_pieces_ms = gap_ms;
    server->set_reply("POST", "/api/generate", reply);

    auto w = window();
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("int main() {}"));
    QTRY_VERIFY(actions_enabled(*w));
    QTest::mouseClick(WindowAccess::btn_fix(*w), Qt::LeftButton);
    QTRY_VERIFY(WindowAccess::output_view(*w)->toPlainText().startsWith(QStringLiteral("one")));

    QTest::mouseClick(WindowAccess::btn_stop(*w), Qt::LeftButton);
    // Shown at once, with the buttons usable again before the worker ends.
    const QString shown = WindowAccess::output_view(*w)->toPlainText();
    // Used twice, right after the click and after the worker has ended, each time against the text
    // captured at the click.
    const auto stopped = [&] {
        QCOMPARE(WindowAccess::status_badge(*w)->text(), QStringLiteral("⏹  Stopped"));
        QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(), QStringLiteral("Stopped"));
        QCOMPARE(WindowAccess::output_view(*w)->toPlainText(), shown);
        QCOMPARE(WindowAccess::buffer(*w), shown);
        QVERIFY(WindowAccess::btn_stop(*w)->isHidden());
        QVERIFY(WindowAccess::progress_bar(*w)->isHidden());
        QCOMPARE(!WindowAccess::btn_apply(*w)->isHidden(), apply);
    };
    stopped();
    // QCOMPARE inside the lambda returns from the lambda alone, so the test has to stop itself
    // here.
    if (QTest::currentTestFailed()) return;
    // Read without waiting: the buttons must not depend on the worker having ended.
    QVERIFY(actions_enabled(*w));
    // The connection is closed, which is what stops the server generating.
    QVERIFY(server->wait_for_client_close("/api/generate", 1, 10000));

    // The worker's end and whatever it queued before it have arrived, and a
    // piece and an end sent later still change nothing.
    const QPointer<AIWorker> worker = WindowAccess::worker(*w);
    // Stop must leave the worker object in place, as the test sends the late signals through it;
    // the QPointer would be null if it had been deleted.
    QVERIFY(worker);
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
    // Delivers signals queued across threads, so what the worker sent before ending has reached
    // the window.
    QCoreApplication::sendPostedEvents();
    // The late piece carries a fence too: if it were accepted, Apply could also appear in the row
    // that expects none.
    emit worker->chunk_ready(QStringLiteral("late\n```\n"));
    emit worker->result_done();
    QCoreApplication::sendPostedEvents();
    stopped();
    QVERIFY(!WindowAccess::output_view(*w)->toPlainText().contains(QStringLiteral("late")));
    QTRY_VERIFY(actions_enabled(*w));
}

void TestMainWindow::failure_after_pieces() {
    // A piece with an open fence, then an error line in the same stream: the run already has part
    // of an answer when it fails.
    server->set_reply(
        "POST", "/api/generate",
        FakeReply::ndjson({gen("```python\nfixed\n"), "{\"error\":\"out of memory\"}\n"}));
    auto w = window();
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("x = 1"));
    QTRY_VERIFY(actions_enabled(*w));
    QTest::mouseClick(WindowAccess::btn_fix(*w), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(WindowAccess::status_badge(*w)->text(), QStringLiteral("❌  Error"),
                              10000);
    // The error replaces the partial answer in the pane, while the buffer keeps the pieces
    // received.
    QCOMPARE(WindowAccess::output_view(*w)->toPlainText(),
             QStringLiteral("❌ Errore: out of memory"));
    QCOMPARE(WindowAccess::buffer(*w), QStringLiteral("```python\nfixed\n"));
    QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(),
             QStringLiteral("Error during analysis"));
    // Stays hidden although the buffer holds a fence, since a failed run offers nothing to apply.
    QVERIFY(WindowAccess::btn_apply(*w)->isHidden());
    QVERIFY(WindowAccess::progress_bar(*w)->isHidden());
    QTRY_VERIFY(actions_enabled(*w));
}

void TestMainWindow::button_rule() {
    FakeReply slow = FakeReply::ndjson({gen("a"), gen("b", true)});
    slow.delay_between_pieces_ms = 700;
    server->set_reply("POST", "/api/generate", slow);

    auto w = window();
    // Spaces, tabs and line breaks alone do not count as code.
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("  \n\t\n "));
    QVERIFY(actions_disabled(*w));
    QTest::mouseClick(WindowAccess::btn_explain(*w), Qt::LeftButton);  // disabled: nothing happens
    QVERIFY(WindowAccess::worker(*w) == nullptr);

    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("x"));
    QTRY_VERIFY(actions_enabled(*w));

    QTest::mouseClick(WindowAccess::btn_explain(*w), Qt::LeftButton);
    // The change below has to fall within the run, so wait for the worker first.
    QTRY_VERIFY(WindowAccess::worker(*w) != nullptr);
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("y"));  // a change during the run
    // New text must not enable the buttons while the worker runs; they come back at its end.
    QVERIFY(actions_disabled(*w));
    QTRY_VERIFY_WITH_TIMEOUT(actions_enabled(*w), 10000);

    // The server goes away between two refreshes: a change asks again once
    // the last answer has aged, and disables.
    server->close();
    // The extra 100 ms puts the wait clearly past the age at which the last answer still counts as
    // fresh.
    QTest::qWait(int(Workbench::kFreshMs) + 100);
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("z"));
    QTRY_VERIFY_WITH_TIMEOUT(actions_disabled(*w), 10000);
}

// A run starts only with code. The server's state is the last answer's: a
// server gone since then fails the run with its own message, and nothing
// waits for it.
void TestMainWindow::run_refused_without_code_or_server() {
    auto w = window();
    // True while nothing a run would touch has changed: worker, badge, answer pane, Stop and
    // status bar.
    auto unchanged = [&w] {
        return WindowAccess::worker(*w) == nullptr &&
               WindowAccess::status_badge(*w)->text() == QStringLiteral("Waiting...") &&
               WindowAccess::output_view(*w)->toPlainText().isEmpty() &&
               WindowAccess::btn_stop(*w)->isHidden() &&
               WindowAccess::status_bar(*w)->currentMessage() ==
                   QStringLiteral("Ready — logged in.");
    };

    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral(" \n\t "));
    // Calls the run directly, since a click on a disabled button would never reach its own check
    // for code.
    WindowAccess::run(*w, QStringLiteral("explain"));
    QVERIFY(unchanged());

    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("x = 1"));
    QTRY_VERIFY(actions_enabled(*w));
    // A server check still in flight could fail after close() and disable the button before the
    // click.
    QTRY_VERIFY(WindowAccess::settled(*w));
    server->close();  // stops between two refreshes: the button still looks enabled
    QVERIFY(WindowAccess::btn_explain(*w)->isEnabled());
    QTest::mouseClick(WindowAccess::btn_explain(*w), Qt::LeftButton);
    QTRY_COMPARE(WindowAccess::status_badge(*w)->text(), QStringLiteral("❌  Error"));
    QVERIFY(WindowAccess::btn_stop(*w)->isHidden());
    QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(),
             QStringLiteral("Error during analysis"));
}

// Only the file's name reaches the model, never the folders above it, and
// the file name decides the language.
void TestMainWindow::loaded_file_names_the_prompt() {
    server->set_reply("POST", "/api/generate", FakeReply::ndjson({gen("ok", true)}));
    QTemporaryDir home;
    // The folder's name is the marker that must not turn up in the request at the end.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("private")));
    const QString path = home.filePath(QStringLiteral("private/prog.c"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("int main(void) { return 0; }");
    file.close();
    auto w = window();
    QVERIFY(WindowAccess::load_file(*w, path));
    QTRY_VERIFY(actions_enabled(*w));
    QTest::mouseClick(WindowAccess::btn_review(*w), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(WindowAccess::status_badge(*w)->text(), QStringLiteral("✅  Review"),
                              10000);

    QByteArray body;
    for (const RecordedRequest& r : server->requests())
        if (r.path == "/api/generate") body = r.body;
    QVERIFY2(body.contains("(file: prog.c)"), body.constData());
    // prog.c makes the fence tag c, although the combo box was left on Auto-detect.
    QVERIFY(body.contains("```c\\nint main"));
    QVERIFY(!body.contains("private"));
}

void TestMainWindow::closing_while_streaming_ends_cleanly() {
    FakeReply endless = FakeReply::ndjson({gen("a"), gen("b", true)});
    // Longer than ctest lets a test run: waiting out the stream fails the test.
    endless.delay_between_pieces_ms = 600000;
    server->set_reply("POST", "/api/generate", endless);

    auto w = window();
    w->show();
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("x"));
    QTRY_VERIFY(actions_enabled(*w));
    QTest::mouseClick(WindowAccess::btn_explain(*w), Qt::LeftButton);
    // The first piece on screen shows that the worker is in the middle of the stream.
    QTRY_COMPARE(WindowAccess::output_view(*w)->toPlainText(), QStringLiteral("a"));
    QPointer<AIWorker> worker = WindowAccess::worker(*w);
    QVERIFY(worker && worker->isRunning());
    w->close();
    w.reset();  // must neither abort the process nor wait for the stream
    // The QPointer turns null when the worker is deleted, so the thread object must go with the
    // window. Destroying a QThread that still runs aborts the process, so it has to end first.
    QVERIFY(worker.isNull());
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
