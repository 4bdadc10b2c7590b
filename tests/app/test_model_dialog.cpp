#include "app/main_window.h"
#include "app/model_dialog.h"
#include "app/model_row_delegate.h"
#include "base/theme.h"
#include "client_fixture.h"
#include "fake_model_store.h"
#include "modal_driver.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "window_access.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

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
    QTest::mouseClick(lst->viewport(), Qt::LeftButton, {},
                      lst->visualItemRect(lst->item(row)).center());
}

QPushButton* delete_button(ModelDialog& dlg) {
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Delete")) return b;
    return nullptr;
}

QLabel* error_label(ModelDialog& dlg) {
    for (QLabel* l : dlg.findChildren<QLabel*>())
        if (l->isVisible() && l->text().startsWith(QStringLiteral("❌"))) return l;
    return nullptr;
}

// Clicks Delete and gives `answer` to the question it asks.
void answer_delete(ModelDialog& dlg, QMessageBox::StandardButton answer, QString* asked = nullptr) {
    QPushButton* del = delete_button(dlg);
    QVERIFY(del && del->isEnabled());
    const ModalDriver driver = ModalDriver::on<QMessageBox>([answer, asked](QMessageBox* box) {
        if (asked) *asked = box->text();
        box->button(answer)->click();
    });
    QTest::mouseClick(del, Qt::LeftButton);
    QTRY_VERIFY(driver.done());
}

