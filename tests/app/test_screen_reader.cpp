/*
 * Checks the names that the accessibility layer gives for controls in the main window, the setup
 * wizard and the model chooser. One fake server and one client, made before the first test, serve
 * every widget built here. The button test is driven by a table: each row says which widget to
 * build, which visible text to find and which name to expect. The language box test instead
 * follows the box's accessibility relations back to its label.
 */
#include "app/main_window.h"
#include "app/model_dialog.h"
#include "fake_ollama_server.h"
#include "server/model_server_client.h"
#include "setup/setup_wizard.h"
#include "test_client.h"
#include "window_access.h"
#include "wizard_access.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

QString spoken(QObject* o) {
    // A missing interface gives a readable marker instead of a crash, so the failed comparison
    // shows the cause.
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// The button showing exactly `shown`: the visible text is left as it was.
QPushButton* button_showing(QWidget* root, const QString& shown) {
    // The match is exact, so emoji and double spaces count: "Stop" does not find "⏹  Stop". Null
    // means that no button shows the text at this moment.
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == shown) return b;
    return nullptr;
}

}  // namespace

// What a screen reader says for each control: its words, without the emoji
// and arrows that the visible text keeps.
class TestScreenReader : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void buttons_are_named_by_their_words_data();
    void buttons_are_named_by_their_words();
    void language_box_is_named_by_its_label();

  private:
    FakeOllamaServer server;
    // Declared after the server, so it is destroyed first, while the server still exists.
    std::unique_ptr<ModelServerClient> client;
};

void TestScreenReader::initTestCase() {
    QVERIFY(server.listen());
    server.set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    // The server must be listening before its address is handed to the client.
    client = client_at(server.base_url());
}

void TestScreenReader::buttons_are_named_by_their_words_data() {
    QTest::addColumn<QString>("where");  // "window", "wizard", "wizard page 2", "chooser"
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("name");
    const QList<std::array<const char*, 3>> rows{
        {"window", "👤 Ada", "Ada"},
        {"window", "⚙️  Model", "Model"},
        {"window", "📥  Download Models", "Download Models"},
        {"window", "📂  Open File", "Open File"},
        {"window", "🔍  Explain", "Explain"},
        {"window", "🔧  Fix Bugs", "Fix Bugs"},
        {"window", "📋  Code Review", "Code Review"},
        {"window", "⏹  Stop", "Stop"},
        {"window", "🗑  Clear", "Clear"},
        {"window", "📋  Copy", "Copy"},
        {"window", "💾  Save", "Save"},
        {"window", "✅  Apply Corrected Code to Editor", "Apply Corrected Code to Editor"},
        {"wizard", "◀  Back", "Back"},
        {"wizard", "Start  ▶", "Start"},
        {"wizard page 2", "Next  ▶", "Next"},
        {"wizard page 2", "📥  Open Ollama Download Page", "Open Ollama Download Page"},
        {"wizard page 2", "🔄  Retry", "Retry"},
        {"chooser", "✅  Use Selected Model", "Use Selected Model"},
    };
    // The row's name is built from the spoken name and the place, as in "Back: wizard".
    for (const auto& r : rows)
        QTest::addRow("%s: %s", r[2], r[0])
            << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]) << QString::fromUtf8(r[2]);
}

void TestScreenReader::buttons_are_named_by_their_words() {
    QFETCH(QString, where);
    QFETCH(QString, shown);
    QFETCH(QString, name);
    // Owns the widget under test, so each row starts with a new one and leaves none behind.
    std::unique_ptr<QWidget> root;
    if (where == QLatin1String("window")) {
        // The first name given here is what the "👤 Ada" row looks for.
        auto w = std::make_unique<MainWindow>(QVariantMap{{"firstName", "Ada"}}, client.get());
        WindowAccess::silence(*w);
        root = std::move(w);
    } else if (where.startsWith(QLatin1String("wizard"))) {
        // Serves both "wizard" and "wizard page 2"; only the latter clicks on to the next page.
        auto w = std::make_unique<SetupWizard>(client.get());
        w->show();
        // The wizard renames Next as it moves on: the name follows the text.
        if (where.endsWith(QLatin1String("2"))) WizardAccess::next(*w)->click();
        root = std::move(w);
    } else {
        root = std::make_unique<ModelDialog>(QStringLiteral("qwen2.5-coder:1.5b"), client.get());
    }
    // Polls, because a text may appear only after events have run. On a timeout the test returns
    // here, so the lookup below does not pass null.
    QTRY_VERIFY(button_showing(root.get(), shown));
    QCOMPARE(spoken(button_showing(root.get(), shown)), name);
}

// On Linux a combo box is announced by its current item, so the box is tied
// to its label, which names it.
void TestScreenReader::language_box_is_named_by_its_label() {
    MainWindow w({}, client.get());
    WindowAccess::silence(w);
    QCOMPARE(WindowAccess::lang_combo(w)->accessibleName(), QStringLiteral("Language"));
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(WindowAccess::lang_combo(w));
    QVERIFY(box);
    QStringList labels;
    for (const auto& [label, relation] : box->relations(QAccessible::Label)) {
        Q_UNUSED(relation);
        labels << label->text(QAccessible::Name);
        QCOMPARE(qobject_cast<QLabel*>(label->object())->text(), QStringLiteral("Lang:"));
    }
    // Also fails when the loop found no label at all, or more than one.
    QCOMPARE(labels, QStringList{QStringLiteral("Language")});
}

QTEST_MAIN(TestScreenReader)
#include "test_screen_reader.moc"
