// With lines selected, a run takes those lines alone, as whole lines, and
// Apply puts the fix into exactly them: one undo step brings the file back,
// lines edited since the run began are refused, and an indented first line
// keeps its indentation on the way out and back.
#include "analysis/apply_fix_box.h"
#include "analysis/diff_lines_model.h"
#include "analysis/prompts.h"
#include "app/main_window.h"
#include "fake_ollama_server.h"
#include "modal_driver.h"
#include "server/model_server_client.h"
#include "test_client.h"
#include "window_access.h"

#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>

#include <memory>

namespace {

const QString kModel = QStringLiteral("qwen2.5-coder:1.5b");

// Ten lines; lines 3 to 5 (from 0) are a method's body.
const QString kCode = QStringLiteral(
    "class Finder:\n"
    "    def find(self, a, x):\n"
    "        \"\"\"Where x is in a.\"\"\"\n"
    "        lo = 0\n"
    "        hi = len(a)\n"
    "        return lo\n"
    "\n"
    "    def size(self, a):\n"
    "        return len(a)\n"
    "# end\n");

const QString kSelected = QStringLiteral(
    "        lo = 0\n"
    "        hi = len(a)\n"
    "        return lo");

const QString kFixed = QStringLiteral(
    "        lo = 0\n"
    "        hi = len(a) - 1\n"
    "        return lo");

}  // namespace

class TestSelectionRun : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void selection_is_told_and_sent();
    void apply_replaces_the_range_data();
    void apply_replaces_the_range();

  private:
    // Selects `count` lines from line `first`, from the start of the first
    // to the start of the line after the last, as a user's drag does.
    void select_lines(int first, int count);
    void run_fix();

    std::unique_ptr<FakeOllamaServer> _server;
    std::unique_ptr<ModelServerClient> _client;
    std::unique_ptr<MainWindow> _w;
};

void TestSelectionRun::init() {
    _server = std::make_unique<FakeOllamaServer>();
    QVERIFY(_server->listen());
    _server->set_models({kModel});
    _server->set_reply("GET", "/", FakeReply::json(200, "Ollama is running"));
    _server->set_reply(
        "POST", "/api/generate",
        FakeReply::ndjson(
            {FakeReply::generate_line(("Fixed:\n```python\n" + kFixed + "\n```\n").toUtf8()),
             FakeReply::generate_line("", true)}));
    _client = client_at(_server->base_url());
    _w = std::make_unique<MainWindow>(QVariantMap{}, _client.get());
    WindowAccess::quiet(*_w);
    _w->show();
    WindowAccess::code_editor(*_w)->setPlainText(kCode);
}

void TestSelectionRun::cleanup() {
    _w.reset();
    _client.reset();
    _server.reset();
}

void TestSelectionRun::select_lines(int first, int count) {
    QPlainTextEdit* editor = WindowAccess::code_editor(*_w);
    QTextCursor c(editor->document()->findBlockByNumber(first));
    c.setPosition(editor->document()->findBlockByNumber(first + count).position(),
                  QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
}

void TestSelectionRun::run_fix() {
    QTRY_VERIFY(WindowAccess::btn_fix(*_w)->isEnabled());
    QTest::mouseClick(WindowAccess::btn_fix(*_w), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!WindowAccess::btn_apply(*_w)->isHidden(), 10000);
}

void TestSelectionRun::selection_is_told_and_sent() {
    // Before the run: the count and the buttons' tool tips say it.
    select_lines(3, 3);
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("10 lines · 3 selected"));
    QTRY_VERIFY(WindowAccess::btn_explain(*_w)->toolTip().contains(
        QStringLiteral("Runs on the 3 selected lines only.")));

    run_fix();
    // The action's own prompt, with the selected lines as the code, their
    // first line's indentation kept, and the file's name as always.
    QByteArray body;
    for (const RecordedRequest& r : _server->requests())
        if (r.path == "/api/generate") body = r.body;
    QCOMPARE(body,
             generate_request_body(kModel, build_prompt(Action::Fix, Language::Python,
                                                        QStringLiteral("snippet"), kSelected)));

    // Without a selection all is as before.
    QTextCursor c = WindowAccess::code_editor(*_w)->textCursor();
    c.clearSelection();
    WindowAccess::code_editor(*_w)->setTextCursor(c);
    QCOMPARE(WindowAccess::lines_label(*_w)->text(), QStringLiteral("10 lines"));
    QVERIFY(!WindowAccess::btn_explain(*_w)->toolTip().contains(QLatin1String("selected")));
}

void TestSelectionRun::apply_replaces_the_range_data() {
    QTest::addColumn<bool>("edit_range");  // the selected lines are edited after the run
    QTest::newRow("as they were") << false;
    QTest::newRow("edited since") << true;
}

void TestSelectionRun::apply_replaces_the_range() {
    QFETCH(bool, edit_range);
    QPlainTextEdit* editor = WindowAccess::code_editor(*_w);
    select_lines(3, 3);
    run_fix();

    QString expected = kCode;
    if (edit_range) {
        // Typed into the selected lines once the run has begun.
        QTextCursor c(editor->document()->findBlockByNumber(4));
        c.movePosition(QTextCursor::EndOfBlock);
        c.insertText(QStringLiteral("  # mine"));
        expected = editor->toPlainText();
        QString refused;
        const ModalDriver driver = ModalDriver::on<QMessageBox>([&](QMessageBox* box) {
            refused = box->text();
            box->accept();
        });
        WindowAccess::apply(*_w);
        QVERIFY(driver.done());
        QVERIFY2(refused.contains(QLatin1String("edited")), qPrintable(refused));
        QCOMPARE(editor->toPlainText(), expected);  // nothing applied, nothing guessed
        return;
    }

    QString header;
    const ModalDriver driver = ModalDriver::on<ApplyFixBox>([&](ApplyFixBox* box) {
        QTRY_VERIFY_WITH_TIMEOUT(!box->diff_text().isNull(), 20000);
        auto* model = static_cast<DiffLinesModel*>(box->view()->model());
        if (!model->hunks().isEmpty()) header = model->hunk_index(0).data().toString();
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    WindowAccess::apply(*_w);
    QVERIFY(driver.done());
    // The file's own line numbers: the range starts at line 4 (from 1).
    QVERIFY2(header.startsWith(QStringLiteral("@@ -4,3 +4,3 @@")), qPrintable(header));
    expected.replace(kSelected, kFixed);
    QCOMPARE(editor->toPlainText(), expected);

    // One undo step brings the file back whole.
    editor->undo();
    QCOMPARE(editor->toPlainText(), kCode);
}

QTEST_MAIN(TestSelectionRun)
#include "test_selection_run.moc"
