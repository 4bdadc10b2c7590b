/*
 * Runs the model-choosing dialog against a fake model server and checks its look, its rows, its
 * preselection and what its confirm button emits. The server is started once and each test tells
 * it which models to list, while the client is made anew before each test and may be pointed at a
 * dead port instead. Rows arrive asynchronously, so tests that read or click them first wait until
 * the list is no longer empty. Those that click also show the dialog and wait for it to be
 * exposed.
 */
#include "app/main_window.h"
#include "base/theme.h"
#include "fake_ollama_server.h"
#include "refused_address.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "setup/model_dialog.h"
#include "test_client.h"
#include "window_access.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The two leading spaces belong to the row's text, and rows are compared whole.
const QString kPlaceholder = QStringLiteral("  (no models — run the wizard)");

QStringList rows(const QListWidget* lst) {
    QStringList out;
    for (int i = 0; i < lst->count(); ++i) out << lst->item(i)->text();
    return out;
}

QStringList selected_rows(const QListWidget* lst) {
    QStringList out;
    for (const QListWidgetItem* item : lst->selectedItems()) out << item->text();
    return out;
}

// Clicks as a user does, so the list's own selection handling runs.
void click_row(QListWidget* lst, int row) {
    // visualItemRect() answers in viewport coordinates, so the click goes to the viewport and not
    // to the list. The row must exist, since item() gives null past the end.
    QTest::mouseClick(lst->viewport(), Qt::LeftButton, {},
                      lst->visualItemRect(lst->item(row)).center());
}

