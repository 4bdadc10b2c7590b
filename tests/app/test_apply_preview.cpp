#include "analysis/apply_fix_box.h"
#include "analysis/diff_lines_model.h"
#include "app/main_window.h"
#include "base/palette.h"
#include "modal_driver.h"
#include "server/ollama_api.h"
#include "window_access.h"
#include "window_fixture.h"

#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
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
};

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
        << "--- editor\n+++ fix\n@@ -1,3 +1,3 @@\n def f():\n-    print('hello'\n-    return 1\n"
           "+    print('hello')\n+    return 1\n\\ No newline at end of file\n";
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
    WindowAccess::btn_apply(*_w)->show();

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
    WindowAccess::btn_apply(*_w)->show();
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
    WindowAccess::btn_apply(*_w)->show();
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
    WindowAccess::btn_apply(*_w)->show();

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
    // Ten lines changed, and the last one lost its line feed in the trimmed fix.
    QCOMPARE(removed, 11);
    QCOMPARE(added, 11);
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
    WindowAccess::btn_apply(*_w)->show();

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
    QCOMPARE(WindowAccess::code_editor(*_w)->toPlainText(), fix);  // its indentation too
}

QTEST_MAIN(TestApplyPreview)
#include "test_apply_preview.moc"
