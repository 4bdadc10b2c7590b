#include "app/main_window.h"
#include "base/thread_keeper.h"
#include "editor/source_text.h"
#include "editor/syntax_highlighter.h"
#include "fake_ollama_server.h"
#include "modal_driver.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "window_access.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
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
    ModalDriver driver(
        [path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name) name->setText(path);
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        },
        5000, "QFileDialog");
    TestAccess::open_file(w);
    return driver.done();
}

bool coloured(const QTextEdit* edit) {
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        if (!b.layout()->formats().isEmpty()) return true;
    return false;
}

// What a drag from a file manager or another editor delivers to the
// editor's viewport: the drag entering, then the drop. Returns whether the
// viewport took the drag.
bool drag_and_drop(QTextEdit* editor, QMimeData* mime) {
    QWidget* target = editor->viewport();
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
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

QString status_for(const QString& path, int lines, const QString& lang) {
    return QStringLiteral("File: %1  ·  %2 lines  ·  %3").arg(path).arg(lines).arg(lang);
}

// Many slices' worth of C++: some thousands of lines.
QByteArray long_cpp(int lines) {
    QByteArray t = "#include <iostream>\n";
    for (int i = 1; i < lines; ++i)
        t += "int f" + QByteArray::number(i) + "(int x) { return x * " + QByteArray::number(i) +
             "; }  // step\n";
    return t;
}

// Until a load's text has begun to go in (its file is then the current one).
bool wait_for_insertion(MainWindow& w, const QString& path) {
    return QTest::qWaitFor([&] { return w.current_file() == path; }, 20000) &&
           TestAccess::loading(w);
}

}  // namespace

class TestEditorSwitching : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void typing_installs_python_rules();
    void combo_choice_wins();
    void loaded_file_fixes_language_data();
    void loaded_file_fixes_language();
    void editing_a_loaded_file_keeps_everything();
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
    void a_long_file_goes_in_read_only_and_ends_editable();
    void a_load_is_ended_by_data();
    void a_load_is_ended_by();
    void clear_while_reading_drops_the_read();

  private:
    std::unique_ptr<FakeOllamaServer> _server;
    std::unique_ptr<ModelServerClient> _client;
    std::unique_ptr<MainWindow> _w;
    QTemporaryDir _dir;
    QString _write(const QString& name, const QByteArray& bytes);
};

QString TestEditorSwitching::_write(const QString& name, const QByteArray& bytes) {
    const QString path = _dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return QString();
    return path;
}

void TestEditorSwitching::init() {
    _server = std::make_unique<FakeOllamaServer>();
    QVERIFY(_server->listen());
    _server->set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    ModelServerEndpoint e;
    e.base = _server->base_url();
    _client = std::make_unique<ModelServerClient>(e);
    _w = std::make_unique<MainWindow>(QVariantMap{}, _client.get());
    TestAccess::quiet(*_w);
    _w->show();
}

void TestEditorSwitching::cleanup() {
    _w.reset();
    _server.reset();
    QTRY_COMPARE(ThreadKeeper::running_count(), 0);  // no read left behind
}

void TestEditorSwitching::typing_installs_python_rules() {
    QCOMPARE(_w->highlighter(), nullptr);
    QTest::keyClicks(_w->code_editor, QStringLiteral("x = 1"));
    QVERIFY(_w->highlighter());
    QCOMPARE(_w->highlighter()->lang, QStringLiteral("python"));
    QCOMPARE(_w->current_lang(), QStringLiteral("python"));
    QVERIFY(coloured(_w->code_editor));  // from the first keystrokes on
    QCOMPARE(_w->lines_label->text(), QStringLiteral("1 lines"));

    // Content that reads as C++ switches the rules while no file is loaded.
    SyntaxHighlighter* python = _w->highlighter();
    QTest::keyClicks(_w->code_editor, QStringLiteral(" // cout"));
    QCOMPARE(_w->highlighter()->lang, QStringLiteral("c++"));
    QVERIFY(_w->highlighter() != python);
}

void TestEditorSwitching::combo_choice_wins() {
    _w->lang_combo->setCurrentText(QStringLiteral("C"));
    QTest::keyClicks(_w->code_editor, QStringLiteral("def f(): pass"));
    QCOMPARE(_w->highlighter()->lang, QStringLiteral("c"));
}

