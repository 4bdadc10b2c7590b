/*
 * Runs a real MainWindow against a fake model server and checks what the editor, its labels, the
 * status bar, the current file and the highlighter hold after typing, opening, dropping, Clear and
 * undo. Each test, and each data row, gets its own server, client and window from init(), while
 * one temporary directory serves the whole run. Text comes in through the keyboard, the Open File
 * dialog, a simulated drop, or WindowAccess, which starts a load without the dialog. The tests
 * then compare the state the window shows, and compare highlighter pointers to tell a kept
 * highlighter from a replaced one. Loads go on in the event loop, so tests wait for them or look
 * at them half-way.
 */
#include "app/code_editor.h"
#include "app/main_window.h"
#include "base/thread_keeper.h"
#include "editor/source_text.h"
#include "editor/syntax_highlighter.h"
#include "fake_ollama_server.h"
#include "modal_driver.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "test_client.h"
#include "window_access.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <cerrno>

namespace {

// Types `path` into the Open File dialog's name field and confirms it, as a
// user would; done() so that a path that is no longer there (or is a
// directory) still comes back from the dialog, as it can after a race.
bool open_through_dialog(MainWindow& w, const QString& path) {
    // The driver has to exist before open_file() is called, because its function acts on the
    // dialog while that call is still showing it.
    ModalDriver driver(
        [path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // "fileNameEdit" is the object name Qt gives the name field in its own, non-native
            // file dialog. Without such a child the dialog is confirmed with whatever it had
            // selected.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name) name->setText(path);
            // QFileDialog makes done() protected, so the call goes through the QDialog base, where
            // it is public. accept() would check the path first and keep the dialog open for a
            // missing file.
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        },
        5000, "QFileDialog");
    WindowAccess::open_file(w);
    return driver.done();
}

// A highlighter puts its colours in each block's layout and leaves the document's own character
// formats alone, so the layouts are what has to be searched. One format range anywhere is enough.
bool coloured(const QPlainTextEdit* edit) {
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        if (!b.layout()->formats().isEmpty()) return true;
    return false;
}

// Block `number` of the editor once scrolled into view: only the lines in
// and near the view keep their colours' formats.
QTextBlock shown_block(QPlainTextEdit* edit, int number) {
    // Block numbers start at 0, so the last text line of a file with n terminated lines is n - 1,
    // and block n is the empty one after it.
    const QTextBlock block = edit->document()->findBlockByNumber(number);
    QTextCursor at(block);
    // This moves the editor's real caret, so a test that cares about the caret position must check
    // it before calling here.
    edit->setTextCursor(at);
    edit->ensureCursorVisible();
    // Lets work queued by the scroll run, so that the block has its formats by the time the caller
    // looks at them.
    QCoreApplication::processEvents();
    return block;
}

// What a drag from a file manager or another editor delivers to the
// editor's viewport: the drag entering, then the drop. Returns whether the
// viewport took the drag.
bool drag_and_drop(QPlainTextEdit* editor, QMimeData* mime) {
    // In a scroll area such as QPlainTextEdit the viewport is the widget that receives drag
    // events, not the editor itself.
    QWidget* target = editor->viewport();
    const QPoint at(10, 10);
    // The mime data is only lent to both events; the caller keeps ownership and must keep it alive
    // until this function returns.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Qt sends no drop to a widget that refused the drag, so the simulation stops here too.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QMimeData* files(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

// The status line expected after a load, with lang in the upper case the bar shows, such as
// "PYTHON" or "C++".
QString status_for(const QString& path, int lines, const QString& lang) {
    return QStringLiteral("File: %1  ·  %2 lines  ·  %3").arg(path).arg(lines).arg(lang);
}

// Many slices' worth of C++: some thousands of lines.
QByteArray long_cpp(int lines) {
    // The include counts as the first line, so the loop adds lines - 1 functions: long_cpp(3)
    // gives the include, f1 and f2. Each line ends in a line feed, so the document ends up with
    // lines + 1 blocks, the last one empty.
    QByteArray t = "#include <iostream>\n";
    for (int i = 1; i < lines; ++i)
        t += "int f" + QByteArray::number(i) + "(int x) { return x * " + QByteArray::number(i) +
             "; }  // step\n";
    return t;
}

// Until a load's text has begun to go in (its file is then the current one).
// The whole file read and its text going in. A large file's first lines
// show before that, while the rest is still being read.
bool wait_for_insertion(MainWindow& w, const QString& path) {
    // qWaitFor runs the event loop, which the load needs to get on. The loading() check after it
    // makes the result false if the load has already finished, so a true result means the caller
    // really is in the middle of the insertion.
    return QTest::qWaitFor(
               [&] {
                   // Both halves are needed: the path alone already matches while only the first
                   // lines are shown and the rest is being read.
                   return WindowAccess::current_file(w) == path &&
                          !WindowAccess::source(w)->reading();
               },
               20000) &&
           WindowAccess::loading(w);
}

}  // namespace

class TestEditorSwitching : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs init() and cleanup() around each test function and once more for each data row,
    // so no window state passes from one row to the next.
    void init();
    void cleanup();
    void typing_installs_python_rules();
    void combo_choice_wins();
    void loaded_file_fixes_language_data();
    void loaded_file_fixes_language();
    void editing_a_loaded_file_keeps_everything();
    void a_long_name_keeps_its_end_and_mark_in_view();
    void many_lines_rewrap_once_a_resize_settles_data();
    void many_lines_rewrap_once_a_resize_settles();
    void clear_keeps_highlighter_until_next_edit();
    void clear_on_empty_editor_still_resolves_language();
    void language_box_alone_changes_nothing();
    void second_file_of_same_language_keeps_highlighter();
    void file_text_is_normalised_data();
    void file_text_is_normalised();
    void failed_open_changes_nothing_data();
    void failed_open_changes_nothing();
    void switching_probes_once_per_change();

    void dropped_file_opens_as_open_file_does();
    void several_dropped_files_open_the_first();
    void dropped_directory_shows_the_error_box();
    void dropped_text_is_inserted();

    void large_file_is_coloured_once_data();
    void large_file_is_coloured_once();

