#include "analysis/apply_fix_box.h"
#include "app/main_window.h"
#include "editor/syntax_highlighter.h"
#include "file_bytes.h"
#include "modal_driver.h"
#include "ordinary_file_access.h"
#include "window_access.h"
#include "window_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {

// Clicks the button of a message box that carries `text` (its own text, or
// a standard button's).
void click(QWidget* modal, const QString& text) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box);
    for (QAbstractButton* b : box->buttons()) {
        if (b->text().remove(u'&') == text) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

// What a message box asked.
struct Asked {
    QString title, text;
};

// Answers the next message box with the button that carries `answer`.
ModalDriver answer_box(const QString& answer, Asked* asked) {
    return ModalDriver::on<QMessageBox>([=](QMessageBox* box) {
        *asked = {box->windowTitle(), box->text()};
        click(box, answer);
    });
}

// Answers the next file dialog with `path`, noting its title and the file
// it offered.
ModalDriver save_dialog_to(const QString& path, QString* title, QString* offered) {
    return ModalDriver::on<QFileDialog>([=](QFileDialog* dialog) {
        *title = dialog->windowTitle();
        *offered = dialog->selectedFiles().value(0);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

// Notes every modal dialog shown while it lives, and answers it with its
// reject, so a question that should not come fails the test instead of
// hanging it.
class ModalWatch : public QObject {
  public:
    ModalWatch() { qApp->installEventFilter(this); }
    bool seen = false;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* dialog = qobject_cast<QDialog*>(o);
        if (e->type() == QEvent::Show && dialog && dialog->isModal()) {
            seen = true;
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }
};

}  // namespace

class TestSaveCode : public QObject, WindowFixture {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void open_fix_apply_save_with_the_keyboard();
    void typing_saves_back_data();
    void typing_saves_back();
    void every_character_comes_back_data();
    void every_character_comes_back();
    void deleted_on_disk_data();
    void deleted_on_disk();
    void modified_mark();
    void changed_on_disk_data();
    void changed_on_disk();
    void read_only_target_shows_the_reason();
    void bytes_not_utf8_ask_first_data();
    void bytes_not_utf8_ask_first();
    void save_with_nothing_loaded_data();
    void save_with_nothing_loaded();
    void save_as_keeps_the_form();
    void close_question_data();
    void close_question();
    void pasted_code_closes_without_question();
    void opening_over_changes_asks_first();
    void a_file_with_long_lines_is_read_run_and_saved_whole();

  private:
    QTemporaryDir _dir;
    QString _file(const QString& name, const QByteArray& bytes);
    QString _edited(const QString& name, const QByteArray& bytes, const QString& typed);
    void _type(const QString& text);
    void _key(const QKeySequence& keys);
};

void TestSaveCode::init() {
    open_window();
    QVERIFY(QTest::qWaitForWindowActive(_w.get()));
}

void TestSaveCode::cleanup() {
    // A window with unsaved changes would ask on close.
    if (_w) WindowAccess::code_editor(*_w)->document()->setModified(false);
    close_window();
}

QString TestSaveCode::_file(const QString& name, const QByteArray& bytes) {
    const QString path = _dir.filePath(name);
    return write_bytes(path, bytes) ? path : QString();
}

// A file of `bytes` loaded, with `typed` at its end; null if it did not load.
QString TestSaveCode::_edited(const QString& name, const QByteArray& bytes, const QString& typed) {
    const QString path = _file(name, bytes);
    if (!WindowAccess::load_file(*_w, path)) return QString();
    _type(typed);
    return path;
}

// At the end of the text, as the user types there.
void TestSaveCode::_type(const QString& text) {
    WindowAccess::code_editor(*_w)->setFocus();
    WindowAccess::code_editor(*_w)->moveCursor(QTextCursor::End);
    QTest::keyClicks(WindowAccess::code_editor(*_w), text);
}

void TestSaveCode::_key(const QKeySequence& keys) {
    // Window shortcuts work in the active window, which a closed box hands
    // back a moment later.
    _w->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), _w.get());
    const QKeyCombination k = keys[0];
    QTest::keyClick(WindowAccess::code_editor(*_w), k.key(), k.keyboardModifiers());
}

// The whole task: a CR LF file opened, fixed, the change applied, saved with
// Ctrl+S; on disk only the fixed line differs, its CR LF ends and its final
// line break kept although the fix was trimmed.
void TestSaveCode::open_fix_apply_save_with_the_keyboard() {
    const QString path =
        _file(QStringLiteral("buggy.py"), "def f():\r\n    print('hi'\r\n    return 1\r\n");
    QVERIFY(WindowAccess::load_file(*_w, path));
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  buggy.py"));
    WindowAccess::set_buffer(
        *_w, QStringLiteral("```python\ndef f():\n    print('hi')\n    return 1\n```"));
    WindowAccess::offer_apply(*_w);
    const ModalDriver yes = ModalDriver::on<ApplyFixBox>([](ApplyFixBox* box) {
        QTRY_COMPARE(QApplication::activeWindow(), box);
        QTest::keyClick(box, Qt::Key_Y, Qt::AltModifier);
        QTRY_VERIFY(!box->isVisible());
    });
    WindowAccess::apply(*_w);
    QVERIFY(yes.done());
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  buggy.py  ●"));
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(read_bytes(path), QByteArray("def f():\r\n    print('hi')\r\n    return 1\r\n"));
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  buggy.py"));
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(), QStringLiteral("💾  Saved: ") + path);
}