void TestEditorSwitching::loaded_file_fixes_language_data() {
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("lang");

    QTest::newRow("python file") << "Auto-detect"
                                 << "a.py" << QByteArray("x = 1\n") << "python";
    QTest::newRow("combo C beats .py") << "C"
                                       << "a.py" << QByteArray("x = 1\ny = 2\n") << "c";
    QTest::newRow("unknown extension, iostream")
        << "Auto-detect"
        << "notes.txt" << QByteArray("#include <iostream>\nint x;\n") << "c++";
    QTest::newRow("upper-case extension") << "Auto-detect"
                                          << "MAIN.CPP" << QByteArray("int x;") << "c++";
    QTest::newRow("placeholders in the name stay text")
        << "Auto-detect"
        << "a%1%2.py" << QByteArray("x = 1\n") << "python";
}

void TestEditorSwitching::loaded_file_fixes_language() {
    QFETCH(QString, combo);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, lang);
    _w->lang_combo->setCurrentText(combo);
    const QString path = _write(name, content);
    QVERIFY(open_through_dialog(*_w, path));

    QCOMPARE(_w->current_file(), path);
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  ") + name);
    QCOMPARE(_w->highlighter()->lang, lang);
    QCOMPARE(_w->current_lang(), lang);
    const int lines = content.count('\n') + (content.endsWith('\n') ? 0 : 1);
    QCOMPARE(_w->lines_label->text(), QStringLiteral("%1 lines").arg(lines));
    QCOMPARE(_w->status_bar->currentMessage(),
             QStringLiteral("File: ") + path + QStringLiteral("  ·  ") + QString::number(lines) +
                 QStringLiteral(" lines  ·  ") + lang.toUpper());
    QVERIFY(coloured(_w->code_editor));
}

void TestEditorSwitching::editing_a_loaded_file_keeps_everything() {
    const QString path = _write(QStringLiteral("a.py"), "x = 1\n");
    QVERIFY(open_through_dialog(*_w, path));
    SyntaxHighlighter* h = _w->highlighter();

    _w->code_editor->insertPlainText(QStringLiteral("#include <iostream>\n"));
    QCOMPARE(_w->highlighter(), h);
    QCOMPARE(_w->current_lang(), QStringLiteral("python"));

    _w->code_editor->selectAll();
    QTest::keyClick(_w->code_editor, Qt::Key_Delete);
    QVERIFY(_w->code_editor->toPlainText().isEmpty());
    QCOMPARE(_w->highlighter(), h);
    QCOMPARE(_w->current_file(), path);
    // The file's label, marked as holding unsaved edits.
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  a.py  ●"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("0 lines"));
}

void TestEditorSwitching::clear_keeps_highlighter_until_next_edit() {
    const QString path = _write(QStringLiteral("m.c"), "int main(void) { return 0; }\n");
    QVERIFY(open_through_dialog(*_w, path));
    SyntaxHighlighter* c_rules = _w->highlighter();
    QCOMPARE(c_rules->lang, QStringLiteral("c"));

    TestAccess::clear_code(*_w);
    QVERIFY(_w->code_editor->toPlainText().isEmpty());
    QCOMPARE(_w->file_label->text(), QStringLiteral("No file loaded"));
    QVERIFY(_w->current_file().isNull());
    QCOMPARE(_w->lines_label->text(), QStringLiteral("0 lines"));
    QCOMPARE(_w->highlighter(), c_rules);

    // Clear is undoable: the code comes back with Ctrl+Z.
    _w->code_editor->undo();
    QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("int main(void) { return 0; }\n"));
    QCOMPARE(_w->highlighter(), c_rules);  // "int main" still reads as C

    TestAccess::clear_code(*_w);
    QTest::keyClicks(_w->code_editor, QStringLiteral("x = 1"));
    QVERIFY(_w->highlighter() != c_rules);
    QCOMPARE(_w->highlighter()->lang, QStringLiteral("python"));
}

