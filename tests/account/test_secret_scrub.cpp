#include "account/secret_scrub.h"

#include <QtTest>

// What is taken out of a driver message, and what is left, without a driver.
class TestSecretScrub : public QObject {
    Q_OBJECT
  private slots:
    void scrub_data();
    void scrub();
};

void TestSecretScrub::scrub_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    const QString plain("mongodb://alice:Sup3rSecret@127.0.0.1/mydb");
    QTest::newRow("password quoted by a parse error")
        << "mongodb://alice:Sup3r:Secret@127.0.0.1/mydb"
        << R"(Password "Sup3r:Secret" must not have unescaped chars)"
        << R"(Password "***" must not have unescaped chars)";
    QTest::newRow("quoted stretch across the user information")
        << "mongodb://alice@corp:Sup3rSecret@127.0.0.1/mydb"
        << "Invalid username 'alice@corp:Sup3rSecret' in URI"
        << "Invalid username '***' in URI";
    QTest::newRow("whole string echoed") << plain << "Bad URI " + plain << "Bad URI ***";
    QTest::newRow("password as a word, then a full stop")
        << plain << "Authentication failed for Sup3rSecret."
        << "Authentication failed for ***.";
    QTest::newRow("percent-decoded password") << "mongodb://bob:p%40ssw0rd@h.example/db"
                                              << "bad secret p@ssw0rd here"
                                              << "bad secret *** here";
    QTest::newRow("user name as a word") << plain << "user alice unknown"
                                         << "user *** unknown";
    QTest::newRow("host and port are no secret")
        << plain << "No suitable servers found: 127.0.0.1:27017"
        << "No suitable servers found: 127.0.0.1:27017";
    QTest::newRow("short secrets are ordinary words") << "mongodb://or:Sup3rSecret@h.example/db"
                                                      << "connect or fail"
                                                      << "connect or fail";
    QTest::newRow("a secret inside a longer token stays")
        << "mongo://mongodb:Sup3rSecret@127.0.0.1/mydb"
        << "Invalid URI Schema, expecting 'mongodb://' or 'mongodb+srv://'"
        << "Invalid URI Schema, expecting 'mongodb://' or 'mongodb+srv://'";
    QTest::newRow("no user information") << "mongodb://127.0.0.1/mydb"
                                         << "connection refused calling hello"
                                         << "connection refused calling hello";
}

void TestSecretScrub::scrub() {
    QFETCH(QString, uri);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(scrub_secrets(message, uri), shown);
}

QTEST_GUILESS_MAIN(TestSecretScrub)
#include "test_secret_scrub.moc"