void TestSaveCode::typing_saves_back_data() {
    QTest::addColumn<QByteArray>("original");
    // After typing "# ok" at the very end: a file that ended in a line break
    // still does.
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBFs = 'caf\xC3\xA9'\n")
        << QByteArray("\xEF\xBB\xBFs = 'caf\xC3\xA9'\n# ok\n");
    QTest::newRow("UTF-8 without")
        << QByteArray("s = 'caf\xC3\xA9'\n") << QByteArray("s = 'caf\xC3\xA9'\n# ok\n");
    QTest::newRow("CR LF") << QByteArray("a = 1\r\nb = 2\r\n")
                           << QByteArray("a = 1\r\nb = 2\r\n# ok\r\n");
    QTest::newRow("mixed") << QByteArray("a = 1\r\nb = 2\nc = 3\r\n")
                           << QByteArray("a = 1\r\nb = 2\nc = 3\r\n# ok\r\n");
    QTest::newRow("no final line break")
        << QByteArray("a = 1\nb = 2") << QByteArray("a = 1\nb = 2# ok");
}

void TestSaveCode::typing_saves_back() {
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, expected);
    const QString path = _edited(QStringLiteral("typed.py"), original, QStringLiteral("# ok"));
    QVERIFY(!path.isNull());
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(read_bytes(path), expected);
    // Saving again unchanged writes the same bytes.
    QVERIFY(!WindowAccess::code_editor(*_w)->document()->isModified());
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(read_bytes(path), expected);
}

void TestSaveCode::every_character_comes_back_data() {
    QTest::addColumn<QByteArray>("original");  // each ends in a line feed
    QTest::newRow("no-break space") << QByteArray(
        "s = 'a\xC2\xA0"
        "b'\n");
    QTest::newRow("line separator") << QByteArray("s = 'x\xE2\x80\xA8y'\n");
    QTest::newRow("paragraph separator") << QByteArray("s = 'x\xE2\x80\xA9y'\n");
    QTest::newRow("U+FDD0 and U+FDD1") << QByteArray(
        "a\xEF\xB7\x90"
        "b\xEF\xB7\x91"
        "c\n");
    QTest::newRow("next line and form feed") << QByteArray(
        "a\xC2\x85"
        "b\fc\n");
    QTest::newRow("all of them, CR LF lines") << QByteArray(
        "a\xC2\xA0"
        "b\r\nx\xE2\x80\xA8y\xE2\x80\xA9z\r\n\xEF\xB7\x90\xC2\x85\f\r\n");
}

