#include "account/login_dialog.h"
#include "account/sign_in_gate.h"
#include "account_store_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Acts on the sign-in dialog once it runs modally; gives up (rejecting
// whatever is modal) rather than leave the test hanging.
void when_dialog_opens(QObject* context, std::function<void(LoginDialog*)> act, int tries = 200) {
    QTimer::singleShot(20, context, [context, act, tries] {
        auto* dialog = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
        if (dialog) {
            act(dialog);
            // A failed check, or a sign-in that was refused, leaves the dialog
            // open once the attempt is over; end it so the test reports that
            // instead of hanging.
            auto* check = new QTimer(dialog);
            QObject::connect(check, &QTimer::timeout, dialog, [dialog] {
                if (dialog->btn_submit->isEnabled() && dialog->isVisible() &&
                    dialog->result() != QDialog::Accepted)
                    dialog->reject();
            });
            check->start(20);
        } else if (tries > 0) {
            when_dialog_opens(context, act, tries - 1);
        } else {
            QFAIL("the sign-in dialog never opened");
        }
    });
}

}  // namespace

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
        when_dialog_opens(this, [ending](LoginDialog* dialog) {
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
    }

    void signing_in_yields_the_record() {
        when_dialog_opens(this, [](LoginDialog* dialog) {
            QTest::keyClicks(dialog->txt_email, "Ada@Example.io");
            QTest::keyClicks(dialog->txt_password, "Hunter2");
            QTest::mouseClick(dialog->btn_submit, Qt::LeftButton);
        });
        const std::optional<QVariantMap> record = run_sign_in_gate();
        QVERIFY(record.has_value());
        QCOMPARE(record->value("firstName").toString(), QString("Ada"));
        QCOMPARE(record->value("email").toString(), QString("ada@example.io"));
    }

  private:
    AccountStoreFixture fx;
};

QTEST_MAIN(TestSignInGate)
#include "test_sign_in_gate.moc"