    void undo_of_clear_brings_the_file_back();
    void undo_of_clear_restores_the_file_rules();

    void caret_is_at_the_start_data();
    void caret_is_at_the_start();
    void a_file_over_the_limit_is_refused();
    void a_long_file_takes_typing_while_it_goes_in();
    void a_load_is_ended_by_data();
    void a_load_is_ended_by();
    void clear_while_reading_drops_the_read();

  private:
    // Declared in order of dependence: the window holds a raw pointer to the client, and the
    // client talks to the server. Members are destroyed in reverse order, so the window goes
    // before what it uses.
    std::unique_ptr<FakeOllamaServer> _server;
    std::unique_ptr<ModelServerClient> _client;
    std::unique_ptr<MainWindow> _w;
    // Lives as long as the test object, so files written by one test are still there in the next.
    // Names are reused freely, because _write() replaces the content.
    QTemporaryDir _dir;
    QString _write(const QString& name, const QByteArray& bytes);
};

// Writes bytes exactly as given, with no line-end translation, replacing a file of the same name.
// On failure it returns a null string, which then fails the open in the calling test. The QFile is
// closed on return, so the content is on disk before the caller uses the path.
QString TestEditorSwitching::_write(const QString& name, const QByteArray& bytes) {
    const QString path = _dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return QString();
    return path;
}

void TestEditorSwitching::init() {
    _server = std::make_unique<FakeOllamaServer>();
    // The server has to be listening before its base_url() is read to make the client.
    QVERIFY(_server->listen());
    _server->set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    _client = client_at(_server->base_url());
    _w = std::make_unique<MainWindow>(QVariantMap{}, _client.get());
    WindowAccess::quiet(*_w);
    // The window is really shown because several tests depend on layout: wrap widths, an elided
    // label, and lines coloured only near the view.
    _w->show();
}

void TestEditorSwitching::cleanup() {
    // The window goes first, since it still points at the client. The client itself stays until
    // the next init() replaces it.
    _w.reset();
    _server.reset();
    // QTRY_COMPARE keeps the event loop running while it waits, so a reader thread that is still
    // ending can finish and be counted out.
    QTRY_COMPARE(ThreadKeeper::running_count(), 0);  // no read left behind
}

void TestEditorSwitching::typing_installs_python_rules() {
    // A new window has no highlighter at all; the first change of the text installs one.
    QCOMPARE(WindowAccess::highlighter(*_w), nullptr);
    QTest::keyClicks(WindowAccess::code_editor(*_w), QStringLiteral("x = 1"));
    QVERIFY(WindowAccess::highlighter(*_w));
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::Python);
    QCOMPARE(WindowAccess::current_lang(*_w), Language::Python);
    QVERIFY(coloured(WindowAccess::code_editor(*_w)));  // from the first keystrokes on
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("1 lines"));

    // Content that reads as C++ switches the rules while no file is loaded.
    SyntaxHighlighter* python = WindowAccess::highlighter(*_w);
    QTest::keyClicks(WindowAccess::code_editor(*_w), QStringLiteral(" // cout"));
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::Cpp);
    // Switching languages makes a new highlighter object and does not re-configure the old one.
    // Other tests rely on this when they compare pointers.
    QVERIFY(WindowAccess::highlighter(*_w) != python);
}

// The typed text is plainly Python, so C rules can only come from the language box, which outranks
// detection from the content.
void TestEditorSwitching::combo_choice_wins() {
    WindowAccess::lang_combo(*_w)->setCurrentText(QStringLiteral("C"));
    QTest::keyClicks(WindowAccess::code_editor(*_w), QStringLiteral("def f(): pass"));
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::C);
}

void TestEditorSwitching::loaded_file_fixes_language_data() {
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Language>("lang");

    // The rows cover the order of precedence: the box's choice beats the extension, the extension
    // decides when the box is on Auto-detect, and the content decides when the extension says
    // nothing.
    QTest::newRow("python file") << "Auto-detect"
                                 << "a.py" << QByteArray("x = 1\n") << Language::Python;
    QTest::newRow("combo C beats .py") << "C"
                                       << "a.py" << QByteArray("x = 1\ny = 2\n") << Language::C;
    QTest::newRow("unknown extension, iostream")
        << "Auto-detect"
        << "notes.txt" << QByteArray("#include <iostream>\nint x;\n") << Language::Cpp;
    QTest::newRow("upper-case extension") << "Auto-detect"
                                          << "MAIN.CPP" << QByteArray("int x;") << Language::Cpp;
    // The name holds "%1" and "%2", which a message built with chained arg() calls would fill in.
    // The label and the status bar must show them unchanged.
    QTest::newRow("placeholders in the name stay text")
        << "Auto-detect"
        << "a%1%2.py" << QByteArray("x = 1\n") << Language::Python;
}

void TestEditorSwitching::loaded_file_fixes_language() {
    QFETCH(QString, combo);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(Language, lang);
    WindowAccess::lang_combo(*_w)->setCurrentText(combo);
    const QString path = _write(name, content);
    QVERIFY(open_through_dialog(*_w, path));

    QCOMPARE(WindowAccess::current_file(*_w), path);
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  ") + name);
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, lang);
    QCOMPARE(WindowAccess::current_lang(*_w), lang);
    // An unterminated last line still counts: "x = 1\ny = 2\n" gives 2, and "int x;" gives 0 + 1 =
    // 1. This holds for content that isn't empty; an empty editor shows 0 lines.
    const int lines = content.count('\n') + (content.endsWith('\n') ? 0 : 1);
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("%1 lines").arg(lines));
    // The expected message is joined with + and not arg(), since the row with "%1%2" in its name
    // would otherwise have its own placeholders replaced here.
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(),
             QStringLiteral("File: ") + path + QStringLiteral("  ·  ") + QString::number(lines) +
                 QStringLiteral(" lines  ·  ") + language_key(lang).toUpper());
    QVERIFY(coloured(WindowAccess::code_editor(*_w)));
}