void click_confirm(ModelDialog& dlg) {
    auto* button = dlg.findChild<QPushButton*>(QStringLiteral("btn_primary"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("✅  Use Selected Model"));
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

class TestModelDialog : public QObject, ClientFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { start_double(); }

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
            if (m.hasMatch()) named = m.captured(1);
        }
        QVERIFY(!named.isEmpty());
        MainWindow w({}, _client.get());
        WindowAccess::silence(w);
        QStringList buttons;
        for (const QPushButton* b : w.findChildren<QPushButton*>()) buttons << b->text();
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
        QCOMPARE(selected_rows(dlg.lst), expected_selected);
    }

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
        QCOMPARE(chosen.count(), 0);
        QVERIFY(dlg.isVisible());

        click_row(dlg.lst, 0);
        click_confirm(dlg);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen[0][0].toString(), QStringLiteral("llama3.2:3b"));
    }

    // Each row keeps the model's name as its text; the size on disk,
    // parameter size and quantisation are drawn beside it.
    void rows_show_size_and_details() {
        FakeModelStore store(_server);
        store.install("qwen2.5-coder:7b", 4683087332, "7.6B", "Q4_K_M");
        store.install("tiny:1m", 812345, "", "");
        ModelDialog dlg(QStringLiteral("qwen2.5-coder:7b"), _client.get());
        QTRY_COMPARE(dlg.lst->count(), 2);
        QCOMPARE(rows(dlg.lst), (QStringList{"  qwen2.5-coder:7b", "  tiny:1m"}));
        QCOMPARE(dlg.lst->item(0)->data(ModelRowDelegate::DetailsRole).toString(),
                 QStringLiteral("4.7 GB  ·  7.6B  ·  Q4_K_M"));
        QCOMPARE(dlg.lst->item(1)->data(ModelRowDelegate::DetailsRole).toString(),
                 QStringLiteral("812 kB"));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(!dlg.grab().isNull());  // the delegate paints both columns
    }

    // The keys of the chooser: Enter takes the selected model wherever the
    // focus is, save on Delete itself; the Delete key in the list asks what
    // the Delete button asks.
    void keys_data() {
        QTest::addColumn<QString>("focus");  // "list" or "delete"
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("outcome");  // "selects" or "asks"
        QTest::newRow("Return in the list") << "list" << int(Qt::Key_Return) << "selects";
        QTest::newRow("Enter in the list") << "list" << int(Qt::Key_Enter) << "selects";
        QTest::newRow("Delete in the list") << "list" << int(Qt::Key_Delete) << "asks";
        QTest::newRow("Return on Delete") << "delete" << int(Qt::Key_Return) << "asks";
        QTest::newRow("Space on Delete") << "delete" << int(Qt::Key_Space) << "asks";
    }

    void keys() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(QString, outcome);
        _server.set_models({"llama3.2:3b", "qwen2.5-coder:1.5b"});
        ModelDialog dlg(QStringLiteral("qwen2.5-coder:1.5b"), _client.get());
        QSignalSpy chosen(&dlg, &ModelDialog::model_selected);
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTRY_COMPARE(dlg.lst->count(), 2);
        auto* confirm = dlg.findChild<QPushButton*>(QStringLiteral("btn_primary"));
        QVERIFY(confirm && confirm->isDefault());
        QVERIFY(!delete_button(dlg)->isDefault());
        QWidget* target = focus == "list" ? static_cast<QWidget*>(dlg.lst) : delete_button(dlg);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());

        QString asked;
        const ModalDriver driver = ModalDriver::on<QMessageBox>([&asked](QMessageBox* box) {
            asked = box->text();
            box->button(QMessageBox::No)->click();
        });
        QTest::keyClick(target, Qt::Key(key));
        if (outcome == "asks") {
            QTRY_VERIFY(driver.done());
            QVERIFY2(asked.startsWith("Delete qwen2.5-coder:1.5b"), qPrintable(asked));
            QCOMPARE(chosen.count(), 0);
            QVERIFY(dlg.isVisible());
        } else {
            QCOMPARE(chosen.count(), 1);
            QCOMPARE(chosen[0][0].toString(), QStringLiteral("qwen2.5-coder:1.5b"));
            QVERIFY(!dlg.isVisible());
            QVERIFY(driver.missed());
        }
        QCOMPARE(_server.request_count("/api/delete"), 0);
    }

    // Delete asks first, naming the model and its size; "No" sends nothing.
    // "Yes" sends the name, and the list shows what is left.
    void delete_asks_then_removes() {
        FakeModelStore store(_server);
        store.install("llama3.2:3b", 2019393189, "3.2B");
        store.install("qwen2.5-coder:7b", 4683087332);
        ModelDialog dlg(QStringLiteral("qwen2.5-coder:7b"), _client.get());
        QSignalSpy deleted(&dlg, &ModelDialog::model_deleted);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTRY_COMPARE(dlg.lst->count(), 2);
        QPushButton* del = delete_button(dlg);
        QVERIFY(del);
        click_row(dlg.lst, 0);

        QString asked;
        answer_delete(dlg, QMessageBox::No, &asked);
        QCOMPARE(asked, QStringLiteral("Delete llama3.2:3b (2.0 GB) from the server?\n\n"
                                       "Downloading it again later takes as long as the first "
                                       "time."));
        QCOMPARE(_server.request_count("/api/delete"), 0);

        answer_delete(dlg, QMessageBox::Yes);
        QTRY_COMPARE(rows(dlg.lst), QStringList{"  qwen2.5-coder:7b"});
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted[0][0].toString(), QStringLiteral("llama3.2:3b"));
        QList<RecordedRequest> sent;
        for (const RecordedRequest& r : _server.requests())
            if (r.path == "/api/delete") sent << r;
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("DELETE"));
        QCOMPARE(sent[0].body, QByteArray(R"({"model":"llama3.2:3b","name":"llama3.2:3b"})"));
        QCOMPARE(store.installed(), QStringList{"qwen2.5-coder:7b"});
        QCOMPARE(selected_rows(dlg.lst), QStringList{"  qwen2.5-coder:7b"});
    }

    // A refusal shows the server's own words, as text; the list stays.
    void delete_failure_shows_the_servers_message() {
        _server.set_models({"llama3.2:3b"});
        _server.set_reply(
            "DELETE", "/api/delete",
            FakeReply::json(404, R"({"error":"model '<i>llama3.2:3b</i>' not found"})"));
        ModelDialog dlg(QStringLiteral("llama3.2:3b"), _client.get());
        QSignalSpy deleted(&dlg, &ModelDialog::model_deleted);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTRY_COMPARE(dlg.lst->count(), 1);
        answer_delete(dlg, QMessageBox::Yes);
        QLabel* error = nullptr;
        QTRY_VERIFY((error = error_label(dlg)) != nullptr);
        QCOMPARE(error->text(), QStringLiteral("❌  model '<i>llama3.2:3b</i>' not found"));
        QCOMPARE(error->textFormat(), Qt::PlainText);
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(rows(dlg.lst), QStringList{"  llama3.2:3b"});
        QVERIFY(delete_button(dlg)->isEnabled());
    }

    // Deleting the model in use: the main window's follow rule takes the
    // next one of its family, as when a refresh finds it gone.
    void deleting_the_current_model_follows() {
        FakeModelStore store(_server);
        store.install("llama3.2:3b", 2019393189);
        store.install("qwen2.5-coder:7b", 4683087332);
        store.install("qwen2.5-coder:1.5b", 986061892);
        MainWindow w({}, _client.get());
        WindowAccess::silence(w);
        WindowAccess::set_model(w, QStringLiteral("qwen2.5-coder:7b"));
        QStringList left;
        const ModalDriver driver = ModalDriver::on<ModelDialog>(
            [&](ModelDialog* dlg) {
                QTRY_COMPARE(dlg->lst->count(), 3);
                QCOMPARE(selected_rows(dlg->lst), QStringList{"  qwen2.5-coder:7b"});
                answer_delete(*dlg, QMessageBox::Yes);
                QTRY_COMPARE(dlg->lst->count(), 2);
                left = rows(dlg->lst);
                // The chooser offers what the window now uses.
                QCOMPARE(selected_rows(dlg->lst), QStringList{"  qwen2.5-coder:1.5b"});
                dlg->reject();
            },
            10000);
        WindowAccess::model_dialog(w);
        QVERIFY(driver.done());
        QCOMPARE(left, (QStringList{"  llama3.2:3b", "  qwen2.5-coder:1.5b"}));
        QTRY_COMPARE(WindowAccess::current_model(w), QStringLiteral("qwen2.5-coder:1.5b"));
        QCOMPARE(WindowAccess::model_badge(w)->text(), QStringLiteral("🤖  qwen2.5-coder:1.5b"));
        QTRY_COMPARE(WindowAccess::ollama_badge(w)->text(),
                     QStringLiteral("✅  Ollama  (2 models)"));
    }

    void placeholder_row_is_refused() {
        use(_down_base);
        ModelDialog dlg(QStringLiteral("qwen2.5-coder:1.5b"), _client.get());
        QSignalSpy chosen(&dlg, &ModelDialog::model_selected);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTRY_VERIFY(dlg.lst->count() > 0);
        click_row(dlg.lst, 0);
        QCOMPARE(selected_rows(dlg.lst), QStringList{kPlaceholder});
        click_confirm(dlg);
        QCOMPARE(chosen.count(), 0);
        QVERIFY(dlg.isVisible());
    }
};

QTEST_MAIN(TestModelDialog)
#include "test_model_dialog.moc"
