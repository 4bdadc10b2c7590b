#include "analysis/apply_fix_box.h"
#include "analysis/diff_lines_model.h"
#include "app/main_window.h"
#include "base/palette.h"
#include "file_bytes.h"
#include "modal_driver.h"
#include "server/ollama_api.h"
#include "window_access.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <utility>

namespace {

// What the box looks like and does, read while it is open.
struct BoxFacts {
    QString title, text, details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QMessageBox::StandardButton escape_button = QMessageBox::NoButton;
};

// Apply's box shows the diff once it is computed: waits for it.
BoxFacts read_box(QMessageBox* box) {
    BoxFacts f;
    f.title = box->windowTitle();
    f.text = box->text();
    if (auto* apply = qobject_cast<ApplyFixBox*>(box)) {
        QSignalSpy shown(apply, &ApplyFixBox::diff_shown);
        if (apply->diff_text().isNull()) shown.wait(20000);
        f.details = apply->diff_text();
    }
    f.icon = box->icon();
    f.buttons = box->standardButtons();
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->isDefault()) f.default_button = box->standardButton(b);
    f.escape_button = box->standardButton(box->escapeButton());
    return f;
}

// One line per character: "ab" is "a\nb\n".
QString letter_lines(const QString& letters) {
    QString text;
    for (QChar c : letters) text += c + QStringLiteral("\n");
    return text;
}

// A key as the user presses it: to whatever has the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key, modifiers);
}

// What a screen reader is told of row `row` of the box's diff.
struct Spoken {
    QString name, description;
    bool checkable = false, checked = false;
};
Spoken spoken_row(QListView* view, int row) {
    Spoken s;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    if (!list || !list->tableInterface()) return s;
    QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
    if (!cell) return s;
    s.name = cell->text(QAccessible::Name);
    s.description = cell->text(QAccessible::Description);
    s.checkable = cell->state().checkable;
    s.checked = cell->state().checked;
    return s;
}

}  // namespace

class TestApplyPreview : public QObject, WindowFixture {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void box_shows_the_diff_data();
    void box_shows_the_diff();
    void box_keeps_the_question_as_it_was();
    void enter_answers_no();
    void diff_view_is_coloured_and_readable();
    void large_change_is_shown_coarse();
    void partial_application_data();
    void partial_application();
    void mark_and_final_break_are_no_change_data();
    void mark_and_final_break_are_no_change();
    void keyboard_takes_two_of_three();

  private:
    void _key(const QKeySequence& keys);
};

void TestApplyPreview::_key(const QKeySequence& keys) {
    // Window shortcuts work in the active window, which a closed box hands
    // back a moment later.
    _w->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), _w.get());
    const QKeyCombination k = keys[0];
    QTest::keyClick(WindowAccess::code_editor(*_w), k.key(), k.keyboardModifiers());
}

void TestApplyPreview::init() {
    open_window();
}

void TestApplyPreview::cleanup() {
    close_window();
}

void TestApplyPreview::box_shows_the_diff_data() {
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("details");

    QTest::newRow("one line fixed")
        << "def f():\n    print('hello'\n    return 1\n"
        << "Fixed:\n```python\ndef f():\n    print('hello')\n    return 1\n```\n"
        << "--- editor\n+++ fix\n@@ -1,3 +1,3 @@\n def f():\n-    print('hello'\n"
           "+    print('hello')\n     return 1\n";
    QTest::newRow("fix equals the editor") << "x = 1"
                                           << "```\nx = 1\n```"
                                           << "No differences: editor and fix are the same.";
    QTest::newRow("CR LF in the answer is what Apply turns into LF")
        << "a = 1\nb = 2"
        << "```python\na = 1\r\nb = 2\r\n```"
        << "No differences: editor and fix are the same.";
    QTest::newRow("empty editor")
        << ""
        << "```c++\nint main() {}\n```"
        << "--- editor\n+++ fix\n@@ -0,0 +1 @@\n+int main() {}\n\\ No newline at end of file\n";
}

