#include "app/app_style.h"
#include "app/main_window.h"
#include "app/model_dialog.h"
#include "client_fixture.h"
#include "modal_driver.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "window_access.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

namespace {

const QString kRunningStyle = style::server_badge_running();
const QString kOfflineStyle = style::server_badge_offline();
const QString kOffline = QStringLiteral("❌  Ollama offline");

QString running(int count) {
    return QStringLiteral("✅  Ollama  (%1 models)").arg(count);
}

QPushButton* button_with_text(QWidget& w, const QString& text) {
    for (auto* b : w.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

class TestServerBadge : public QObject, ClientFixture {
    Q_OBJECT

    enum Server { Up, Refused, Error500 };

  private slots:
    void initTestCase() { start_double(); }

    void init() { _server.set_models({}); }

    void refresh_data() {
        QTest::addColumn<int>("server");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected_model");
        QTest::addColumn<QString>("expected_badge");
        // The refresh's own two questions (whether it answers, which models),
        // and no probe of the button rule besides: it reads their answer.
        QTest::addColumn<int>("tags_requests");  // -1: nothing listens

        const QStringList qwen{"llama3.2:3b", "qwen2.5-coder:7b", "qwen2.5-coder:1.5b-instruct"};
        QTest::newRow("first of the family in server order")
            << int(Up) << qwen << "qwen2.5-coder:1.5b"
            << "qwen2.5-coder:7b" << running(3) << 2;
        QTest::newRow("base name anywhere in the name")
            << int(Up) << QStringList{"my-codellama:latest"} << "codellama:7b"
            << "my-codellama:latest" << running(1) << 2;
        QTest::newRow("case-sensitive") << int(Up) << QStringList{"CodeLlama:7b"} << "codellama:7b"
                                        << "codellama:7b" << running(1) << 2;
        QTest::newRow("exact name installed")
            << int(Up) << QStringList{"qwen2.5-coder:7b", "qwen2.5-coder:1.5b"}
            << "qwen2.5-coder:1.5b"
            << "qwen2.5-coder:1.5b" << running(2) << 2;
        QTest::newRow("name without a colon")
            << int(Up) << QStringList{"llama3.2:3b", "mistral:latest"} << "mistral"
            << "mistral:latest" << running(2) << 2;
        QTest::newRow("no family member") << int(Up) << QStringList{"llama3.2:3b"} << "mistral:7b"
                                          << "mistral:7b" << running(1) << 2;
        QTest::newRow("no models") << int(Up) << QStringList{} << "qwen2.5-coder:1.5b"
                                   << "qwen2.5-coder:1.5b" << running(0) << 2;
        QTest::newRow("server down") << int(Refused) << QStringList{} << "qwen2.5-coder:1.5b"
                                     << "qwen2.5-coder:1.5b" << kOffline << -1;
        // The body would list a family member: a 500 is offline all the same,
        // and no model list is asked for.
        QTest::newRow("server answering 500")
            << int(Error500) << QStringList{} << "qwen2.5-coder:1.5b"
            << "qwen2.5-coder:1.5b" << kOffline << 1;
    }

    void refresh() {
        QFETCH(int, server);
        QFETCH(QStringList, installed);
        QFETCH(QString, current);
        QFETCH(QString, expected_model);
        QFETCH(QString, expected_badge);
        QFETCH(int, tags_requests);

        MainWindow w({}, use(server == Refused ? _down_base : _server.base_url()));
        WindowAccess::silence(w);
        QTRY_VERIFY(WindowAccess::settled(w));
        WindowAccess::set_model(w, current);
        WindowAccess::status_bar(w)->showMessage(QStringLiteral("before"));

        _server.set_models(installed);
        if (server == Error500)
            _server.set_reply("GET", "/api/tags",
                              FakeReply::json(500, R"({"models":[{"name":"qwen2.5-coder:7b"}]})"));
        _server.clear_requests();

        WindowAccess::check_ollama_badge(w);
        QTRY_VERIFY(WindowAccess::settled(w));

        QCOMPARE(WindowAccess::ollama_badge(w)->text(), expected_badge);
        QCOMPARE(WindowAccess::ollama_badge(w)->styleSheet(),
                 server == Up ? kRunningStyle : kOfflineStyle);
        QCOMPARE(WindowAccess::current_model(w), expected_model);
        QCOMPARE(WindowAccess::model_badge(w)->text(), QStringLiteral("🤖  ") + expected_model);
        QCOMPARE(WindowAccess::status_bar(w)->currentMessage(), QStringLiteral("before"));
        if (tags_requests >= 0) QCOMPARE(_server.request_count("/api/tags"), tags_requests);
    }

    void refresh_follows_the_server_up_and_down() {
        _server.set_models({"qwen2.5-coder:1.5b"});
        MainWindow w({}, use(_server.base_url()));
        WindowAccess::silence(w);
        QTRY_COMPARE(WindowAccess::ollama_badge(w)->text(),
                     running(1));  // the refresh at construction
        WindowAccess::code_editor(w)->setPlainText(QStringLiteral("print('hi')"));
        QTRY_VERIFY(WindowAccess::settled(w));
        QVERIFY(WindowAccess::btn_explain(w)->isEnabled());

        const quint16 port = _server.port();
        _server.close();
        WindowAccess::check_ollama_badge(w);
        QTRY_VERIFY(WindowAccess::settled(w));
        QCOMPARE(WindowAccess::ollama_badge(w)->text(), kOffline);
        QVERIFY(!WindowAccess::btn_explain(w)->isEnabled());  // the buttons are re-evaluated

        QVERIFY(_server.listen(port));
        WindowAccess::check_ollama_badge(w);
        QTRY_VERIFY(WindowAccess::settled(w));
        QCOMPARE(WindowAccess::ollama_badge(w)->text(), running(1));
        QCOMPARE(WindowAccess::ollama_badge(w)->styleSheet(), kRunningStyle);
        QVERIFY(WindowAccess::btn_explain(w)->isEnabled());
    }

    void model_button_data() {
        QTest::addColumn<bool>("choose");
        QTest::newRow("a confirmed choice") << true;
        QTest::newRow("closed without a choice") << false;
    }

    void model_button() {
        QFETCH(bool, choose);
        _server.set_models({"llama3.2:3b", "qwen2.5-coder:1.5b"});
        MainWindow w({}, use(_server.base_url()));
        WindowAccess::silence(w);
        w.show();
        QTRY_VERIFY(WindowAccess::settled(w));
        QCOMPARE(WindowAccess::current_model(w), QStringLiteral("qwen2.5-coder:1.5b"));
        WindowAccess::status_bar(w)->showMessage(QStringLiteral("before"));
        _server.clear_requests();

        QPushButton* button = button_with_text(w, QStringLiteral("⚙️  Model"));
        QVERIFY(button);
        // A dialog left open would hang the test, so it is always closed here.
        const ModalDriver driver = ModalDriver::on<ModelDialog>([choose](ModelDialog* dlg) {
            // The rows come with the server's answer.
            if (choose && QTest::qWaitFor([dlg] { return dlg->lst->count() > 0; }, 10000)) {
                QListWidget* lst = dlg->lst;
                QTest::mouseClick(lst->viewport(), Qt::LeftButton, {},
                                  lst->visualItemRect(lst->item(0)).center());
                auto* confirm = dlg->findChild<QPushButton*>(QStringLiteral("btn_primary"));
                if (confirm) QTest::mouseClick(confirm, Qt::LeftButton);
            }
            if (dlg->isVisible()) dlg->reject();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(driver.done());

        const QString expected = choose ? "llama3.2:3b" : "qwen2.5-coder:1.5b";
        QCOMPARE(WindowAccess::current_model(w), expected);
        QCOMPARE(WindowAccess::model_badge(w)->text(), QStringLiteral("🤖  ") + expected);
        QCOMPARE(WindowAccess::status_bar(w)->currentMessage(),
                 choose ? QStringLiteral("Model: llama3.2:3b") : QStringLiteral("before"));
        // Only the dialog's own list: no refresh and no button rule after it.
        QVERIFY(_server.wait_for_requests("/api/tags", 1, 10000));
        QTRY_VERIFY(WindowAccess::settled(w));
        QCOMPARE(_server.request_count("/api/tags"), 1);
    }
};

QTEST_MAIN(TestServerBadge)
#include "test_server_badge.moc"