void TestEditorSwitching::editing_a_loaded_file_keeps_everything() {
    const QString path = _write(QStringLiteral("a.py"), "x = 1\n");
    QVERIFY(open_through_dialog(*_w, path));
    SyntaxHighlighter* h = WindowAccess::highlighter(*_w);

    // With no file loaded this include would switch the rules to C++. A loaded file keeps the
    // language it was opened with, and the same highlighter object.
    WindowAccess::code_editor(*_w)->insertPlainText(QStringLiteral("#include <iostream>\n"));
    QCOMPARE(WindowAccess::highlighter(*_w), h);
    QCOMPARE(WindowAccess::current_lang(*_w), Language::Python);

    WindowAccess::code_editor(*_w)->selectAll();
    // Deleting all the text by hand is an edit, not Clear: the file stays current and its label
    // only gains the unsaved mark.
    QTest::keyClick(WindowAccess::code_editor(*_w), Qt::Key_Delete);
    QVERIFY(WindowAccess::code_editor(*_w)->toPlainText().isEmpty());
    QCOMPARE(WindowAccess::highlighter(*_w), h);
    QCOMPARE(WindowAccess::current_file(*_w), path);
    // The file's label, marked as holding unsaved edits.
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  a.py  ●"));
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("0 lines"));
}

void TestEditorSwitching::a_long_name_keeps_its_end_and_mark_in_view() {
    const QString name = QStringLiteral("a_module_whose_name_is_longer_than_the_room_left.py");
    QVERIFY(open_through_dialog(*_w, _write(name, "x = 1\n")));
    // An edit is needed for the unsaved mark to appear in the label.
    WindowAccess::code_editor(*_w)->insertPlainText(QStringLiteral("y = 2\n"));
    _w->resize(1600, 800);
    ElidedLabel* label = WindowAccess::file_label(*_w);
    // Makes sure of the precondition: the full text must be wider than the label, or nothing would
    // be elided and the checks below would prove nothing.
    QTRY_VERIFY(label->fontMetrics().horizontalAdvance(label->text()) > label->width());

    // text() keeps the whole string; only shown_text() is shortened. The cut has to fall inside
    // the name, so that the icon, the extension and the unsaved mark all stay visible.
    QCOMPARE(label->text(), QStringLiteral("📄  ") + name + QStringLiteral("  ●"));
    const QString shown = label->shown_text();
    QVERIFY2(shown.contains(u'…') && shown.startsWith(QStringLiteral("📄")) &&
                 shown.endsWith(QStringLiteral(".py  ●")),
             qPrintable(shown));
}

void TestEditorSwitching::many_lines_rewrap_once_a_resize_settles_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("at_once");
    QTest::newRow("a few lines: at once") << 100 << true;
    // The test's text has one long line, this many short ones and an empty last block, so
    // kSettledWrapFrom gives a document of kSettledWrapFrom + 2 blocks, just past the limit
    // whichever way it is compared.
    QTest::newRow("many lines: once settled") << CodeEditor::kSettledWrapFrom << false;
}

// A change of the editor's width lays out every line again; with many lines
// that waits until the resize has settled, and then the text wraps at the
// new width all the same.
void TestEditorSwitching::many_lines_rewrap_once_a_resize_settles() {
    QFETCH(int, lines);
    QFETCH(bool, at_once);
    QPlainTextEdit* editor = WindowAccess::code_editor(*_w);
    // A first line that wraps, then many short ones.
    editor->setPlainText(QStringLiteral("x = [%1]\n").arg(QStringLiteral("1, ").repeated(200)) +
                         QStringLiteral("y = 1\n").repeated(lines));
    // The width the first line wraps at; -1 while it waits to be laid out.
    const auto wrap_width = [editor] {
        // A layout with no lines has not been laid out yet, or was dropped and waits for its turn.
        // lineAt(0) must not be asked for in that state.
        const QTextLayout* layout = editor->document()->firstBlock().layout();
        return layout->lineCount() > 0 ? layout->lineAt(0).width() : -1.0;
    };
    // The first layout must be there before the resize, or there would be no old width to compare
    // with.
    QTRY_VERIFY(wrap_width() > 0);
    const qreal before = wrap_width();
    _w->resize(_w->width() - 80, _w->height());
    // Checked straight after resize(), with no waiting. With 100 lines the old layout must be gone
    // at once, so the left side is false; with many lines the first line must still have exactly
    // its old width, so it is true.
    QCOMPARE(wrap_width() == before, !at_once);
    // Both rows must end at the narrower width; the > 0 part rules out the -1 of a layout that is
    // still waiting.
    QTRY_VERIFY(wrap_width() > 0 && wrap_width() < before);
}

void TestEditorSwitching::clear_keeps_highlighter_until_next_edit() {
    const QString path = _write(QStringLiteral("m.c"), "int main(void) { return 0; }\n");
    QVERIFY(open_through_dialog(*_w, path));
    // Kept as a plain pointer to show which actions replace the highlighter: Clear and its undo
    // must not, and the next typing must.
    SyntaxHighlighter* c_rules = WindowAccess::highlighter(*_w);
    QCOMPARE(c_rules->lang, Language::C);

    WindowAccess::clear_code(*_w);
    QVERIFY(WindowAccess::code_editor(*_w)->toPlainText().isEmpty());
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("No file loaded"));
    // "No file" is a null string, so the tests ask isNull() and not isEmpty().
    QVERIFY(WindowAccess::current_file(*_w).isNull());
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("0 lines"));
    // An empty text gives nothing to detect a language from, so Clear leaves the C rules in place.
    QCOMPARE(WindowAccess::highlighter(*_w), c_rules);

    // Clear is undoable: the code comes back with Ctrl+Z.
    WindowAccess::code_editor(*_w)->undo();
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(),
             QStringLiteral("int main(void) { return 0; }\n"));
    QCOMPARE(WindowAccess::highlighter(*_w), c_rules);  // "int main" still reads as C

    WindowAccess::clear_code(*_w);
    // With the file gone, the first typed text is detected afresh and Python rules replace the C
    // ones.
    QTest::keyClicks(WindowAccess::code_editor(*_w), QStringLiteral("x = 1"));
    QVERIFY(WindowAccess::highlighter(*_w) != c_rules);
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::Python);
}