// Opened and saved with no edit, a file is the same bytes, whatever it holds;
// a line typed at the end leaves every other character as it was.
void TestSaveCode::every_character_comes_back() {
    QFETCH(QByteArray, original);
    const QString path = _file(QStringLiteral("chars.py"), original);
    QVERIFY(WindowAccess::load_file(*_w, path));
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(), QStringLiteral("💾  Saved: ") + path);
    QCOMPARE(read_bytes(path), original);
    _type(QStringLiteral("# ok"));
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    const QByteArray end = original.endsWith("\r\n") ? "\r\n" : "\n";
    QCOMPARE(read_bytes(path), original + "# ok" + end);
}

void TestSaveCode::deleted_on_disk_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("Save") << "Save";
    QTest::newRow("Cancel") << "Cancel";
}

// A file removed since it was opened is written again only when the user
// says so.
void TestSaveCode::deleted_on_disk() {
    QFETCH(QString, answer);
    const QString path = _edited(QStringLiteral("gone.py"), "x = 1\n", QStringLiteral("# mine"));
    QVERIFY(!path.isNull());
    QVERIFY(QFile::remove(path));
    Asked asked;
    const ModalDriver driver = answer_box(answer, &asked);
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(driver.done());
    QCOMPARE(asked.title, QStringLiteral("File Deleted on Disk"));
    QVERIFY2(asked.text.contains(QStringLiteral("“gone.py” was deleted")), qPrintable(asked.text));
    const bool saved = answer == QLatin1String("Save");
    QCOMPARE(QFile::exists(path), saved);
    if (saved) QCOMPARE(read_bytes(path), QByteArray("x = 1\n# mine\n"));
    QCOMPARE(WindowAccess::code_editor(*_w)->document()->isModified(), !saved);
}

void TestSaveCode::modified_mark() {
    const QString path = _file(QStringLiteral("mark.py"), "x = 1\n");
    QVERIFY(WindowAccess::load_file(*_w, path));
    const QString clean = QStringLiteral("📄  mark.py"), marked = clean + QStringLiteral("  ●");
    QCOMPARE(WindowAccess::file_label(*_w)->text(), clean);
    const QString title = _w->windowTitle();

    _type(QStringLiteral("y"));
    QCOMPARE(WindowAccess::file_label(*_w)->text(), marked);
    QCOMPARE(_w->windowTitle(), title);
    WindowAccess::code_editor(*_w)->undo();
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("x = 1\n"));
    QCOMPARE(WindowAccess::file_label(*_w)->text(), clean);

    // Saved, then undone past the save: the text differs from the file again.
    _type(QStringLiteral("z"));
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(WindowAccess::file_label(*_w)->text(), clean);
    WindowAccess::code_editor(*_w)->undo();
    QCOMPARE(WindowAccess::file_label(*_w)->text(), marked);
    WindowAccess::code_editor(*_w)->redo();
    QCOMPARE(WindowAccess::file_label(*_w)->text(), clean);

    // Clear lets go of the file; its undo brings back the file unmodified.
    WindowAccess::clear_code(*_w);
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("No file loaded"));
    WindowAccess::code_editor(*_w)->undo();
    QCOMPARE(WindowAccess::current_file(*_w), path);
    QCOMPARE(WindowAccess::file_label(*_w)->text(), clean);
    // And it saves back to the same file.
    _type(QString());
    QTest::keyClick(WindowAccess::code_editor(*_w), Qt::Key_Return);
    _type(QStringLiteral("# more"));
    QCOMPARE(WindowAccess::file_label(*_w)->text(), marked);
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(read_bytes(path), QByteArray("x = 1\nz\n# more\n"));
    QCOMPARE(WindowAccess::file_label(*_w)->text(), clean);
}

void TestSaveCode::changed_on_disk_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("on_disk");
    QTest::newRow("Overwrite") << "Overwrite" << QByteArray("x = 1\n# mine\n");
    QTest::newRow("Cancel") << "Cancel" << QByteArray("x = 'theirs'\n");
}

