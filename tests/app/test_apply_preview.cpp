#include "app/main_window.h"
#include "fake_ollama_server.h"
#include "modal_driver.h"
#include "server/ollama_api.h"
#include "test_client.h"
#include "window_access.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>


namespace {

// What the box looks like and does, read while it is open.
struct BoxFacts {
    QString title, text, details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QMessageBox::StandardButton escape_button = QMessageBox::NoButton;
};

BoxFacts read_box(QMessageBox* box) {
    BoxFacts f;
    f.title = box->windowTitle();
    f.text = box->text();
    f.details = box->detailedText();
    f.icon = box->icon();
    f.buttons = box->standardButtons();
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->isDefault()) f.default_button = box->standardButton(b);
    f.escape_button = box->standardButton(box->escapeButton());
    return f;
}

}  // namespace

class TestApplyPreview : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void box_shows_the_diff_data();
    void box_shows_the_diff();
    void box_keeps_the_question_as_it_was();

  private:
    std::unique_ptr<FakeOllamaServer> _server;
    std::unique_ptr<ModelServerClient> _client;
    std::unique_ptr<MainWindow> _w;
};

void TestApplyPreview::init() {
    _server = std::make_unique<FakeOllamaServer>();
    QVERIFY(_server->listen());
    _client = client_at(_server->base_url());
    _w = std::make_unique<MainWindow>(QVariantMap{}, _client.get());
    TestAccess::quiet(*_w);
    _w->show();
}

void TestApplyPreview::cleanup() {
    _w.reset();
    _server.reset();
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
    _w->code_editor->setPlainText(editor);
    TestAccess::set_buffer(*_w, answer);
    _w->btn_apply->show();

    BoxFacts facts;
    ModalDriver driver([&facts](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        facts = read_box(box);
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    TestAccess::apply(*_w);
    QVERIFY(driver.done());
    QCOMPARE(facts.details, details);
    QVERIFY(_w->btn_apply->isHidden());
    QCOMPARE(_w->status_bar->currentMessage(), QStringLiteral("✅  Corrected code applied"));
    _w->code_editor->undo();
    QCOMPARE(_w->code_editor->toPlainText(), editor);
}

// Title, question, icon, buttons, and which button Enter and Esc press: as
// QMessageBox::question gives them.
void TestApplyPreview::box_keeps_the_question_as_it_was() {
    BoxFacts plain;
    {
        ModalDriver driver([&plain](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            plain = read_box(box);
            box->reject();
        });
        QMessageBox::question(_w.get(), QStringLiteral("Apply Fix"),
                              QStringLiteral("Replace code with the corrected version?"),
                              QMessageBox::Yes | QMessageBox::No);
        QVERIFY(driver.done());
    }

    _w->code_editor->setPlainText(QStringLiteral("x = 1\n"));
    TestAccess::set_buffer(*_w, QStringLiteral("```python\nx = 2\n```"));
    _w->btn_apply->show();
    BoxFacts ours;
    ModalDriver driver([&ours](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ours = read_box(box);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    TestAccess::apply(*_w);
    QVERIFY(driver.done());

    QCOMPARE(ours.title, QStringLiteral("Apply Fix"));
    QCOMPARE(ours.text, QStringLiteral("Replace code with the corrected version?"));
    QCOMPARE(ours.title, plain.title);
    QCOMPARE(ours.text, plain.text);
    QCOMPARE(ours.icon, plain.icon);
    QCOMPARE(ours.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
    QCOMPARE(ours.buttons, plain.buttons);
    QCOMPARE(ours.default_button, plain.default_button);
    QCOMPARE(ours.escape_button, plain.escape_button);
    QVERIFY(!ours.details.isEmpty());

    // Esc answered No: nothing changed.
    QCOMPARE(_w->code_editor->toPlainText(), QStringLiteral("x = 1\n"));
    QVERIFY(!_w->btn_apply->isHidden());
}

QTEST_MAIN(TestApplyPreview)
#include "test_apply_preview.moc"