// Clear on an editor that is already empty changes no text, but the change
// handling runs as for any Clear: the language box's choice takes effect.
void TestEditorSwitching::clear_on_empty_editor_still_resolves_language() {
    // The test needs a window where no rules are installed yet, so that the highlighter found
    // after Clear can only come from Clear itself.
    QCOMPARE(WindowAccess::highlighter(*_w), nullptr);
    WindowAccess::lang_combo(*_w)->setCurrentText(QStringLiteral("C"));
    WindowAccess::clear_code(*_w);
    QVERIFY(WindowAccess::highlighter(*_w));
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::C);
    QCOMPARE(WindowAccess::current_lang(*_w), Language::C);
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("0 lines"));
}

// The box is read at the next change of the text, not when it changes.
void TestEditorSwitching::language_box_alone_changes_nothing() {
    QVERIFY(open_through_dialog(*_w, _write(QStringLiteral("a.py"), "x = 1\n")));
    SyntaxHighlighter* h = WindowAccess::highlighter(*_w);
    // The message names the language, so comparing it later also shows that the box's new choice
    // has not reached the status bar.
    const QString status = WindowAccess::status_bar(*_w)->currentMessage();
    WindowAccess::lang_combo(*_w)->setCurrentText(QStringLiteral("C"));
    // Gives any reaction queued by the box a chance to run; without it the checks could pass
    // simply by being early.
    QCoreApplication::processEvents();
    QCOMPARE(WindowAccess::highlighter(*_w), h);
    QCOMPARE(WindowAccess::current_lang(*_w), Language::Python);
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  a.py"));
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("1 lines"));
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(), status);
}

void TestEditorSwitching::second_file_of_same_language_keeps_highlighter() {
    QVERIFY(open_through_dialog(*_w, _write(QStringLiteral("a.py"), "a = 1\n")));
    SyntaxHighlighter* h = WindowAccess::highlighter(*_w);
    // A QPointer turns null when its object is deleted. The raw comparison below could be fooled
    // by a new highlighter allocated at the old address, so both are checked.
    QPointer<SyntaxHighlighter> guard = h;
    QVERIFY(open_through_dialog(*_w, _write(QStringLiteral("b.py"), "def g():\n    return 2\n")));
    QCoreApplication::processEvents();
    QVERIFY(!guard.isNull());
    QCOMPARE(WindowAccess::highlighter(*_w), h);
    // The kept highlighter colours the new text: "def" is a bold keyword.
    const auto formats = WindowAccess::code_editor(*_w)->document()->begin().layout()->formats();
    QVERIFY(!formats.isEmpty());
    // "def" opens the first line of b.py, so the first format range must start at column 0. In
    // a.py, "a = 1" has no keyword there.
    QCOMPARE(formats.first().start, 0);
    QCOMPARE(formats.first().format.fontWeight(), 700);
}

void TestEditorSwitching::file_text_is_normalised_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    // CR LF pairs turn into single line feeds and each pair counts as one line end, so two
    // terminated lines stay 2.
    QTest::newRow("CR LF") << QByteArray("a = 1\r\nb = 2\r\n") << QString("a = 1\nb = 2\n") << 2;
    // A byte order mark is not dropped: it stays in the text as U+FEFF. The line has no line feed
    // and still counts as 1.
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFx = 1") << (QChar(0xFEFF) + QString("x = 1"))
                         << 1;
    // A byte that can't be decoded becomes U+FFFD, and the load succeeds with the rest of the text
    // intact.
    QTest::newRow("invalid UTF-8")
        << QByteArray("s = '\xFF'\n") << (QString("s = '") + QChar(0xFFFD) + QString("'\n")) << 1;
}

void TestEditorSwitching::file_text_is_normalised() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, lines);
    QVERIFY(open_through_dialog(*_w, _write(QStringLiteral("f.py"), bytes)));
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), text);
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("%1 lines").arg(lines));
}

void TestEditorSwitching::failed_open_changes_nothing_data() {
    // The kind is also the name used in the temporary directory. No test may create a file called
    // "missing" there, because the directory is shared by the whole run.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");  // shown in the system's own words, in any locale
    QTest::newRow("missing") << "missing" << ENOENT;
    QTest::newRow("directory") << "directory" << EISDIR;
}

void TestEditorSwitching::failed_open_changes_nothing() {
    QFETCH(QString, kind);
    QFETCH(int, error);
    // Taken from the error number and not written out, so the comparison holds on systems set to
    // other languages.
    const QString message = qt_error_string(error);
    const QString first = _write(QStringLiteral("keep.py"), "x = 1\n");
    QVERIFY(open_through_dialog(*_w, first));
    // Together with the status message below, this is the state that has to survive the failed
    // open unchanged.
    SyntaxHighlighter* h = WindowAccess::highlighter(*_w);
    const QString status = WindowAccess::status_bar(*_w)->currentMessage();

    QString bad = _dir.filePath(kind);
    if (kind == QLatin1String("directory")) QVERIFY(QDir(_dir.path()).mkpath(kind));

    QString box_title, box_text;
    // Set up before the open, because the box comes up within it. Two drivers wait at the same
    // time here, and the class name tells each one which window it is for: this one takes the
    // message box, the one in open_through_dialog() the file dialog.
    ModalDriver error_box(
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            box_title = box->windowTitle();
            box_text = box->text();
            box->accept();
        },
        5000, "QMessageBox");
    QVERIFY(open_through_dialog(*_w, bad));
    QVERIFY(error_box.done());
    QCOMPARE(box_title, QStringLiteral("Error"));
    QCOMPARE(box_text, message);

    // A file that can't be read must not touch the text, the current file, the labels, the rules
    // or the status left by the load before it.
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("x = 1\n"));
    QCOMPARE(WindowAccess::current_file(*_w), first);
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  keep.py"));
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("1 lines"));
    QCOMPARE(WindowAccess::highlighter(*_w), h);
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(), status);
}