void TestSaveCode::changed_on_disk() {
    QFETCH(QString, answer);
    QFETCH(QByteArray, on_disk);
    const QString path = _edited(QStringLiteral("shared.py"), "x = 1\n", QStringLiteral("# mine"));
    QVERIFY(!path.isNull());
    QVERIFY(write_bytes(path, "x = 'theirs'\n"));  // another program

    Asked asked;
    const ModalDriver driver = answer_box(answer, &asked);
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(driver.done());
    QCOMPARE(asked.title, QStringLiteral("File Changed on Disk"));
    QCOMPARE(read_bytes(path), on_disk);
    QCOMPARE(WindowAccess::code_editor(*_w)->document()->isModified(),
             answer == QLatin1String("Cancel"));
    if (answer == QLatin1String("Overwrite")) {
        // Now the window's own: the next save asks nothing.
        _type(QStringLiteral("!"));
        const ModalWatch none;
        _key(QKeySequence(Qt::CTRL | Qt::Key_S));
        QVERIFY(!none.seen);
        QCOMPARE(read_bytes(path), QByteArray("x = 1\n# mine!\n"));
    }
}

void TestSaveCode::read_only_target_shows_the_reason() {
    QTemporaryDir open_dir;
    const QString path =
        read_only_file_in_open_folder(open_dir.path(), QStringLiteral("locked.py"), "x = 1\n");
    QVERIFY(!path.isNull());
    QVERIFY(WindowAccess::load_file(*_w, path));
    _type(QStringLiteral("# change"));
    const OrdinaryFileAccess ordinary;
    if (!ordinary.active()) QSKIP("permission bits do not apply to this user here");

    Asked asked;
    const ModalDriver driver = answer_box(QStringLiteral("OK"), &asked);
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(driver.done());
    QCOMPARE(asked.title, QStringLiteral("Error"));
    QVERIFY2(asked.text.contains(QLatin1String("locked.py")) &&
                 asked.text.contains(QLatin1String("ermission denied")),
             qPrintable(asked.text));
    QCOMPARE(read_bytes(path), QByteArray("x = 1\n"));
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  locked.py  ●"));
}

void TestSaveCode::bytes_not_utf8_ask_first_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("on_disk");
    QTest::newRow("Save") << "Save" << QByteArray("s = 'caf\xEF\xBF\xBD'\n# edit\n");
    QTest::newRow("Cancel") << "Cancel" << QByteArray("s = 'caf\xE9'\n");
}

// A Latin-1 byte reads as U+FFFD; saving would write that in its place, so
// the window asks before it changes what the user never touched.
void TestSaveCode::bytes_not_utf8_ask_first() {
    QFETCH(QString, answer);
    QFETCH(QByteArray, on_disk);
    const QString path =
        _edited(QStringLiteral("latin1.py"), "s = 'caf\xE9'\n", QStringLiteral("# edit"));
    QVERIFY(!path.isNull());
    Asked asked;
    const ModalDriver driver = answer_box(answer, &asked);
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(driver.done());
    QVERIFY2(asked.text.contains(QLatin1String("not UTF-8")), qPrintable(asked.text));
    QCOMPARE(read_bytes(path), on_disk);
    QCOMPARE(WindowAccess::code_editor(*_w)->document()->isModified(),
             answer == QLatin1String("Cancel"));
}

void TestSaveCode::save_with_nothing_loaded_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<Language>("lang");
    QTest::newRow("Python") << "Auto-detect"
                            << "def f():\n    return 1\n"
                            << "snippet.py" << Language::Python;
    QTest::newRow("C") << "C"
                       << "int main(void) { return 0; }\n"
                       << "snippet.c" << Language::C;
    QTest::newRow("C++") << "Auto-detect"
                         << "#include <iostream>\nint main() {}\n"
                         << "snippet.cpp" << Language::Cpp;
}