// Clear on an editor that is already empty changes no text, but the change
// handling runs as for any Clear: the language box's choice takes effect.
void TestEditorSwitching::clear_on_empty_editor_still_resolves_language() {
    QCOMPARE(_w->highlighter(), nullptr);
    _w->lang_combo->setCurrentText(QStringLiteral("C"));
    TestAccess::clear_code(*_w);
    QVERIFY(_w->highlighter());
    QCOMPARE(_w->highlighter()->lang, QStringLiteral("c"));
    QCOMPARE(_w->current_lang(), QStringLiteral("c"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("0 lines"));
}

// The box is read at the next change of the text, not when it changes.
void TestEditorSwitching::language_box_alone_changes_nothing() {
    QVERIFY(open_through_dialog(*_w, _write(QStringLiteral("a.py"), "x = 1\n")));
    SyntaxHighlighter* h = _w->highlighter();
    const QString status = _w->status_bar->currentMessage();
    _w->lang_combo->setCurrentText(QStringLiteral("C"));
    QCoreApplication::processEvents();
    QCOMPARE(_w->highlighter(), h);
    QCOMPARE(_w->current_lang(), QStringLiteral("python"));
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  a.py"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("1 lines"));
    QCOMPARE(_w->status_bar->currentMessage(), status);
}

void TestEditorSwitching::second_file_of_same_language_keeps_highlighter() {
    QVERIFY(open_through_dialog(*_w, _write(QStringLiteral("a.py"), "a = 1\n")));
    SyntaxHighlighter* h = _w->highlighter();
    QPointer<SyntaxHighlighter> guard = h;
    QVERIFY(open_through_dialog(*_w, _write(QStringLiteral("b.py"), "def g():\n    return 2\n")));
    QCoreApplication::processEvents();
    QVERIFY(!guard.isNull());
    QCOMPARE(_w->highlighter(), h);
    // The kept highlighter colours the new text: "def" is a bold keyword.
    const auto formats = _w->code_editor->document()->begin().layout()->formats();
    QVERIFY(!formats.isEmpty());
    QCOMPARE(formats.first().start, 0);
    QCOMPARE(formats.first().format.fontWeight(), 700);
}

void TestEditorSwitching::file_text_is_normalised_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::newRow("CR LF") << QByteArray("a = 1\r\nb = 2\r\n") << QString("a = 1\nb = 2\n") << 2;
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFx = 1") << (QChar(0xFEFF) + QString("x = 1"))
                         << 1;
    QTest::newRow("invalid UTF-8")
        << QByteArray("s = '\xFF'\n") << (QString("s = '") + QChar(0xFFFD) + QString("'\n")) << 1;
}

void TestEditorSwitching::file_text_is_normalised() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, lines);
    QVERIFY(open_through_dialog(*_w, _write(QStringLiteral("f.py"), bytes)));
    QCOMPARE(_w->code_editor->toPlainText(), text);
    QCOMPARE(_w->lines_label->text(), QStringLiteral("%1 lines").arg(lines));
}

void TestEditorSwitching::failed_open_changes_nothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");  // shown in the system's own words, in any locale
    QTest::newRow("missing") << "missing" << ENOENT;
    QTest::newRow("directory") << "directory" << EISDIR;
}

void TestEditorSwitching::failed_open_changes_nothing() {
    QFETCH(QString, kind);
    QFETCH(int, error);
    const QString message = qt_error_string(error);
    const QString first = _write(QStringLiteral("keep.py"), "x = 1\n");
    QVERIFY(open_through_dialog(*_w, first));
    SyntaxHighlighter* h = _w->highlighter();
    const QString status = _w->status_bar->currentMessage();

    QString bad = _dir.filePath(kind);
    if (kind == QLatin1String("directory")) QVERIFY(QDir(_dir.path()).mkpath(kind));

    QString box_title, box_text;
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

    QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("x = 1\n"));
    QCOMPARE(_w->current_file(), first);
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  keep.py"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("1 lines"));
    QCOMPARE(_w->highlighter(), h);
    QCOMPARE(_w->status_bar->currentMessage(), status);
}

