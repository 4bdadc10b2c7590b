#include "account/password_check.h"
#include "account_store_fixture.h"

#include <QtTest>

namespace {

QVariantMap with_password(const QVariant& stored) {
    return {{"email", "ada@example.io"}, {"password", stored}};
}

}  // namespace

class TestPasswordCheck : public QObject {
    Q_OBJECT
  private slots:
    void verifies_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("verified");
        const QString hash = AccountStoreFixture::bcrypt("correct horse ✓");
        QVERIFY(hash.startsWith("$2b$04$"));
        QTest::newRow("bcrypt, right") << with_password(hash) << "correct horse ✓" << true;
        QTest::newRow("bcrypt, wrong") << with_password(hash) << "correct horse" << false;
        QTest::newRow("bcrypt, the hash itself") << with_password(hash) << hash << false;
        QTest::newRow("bcrypt, NUL-cut prefix")
            << with_password(hash) << QString::fromUtf8("correct horse ✓\0x", 19) << false;
        QTest::newRow("plain, exact") << with_password("Hunter2") << "Hunter2" << true;
        QTest::newRow("plain, other case") << with_password("Hunter2") << "hunter2" << false;
        QTest::newRow("plain, prefix") << with_password("Hunter2") << "Hunter" << false;
        QTest::newRow("plain, longer") << with_password("Hunter2") << "Hunter22" << false;
        QTest::newRow("no password field") << QVariantMap{{"email", "a@x.io"}} << "" << false;
        QTest::newRow("number stored") << with_password(1234) << "1234" << false;
        QTest::newRow("null stored") << with_password(QVariant::fromValue(nullptr)) << "" << false;
    }
    void verifies() {
        QFETCH(QVariantMap, record);
        QFETCH(QString, typed);
        QFETCH(bool, verified);
        const PasswordCheck::Result r = PasswordCheck::verify(typed, record);
        QCOMPARE(r.verified, verified);
        QCOMPARE(r.error, QString());
    }

    void malformed_hash_is_an_error_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("bare prefix") << "$2";
        QTest::newRow("no cost") << "$2b$";
        QTest::newRow("cut short") << "$2b$05$short";
        QTest::newRow("cost too low")
            << "$2b$03$abcdefghijklmnopqrstuuAbCdEfGhIjKlMnOpQrStUvWxYz01234";
        // Well-formed otherwise: verifying would take minutes to days.
        const QString tail = AccountStoreFixture::bcrypt("x").mid(7);
        QTest::newRow("cost 17") << "$2b$17$" + tail;
        QTest::newRow("cost 24, variant y") << "$2y$24$" + tail;
        QTest::newRow("cost 31, variant a") << "$2a$31$" + tail;
    }
    void malformed_hash_is_an_error() {
        QFETCH(QString, stored);
        const PasswordCheck::Result r = PasswordCheck::verify("anything", with_password(stored));
        QVERIFY(!r.verified);
        QCOMPARE(r.error, QString("Error: The stored password hash is malformed."));
    }

    void new_hash_is_salted_bcrypt_at_cost_12() {
        const QString password = QStringLiteral("correct horse ✓");
        const QString first = PasswordCheck::hash(password);
        const QString second = PasswordCheck::hash(password);
        QVERIFY2(first.startsWith("$2b$12$") && first.size() == 60, qPrintable(first));
        QVERIFY(second != first);
        for (const QString& hash : {first, second}) {
            QVERIFY(PasswordCheck::verify(password, with_password(hash)).verified);
            QVERIFY(!PasswordCheck::verify("correct horse", with_password(hash)).verified);
        }
        // A NUL would end the password early for the hash function.
        QCOMPARE(PasswordCheck::hash(QString::fromUtf8("ab\0cd", 5)), QString());
    }
};

QTEST_GUILESS_MAIN(TestPasswordCheck)
#include "test_password_check.moc"