// Re-colouring changes formats, not text: a keystroke that switches the
// language is still one change, with at most one server probe (none while
// the last answer is fresh).
void TestEditorSwitching::switching_probes_once_per_change() {
    QTest::keyClicks(WindowAccess::code_editor(*_w), QStringLiteral("x"));  // installs Python
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::Python);
    // The keystroke above may have started a probe of its own. It has to be over before the
    // request log is cleared, or it would be counted against the change under test.
    QTRY_VERIFY(WindowAccess::settled(*_w));
    _server->clear_requests();
    WindowAccess::code_editor(*_w)->moveCursor(QTextCursor::End);
    // Inserted in one call, because four key clicks would be four changes. The text becomes "x
    // cin", which reads as C++.
    WindowAccess::code_editor(*_w)->insertPlainText(
        QStringLiteral(" cin"));  // one change, switches to C++
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::Cpp);
    // A second change would have asked for one more probe behind the first.
    QTRY_VERIFY(WindowAccess::settled(*_w));
    QVERIFY(_server->request_count("/api/tags") <= 1);
}

void TestEditorSwitching::dropped_file_opens_as_open_file_does() {
    // Leaves rules in place that the dropped file has to replace, so the C++ check below can't
    // pass by chance.
    QTest::keyClicks(WindowAccess::code_editor(*_w),
                     QStringLiteral("x = 1"));  // Python rules, no file
    const QString path =
        _write(QStringLiteral("main.cpp"), "#include <iostream>\nint main() { std::cout << 1; }\n");
    std::unique_ptr<QMimeData> mime(files({path}));
    QVERIFY(drag_and_drop(WindowAccess::code_editor(*_w), mime.get()));

    // The drop is accepted at once and the file opens afterwards, hence the wait. Once the path is
    // current, the text and labels are checked as for an open through the dialog.
    QTRY_COMPARE(WindowAccess::current_file(*_w), path);
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(),
             QStringLiteral("#include <iostream>\nint main() { std::cout << 1; }\n"));
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  main.cpp"));
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("2 lines"));
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::Cpp);
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(),
             status_for(path, 2, QStringLiteral("C++")));
    QVERIFY(WindowAccess::btn_explain(*_w)->isEnabled());
}

void TestEditorSwitching::several_dropped_files_open_the_first() {
    const QString first = _write(QStringLiteral("a.py"), "a = 1\n");
    const QString second = _write(QStringLiteral("b.c"), "int b;\n");
    // The set mixes a Python file, a C file and a directory: only the first is opened, but all
    // three count in the message. The directory raises no error box, as it is not first.
    std::unique_ptr<QMimeData> mime(files({first, second, _dir.path()}));
    QVERIFY(drag_and_drop(WindowAccess::code_editor(*_w), mime.get()));

    QTRY_COMPARE(WindowAccess::current_file(*_w), first);
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("a = 1\n"));
    // The usual status line with a note added at its end, so the user learns that the other files
    // were passed over.
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(),
             status_for(first, 1, QStringLiteral("PYTHON")) +
                 QStringLiteral("  ·  first of 3 dropped files"));
}

void TestEditorSwitching::dropped_directory_shows_the_error_box() {
    const QString kept = _write(QStringLiteral("keep.py"), "x = 1\n");
    // load_file() skips the dialog. It is used here to get a loaded file quickly, since the open
    // itself is not what is tested.
    QVERIFY(WindowAccess::load_file(*_w, kept));
    const QString status = WindowAccess::status_bar(*_w)->currentMessage();
    SyntaxHighlighter* h = WindowAccess::highlighter(*_w);
    QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("folder")));

    QString title, text;
    // The driver must be ready before the drop, and it refers to title and text above, which
    // outlive it.
    ModalDriver error_box(
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            title = box->windowTitle();
            text = box->text();
            box->accept();
        },
        5000, "QMessageBox");
    std::unique_ptr<QMimeData> mime(files({_dir.filePath(QStringLiteral("folder"))}));
    QVERIFY(drag_and_drop(WindowAccess::code_editor(*_w), mime.get()));
    // The box may come up only after the drop has returned, so this waits in the event loop; after
    // an open through the dialog it can be checked at once.
    QTRY_VERIFY(error_box.done());
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, qt_error_string(EISDIR));  // the text of a failing Open File

    QCOMPARE(WindowAccess::current_file(*_w), kept);
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("x = 1\n"));
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  keep.py"));
    QCOMPARE(WindowAccess::highlighter(*_w), h);
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(), status);
}

void TestEditorSwitching::dropped_text_is_inserted() {
    // Text, and a web address, which is no file: both go in as text.
    for (const bool web : {false, true}) {
        // Empties the editor before each round, so the second comparison doesn't also see the text
        // of the first.
        WindowAccess::code_editor(*_w)->clear();
        auto mime = std::make_unique<QMimeData>();
        const QString text =
            web ? QStringLiteral("https://example.com/a.py") : QStringLiteral("print('dropped')");
        // The web round carries both a URL and text, as browsers do. Having URLs is therefore not
        // enough to count as a file drop: the URL must be a local file.
        if (web) mime->setUrls({QUrl(text)});
        mime->setText(text);
        QVERIFY(drag_and_drop(WindowAccess::code_editor(*_w), mime.get()));
        QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), text);
        // An open wrongly started by the drop would be queued; running events first gives it the
        // chance to show up in the checks below.
        QCoreApplication::processEvents();
        QVERIFY(WindowAccess::current_file(*_w).isNull());
        QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("No file loaded"));
        QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("1 lines"));
    }
}

void TestEditorSwitching::large_file_is_coloured_once_data() {
    QTest::addColumn<QString>("before");  // text typed before the open, which sets the rules
    // Python rules must be replaced by the C++ file, C++ rules must be kept, and with no text
    // before the load a first highlighter must be made. The counting has to hold in all three
    // cases.
    QTest::newRow("over other rules") << "x = 1";
    QTest::newRow("over the same rules") << "std::cout << 1;";
    QTest::newRow("no rules yet") << "";
}