// Re-colouring changes formats, not text: a keystroke that switches the
// language is still one change, with one server probe.
void TestEditorSwitching::switching_probes_once_per_change() {
    QTest::keyClicks(_w->code_editor, QStringLiteral("x"));  // installs Python
    QCOMPARE(_w->highlighter()->lang, QStringLiteral("python"));
    QTRY_VERIFY(TestAccess::settled(*_w));
    _server->clear_requests();
    _w->code_editor->moveCursor(QTextCursor::End);
    _w->code_editor->insertPlainText(QStringLiteral(" cin"));  // one change, switches to C++
    QCOMPARE(_w->highlighter()->lang, QStringLiteral("c++"));
    // A second change would have asked for one more probe behind the first.
    QTRY_VERIFY(TestAccess::settled(*_w));
    QCOMPARE(_server->request_count("/api/tags"), 1);
}

void TestEditorSwitching::dropped_file_opens_as_open_file_does() {
    QTest::keyClicks(_w->code_editor, QStringLiteral("x = 1"));  // Python rules, no file
    const QString path =
        _write(QStringLiteral("main.cpp"), "#include <iostream>\nint main() { std::cout << 1; }\n");
    std::unique_ptr<QMimeData> mime(files({path}));
    QVERIFY(drag_and_drop(_w->code_editor, mime.get()));

    QTRY_COMPARE(_w->current_file(), path);
    QCOMPARE(_w->code_editor->toPlainText(),
             QStringLiteral("#include <iostream>\nint main() { std::cout << 1; }\n"));
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  main.cpp"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("2 lines"));
    QCOMPARE(_w->highlighter()->lang, QStringLiteral("c++"));
    QCOMPARE(_w->status_bar->currentMessage(), status_for(path, 2, QStringLiteral("C++")));
    QVERIFY(_w->btn_explain->isEnabled());
}

void TestEditorSwitching::several_dropped_files_open_the_first() {
    const QString first = _write(QStringLiteral("a.py"), "a = 1\n");
    const QString second = _write(QStringLiteral("b.c"), "int b;\n");
    std::unique_ptr<QMimeData> mime(files({first, second, _dir.path()}));
    QVERIFY(drag_and_drop(_w->code_editor, mime.get()));

    QTRY_COMPARE(_w->current_file(), first);
    QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("a = 1\n"));
    QCOMPARE(_w->status_bar->currentMessage(), status_for(first, 1, QStringLiteral("PYTHON")) +
                                                   QStringLiteral("  ·  first of 3 dropped files"));
}

void TestEditorSwitching::dropped_directory_shows_the_error_box() {
    const QString kept = _write(QStringLiteral("keep.py"), "x = 1\n");
    QVERIFY(TestAccess::load_file(*_w, kept));
    const QString status = _w->status_bar->currentMessage();
    SyntaxHighlighter* h = _w->highlighter();
    QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("folder")));

    QString title, text;
    ModalDriver error_box(
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            title = box->windowTitle();
            text = box->text();
            box->accept();
        },
        5000, "QMessageBox");
    std::unique_ptr<QMimeData> mime(files({_dir.filePath(QStringLiteral("folder"))}));
    QVERIFY(drag_and_drop(_w->code_editor, mime.get()));
    QTRY_VERIFY(error_box.done());
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, qt_error_string(EISDIR));  // the text of a failing Open File

    QCOMPARE(_w->current_file(), kept);
    QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("x = 1\n"));
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  keep.py"));
    QCOMPARE(_w->highlighter(), h);
    QCOMPARE(_w->status_bar->currentMessage(), status);
}

void TestEditorSwitching::dropped_text_is_inserted() {
    // Text, and a web address, which is no file: both go in as text.
    for (const bool web : {false, true}) {
        _w->code_editor->clear();
        auto mime = std::make_unique<QMimeData>();
        const QString text =
            web ? QStringLiteral("https://example.com/a.py") : QStringLiteral("print('dropped')");
        if (web) mime->setUrls({QUrl(text)});
        mime->setText(text);
        QVERIFY(drag_and_drop(_w->code_editor, mime.get()));
        QCOMPARE(_w->code_editor->toPlainText(), text);
        QCoreApplication::processEvents();
        QVERIFY(_w->current_file().isNull());
        QCOMPARE(_w->file_label->text(), QStringLiteral("No file loaded"));
        QCOMPARE(_w->lines_label->text(), QStringLiteral("1 lines"));
    }
}