// The details hold the change from the editor's text to exactly what Yes
// puts in; Yes still applies it, and one undo brings the editor's text back.
void TestApplyPreview::box_shows_the_diff() {
    QFETCH(QString, editor);
    QFETCH(QString, answer);
    QFETCH(QString, details);
    WindowAccess::code_editor(*_w)->setPlainText(editor);
    WindowAccess::set_buffer(*_w, answer);
    WindowAccess::offer_apply(*_w);

    BoxFacts facts;
    const ModalDriver driver = ModalDriver::on<QMessageBox>([&facts](QMessageBox* box) {
        facts = read_box(box);
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    WindowAccess::apply(*_w);
    QVERIFY(driver.done());
    QCOMPARE(facts.details, details);
    QVERIFY(WindowAccess::btn_apply(*_w)->isHidden());
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(),
             QStringLiteral("✅  Corrected code applied"));
    WindowAccess::code_editor(*_w)->undo();
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), editor);
}

// Title, question, icon, buttons, and which button Enter and Esc press: as
// QMessageBox::question gives them.
void TestApplyPreview::box_keeps_the_question_as_it_was() {
    BoxFacts plain;
    {
        const ModalDriver driver = ModalDriver::on<QMessageBox>([&plain](QMessageBox* box) {
            plain = read_box(box);
            box->reject();
        });
        // No is the default: Enter does not replace the user's code.
        QMessageBox::question(_w.get(), QStringLiteral("Apply Fix"),
                              QStringLiteral("Replace code with the corrected version?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        QVERIFY(driver.done());
    }

    WindowAccess::code_editor(*_w)->setPlainText(QStringLiteral("x = 1\n"));
    WindowAccess::set_buffer(*_w, QStringLiteral("```python\nx = 2\n```"));
    WindowAccess::offer_apply(*_w);
    BoxFacts ours;
    const ModalDriver driver = ModalDriver::on<QMessageBox>([&ours](QMessageBox* box) {
        ours = read_box(box);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    WindowAccess::apply(*_w);
    QVERIFY(driver.done());

    QCOMPARE(ours.title, QStringLiteral("Apply Fix"));
    QCOMPARE(ours.text, QStringLiteral("Replace code with the corrected version?"));
    QCOMPARE(ours.title, plain.title);
    QCOMPARE(ours.text, plain.text);
    QCOMPARE(ours.icon, plain.icon);
    QCOMPARE(ours.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
    QCOMPARE(ours.buttons, plain.buttons);
    QCOMPARE(ours.default_button, QMessageBox::No);
    QCOMPARE(ours.default_button, plain.default_button);
    QCOMPARE(ours.escape_button, QMessageBox::No);
    QVERIFY(!ours.details.isEmpty());

    // Esc answered No: nothing changed.
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("x = 1\n"));
    QVERIFY(!WindowAccess::btn_apply(*_w)->isHidden());
}

void TestApplyPreview::enter_answers_no() {
    WindowAccess::code_editor(*_w)->setPlainText(QStringLiteral("x = 1\n"));
    WindowAccess::set_buffer(*_w, QStringLiteral("```python\nx = 2\n```"));
    WindowAccess::offer_apply(*_w);
    ModalDriver driver([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    WindowAccess::apply(*_w);
    QVERIFY(driver.done());
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), QStringLiteral("x = 1\n"));
    QVERIFY(!WindowAccess::btn_apply(*_w)->isHidden());
}

// Removed lines red, added green, marks kept, in the code font; about 30
// lines in view at once, more when the box is made taller.
void TestApplyPreview::diff_view_is_coloured_and_readable() {
    QString editor, fix;
    for (int i = 0; i < 200; ++i) {
        editor += QStringLiteral("line %1\n").arg(i);
        fix +=
            i % 20 == 5 ? QStringLiteral("fixed %1\n").arg(i) : QStringLiteral("line %1\n").arg(i);
    }
    WindowAccess::code_editor(*_w)->setPlainText(editor);
    WindowAccess::set_buffer(*_w, QStringLiteral("```python\n") + fix + QStringLiteral("```"));
    WindowAccess::offer_apply(*_w);

    QStringList rows;
    QList<QColor> foreground, background;
    int visible_rows = 0, grown_rows = 0;
    bool note_hidden = false, same_font = false;
    const ModalDriver driver = ModalDriver::on<ApplyFixBox>([&](ApplyFixBox* box) {
        QTRY_VERIFY_WITH_TIMEOUT(!box->diff_text().isNull(), 20000);
        QListView* view = box->view();
        QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex i = model->index(r, 0);
            rows << i.data().toString();
            foreground << i.data(Qt::ForegroundRole).value<QBrush>().color();
            background << i.data(Qt::BackgroundRole).value<QBrush>().color();
        }
        same_font = QFontInfo(view->font()).family() ==
                        QFontInfo(WindowAccess::code_editor(*_w)->font()).family() &&
                    view->font().pixelSize() == 13;
        note_hidden = box->note()->isHidden();
        QTRY_VERIFY(view->indexAt(QPoint(4, 4)).isValid());
        const auto rows_in_view = [view] {
            const int h = view->visualRect(view->model()->index(0, 0)).height();
            return h > 0 ? view->viewport()->height() / h : 0;
        };
        visible_rows = rows_in_view();
        box->resize(box->width(), box->height() + 200);
        QTRY_VERIFY(rows_in_view() > visible_rows);
        grown_rows = rows_in_view();
        box->reject();
    });
    WindowAccess::apply(*_w);
    QVERIFY(driver.done());

    QVERIFY(same_font);
    QVERIFY(note_hidden);
    QVERIFY2(visible_rows >= 28, qPrintable(QString::number(visible_rows)));
    QVERIFY(grown_rows >= visible_rows + 8);
    QCOMPARE(rows.value(0), QStringLiteral("--- editor"));
    QCOMPARE(rows.value(1), QStringLiteral("+++ fix"));
    int removed = 0, added = 0;
    for (int r = 2; r < rows.size(); ++r) {
        if (rows[r].startsWith(u'-')) {
            ++removed;
            QCOMPARE(foreground[r], QColor(QLatin1String(palette::RED)));
            QCOMPARE(background[r], QColor(QLatin1String(palette::RED_FILL)));
        } else if (rows[r].startsWith(u'+')) {
            ++added;
            QCOMPARE(foreground[r], QColor(QLatin1String(palette::GREEN)));
            QCOMPARE(background[r], QColor(QLatin1String(palette::GREEN_FILL)));
        } else {
            QVERIFY(foreground[r] != QColor(QLatin1String(palette::RED)));
            QVERIFY(foreground[r] != QColor(QLatin1String(palette::GREEN)));
        }
    }
    // Ten lines changed; the last one keeps its line feed although the fix
    // was trimmed.
    QCOMPARE(removed, 10);
    QCOMPARE(added, 10);
    QVERIFY(rows.contains(QStringLiteral("-line 105")));
    QVERIFY(rows.contains(QStringLiteral("+fixed 105")));
    // Esc answered No: nothing changed.
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), editor);
}

// A change too costly to match line by line is shown whole, with one line
// above it that says so; Yes still applies exactly the fix. A reversed fix
// of 20,000 lines is matched line by line within the real budget, so the
// box gets a small one here.
void TestApplyPreview::large_change_is_shown_coarse() {
    const qint64 budget = std::exchange(ApplyFixBox::diff_budget, 1'000'000);
    const auto restore = qScopeGuard([budget] { ApplyFixBox::diff_budget = budget; });
    QStringList lines;
    for (int i = 0; i < 20000; ++i) lines << QStringLiteral("    call(%1);\n").arg(i % 300);
    const QString editor = lines.join(QString());
    std::reverse(lines.begin(), lines.end());
    lines.last().chop(1);  // the block's last line feed does not go in
    const QString fix = lines.join(QString());
    WindowAccess::code_editor(*_w)->setPlainText(editor);
    WindowAccess::set_buffer(*_w, QStringLiteral("```c\n") + fix + QStringLiteral("\n```"));
    WindowAccess::offer_apply(*_w);

    QString diff;
    bool note_shown = false;
    QString note;
    const ModalDriver driver = ModalDriver::on<ApplyFixBox>([&](ApplyFixBox* box) {
        QTRY_VERIFY_WITH_TIMEOUT(!box->diff_text().isNull(), 60000);
        diff = box->diff_text();
        note_shown = box->note()->isVisible();
        note = box->note()->text();
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    WindowAccess::apply(*_w);
    QVERIFY(driver.done());
    QVERIFY(note_shown);
    QVERIFY(!note.contains(u'\n'));
    QVERIFY(diff.startsWith(QStringLiteral("--- editor\n+++ fix\n@@ ")));
    // Its indentation too, and the editor's final line break.
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), fix + u'\n');
}

// Lines a to z; the fix changes the first line, the ninth (as close to the
// first change as a hunk of its own can be), removes q and r, and changes
// the last line and adds one after it.
void TestApplyPreview::partial_application_data() {
    QTest::addColumn<QString>("ticked");  // one character per hunk, in order
    QTest::addColumn<QString>("expected");
    QTest::newRow("all") << "1111"
                         << "AbcdefghIjklmnopstuvwxyZ0";
    QTest::newRow("start") << "1000"
                           << "Abcdefghijklmnopqrstuvwxyz";
    QTest::newRow("adjacent to the start") << "0100"
                                           << "abcdefghIjklmnopqrstuvwxyz";
    QTest::newRow("start and adjacent") << "1100"
                                        << "AbcdefghIjklmnopqrstuvwxyz";
    QTest::newRow("removal") << "0010"
                             << "abcdefghijklmnopstuvwxyz";
    QTest::newRow("start, removal") << "1010"
                                    << "Abcdefghijklmnopstuvwxyz";
    QTest::newRow("adjacent, removal") << "0110"
                                       << "abcdefghIjklmnopstuvwxyz";
    QTest::newRow("all but the end") << "1110"
                                     << "AbcdefghIjklmnopstuvwxyz";
    QTest::newRow("end") << "0001"
                         << "abcdefghijklmnopqrstuvwxyZ0";
    QTest::newRow("start and end") << "1001"
                                   << "AbcdefghijklmnopqrstuvwxyZ0";
    QTest::newRow("adjacent, end") << "0101"
                                   << "abcdefghIjklmnopqrstuvwxyZ0";
    QTest::newRow("all but the removal") << "1101"
                                         << "AbcdefghIjklmnopqrstuvwxyZ0";
    QTest::newRow("removal, end") << "0011"
                                  << "abcdefghijklmnopstuvwxyZ0";
    QTest::newRow("all but the adjacent") << "1011"
                                          << "AbcdefghijklmnopstuvwxyZ0";
    QTest::newRow("all but the start") << "0111"
                                       << "abcdefghIjklmnopstuvwxyZ0";
    QTest::newRow("none") << "0000"
                          << "abcdefghijklmnopqrstuvwxyz";
}

// The ticked changes and no other go in, as one step that one Ctrl+Z takes
// back whole; with none ticked Yes cannot be pressed.
void TestApplyPreview::partial_application() {
    QFETCH(QString, ticked);
    QFETCH(QString, expected);
    const QString editor = letter_lines(QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    WindowAccess::code_editor(*_w)->setPlainText(editor);
    WindowAccess::set_buffer(*_w, QStringLiteral("```\n") +
                                      letter_lines(QStringLiteral("AbcdefghIjklmnopstuvwxyZ0")) +
                                      QStringLiteral("```"));
    WindowAccess::offer_apply(*_w);

    qsizetype hunks = -1;
    bool yes_enabled = true;
    QString count;
    const ModalDriver driver = ModalDriver::on<ApplyFixBox>([&](ApplyFixBox* box) {
        QTRY_VERIFY_WITH_TIMEOUT(!box->diff_text().isNull(), 20000);
        auto* model = static_cast<DiffLinesModel*>(box->view()->model());
        hunks = model->hunks().size();
        for (qsizetype h = 0; h < hunks; ++h)
            if (ticked.at(h) == u'0')
                model->setData(model->hunk_index(h), Qt::Unchecked, Qt::CheckStateRole);
        count = box->count()->text();
        yes_enabled = box->button(QMessageBox::Yes)->isEnabled();
        if (yes_enabled)
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        else
            box->reject();
    });
    WindowAccess::apply(*_w);
    QVERIFY(driver.done());
    QCOMPARE(hunks, 4);
    QCOMPARE(count, QStringLiteral("%1 of 4 changes selected").arg(ticked.count(u'1')));
    QCOMPARE(yes_enabled, ticked.contains(u'1'));
    QPlainTextEdit* code = WindowAccess::code_editor(*_w);
    QCOMPARE(code->toPlainText(), letter_lines(expected));
    QCOMPARE(WindowAccess::btn_apply(*_w)->isHidden(), yes_enabled);
    if (!yes_enabled) return;
    code->setFocus();
    QTest::keyClick(code, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(code->toPlainText(), editor);
}

void TestApplyPreview::mark_and_final_break_are_no_change_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("fix");
    QTest::addColumn<int>("hunks");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("byte-order mark, same code")
        << QByteArray("\xEF\xBB\xBFx = 1\ny = 2\n") << "x = 1\ny = 2" << 0
        << QByteArray("\xEF\xBB\xBFx = 1\ny = 2\n");
    QTest::newRow("byte-order mark, first line fixed")
        << QByteArray("\xEF\xBB\xBFx = 0\ny = 2\n") << "x = 1\ny = 2" << 1
        << QByteArray("\xEF\xBB\xBFx = 1\ny = 2\n");
    QTest::newRow("no final line break, same code")
        << QByteArray("x = 1\ny = 2") << "x = 1\ny = 2\n"
        << 0 << QByteArray("x = 1\ny = 2");
    QTest::newRow("no final line break, first line fixed")
        << QByteArray("x = 0\ny = 2") << "x = 1\ny = 2" << 1 << QByteArray("x = 1\ny = 2");
    QTest::newRow("final line break, last line fixed")
        << QByteArray("x = 1\ny = 2\n") << "x = 1\ny = 3" << 1 << QByteArray("x = 1\ny = 3\n");
    QTest::newRow("a mark in the fix only")
        << QByteArray("x = 0\n") << QStringLiteral("\uFEFFx = 1") << 1 << QByteArray("x = 1\n");
}

// Neither the byte-order mark nor the final line break is ever a hunk; the
// mark stays in the editor where the file had it, and Ctrl+S writes the
// file with only the fixed lines changed.
void TestApplyPreview::mark_and_final_break_are_no_change() {
    QFETCH(QByteArray, file);
    QFETCH(QString, fix);
    QFETCH(int, hunks);
    QFETCH(QByteArray, saved);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.py"));
    QVERIFY(write_bytes(path, file));
    QVERIFY(WindowAccess::load_file(*_w, path));
    WindowAccess::set_buffer(*_w, QStringLiteral("```python\n") + fix + QStringLiteral("\n```"));
    WindowAccess::offer_apply(*_w);

    QString diff;
    qsizetype shown_hunks = -1;
    const ModalDriver driver = ModalDriver::on<ApplyFixBox>([&](ApplyFixBox* box) {
        QTRY_VERIFY_WITH_TIMEOUT(!box->diff_text().isNull(), 20000);
        diff = box->diff_text();
        shown_hunks = static_cast<DiffLinesModel*>(box->view()->model())->hunks().size();
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    WindowAccess::apply(*_w);
    QVERIFY(driver.done());
    QCOMPARE(shown_hunks, qsizetype(hunks));
    QCOMPARE(diff.count(QLatin1String("@@ -")), hunks);
    QVERIFY(!diff.contains(QChar(0xFEFF)));
    // No line is removed only to be added back as it was.
    QStringList removed, added;
    for (const QString& line : diff.split(u'\n').mid(2)) {
        if (line.startsWith(u'-')) removed << line.mid(1);
        if (line.startsWith(u'+')) added << line.mid(1);
    }
    for (const QString& line : std::as_const(removed))
        QVERIFY2(!added.contains(line), qPrintable(diff));
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText().startsWith(QChar(0xFEFF)),
             file.startsWith("\xEF\xBB\xBF"));
    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(read_bytes(path), saved);
}

// A file with three fixes far down in it: with the keyboard alone the
// second is left out (Enter and Esc answering No on the way), the other two
// go in, the first changed line is in view and the changed lines marked
// until the next edit, and Ctrl+S saves exactly that.
void TestApplyPreview::keyboard_takes_two_of_three() {
    QStringList lines, fixed;
    for (int i = 0; i < 150; ++i) lines << QStringLiteral("v%1 = %1").arg(i);
    fixed = lines;
    fixed[99] = QStringLiteral("v99 = 990");
    fixed[120] = QStringLiteral("v120 = 0");
    fixed[140] = QStringLiteral("v140 = 1");
    fixed.insert(141, QStringLiteral("v141b = 2"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("values.py"));
    QVERIFY(write_bytes(path, (lines.join(u'\n') + u'\n').toUtf8()));
    QVERIFY(WindowAccess::load_file(*_w, path));
    const QString original = WindowAccess::code_editor(*_w)->toPlainText();
    WindowAccess::set_buffer(
        *_w, QStringLiteral("```python\n") + fixed.join(u'\n') + QStringLiteral("\n```"));
    WindowAccess::offer_apply(*_w);
    const auto open_box = [this](const std::function<void(ApplyFixBox*)>& act) {
        const ModalDriver driver = ModalDriver::on<ApplyFixBox>([&act](ApplyFixBox* box) {
            QTRY_COMPARE(QApplication::activeWindow(), box);
            QTRY_VERIFY_WITH_TIMEOUT(!box->diff_text().isNull(), 20000);
            act(box);
        });
        _key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
        return driver.done();
    };
    const auto current_change = [](ApplyFixBox* box) {
        auto* model = static_cast<DiffLinesModel*>(box->view()->model());
        return model->is_hunk_row(box->view()->currentIndex())
                   ? model->hunk_at(box->view()->currentIndex().row())
                   : -1;
    };

    // Everything unticked from the keyboard: Yes is disabled, Enter says No.
    QVERIFY(open_box([&](ApplyFixBox* box) {
        QListView* view = box->view();
        QCOMPARE(QApplication::focusWidget(), view);
        QCOMPARE(box->count()->text(), QStringLiteral("3 of 3 changes selected"));
        QCOMPARE(current_change(box), 0);
        Spoken first = spoken_row(view, view->currentIndex().row());
        QCOMPARE(
            first.name,
            QStringLiteral("Change 1 of 3, selected: line 100, removes 1 line and adds 1 line"));
        QCOMPARE(first.description, QStringLiteral("removed: v99 = 99; added: v99 = 990"));
        QVERIFY(first.checkable);
        QVERIFY(first.checked);
        press(Qt::Key_Space);
        first = spoken_row(view, view->currentIndex().row());
        QVERIFY(first.name.startsWith(QStringLiteral("Change 1 of 3, not selected: ")));
        QVERIFY(!first.checked);
        QCOMPARE(box->count()->text(), QStringLiteral("2 of 3 changes selected"));
        press(Qt::Key_Down);
        QCOMPARE(current_change(box), 1);
        press(Qt::Key_Space);
        press(Qt::Key_Down);
        press(Qt::Key_Space);
        QCOMPARE(current_change(box), 2);
        QCOMPARE(spoken_row(view, view->currentIndex().row()).name,
                 QStringLiteral("Change 3 of 3, not selected: line 141, removes 1 line and adds "
                                "2 lines"));
        press(Qt::Key_Down);
        QCOMPARE(current_change(box), 2);
        QCOMPARE(box->count()->text(), QStringLiteral("0 of 3 changes selected"));
        QVERIFY(!box->button(QMessageBox::Yes)->isEnabled());
        press(Qt::Key_Home);
        QCOMPARE(current_change(box), 0);
        press(Qt::Key_Return);
    }));
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), original);
    QVERIFY(!WindowAccess::btn_apply(*_w)->isHidden());

    // Esc from the list of changes says No too.
    QVERIFY(open_box([](ApplyFixBox*) { press(Qt::Key_Escape); }));
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), original);

    // The second change left out, Yes reached with Tab and pressed with Space.
    QVERIFY(open_box([&](ApplyFixBox* box) {
        QCOMPARE(box->count()->text(), QStringLiteral("3 of 3 changes selected"));
        press(Qt::Key_Down);
        press(Qt::Key_Space);
        QCOMPARE(box->count()->text(), QStringLiteral("2 of 3 changes selected"));
        QPushButton* yes = qobject_cast<QPushButton*>(box->button(QMessageBox::Yes));
        for (int tab = 0; tab < 6 && QApplication::focusWidget() != yes; ++tab) press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), yes);
        press(Qt::Key_Space);
    }));
    QStringList expected = fixed;
    expected[120] = lines[120];
    QPlainTextEdit* code = WindowAccess::code_editor(*_w);
    QCOMPARE(code->toPlainText(), expected.join(u'\n') + u'\n');
    QCOMPARE(WindowAccess::status_bar(*_w)->currentMessage(),
             QStringLiteral("✅  Corrected code applied"));

    // The first changed line is in view, with the cursor on it; the changed
    // lines are marked green.
    QCOMPARE(code->textCursor().blockNumber(), 99);
    QVERIFY(code->viewport()->rect().contains(code->cursorRect()));
    // Not at the bottom edge: the lines after it are in view too.
    QVERIFY(code->cursorRect().bottom() < code->viewport()->height() / 2);
    const QList<QTextEdit::ExtraSelection> marks = code->extraSelections();
    QCOMPARE(marks.size(), 2);
    QCOMPARE(marks[0].cursor.selectedText(), QStringLiteral("v99 = 990\u2029"));
    QCOMPARE(marks[1].cursor.selectedText(), QStringLiteral("v140 = 1\u2029v141b = 2\u2029"));
    for (const QTextEdit::ExtraSelection& mark : marks) {
        QCOMPARE(mark.format.background().color(), QColor(QLatin1String(palette::GREEN_FILL)));
        QVERIFY(mark.format.boolProperty(QTextFormat::FullWidthSelection));
    }
    // They stay while the window goes on (colouring, the change handling).
    QTest::qWait(100);
    QCOMPARE(code->extraSelections().size(), 2);

    _key(QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(read_bytes(path), (expected.join(u'\n') + u'\n').toUtf8());
    // The next edit ends the marks.
    QTest::keyClick(code, Qt::Key_Space);
    QVERIFY(code->extraSelections().isEmpty());
    code->document()->setModified(false);
}

QTEST_MAIN(TestApplyPreview)
#include "test_apply_preview.moc"
