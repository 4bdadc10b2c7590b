#include "app/main_window.h"
#include "editor/syntax_highlighter.h"
#include "fake_ollama_server.h"
#include "modal_driver.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <cerrno>

struct TestAccess {
    static bool settled(const MainWindow& w) {
        return !w._probe_in_flight && !w._badge_in_flight && !w._run_asked;
    }
    static void quiet(MainWindow& w) { w._wizard_timer->stop(); }
    static void open_file(MainWindow& w) { w._open_file(); }
    static void clear_code(MainWindow& w) { w._clear_code(); }
};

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
}

void TestEditorSwitching::typing_installs_python_rules() {
    QCOMPARE(_w->highlighter, nullptr);
    QTest::keyClicks(_w->code_editor, QStringLiteral("x = 1"));
    QVERIFY(_w->highlighter);
    QCOMPARE(_w->highlighter->lang, QStringLiteral("python"));
    QCOMPARE(_w->current_lang, QStringLiteral("python"));
    QVERIFY(coloured(_w->code_editor));  // from the first keystrokes on
    QCOMPARE(_w->lines_label->text(), QStringLiteral("1 lines"));

    // Content that reads as C++ switches the rules while no file is loaded.
    SyntaxHighlighter* python = _w->highlighter;
    QTest::keyClicks(_w->code_editor, QStringLiteral(" // cout"));
    QCOMPARE(_w->highlighter->lang, QStringLiteral("c++"));
    QVERIFY(_w->highlighter != python);
}

void TestEditorSwitching::combo_choice_wins() {
    _w->lang_combo->setCurrentText(QStringLiteral("C"));
    QTest::keyClicks(_w->code_editor, QStringLiteral("def f(): pass"));
    QCOMPARE(_w->highlighter->lang, QStringLiteral("c"));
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

    QCOMPARE(_w->current_file, path);
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  ") + name);
    QCOMPARE(_w->highlighter->lang, lang);
    QCOMPARE(_w->current_lang, lang);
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
    SyntaxHighlighter* h = _w->highlighter;

    _w->code_editor->insertPlainText(QStringLiteral("#include <iostream>\n"));
    QCOMPARE(_w->highlighter, h);
    QCOMPARE(_w->current_lang, QStringLiteral("python"));

    _w->code_editor->selectAll();
    QTest::keyClick(_w->code_editor, Qt::Key_Delete);
    QVERIFY(_w->code_editor->toPlainText().isEmpty());
    QCOMPARE(_w->highlighter, h);
    QCOMPARE(_w->current_file, path);
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  a.py"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("0 lines"));
}

void TestEditorSwitching::clear_keeps_highlighter_until_next_edit() {
    const QString path = _write(QStringLiteral("m.c"), "int main(void) { return 0; }\n");
    QVERIFY(open_through_dialog(*_w, path));
    SyntaxHighlighter* c_rules = _w->highlighter;
    QCOMPARE(c_rules->lang, QStringLiteral("c"));

    TestAccess::clear_code(*_w);
    QVERIFY(_w->code_editor->toPlainText().isEmpty());
    QCOMPARE(_w->file_label->text(), QStringLiteral("No file loaded"));
    QVERIFY(_w->current_file.isNull());
    QCOMPARE(_w->lines_label->text(), QStringLiteral("0 lines"));
    QCOMPARE(_w->highlighter, c_rules);

    // Clear is undoable: the code comes back with Ctrl+Z.
    _w->code_editor->undo();
    QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("int main(void) { return 0; }\n"));
    QCOMPARE(_w->highlighter, c_rules);  // "int main" still reads as C

    TestAccess::clear_code(*_w);
    QTest::keyClicks(_w->code_editor, QStringLiteral("x = 1"));
    QVERIFY(_w->highlighter != c_rules);
    QCOMPARE(_w->highlighter->lang, QStringLiteral("python"));
}

// Clear on an editor that is already empty changes no text, but the change
// handling runs as for any Clear: the language box's choice takes effect.
void TestEditorSwitching::clear_on_empty_editor_still_resolves_language() {
    QCOMPARE(_w->highlighter, nullptr);
    _w->lang_combo->setCurrentText(QStringLiteral("C"));
    TestAccess::clear_code(*_w);
    QVERIFY(_w->highlighter);
    QCOMPARE(_w->highlighter->lang, QStringLiteral("c"));
    QCOMPARE(_w->current_lang, QStringLiteral("c"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("0 lines"));
}

// The box is read at the next change of the text, not when it changes.
void TestEditorSwitching::language_box_alone_changes_nothing() {
    QVERIFY(open_through_dialog(*_w, _write(QStringLiteral("a.py"), "x = 1\n")));
    SyntaxHighlighter* h = _w->highlighter;
    const QString status = _w->status_bar->currentMessage();
    _w->lang_combo->setCurrentText(QStringLiteral("C"));
    QCoreApplication::processEvents();
    QCOMPARE(_w->highlighter, h);
    QCOMPARE(_w->current_lang, QStringLiteral("python"));
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  a.py"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("1 lines"));
    QCOMPARE(_w->status_bar->currentMessage(), status);
}

void TestEditorSwitching::second_file_of_same_language_keeps_highlighter() {
    QVERIFY(open_through_dialog(*_w, _write(QStringLiteral("a.py"), "a = 1\n")));
    SyntaxHighlighter* h = _w->highlighter;
    QPointer<SyntaxHighlighter> guard = h;
    QVERIFY(open_through_dialog(*_w, _write(QStringLiteral("b.py"), "def g():\n    return 2\n")));
    QCoreApplication::processEvents();
    QVERIFY(!guard.isNull());
    QCOMPARE(_w->highlighter, h);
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
    SyntaxHighlighter* h = _w->highlighter;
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
    QCOMPARE(_w->current_file, first);
    QCOMPARE(_w->file_label->text(), QStringLiteral("📄  keep.py"));
    QCOMPARE(_w->lines_label->text(), QStringLiteral("1 lines"));
    QCOMPARE(_w->highlighter, h);
    QCOMPARE(_w->status_bar->currentMessage(), status);
}

// Re-colouring changes formats, not text: a keystroke that switches the
// language is still one change, with one server probe.
void TestEditorSwitching::switching_probes_once_per_change() {
    QTest::keyClicks(_w->code_editor, QStringLiteral("x"));  // installs Python
    QCOMPARE(_w->highlighter->lang, QStringLiteral("python"));
    QTRY_VERIFY(TestAccess::settled(*_w));
    _server->clear_requests();
    _w->code_editor->moveCursor(QTextCursor::End);
    _w->code_editor->insertPlainText(QStringLiteral(" cin"));  // one change, switches to C++
    QCOMPARE(_w->highlighter->lang, QStringLiteral("c++"));
    // A second change would have asked for one more probe behind the first.
    QTRY_VERIFY(TestAccess::settled(*_w));
    QCOMPARE(_server->request_count("/api/tags"), 1);
}

QTEST_MAIN(TestEditorSwitching)
#include "test_editor_switching.moc"