void TestEditorSwitching::large_file_is_coloured_once_data() {
    QTest::addColumn<QString>("before");  // text typed before the open, which sets the rules
    QTest::newRow("over other rules") << "x = 1";
    QTest::newRow("over the same rules") << "std::cout << 1;";
    QTest::newRow("no rules yet") << "";
}

// One highlightBlock call per line of the new text, whatever was installed.
void TestEditorSwitching::large_file_is_coloured_once() {
    QFETCH(QString, before);
    if (!before.isEmpty()) {
        _w->code_editor->setPlainText(before);
        QVERIFY(_w->highlighter());
    }
    QPointer<SyntaxHighlighter> old = _w->highlighter();
    const qint64 old_count = old ? old->blocks_coloured : 0;
    QCoreApplication::processEvents();

    QByteArray code;
    for (int i = 0; i < 30000; ++i)
        code += QStringLiteral("int f%1(int x) { return x + %1; }  // %1\n").arg(i).toUtf8();
    QVERIFY(TestAccess::load_file(*_w, _write(QStringLiteral("big.cpp"), code)));
    QCOMPARE(_w->highlighter()->lang, QStringLiteral("c++"));
    const int blocks = _w->code_editor->document()->blockCount();
    QCOMPARE(blocks, 30001);

    const bool kept = old && _w->highlighter() == old.data();
    QCOMPARE(kept, before.contains(QLatin1String("cout")));
    if (old && !kept) QCOMPARE(old->blocks_coloured, old_count);  // never ran on the new text
    QTest::qWait(50);                                             // no delayed second pass either
    // The text goes in slices cut after line feeds: no line is coloured
    // twice (the empty block at the end of each slice is not counted).
    const qint64 calls = _w->highlighter()->blocks_coloured - (kept ? old_count : 0);
    QCOMPARE(calls, qint64(blocks - 1));

    const QTextBlock last = _w->code_editor->document()->findBlockByNumber(29999);
    QVERIFY(!last.layout()->formats().isEmpty());
}

void TestEditorSwitching::undo_of_clear_brings_the_file_back() {
    const QString path = _write(QStringLiteral("m.c"), "int main(void) { return 0; }\n");
    QVERIFY(TestAccess::load_file(*_w, path));
    TestAccess::clear_code(*_w);
    QVERIFY(_w->current_file().isNull());
    QCOMPARE(_w->file_label->text(), QStringLiteral("No file loaded"));

    _w->code_editor->undo();
    QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("int main(void) { return 0; }\n"));
    QCOMPARE(_w->current_file(), path);
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  m.c"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("1 lines"));

    // The next analysis names the file, not "snippet".
    _server->set_reply("POST", "/api/generate",
                       FakeReply::ndjson({FakeReply::generate_line("ok", true)}));
    QTRY_VERIFY(_w->btn_explain->isEnabled());  // once the server's answer is in
    QTest::mouseClick(_w->btn_explain, Qt::LeftButton);
    // The run starts once the server check answers, on this thread.
    QTRY_VERIFY_WITH_TIMEOUT(_server->request_count("/api/generate") >= 1, 10000);
    QByteArray body;
    for (const RecordedRequest& r : _server->requests())
        if (r.path == "/api/generate") body = r.body;
    QVERIFY(body.contains("(file: m.c)"));
    QTRY_VERIFY_WITH_TIMEOUT(_w->btn_stop->isHidden(), 10000);

    // Redo is Clear again.
    _w->code_editor->redo();
    QVERIFY(_w->code_editor->toPlainText().isEmpty());
    QVERIFY(_w->current_file().isNull());
    QCOMPARE(_w->file_label->text(), QStringLiteral("No file loaded"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("0 lines"));
}