// One highlightBlock call per line of the new text, whatever was installed.
void TestEditorSwitching::large_file_is_coloured_once() {
    QFETCH(QString, before);
    if (!before.isEmpty()) {
        WindowAccess::code_editor(*_w)->setPlainText(before);
        QVERIFY(WindowAccess::highlighter(*_w));
    }
    // The load may delete the old highlighter, so it is held in a QPointer and tested before each
    // later use.
    QPointer<SyntaxHighlighter> old = WindowAccess::highlighter(*_w);
    // The counters add up over a highlighter's whole life, so their values before the load are
    // needed in case the same object goes on to colour the file.
    const qint64 old_count = old ? old->blocks_coloured : 0;
    const qint64 old_for_view = old ? old->blocks_coloured_for_view : 0;
    QCoreApplication::processEvents();

    QByteArray code;
    for (int i = 0; i < 30000; ++i)
        code += QStringLiteral("int f%1(int x) { return x + %1; }  // %1\n").arg(i).toUtf8();
    // 30000 lines, each ending in a line feed, give 30001 blocks, the last of them empty.
    QVERIFY(WindowAccess::load_file(*_w, _write(QStringLiteral("big.cpp"), code)));
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::Cpp);
    const int blocks = WindowAccess::code_editor(*_w)->document()->blockCount();
    QCOMPARE(blocks, 30001);

    // If the old highlighter has been deleted, old is null and this is false, so a new object
    // can't be taken for the kept one.
    const bool kept = old && WindowAccess::highlighter(*_w) == old.data();
    QCOMPARE(kept, before.contains(QLatin1String("cout")));
    if (old && !kept) QCOMPARE(old->blocks_coloured, old_count);  // never ran on the new text
    QTest::qWait(50);                                             // no delayed second pass either
    // The text goes in slices cut after line feeds: no line is coloured
    // twice (the empty block at the end of each slice is not counted). Lines
    // that came near the view after their state was worked out are coloured
    // again to show them: not counted.
    const SyntaxHighlighter* h = WindowAccess::highlighter(*_w);
    // Colouring for the view is taken off, and for a kept highlighter also what it did before the
    // load. If that was 1 call with none for the view, and the view took v calls since, this gives
    // (30001 + v) - v - (1 - 0) = 30000, which is blocks - 1.
    const qint64 calls =
        h->blocks_coloured - h->blocks_coloured_for_view - (kept ? old_count - old_for_view : 0);
    QCOMPARE(calls, qint64(blocks - 1));

    // Block 29999 is the last one with text. Scrolling to it shows that lines far below the first
    // view do get their colours when needed.
    const QTextBlock last = shown_block(WindowAccess::code_editor(*_w), 29999);
    QVERIFY(!last.layout()->formats().isEmpty());
}

void TestEditorSwitching::undo_of_clear_brings_the_file_back() {
    const QString path = _write(QStringLiteral("m.c"), "int main(void) { return 0; }\n");
    QVERIFY(WindowAccess::load_file(*_w, path));
    WindowAccess::clear_code(*_w);
    QVERIFY(WindowAccess::current_file(*_w).isNull());
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("No file loaded"));

    WindowAccess::code_editor(*_w)->undo();
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(),
             QStringLiteral("int main(void) { return 0; }\n"));
    // The undo step of Clear brings back more than text: the path, the label and the line count
    // return with it.
    QCOMPARE(WindowAccess::current_file(*_w), path);
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  m.c"));
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("1 lines"));

    // The next analysis names the file, not "snippet".
    _server->set_reply("POST", "/api/generate",
                       FakeReply::ndjson({FakeReply::generate_line("ok", true)}));
    QTRY_VERIFY(WindowAccess::btn_explain(*_w)->isEnabled());  // once the server's answer is in
    // Explain shows what the rest of the program takes the current file to be, by looking at the
    // prompt that is really sent.
    QTest::mouseClick(WindowAccess::btn_explain(*_w), Qt::LeftButton);
    // The run starts once the server check answers, on this thread.
    QTRY_VERIFY_WITH_TIMEOUT(_server->request_count("/api/generate") >= 1, 10000);
    // Keeps the body of the last generate request; requests to other paths, such as the server
    // check, are passed over.
    QByteArray body;
    for (const RecordedRequest& r : _server->requests())
        if (r.path == "/api/generate") body = r.body;
    QVERIFY(body.contains("(file: m.c)"));
    // Waits until the run is over, so that redo below acts on an idle window.
    QTRY_VERIFY_WITH_TIMEOUT(WindowAccess::btn_stop(*_w)->isHidden(), 10000);

    // Redo is Clear again.
    WindowAccess::code_editor(*_w)->redo();
    QVERIFY(WindowAccess::code_editor(*_w)->toPlainText().isEmpty());
    QVERIFY(WindowAccess::current_file(*_w).isNull());
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("No file loaded"));
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("0 lines"));
}

void TestEditorSwitching::undo_of_clear_restores_the_file_rules() {
    const QString path = _write(QStringLiteral("m.c"), "int main(void) { return 0; }\n");
    QVERIFY(WindowAccess::load_file(*_w, path));
    WindowAccess::clear_code(*_w);
    // The undo stack now holds Clear and, on top of it, this insertion; the load itself is not on
    // it. The two undos below take them back in that order.
    WindowAccess::code_editor(*_w)->insertPlainText(
        QStringLiteral("x = 1"));  // no file: Python rules
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::Python);

    WindowAccess::code_editor(*_w)->undo();  // the typing
    QVERIFY(WindowAccess::code_editor(*_w)->toPlainText().isEmpty());
    // With the typing undone the Clear still stands, so the file must not come back yet, although
    // the text is empty as it was right after Clear.
    QVERIFY(WindowAccess::current_file(*_w).isNull());
    WindowAccess::code_editor(*_w)->undo();  // the Clear
    QCOMPARE(WindowAccess::current_file(*_w), path);
    // The language goes back to the file's C and not to what was detected in between. The switch
    // may come a little after the undo, so this waits for it.
    QTRY_COMPARE(WindowAccess::highlighter(*_w)->lang, Language::C);
    QCOMPARE(WindowAccess::current_lang(*_w), Language::C);
    QVERIFY(!WindowAccess::code_editor(*_w)->document()->begin().layout()->formats().isEmpty());

    // A Clear with no file loaded gives nothing back but the text.
    WindowAccess::clear_code(*_w);
    WindowAccess::code_editor(*_w)->undo();
    QCOMPARE(WindowAccess::current_file(*_w), path);
    // Two Clears now lie on the stack, with "y = 2" typed between them. The single undo takes back
    // only the second, made when no file was loaded, so the text returns and m.c does not: each
    // Clear remembers its own file.
    WindowAccess::clear_code(*_w);
    WindowAccess::code_editor(*_w)->insertPlainText(QStringLiteral("y = 2"));
    WindowAccess::clear_code(*_w);
    WindowAccess::code_editor(*_w)->undo();
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("y = 2"));
    QVERIFY(WindowAccess::current_file(*_w).isNull());
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("No file loaded"));
}