// Pasted code saved under a name is then the loaded file: its label, its
// name, and a language that the text no longer changes.
void TestSaveCode::save_with_nothing_loaded() {
    QFETCH(QString, choice);
    QFETCH(QString, code);
    QFETCH(QString, suggested);
    QFETCH(Language, lang);
    WindowAccess::lang_combo(*_w)->setCurrentText(choice);
    WindowAccess::code_editor(*_w)->setPlainText(code);
    const QString path = _dir.filePath(QStringLiteral("saved_") + suggested);

    QString title, offered;
    const ModalDriver driver = save_dialog_to(path, &title, &offered);
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QTRY_VERIFY(driver.done());
    QTRY_COMPARE(WindowAccess::current_file(*_w), path);
    QCOMPARE(title, QStringLiteral("Save File"));
    QVERIFY2(offered.endsWith(u'/' + suggested), qPrintable(offered));
    QCOMPARE(read_bytes(path), code.toUtf8());
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  saved_") + suggested);
    QCOMPARE(WindowAccess::current_lang(*_w), lang);
    SyntaxHighlighter* rules = WindowAccess::highlighter(*_w);
    WindowAccess::lang_combo(*_w)->setCurrentText(QStringLiteral("Auto-detect"));
    QTextCursor edit =
        WindowAccess::code_editor(*_w)->textCursor();  // an edit, as typing or pasting is
    edit.select(QTextCursor::Document);
    edit.insertText(QStringLiteral("import os\nclass A:\n    pass\n"));
    QCOMPARE(WindowAccess::current_lang(*_w), lang);
    QCOMPARE(WindowAccess::highlighter(*_w), rules);
    QCOMPARE(WindowAccess::file_label(*_w)->text(),
             QStringLiteral("📄  saved_") + suggested + "  ●");
}

// Ctrl+Shift+S writes a CR LF file to a new name in its form; the window
// then works on the new file and the old one keeps its bytes.
void TestSaveCode::save_as_keeps_the_form() {
    const QString path =
        _edited(QStringLiteral("old.c"), "int a;\r\nint b;\r\n", QStringLiteral("int c;"));
    QVERIFY(!path.isNull());
    const QString copy = _dir.filePath(QStringLiteral("new.c"));
    QString title, offered;
    const ModalDriver driver = save_dialog_to(copy, &title, &offered);
    _key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    QTRY_VERIFY(driver.done());
    QTRY_COMPARE(WindowAccess::current_file(*_w), copy);
    QCOMPARE(title, QStringLiteral("Save File As"));
    QCOMPARE(offered, path);
    QCOMPARE(read_bytes(copy),
             QByteArray("int a;\r\nint b;\r\nint c;\r\n"));  // its final break too
    QCOMPARE(read_bytes(path), QByteArray("int a;\r\nint b;\r\n"));
    QCOMPARE(WindowAccess::file_label(*_w)->text(), QStringLiteral("📄  new.c"));
}

void TestSaveCode::close_question_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QByteArray>("on_disk");
    QTest::newRow("Save") << "Save" << true << QByteArray("x = 1\n# edit\n");
    QTest::newRow("Discard") << "Discard" << true << QByteArray("x = 1\n");
    QTest::newRow("Cancel") << "Cancel" << false << QByteArray("x = 1\n");
}

void TestSaveCode::close_question() {
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    QFETCH(QByteArray, on_disk);
    const QString path = _edited(QStringLiteral("close.py"), "x = 1\n", QStringLiteral("# edit"));
    QVERIFY(!path.isNull());
    Asked asked;
    const ModalDriver driver = answer_box(answer, &asked);
    QCOMPARE(_w->close(), closed);
    QVERIFY(driver.done());
    QCOMPARE(asked.title, QStringLiteral("Unsaved Changes"));
    QVERIFY(asked.text.contains(QLatin1String("close.py")));
    QCOMPARE(_w->isVisible(), !closed);
    QCOMPARE(read_bytes(path), on_disk);
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("x = 1\n# edit"));
}