void TestEditorSwitching::undo_of_clear_restores_the_file_rules() {
    const QString path = _write(QStringLiteral("m.c"), "int main(void) { return 0; }\n");
    QVERIFY(TestAccess::load_file(*_w, path));
    TestAccess::clear_code(*_w);
    _w->code_editor->insertPlainText(QStringLiteral("x = 1"));  // no file: Python rules
    QCOMPARE(_w->highlighter()->lang, QStringLiteral("python"));

    _w->code_editor->undo();  // the typing
    QVERIFY(_w->code_editor->toPlainText().isEmpty());
    QVERIFY(_w->current_file().isNull());
    _w->code_editor->undo();  // the Clear
    QCOMPARE(_w->current_file(), path);
    QTRY_COMPARE(_w->highlighter()->lang, QStringLiteral("c"));
    QCOMPARE(_w->current_lang(), QStringLiteral("c"));
    QVERIFY(!_w->code_editor->document()->begin().layout()->formats().isEmpty());

    // A Clear with no file loaded gives nothing back but the text.
    TestAccess::clear_code(*_w);
    _w->code_editor->undo();
    QCOMPARE(_w->current_file(), path);
    TestAccess::clear_code(*_w);
    _w->code_editor->insertPlainText(QStringLiteral("y = 2"));
    TestAccess::clear_code(*_w);
    _w->code_editor->undo();
    QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("y = 2"));
    QVERIFY(_w->current_file().isNull());
    QCOMPARE(_w->file_label->text(), QStringLiteral("No file loaded"));
}

void TestEditorSwitching::caret_is_at_the_start_data() {
    QTest::addColumn<int>("lines");
    QTest::newRow("a short file") << 3;
    QTest::newRow("a file of many slices") << 4000;
}

// The caret stands where the view is, at the top: typing right after the
// open edits the first line, not the last.
void TestEditorSwitching::caret_is_at_the_start() {
    QFETCH(int, lines);
    const QByteArray code = long_cpp(lines);
    const QString path = _write(QStringLiteral("prog.cpp"), code);
    _w->activateWindow();
    _w->code_editor->setFocus();
    QVERIFY(TestAccess::load_file(*_w, path));
    QCOMPARE(_w->code_editor->textCursor().position(), 0);
    QVERIFY(!_w->code_editor->isReadOnly());
    QTest::keyClicks(_w->code_editor, QStringLiteral("// top"));
    QTest::keyClick(_w->code_editor, Qt::Key_Return);
    const QTextDocument* doc = _w->code_editor->document();
    QCOMPARE(doc->begin().text(), QStringLiteral("// top"));
    QCOMPARE(doc->findBlockByNumber(1).text(), QStringLiteral("#include <iostream>"));
    QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("// top\n") + QString::fromUtf8(code));
    // Undo takes the typing back, and nothing of the load.
    while (_w->code_editor->document()->isUndoAvailable()) _w->code_editor->undo();
    QCOMPARE(_w->code_editor->toPlainText(), QString::fromUtf8(code));
}

// Measured before anything is read (a sparse file: no data at all), and
// refused with its size and the limit; the editor keeps what it had.
void TestEditorSwitching::a_file_over_the_limit_is_refused() {
    const QString kept = _write(QStringLiteral("keep.py"), "x = 1\n");
    QVERIFY(TestAccess::load_file(*_w, kept));
    const QString status = _w->status_bar->currentMessage();
    const QString big = _dir.filePath(QStringLiteral("huge.c"));
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(20LL * 1024 * 1024));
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
    TestAccess::start_load(*_w, big);
    QVERIFY(TestAccess::wait_loaded(*_w));
    QTRY_VERIFY(box.done());
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("This file is too large to open: it holds 20.0 MB, and the "
                                  "limit is 16 MB."));
    QCOMPARE(text, too_large_message(20LL * 1024 * 1024, MAX_SOURCE_BYTES));

    QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("x = 1\n"));
    QCOMPARE(_w->current_file(), kept);
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  keep.py"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("1 lines"));
    QCOMPARE(_w->status_bar->currentMessage(), status);
    QVERIFY(!_w->code_editor->isReadOnly());
    QTRY_VERIFY(_w->btn_explain->isEnabled());
}