void TestEditorSwitching::caret_is_at_the_start_data() {
    QTest::addColumn<int>("lines");
    // A short file can go in as one piece, while 4000 lines need several; the caret must end up at
    // the top in both cases, however often text was added at the end.
    QTest::newRow("a short file") << 3;
    QTest::newRow("a file of many slices") << 4000;
}

// The caret stands where the view is, at the top: typing right after the
// open edits the first line, not the last.
void TestEditorSwitching::caret_is_at_the_start() {
    QFETCH(int, lines);
    const QByteArray code = long_cpp(lines);
    const QString path = _write(QStringLiteral("prog.cpp"), code);
    // The window is made active and the editor focused, so that the key clicks act as typing by a
    // user.
    _w->activateWindow();
    WindowAccess::code_editor(*_w)->setFocus();
    QVERIFY(WindowAccess::load_file(*_w, path));
    QCOMPARE(WindowAccess::code_editor(*_w)->textCursor().position(), 0);
    QVERIFY(!WindowAccess::code_editor(*_w)->isReadOnly());
    QTest::keyClicks(WindowAccess::code_editor(*_w), QStringLiteral("// top"));
    // Return splits the line at the caret, so "// top" becomes block 0 and the include moves down
    // to block 1.
    QTest::keyClick(WindowAccess::code_editor(*_w), Qt::Key_Return);
    const QTextDocument* doc = WindowAccess::code_editor(*_w)->document();
    QCOMPARE(doc->begin().text(), QStringLiteral("// top"));
    QCOMPARE(doc->findBlockByNumber(1).text(), QStringLiteral("#include <iostream>"));
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(),
             QStringLiteral("// top\n") + QString::fromUtf8(code));
    // Undo takes the typing back, and nothing of the load.
    while (WindowAccess::code_editor(*_w)->document()->isUndoAvailable())
        WindowAccess::code_editor(*_w)->undo();
    // If the load were on the undo stack, the loop above would have emptied the editor; the file's
    // full text must be what is left.
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QString::fromUtf8(code));
}

// Measured before anything is read (a sparse file: no data at all), and
// refused with its size and the limit; the editor keeps what it had.
void TestEditorSwitching::a_file_over_the_limit_is_refused() {
    const QString kept = _write(QStringLiteral("keep.py"), "x = 1\n");
    QVERIFY(WindowAccess::load_file(*_w, kept));
    const QString status = WindowAccess::status_bar(*_w)->currentMessage();
    const QString big = _dir.filePath(QStringLiteral("huge.c"));
    {
        // The inner scope closes the file before the load starts, so its full size is on disk by
        // then.
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Grows the file to 20,000,000 bytes without writing any. The message counts in units of a
        // million bytes, hence "20.0 MB".
        QVERIFY(f.resize(20LL * 1000 * 1000));
    }
    QString title, text;
    ModalDriver box(
        [&](QWidget* modal) {
            auto* b = qobject_cast<QMessageBox*>(modal);
            title = b->windowTitle();
            text = b->text();
            b->accept();
        },
        10000, "QMessageBox");
    WindowAccess::start_load(*_w, big);
    // A refused load has to end as well: a window left in the loading state would make this fail.
    QVERIFY(WindowAccess::wait_loaded(*_w));
    QTRY_VERIFY(box.done());
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("This file is too large to open: it holds 20.0 MB, and the "
                                  "limit is 16 MB."));
    // The literal above fixes the wording, and this ties it to the shared function and the limit,
    // so changing MAX_SOURCE_BYTES makes one of the two fail.
    QCOMPARE(text, too_large_message(20LL * 1000 * 1000, MAX_SOURCE_BYTES));

    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("x = 1\n"));
    QCOMPARE(WindowAccess::current_file(*_w), kept);
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  keep.py"));
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("1 lines"));
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(), status);
    QVERIFY(!WindowAccess::code_editor(*_w)->isReadOnly());
    // Analysis must be possible again on the kept text; the button may need a moment to come back.
    QTRY_VERIFY(WindowAccess::btn_explain(*_w)->isEnabled());
}