void TestSaveCode::pasted_code_closes_without_question() {
    _type(QStringLiteral("print('never saved')"));
    QVERIFY(WindowAccess::code_editor(*_w)->document()->isModified());
    const ModalWatch none;
    QVERIFY(_w->close());
    QVERIFY(!none.seen);
}

// Open File over unsaved changes asks first; Cancel keeps them and opens no
// file dialog.
void TestSaveCode::opening_over_changes_asks_first() {
    QVERIFY(!_edited(QStringLiteral("first.py"), "x = 1\n", QStringLiteral("# edit")).isNull());
    QStringList shown;
    ModalDriver question([&shown](QWidget* modal) {
        shown << modal->metaObject()->className();
        click(modal, QStringLiteral("Cancel"));
    });
    _key(QKeySequence(Qt::CTRL | Qt::Key_O));
    QVERIFY(question.done());
    // The key has returned: any file dialog would have opened and ended by now.
    QCOMPARE(shown, QStringList{QStringLiteral("QMessageBox")});
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("x = 1\n# edit"));
}

QTEST_MAIN(TestSaveCode)
#include "test_save_code.moc"

// A line too long to lay out at once shows in pieces: the editor only shows
// the file then, and a copy, a selection's lines and a save see the file's
// own lines; a fix is not put in, and saying why leaves the text as it was.
void TestSaveCode::a_file_with_long_lines_is_read_run_and_saved_whole() {
    QByteArray line(25000, 'x');
    line.replace(9998, 3, "\xC2\xA0\xC3\xA9");  // a no-break space and an é across the first cut
    const QByteArray original = "a = 1\r\n" + line + "\r\nb = 2\r\n";
    const QString path = _file(QStringLiteral("long.py"), original);
    QVERIFY(WindowAccess::load_file(*_w, path));
    QPlainTextEdit* editor = WindowAccess::code_editor(*_w);
    QVERIFY(editor->isReadOnly());
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("3 lines · read-only"));
    QVERIFY(WindowAccess::status_bar(*_w)->currentMessage().contains(
        QStringLiteral("read-only: lines over 10,000 characters")));
    QVERIFY(!WindowAccess::lines_label(*_w)->toolTip().isEmpty());
    _type(QStringLiteral("# no"));
    QVERIFY(!editor->document()->isModified());
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(),
             QStringLiteral("Read-only: this file has lines over 10,000 characters, which the "
                            "editor only shows"));

    const QString text =
        QString::fromUtf8(original).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    editor->selectAll();
    editor->copy();
    QCOMPARE(QApplication::clipboard()->text(), text);
    QCOMPARE(WindowAccess::lines_label(*_w)->text(),
             QStringLiteral("3 lines · 3 selected · read-only"));
    QTextCursor c(editor->document()->findBlockByNumber(2));  // the long line's second piece
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, 2);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);  // into "b = 2"
    editor->setTextCursor(c);
    QCOMPARE(WindowAccess::source(*_w)->selected_first(), 1);
    QCOMPARE(WindowAccess::source(*_w)->selected_count(), 2);

    WindowAccess::set_buffer(*_w, QStringLiteral("```python\na = 2\n```"));
    WindowAccess::offer_apply(*_w);
    Asked asked;
    const ModalDriver ok = answer_box(QStringLiteral("OK"), &asked);
    WindowAccess::apply(*_w);
    QVERIFY(ok.done());
    QCOMPARE(asked.title, QStringLiteral("Apply Fix"));
    QVERIFY(asked.text.contains(QStringLiteral("copy the fix instead")));
    QCOMPARE(WindowAccess::source(*_w)->text(), text);

    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(read_bytes(path), original);

    // Cleared, the editor takes typing again; the file's undo shows it as it was.
    WindowAccess::clear_code(*_w);
    QVERIFY(!editor->isReadOnly());
    editor->document()->undo();
    QTRY_VERIFY(editor->isReadOnly());
    QCOMPARE(WindowAccess::source(*_w)->text(), text);
}