// While the text goes in the editor takes no typing and no analysis starts;
// the status and the line count are there from the first slice on. At the
// end everything is as after any open.
void TestEditorSwitching::a_long_file_goes_in_read_only_and_ends_editable() {
    const int lines = 40000;
    const QByteArray code = long_cpp(lines);
    const QString path = _write(QStringLiteral("big.cpp"), code);
    TestAccess::start_load(*_w, path);
    QVERIFY(wait_for_insertion(*_w, path));
    QVERIFY(_w->code_editor->isReadOnly());
    QVERIFY(!_w->btn_explain->isEnabled());
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  big.cpp"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("%1 lines").arg(lines));
    const QString status =
        QStringLiteral("File: %1  ·  %2 lines  ·  C++").arg(path, QString::number(lines));
    QCOMPARE(_w->status_bar->currentMessage(), status);
    QVERIFY(_w->code_editor->document()->blockCount() < lines + 1);
    QTest::keyClicks(_w->code_editor, QStringLiteral("zz"));  // taken by nothing

    QVERIFY(TestAccess::wait_loaded(*_w));
    QCOMPARE(_w->code_editor->toPlainText(), QString::fromUtf8(code));
    QVERIFY(!_w->code_editor->isReadOnly());
    QVERIFY(!_w->code_editor->document()->isModified());
    QVERIFY(!_w->code_editor->document()->isUndoAvailable());
    QCOMPARE(_w->lines_label->text(), QStringLiteral("%1 lines").arg(lines));
    QCOMPARE(_w->status_bar->currentMessage(), status);
    QCOMPARE(_w->highlighter()->lang, QStringLiteral("c++"));
    const QTextBlock last = _w->code_editor->document()->findBlockByNumber(lines - 1);
    QVERIFY(!last.layout()->formats().isEmpty());
    QTRY_VERIFY(_w->btn_explain->isEnabled());
}

void TestEditorSwitching::a_load_is_ended_by_data() {
    QTest::addColumn<QString>("by");
    QTest::newRow("a second open") << "open";
    QTest::newRow("Clear") << "clear";
    QTest::newRow("closing the window") << "close";
}

void TestEditorSwitching::a_load_is_ended_by() {
    QFETCH(QString, by);
    const QString path = _write(QStringLiteral("big.cpp"), long_cpp(40000));
    const QString small = _write(QStringLiteral("small.py"), "y = 2\n");
    TestAccess::start_load(*_w, path);
    QVERIFY(wait_for_insertion(*_w, path));

    if (by == QLatin1String("open")) {
        QVERIFY(TestAccess::load_file(*_w, small));
        QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("y = 2\n"));
        QCOMPARE(_w->file_label->text(), QStringLiteral("📄  small.py"));
        QCOMPARE(_w->highlighter()->lang, QStringLiteral("python"));
        QCOMPARE(_w->lines_label->text(), QStringLiteral("1 lines"));
    } else if (by == QLatin1String("clear")) {
        TestAccess::clear_code(*_w);
        QVERIFY(!TestAccess::loading(*_w));
        QVERIFY(_w->code_editor->toPlainText().isEmpty());
        QVERIFY(_w->current_file().isNull());
        QCOMPARE(_w->file_label->text(), QStringLiteral("No file loaded"));
        QCOMPARE(_w->lines_label->text(), QStringLiteral("0 lines"));
        _w->code_editor->undo();  // the half-loaded text never comes back
        QVERIFY(_w->code_editor->toPlainText().isEmpty());
    } else {
        _w->close();
        QVERIFY(!TestAccess::loading(*_w));
        _w.reset();
        return;
    }
    QVERIFY(!TestAccess::loading(*_w));
    QVERIFY(!_w->code_editor->isReadOnly());
    const QString text = _w->code_editor->toPlainText();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCOMPARE(_w->code_editor->toPlainText(), text);  // no slice of the old load comes later
}

void TestEditorSwitching::clear_while_reading_drops_the_read() {
    QTest::keyClicks(_w->code_editor, QStringLiteral("x = 1"));
    TestAccess::start_load(*_w, _write(QStringLiteral("big.cpp"), long_cpp(40000)));
    TestAccess::clear_code(*_w);
    QVERIFY(!TestAccess::loading(*_w));
    QTRY_COMPARE(ThreadKeeper::running_count(), 0);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QVERIFY(_w->code_editor->toPlainText().isEmpty());
    QVERIFY(_w->current_file().isNull());
    QVERIFY(!_w->code_editor->isReadOnly());
    _w->code_editor->undo();  // Clear undone gives back what was typed
    QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("x = 1"));
}

QTEST_MAIN(TestEditorSwitching)
#include "test_editor_switching.moc"
