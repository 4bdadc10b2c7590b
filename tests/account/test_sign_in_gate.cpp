#include "account/login_dialog.h"
#include "account/sign_in_gate.h"
#include "account_store_fixture.h"
#include "login_driver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestSignInGate : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QVERIFY2(
            fx.set_up({R"({"email":"ada@example.io","password":"Hunter2","firstName":"Ada"})"}),
            qPrintable(fx.error()));
        qputenv("TESSALINE_CONNECTION_STRING", fx.store_uri().toUtf8());
    }

    void endings_without_a_record_yield_nothing_data() {
        QTest::addColumn<int>("ending");
        QTest::newRow("rejected (Esc)") << 0;
        QTest::newRow("closed by the window's close control") << 1;
        QTest::newRow("accepted without signing in") << 2;
        QTest::newRow("rejected after a failed attempt") << 3;
    }
    void endings_without_a_record_yield_nothing() {
        QFETCH(int, ending);
        const ModalDriver driver = drive_login_dialog([ending](LoginDialog* dialog) {
            QVERIFY(dialog->parent() == nullptr);
            if (ending == 0) QTest::keyClick(dialog, Qt::Key_Escape);
            if (ending == 1) dialog->close();
            if (ending == 2) dialog->accept();
            if (ending == 3) {
                QTest::keyClicks(dialog->txt_email, "ada@example.io");
                QTest::keyClicks(dialog->txt_password, "wrong");
                QTest::mouseClick(dialog->btn_submit, Qt::LeftButton);
                dialog->reject();
            }
        });
        QCOMPARE(run_sign_in_gate(), std::optional<QVariantMap>());
        QVERIFY(driver.done());
    }

    void signing_in_yields_the_record() {
        const ModalDriver driver = drive_login_dialog([](LoginDialog* dialog) {
            QTest::keyClicks(dialog->txt_email, "Ada@Example.io");
            QTest::keyClicks(dialog->txt_password, "Hunter2");
            QTest::mouseClick(dialog->btn_submit, Qt::LeftButton);
        });
        const std::optional<QVariantMap> record = run_sign_in_gate();
        QVERIFY(driver.done());
        QVERIFY(record.has_value());
        QCOMPARE(record->value("firstName").toString(), QString("Ada"));
        QCOMPARE(record->value("email").toString(), QString("ada@example.io"));
    }

  private:
    AccountStoreFixture fx;
};

QTEST_MAIN(TestSignInGate)
#include "test_sign_in_gate.moc"
