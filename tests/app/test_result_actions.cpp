#include "app/main_window.h"
#include "fake_ollama_server.h"
#include "modal_driver.h"
#include "ordinary_file_access.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "test_client.h"
#include "window_access.h"

#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

namespace {

QByteArray gen(const QByteArray& text, bool done = false) {
    return FakeReply::generate_line(text, done);
}

void click_box_button(QWidget* modal, QMessageBox::StandardButton which) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Apply Fix"));
    QCOMPARE(box->text(), QStringLiteral("Replace code with the corrected version?"));
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}

// Types the path into the dialog's name field, as a user would.
void type_file_name(QFileDialog* dialog, const QString& path) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(path);
}

}  // namespace

class TestResultActions : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void apply_answers_data();
    void apply_answers();
    void apply_without_block_asks_nothing();
    void apply_with_lone_surrogate();
    void copy_after_failed_run();
    void save_writes_exact_bytes_data();
    void save_writes_exact_bytes();
    void save_failure_shows_error_box();
    void save_overwrites_file_in_read_only_folder();
    void save_with_empty_pane_opens_no_dialog();

  private:
    std::unique_ptr<FakeOllamaServer> server;
    std::unique_ptr<ModelServerClient> client;
    std::unique_ptr<MainWindow> w;
    void run_fix(const QList<QByteArray>& lines);
    void save_to(const QString& path);
};

void TestResultActions::init() {
    w.reset();
    server = std::make_unique<FakeOllamaServer>();
    QVERIFY(server->listen());
    server->set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    client = client_at(server->base_url());
    w = std::make_unique<MainWindow>(QVariantMap{}, client.get());
    WindowAccess::quiet(*w);
    w->show();
}

void TestResultActions::run_fix(const QList<QByteArray>& lines) {
    server->set_reply("POST", "/api/generate", FakeReply::ndjson(lines));
    QTRY_VERIFY(WindowAccess::btn_fix(*w)->isEnabled());
    QTest::mouseClick(WindowAccess::btn_fix(*w), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        WindowAccess::status_badge(*w)->text() == QStringLiteral("✅  Fix") ||
            WindowAccess::status_badge(*w)->text() == QStringLiteral("❌  Error"),
        10000);
}

void TestResultActions::apply_answers_data() {
    QTest::addColumn<int>("answer");  // 0 yes, 1 no, 2 close with Esc
    QTest::newRow("yes") << 0;
    QTest::newRow("no") << 1;
    QTest::newRow("closed") << 2;
}

void TestResultActions::apply_answers() {
    QFETCH(int, answer);
    const QString original = QStringLiteral("print('hello'\n");
    WindowAccess::code_editor(*w)->setPlainText(original);
    run_fix({gen("Bug: missing paren.\n```python\n\n"), gen("print('hello')\n\n```\n"),
             gen("Also:\n```python\nother()\n```", true)});
    QVERIFY(!WindowAccess::btn_apply(*w)->isHidden());
    const QString status_before = WindowAccess::status_bar(*w)->currentMessage();

    ModalDriver driver([answer](QWidget* modal) {
        if (answer == 0) click_box_button(modal, QMessageBox::Yes);
        if (answer == 1) click_box_button(modal, QMessageBox::No);
        if (answer == 2) QTest::keyClick(modal, Qt::Key_Escape);
    });
    QTest::mouseClick(WindowAccess::btn_apply(*w), Qt::LeftButton);
    QVERIFY(driver.done());

    if (answer == 0) {
        // The fix is put in with the line break the code ended in.
        QCOMPARE(WindowAccess::code_editor(*w)->toPlainText(), QStringLiteral("print('hello')\n"));
        QVERIFY(WindowAccess::btn_apply(*w)->isHidden());
        QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(),
                 QStringLiteral("✅  Corrected code applied"));
        QCOMPARE(WindowAccess::lines_label(*w)->text(), QStringLiteral("1 lines"));
        // One undo brings the user's own code back.
        WindowAccess::code_editor(*w)->undo();
        QCOMPARE(WindowAccess::code_editor(*w)->toPlainText(), original);
    } else {
        QCOMPARE(WindowAccess::code_editor(*w)->toPlainText(), original);
        QVERIFY(!WindowAccess::btn_apply(*w)->isHidden());
        QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(), status_before);
    }
}

void TestResultActions::apply_with_lone_surrogate() {
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("print('hi'"));
    // The server sends half of a surrogate pair as a JSON escape.
    run_fix({R"({"model":"m","response":"Fixed:\n```python\nprint('\ud83d')\n```\n","done":true})"
             "\n"});
    QVERIFY(!WindowAccess::btn_apply(*w)->isHidden());
    ModalDriver driver([](QWidget* modal) { click_box_button(modal, QMessageBox::Yes); });
    QTest::mouseClick(WindowAccess::btn_apply(*w), Qt::LeftButton);
    QVERIFY(driver.done());
    QCOMPARE(WindowAccess::code_editor(*w)->toPlainText(),
             QStringLiteral("print('") + QChar(0xD83D) + "')");
    QVERIFY(WindowAccess::btn_apply(*w)->isHidden());
}

