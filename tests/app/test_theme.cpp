#include "app/main_window.h"
#include "app/theme.h"
#include "fake_ollama_server.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

struct TestAccess {
    static void quiet(MainWindow& w) { w._wizard_timer->stop(); }
};

namespace {

QByteArray gen(const QByteArray& text, bool done = false) {
    return FakeReply::generate_line(text, done);
}

QColor pixel_at(const QImage& shot, QWidget* window, QWidget* child, QPoint local) {
    const QPoint p = child->mapTo(window, local) * shot.devicePixelRatio();
    return shot.pixelColor(p);
}

}  // namespace

class TestTheme : public QObject {
    Q_OBJECT
  private slots:
    void main_sheet_is_in_force();
    void dialog_sheet_styles_primary_button();
    void screenshot_after_a_run();
};

void TestTheme::main_sheet_is_in_force() {
    FakeOllamaServer server;  // running, no models: the action buttons stay disabled
    QVERIFY(server.listen());
    server.set_models({});
    ModelServerEndpoint e;
    e.base = server.base_url();
    ModelServerClient client(e);
    MainWindow w({}, &client);
    TestAccess::quiet(w);
    QCOMPARE(w.styleSheet(), QString::fromUtf8(MAIN_STYLE));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.btn_explain->isEnabled());

    const QImage shot = w.grab().toImage();
    QCOMPARE(pixel_at(shot, &w, w.centralWidget(), {4, 4}).name(), QStringLiteral("#1e1e2e"));
    const int mid = w.btn_explain->height() / 2;
    QCOMPARE(pixel_at(shot, &w, w.btn_explain, {6, mid}).name(), QStringLiteral("#1a2535"));
    QCOMPARE(pixel_at(shot, &w, w.btn_fix, {6, mid}).name(), QStringLiteral("#1e2a1c"));
    auto* divider = w.findChild<QFrame*>(QStringLiteral("divider"));
    QVERIFY(divider);
    // max-height bounds the content box; the frame's own line adds to it.
    QVERIFY(divider->contentsRect().height() <= 1);
    QCOMPARE(pixel_at(shot, &w, divider, {divider->width() / 2, 0}).name(),
             QStringLiteral("#313244"));
    // The editor's sunken background.
    QCOMPARE(pixel_at(shot, &w, w.code_editor, {w.code_editor->width() / 2, 40}).name(),
             QStringLiteral("#181825"));
}

void TestTheme::dialog_sheet_styles_primary_button() {
    QDialog dialog;
    dialog.setStyleSheet(QString::fromUtf8(WIZARD_STYLE));
    auto* layout = new QVBoxLayout(&dialog);
    auto* primary = new QPushButton(QStringLiteral("Next  ▶"), &dialog);
    primary->setObjectName(QStringLiteral("btn_primary"));
    primary->setFixedSize(160, 38);
    layout->addWidget(primary);
    dialog.resize(240, 120);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    QCOMPARE(pixel_at(shot, &dialog, primary, {6, 19}).name(), QStringLiteral("#1e3a5f"));
    QCOMPARE(pixel_at(shot, &dialog, &dialog, {2, 2}).name(), QStringLiteral("#1e1e2e"));
}

// Saves the window's picture after a run when TESSALINE_SCREENSHOT names a file.
void TestTheme::screenshot_after_a_run() {
    const QString out = qEnvironmentVariable("TESSALINE_SCREENSHOT");
    if (out.isEmpty()) QSKIP("set TESSALINE_SCREENSHOT=<file.png> to save a screenshot");

    FakeOllamaServer server;
    QVERIFY(server.listen());
    server.set_models({QStringLiteral("qwen2.5-coder:1.5b"), QStringLiteral("llama3.2:3b")});
    ModelServerEndpoint e;
    e.base = server.base_url();
    ModelServerClient client(e);
    server.set_reply(
        "POST", "/api/generate",
        FakeReply::ndjson(
            {gen("**Bugs found**\n\n1. `average` divides by zero on an empty list.\n\n"),
             gen("**Corrected code**\n\n```python\ndef average(values):\n    if not values:\n"
                 "        return 0.0\n    return sum(values) / len(values)\n```\n\n"),
             gen("**Changes**\n\n- Return 0.0 for an empty list instead of raising.", true)}));

    MainWindow w(QVariantMap{{"firstName", "Ada"}}, &client);
    TestAccess::quiet(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.code_editor->setPlainText(
        QStringLiteral("# Mean of a list of numbers\n@cache\ndef average(values):\n"
                       "    total = 0\n    for v in values:\n        total += v\n"
                       "    return total / len(values)\n\nprint(average([1, 2, 3.5]))\n"));
    QTRY_VERIFY(w.btn_fix->isEnabled());
    QTest::mouseClick(w.btn_fix, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.status_badge->text(), QStringLiteral("✅  Fix"), 10000);
    QTest::qWait(200);
    QVERIFY(w.grab().save(out));
}

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