// While the text goes in the editor takes typing, ahead of the rest of the
// file, and no analysis starts; the status is there from the first slice on,
// the line count gives way to how far the text is in, and the count of the
// text before never stands beside the file's first lines. At the end
// everything is as after any open, with the typing kept as an unsaved edit.
void TestEditorSwitching::a_long_file_takes_typing_while_it_goes_in() {
    const int lines = 40000;
    const QByteArray code = long_cpp(lines);
    const QString path = _write(QStringLiteral("big.cpp"), code);
    // Gives the label a count of its own, "2 lines", that could be recognised if it were left
    // standing beside the new file's first lines.
    WindowAccess::code_editor(*_w)->setPlainText(QStringLiteral("x = 1\ny = 2\n"));
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("2 lines"));
    QString beside_head;  // the count shown as the first lines went in
    // The connection's context object. It is declared after beside_head and so destroyed before
    // it, which cuts the connection before the lambda's reference goes stale.
    QObject scope;
    connect(WindowAccess::source(*_w), &SourceSession::file_changed, &scope, [&] {
        // Only a signal sent while the rest is still being read is of interest. If none comes,
        // beside_head stays empty and the comparison below fails.
        if (WindowAccess::source(*_w)->reading())
            beside_head = WindowAccess::lines_label(*_w)->text();
    });
    WindowAccess::start_load(*_w, path);
    QVERIFY(wait_for_insertion(*_w, path));
    QCOMPARE(beside_head, QStringLiteral("Reading…"));
    QVERIFY(!WindowAccess::code_editor(*_w)->isReadOnly());
    QVERIFY(!WindowAccess::btn_explain(*_w)->isEnabled());
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  big.cpp"));
    QVERIFY2(QRegularExpression(QStringLiteral("^Reading… \\d{1,2} %$"))
                 .match(WindowAccess::lines_label(*_w)->text())
                 .hasMatch(),
             qPrintable(WindowAccess::lines_label(*_w)->text()));
    const QString status =
        QStringLiteral("File: %1  ·  %2 lines  ·  C++").arg(path, QString::number(lines));
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(), status);
    // All 40000 lines would make 40001 blocks; fewer shows that the text is only partly in,
    // although the status already gives the full line count.
    QVERIFY(WindowAccess::code_editor(*_w)->document()->blockCount() < lines + 1);
    _w->activateWindow();
    WindowAccess::code_editor(*_w)->setFocus();
    // The caret is at the top, so the typing lands ahead of the whole file, while the later slices
    // still have to go in at the end.
    QTest::keyClicks(WindowAccess::code_editor(*_w), QStringLiteral("zz"));
    QVERIFY(WindowAccess::loading(*_w));  // typed while the rest still goes in
    QVERIFY(WindowAccess::code_editor(*_w)->document()->isModified());

    QVERIFY(WindowAccess::wait_loaded(*_w));
    // The typing must be neither lost nor split up by the slices that came after it: "zz" stands
    // before the first line and the rest matches the file exactly.
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(),
             QStringLiteral("zz") + QString::fromUtf8(code));
    QVERIFY(!WindowAccess::code_editor(*_w)->isReadOnly());
    QVERIFY(WindowAccess::code_editor(*_w)->document()->isModified());
    // Undo starts once all is in: nothing before it can be taken back.
    QVERIFY(!WindowAccess::code_editor(*_w)->document()->isUndoAvailable());
    // "zz" joined the first line and added no line feed, so the count is still that of the file.
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("%1 lines").arg(lines));
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(), status);
    QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::Cpp);
    const QTextBlock last = shown_block(WindowAccess::code_editor(*_w), lines - 1);
    QVERIFY(!last.layout()->formats().isEmpty());
    QTRY_VERIFY(WindowAccess::btn_explain(*_w)->isEnabled());
}

void TestEditorSwitching::a_load_is_ended_by_data() {
    // Names the action that interrupts the load; the test picks its branch by this word.
    QTest::addColumn<QString>("by");
    QTest::newRow("a second open") << "open";
    QTest::newRow("Clear") << "clear";
    QTest::newRow("closing the window") << "close";
}

void TestEditorSwitching::a_load_is_ended_by() {
    QFETCH(QString, by);
    const QString path = _write(QStringLiteral("big.cpp"), long_cpp(40000));
    const QString small = _write(QStringLiteral("small.py"), "y = 2\n");
    WindowAccess::start_load(*_w, path);
    // Each row interrupts at the same stage, with all of the file read and part of its text in the
    // editor.
    QVERIFY(wait_for_insertion(*_w, path));

    if (by == QLatin1String("open")) {
        // The second open must take over at once and replace the partial text, along with the
        // first file's label, rules and line count.
        QVERIFY(WindowAccess::load_file(*_w, small));
        QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("y = 2\n"));
        QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  small.py"));
        QCOMPARE(WindowAccess::highlighter(*_w)->lang, Language::Python);
        QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("1 lines"));
    } else if (by == QLatin1String("clear")) {
        WindowAccess::clear_code(*_w);
        QVERIFY(!WindowAccess::loading(*_w));
        QVERIFY(WindowAccess::code_editor(*_w)->toPlainText().isEmpty());
        QVERIFY(WindowAccess::current_file(*_w).isNull());
        QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("No file loaded"));
        QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("0 lines"));
        WindowAccess::code_editor(*_w)->undo();  // the half-loaded text never comes back
        QVERIFY(WindowAccess::code_editor(*_w)->toPlainText().isEmpty());
    } else {
        _w->close();
        // close() itself must end the load, before the window is destroyed.
        QVERIFY(!WindowAccess::loading(*_w));
        _w.reset();
        // The window is gone, so the checks below have nothing to look at. cleanup() still
        // follows: resetting the empty pointer does nothing, and the check for running threads
        // applies to this row as well.
        return;
    }
    QVERIFY(!WindowAccess::loading(*_w));
    QVERIFY(!WindowAccess::code_editor(*_w)->isReadOnly());
    const QString text = WindowAccess::code_editor(*_w)->toPlainText();
    // Several rounds of events give a slice still queued from the old load the chance to run and
    // change the text.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(),
             text);  // no slice of the old load comes later
}

void TestEditorSwitching::clear_while_reading_drops_the_read() {
    QTest::keyClicks(WindowAccess::code_editor(*_w), QStringLiteral("x = 1"));
    WindowAccess::start_load(*_w, _write(QStringLiteral("big.cpp"), long_cpp(40000)));
    // Clear follows start_load() with no event handling by the test in between, so it acts while
    // the editor still holds the typed text.
    WindowAccess::clear_code(*_w);
    QVERIFY(!WindowAccess::loading(*_w));
    // The thread has to finish even though nobody wants its result. The waiting also runs events,
    // so a late result would be delivered and be seen in the checks below.
    QTRY_COMPARE(ThreadKeeper::running_count(), 0);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QVERIFY(WindowAccess::code_editor(*_w)->toPlainText().isEmpty());
    QVERIFY(WindowAccess::current_file(*_w).isNull());
    QVERIFY(!WindowAccess::code_editor(*_w)->isReadOnly());
    WindowAccess::code_editor(*_w)->undo();  // Clear undone gives back what was typed
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("x = 1"));
}

// Makes the QApplication the widgets need and runs the private slots. The .moc include after it is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestEditorSwitching)
#include "test_editor_switching.moc"