// A failed check here returns from this helper only; the calling test records the failure and runs
// on.
void click_confirm(ModelDialog& dlg) {
    auto* button = dlg.findChild<QPushButton*>(QStringLiteral("btn_primary"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("✅  Use Selected Model"));
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

class TestModelDialog : public QObject {
    Q_OBJECT

    FakeOllamaServer _server;
    QString _down_base;  // a port where nothing listens

    // Dialogs get this as a raw pointer, so use() is called before a dialog is built, not while
    // one is alive.
    std::unique_ptr<ModelServerClient> _client;
    void use(const QString& base) { _client = client_at(base); }

  private slots:
    void initTestCase() {
        _down_base = refused_base_url();
        QVERIFY(_server.listen());
    }

    // Runs before each data row too, which undoes a switch to the dead port made by the previous
    // one.
    void init() { use(_server.base_url()); }

    void look() {
        _server.set_models({"llama3.2:3b"});
        ModelDialog dlg(QStringLiteral("llama3.2:3b"), _client.get());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Change Model"));
        QCOMPARE(dlg.minimumSize(), QSize(480, 380));
        QCOMPARE(dlg.maximumSize(), QSize(480, 380));
        QCOMPARE(dlg.styleSheet(), QString::fromUtf8(WIZARD_STYLE));
    }

    // The hint sends the user to a button the main window really has.
    void hint_names_the_download_button() {
        ModelDialog dlg(QStringLiteral("llama3.2:3b"), _client.get());
        QString named;
        for (const QLabel* label : dlg.findChildren<QLabel*>()) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("“(.+)”")).match(label->text());
            // With several quoting labels the last one wins.
            if (m.hasMatch()) named = m.captured(1);
        }
        // An empty name could match a button without text, such as one with only an icon.
        QVERIFY(!named.isEmpty());
        MainWindow w({}, _client.get());
        WindowAccess::silence(w);
        QStringList buttons;
        for (const QPushButton* b : w.findChildren<QPushButton*>()) buttons << b->text();
        // The match is on the whole text, so icon and spacing count.
        QVERIFY2(buttons.contains(named), qPrintable(named + " not in " + buttons.join(", ")));
    }

    void rows_and_preselection_data() {
        QTest::addColumn<bool>("server_up");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("expected_rows");
        QTest::addColumn<QStringList>("expected_selected");

        const QStringList three{"llama3.2:3b", "qwen2.5-coder:7b", "qwen2.5-coder:1.5b"};
        const QStringList three_rows{"  llama3.2:3b", "  qwen2.5-coder:7b", "  qwen2.5-coder:1.5b"};
        QTest::newRow("current installed") << true << three << "qwen2.5-coder:1.5b" << three_rows
                                           << QStringList{"  qwen2.5-coder:1.5b"};
        // Sharing the part before the colon is not enough: 3b is wanted, 7b and 1.5b are there,
        // and nothing is selected.
        QTest::newRow("only the same family installed")
            << true << three << "qwen2.5-coder:3b" << three_rows << QStringList{};
        QTest::newRow("no models") << true << QStringList{} << "qwen2.5-coder:1.5b"
                                   << QStringList{kPlaceholder} << QStringList{};
        QTest::newRow("server down") << false << QStringList{} << "qwen2.5-coder:1.5b"
                                     << QStringList{kPlaceholder} << QStringList{};
    }

    void rows_and_preselection() {
        QFETCH(bool, server_up);
        QFETCH(QStringList, installed);
        QFETCH(QString, current);
        QFETCH(QStringList, expected_rows);
        QFETCH(QStringList, expected_selected);
        _server.set_models(installed);
        if (!server_up) use(_down_base);

        ModelDialog dlg(current, _client.get());
        // The rows come with the server's answer.
        QTRY_VERIFY(dlg.lst->count() > 0);
        QCOMPARE(rows(dlg.lst), expected_rows);
        // Read with no further wait, so the preselection has to come together with the rows.
        QCOMPARE(selected_rows(dlg.lst), expected_selected);
    }

    // No row is clicked: the preselected "  qwen2.5-coder:1.5b" is confirmed as it stands and
    // emitted without its indent.
    void confirm_emits_the_trimmed_name_and_closes() {
        _server.set_models({"llama3.2:3b", "qwen2.5-coder:1.5b"});
        ModelDialog dlg(QStringLiteral("qwen2.5-coder:1.5b"), _client.get());
        QSignalSpy chosen(&dlg, &ModelDialog::model_selected);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTRY_VERIFY(dlg.lst->count() > 0);
        click_confirm(dlg);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen[0][0].toString(), QStringLiteral("qwen2.5-coder:1.5b"));
        QVERIFY(!dlg.isVisible());
    }

    void confirm_takes_the_row_the_user_picked() {
        _server.set_models({"llama3.2:3b", "qwen2.5-coder:1.5b"});
        ModelDialog dlg(QStringLiteral("mistral:7b"), _client.get());  // not installed
        QSignalSpy chosen(&dlg, &ModelDialog::model_selected);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTRY_VERIFY(dlg.lst->count() > 0);
        click_confirm(dlg);
        // Nothing was preselected, so confirming emits nothing and leaves the dialog open for a
        // choice.
        QCOMPARE(chosen.count(), 0);
        QVERIFY(dlg.isVisible());

        click_row(dlg.lst, 0);
        click_confirm(dlg);
        // The spy counts from the start, so 1 also shows that the first confirm added nothing.
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen[0][0].toString(), QStringLiteral("llama3.2:3b"));
    }

    void placeholder_row_is_refused() {
        use(_down_base);
        ModelDialog dlg(QStringLiteral("qwen2.5-coder:1.5b"), _client.get());
        QSignalSpy chosen(&dlg, &ModelDialog::model_selected);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTRY_VERIFY(dlg.lst->count() > 0);
        click_row(dlg.lst, 0);
        // Proves the placeholder can be selected, so the refusal below comes from confirming it
        // and not from an empty selection.
        QCOMPARE(selected_rows(dlg.lst), QStringList{kPlaceholder});
        click_confirm(dlg);
        QCOMPARE(chosen.count(), 0);
        QVERIFY(dlg.isVisible());
    }
};

QTEST_MAIN(TestModelDialog)
#include "test_model_dialog.moc"