void TestResultActions::apply_without_block_asks_nothing() {
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("x = 1"));
    WindowAccess::set_buffer(*w, QStringLiteral("```objective-c\nint x;\n```"));
    WindowAccess::offer_apply(*w);
    ModalDriver driver([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); }, 300);
    QTest::mouseClick(WindowAccess::btn_apply(*w), Qt::LeftButton);
    QTest::qWait(350);
    QVERIFY(driver.missed());
    QCOMPARE(WindowAccess::code_editor(*w)->toPlainText(), QStringLiteral("x = 1"));
    QVERIFY(!WindowAccess::btn_apply(*w)->isHidden());
}

void TestResultActions::copy_after_failed_run() {
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("x = 1"));
    run_fix({gen("partial"), "{\"error\":\"model crashed\"}\n"});
    QGuiApplication::clipboard()->clear();
    QList<QPushButton*> buttons = w->findChildren<QPushButton*>();
    QPushButton* copy = nullptr;
    for (QPushButton* b : buttons)
        if (b->text() == QStringLiteral("📋  Copy")) copy = b;
    QVERIFY(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("❌ Errore: model crashed"));
    QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(), QStringLiteral("📋  Copied"));
}

void TestResultActions::save_to(const QString& path) {
    const ModalDriver driver = ModalDriver::on<QFileDialog>([path](QFileDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save"));
        QCOMPARE(dialog->nameFilters(),
                 QStringList({QStringLiteral("Markdown (*.md)"), QStringLiteral("Text (*.txt)")}));
        QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Markdown (*.md)"));
        QVERIFY(dialog->selectedFiles().value(0).endsWith(QStringLiteral("/analysis.md")));
        type_file_name(dialog, path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    WindowAccess::save(*w);
    QVERIFY(driver.done());
}

void TestResultActions::save_writes_exact_bytes_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("markdown") << "analysis.md";
    QTest::newRow("no extension is added") << "notes";
}

void TestResultActions::save_writes_exact_bytes() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    WindowAccess::output_view(*w)->setPlainText(QStringLiteral("Résumé\n```c\nint x;\n```"));
    save_to(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
#if defined(Q_OS_WIN)
    QCOMPARE(f.readAll(), QByteArray("R\xc3\xa9sum\xc3\xa9\r\n```c\r\nint x;\r\n```"));
#else
    QCOMPARE(f.readAll(), QByteArray("R\xc3\xa9sum\xc3\xa9\n```c\nint x;\n```"));
#endif
    QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(), QStringLiteral("💾  Saved: ") + path);
    QVERIFY(!QFile::exists(path + QStringLiteral(".md")) || name.endsWith(QStringLiteral(".md")));
}

void TestResultActions::save_failure_shows_error_box() {
#if !defined(Q_OS_LINUX)
    QSKIP("needs a folder that refuses writes even to root");
#endif
    // /proc takes no new files, whoever asks: a folder without write access.
    const QString path = QStringLiteral("/proc/tessaline-analysis.md");
    WindowAccess::output_view(*w)->setPlainText(QStringLiteral("text"));
    const QString status_before = WindowAccess::status_bar(*w)->currentMessage();
    QString title, text;
    const ModalDriver error_box = ModalDriver::on<QMessageBox>(
        [&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        },
        8000);
    // The error box opens after the file dialog has closed.
    const ModalDriver file_dialog = ModalDriver::on<QFileDialog>([path](QFileDialog* dialog) {
        type_file_name(dialog, path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    Q_UNUSED(file_dialog);
    WindowAccess::save(*w);
    QVERIFY(error_box.done());
    QCOMPARE(title, QStringLiteral("Error"));
    QVERIFY(!text.isEmpty());
    QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(), status_before);
    QVERIFY(!QFile::exists(path));
}

// A folder that takes no new files still lets an existing, writable file in
// it be replaced.
void TestResultActions::save_overwrites_file_in_read_only_folder() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("analysis.md"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer analysis\n");
    }
    // Open to everyone but writable by nobody; the file itself writable by all.
    const auto open_to_all = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                             QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(dir.path(), open_to_all));
    const auto restore = qScopeGuard(
        [&] { QFile::setPermissions(dir.path(), open_to_all | QFileDevice::WriteOwner); });
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther));
    const OrdinaryFileAccess ordinary;
    if (!ordinary.active()) QSKIP("permission bits cannot be made to apply to this user");
    QFile probe(dir.filePath(QStringLiteral("probe")));
    QVERIFY(!probe.open(QIODevice::WriteOnly));  // the folder takes no new file

    WindowAccess::output_view(*w)->setPlainText(QStringLiteral("new"));
    // The file dialog first asks whether to replace the existing file.
    const ModalDriver replace = ModalDriver::on<QMessageBox>(
        [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); }, 8000);
    save_to(path);
    QVERIFY(replace.done());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new"));
    QCOMPARE(WindowAccess::status_bar(*w)->currentMessage(), QStringLiteral("💾  Saved: ") + path);
}

void TestResultActions::save_with_empty_pane_opens_no_dialog() {
    ModalDriver driver([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); }, 300);
    WindowAccess::save(*w);
    QTest::qWait(350);
    QVERIFY(driver.missed());
}

QTEST_MAIN(TestResultActions)
#include "test_result_actions.moc"
