#include "account/account_lookup.h"
#include "account/store_connection.h"
#include "account_store_fixture.h"
#include "base/settings.h"

#include <QtTest>

using Outcome = AccountLookup::Outcome;

constexpr StoreTimeouts kQuick = AccountStoreFixture::quick_timeouts;

class TestAccountLookup : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void shipped_time_outs();
    void finds_only_the_whole_address_data();
    void finds_only_the_whole_address();
    void hands_on_the_whole_document();
    void each_lookup_is_its_own_connection_over_the_handshake();
    void tls_may_be_off_only_on_loopback_data();
    void tls_may_be_off_only_on_loopback();
    void local_store_without_tls_data();
    void local_store_without_tls();
    void connection_failures_are_unreachable_data();
    void connection_failures_are_unreachable();
    void certificate_checks_cannot_be_switched_off();
    void missing_setting_names_it();
    void driver_messages_never_show_credentials_data();
    void driver_messages_never_show_credentials();
    void scrubbing_leaves_the_driver_words_data();
    void scrubbing_leaves_the_driver_words();
    void user_without_password_data();
    void user_without_password();
    void plain_text_reaches_the_named_host_only_data();
    void plain_text_reaches_the_named_host_only();

  private:
    void use(const QString& uri) { qputenv("TESSALINE_CONNECTION_STRING", uri.toUtf8()); }

    AccountStoreFixture fx;
    FakeMongoServer& store = fx.store;
    FakeMongoServer& other = fx.other;
    FakeMongoServer plain;
    TestCertificates& certs = fx.certs;
};

void TestAccountLookup::initTestCase() {
    const QList<QByteArray> seeds{
        R"({"email":"ada@example.io","firstName":"Ada"})",
        R"({"email":"aab@x.io","firstName":"Double"})",
        R"({"email":"ab@x.io","firstName":"Single"})",
        R"({"email":"a+b@x.io","firstName":"Plus"})",
        R"({"email":"a-b@x.io","firstName":"Dash"})",
        R"({"email":"a.b@x.io","firstName":"Dot"})",
        R"({"email":"admin","firstName":"Admin"})",
        R"({"email":"^admin","firstName":"Caret"})",
        R"({"email":"élodie@x.io","firstName":"Elodie"})",
        R"({"_id":{"$oid":"64b7f0c2a1b2c3d4e5f60718"},"email":"rich@x.io","firstName":"Rich",
            "age":{"$numberInt":"41"},"visits":{"$numberLong":"5000000000"},"score":2.5,
            "admin":false,"created":{"$date":"2024-01-02T03:04:05.678Z"},
            "address":{"city":"Lyon","zip":"69001"},"tags":["a",{"k":{"$numberInt":"1"}}],
            "nickname":null})",
    };
    QVERIFY2(fx.set_up(seeds), qPrintable(fx.error()));
    QVERIFY(plain.listen_plain());
    QVERIFY(plain.add_document(R"({"email":"ada@example.io","firstName":"Ada"})"));
}

void TestAccountLookup::init() {
    use(fx.store_uri());
    store.clear_log();
}

void TestAccountLookup::shipped_time_outs() {
    const StoreTimeouts shipped;
    QCOMPARE(shipped.server_selection_ms, 4000);
    QCOMPARE(shipped.connect_ms, 4000);
    QCOMPARE(shipped.socket_ms, 4000);
}

void TestAccountLookup::finds_only_the_whole_address_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("first_name");  // empty: no account
    QTest::newRow("other letter case") << "ADA@Example.IO"
                                       << "Ada";
    QTest::newRow("non-ASCII letter case") << "ÉLODIE@x.io"
                                           << "Elodie";
    QTest::newRow("prefix") << "ada@example"
                            << "";
    QTest::newRow("superstring at the end") << "ada@example.io.evil"
                                            << "";
    QTest::newRow("superstring at the start") << "xada@example.io"
                                              << "";
    QTest::newRow("dot and star") << ".*"
                                  << "";
    QTest::newRow("plus matches a plus") << "a+b@x.io"
                                         << "Plus";
    QTest::newRow("dot matches a dot") << "a.b@x.io"
                                       << "Dot";
    QTest::newRow("caret matches a caret") << "^admin"
                                           << "Caret";
    QTest::newRow("brackets") << "a[+]b@x.io"
                              << "";
    QTest::newRow("alternation") << "nobody|admin"
                                 << "";
    QTest::newRow("backslash") << "\\w+@x.io"
                               << "";
}

void TestAccountLookup::finds_only_the_whole_address() {
    QFETCH(QString, typed);
    QFETCH(QString, first_name);
    const AccountLookup::Result r = AccountLookup::find_by_email(typed);
    QCOMPARE(r.message, QString());
    if (first_name.isEmpty()) {
        QCOMPARE(r.outcome, Outcome::NotFound);
        QVERIFY(r.record.isEmpty());
    } else {
        QCOMPARE(r.outcome, Outcome::Found);
        QCOMPARE(r.record.value("firstName").toString(), first_name);
    }
}

void TestAccountLookup::hands_on_the_whole_document() {
    const AccountLookup::Result r = AccountLookup::find_by_email("rich@x.io");
    QCOMPARE(r.outcome, Outcome::Found);
    const QVariantMap expected{
        {"_id", QString("64b7f0c2a1b2c3d4e5f60718")},
        {"email", QString("rich@x.io")},
        {"firstName", QString("Rich")},
        {"age", 41},
        {"visits", qlonglong(5000000000)},
        {"score", 2.5},
        {"admin", false},
        {"created", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC)},
        {"address", QVariantMap{{"city", QString("Lyon")}, {"zip", QString("69001")}}},
        {"tags", QVariantList{QString("a"), QVariantMap{{"k", 1}}}},
        {"nickname", QVariant::fromValue(nullptr)},
    };
    QCOMPARE(r.record, expected);
    QCOMPARE(r.record.value("visits").metaType().id(), QMetaType::LongLong);
    QCOMPARE(r.record.value("created").metaType().id(), QMetaType::QDateTime);
}

void TestAccountLookup::each_lookup_is_its_own_connection_over_the_handshake() {
    QCOMPARE(AccountLookup::find_by_email("ada@example.io").outcome, Outcome::Found);
    QCOMPARE(AccountLookup::find_by_email("nobody@example.io").outcome, Outcome::NotFound);
    QCOMPARE(store.connection_count(), 2);

    const QList<MongoCommand> log = store.commands();
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.first().op_code, 2004);
    QCOMPARE(log.first().name.toLower(), QByteArray("ismaster"));
    int finds = 0;
    for (const MongoCommand& c : log) {
        if (c.name != "find") continue;
        ++finds;
        QCOMPARE(c.op_code, 2013);
        QCOMPARE(c.database, QByteArray("mydb"));
        QVERIFY2(c.json.contains(R"("find" : "users")"), c.json.constData());
        QVERIFY2(c.json.contains(R"("$options" : "i")"), c.json.constData());
    }
    QCOMPARE(finds, 2);
}

void TestAccountLookup::tls_may_be_off_only_on_loopback_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("tls");
    QTest::newRow("127.0.0.1, tls=false") << "mongodb://127.0.0.1:27017/mydb?tls=false" << false;
    QTest::newRow("127.8.9.10, ssl=false") << "mongodb://127.8.9.10/mydb?ssl=false" << false;
    QTest::newRow("localhost in capitals") << "mongodb://LocalHost/mydb?tls=false" << false;
    QTest::newRow("::1") << "mongodb://[::1]:27017/mydb?tls=false" << false;
    QTest::newRow("two loopback hosts")
        << "mongodb://127.0.0.1:1,localhost:2/mydb?tls=false" << false;
    QTest::newRow("loopback without tls=false") << "mongodb://127.0.0.1/mydb" << true;
    QTest::newRow("loopback, tls=true") << "mongodb://127.0.0.1/mydb?tls=true" << true;
    QTest::newRow("other host") << "mongodb://db.example.com/mydb?tls=false" << true;
    QTest::newRow("private address") << "mongodb://10.0.0.1/mydb?tls=false" << true;
    QTest::newRow("128.0.0.1") << "mongodb://128.0.0.1/mydb?tls=false" << true;
    QTest::newRow("::2") << "mongodb://[::2]/mydb?tls=false" << true;
    QTest::newRow("localhost as a subdomain")
        << "mongodb://localhost.example.com/mydb?tls=false" << true;
    QTest::newRow("loopback and another host")
        << "mongodb://127.0.0.1,db.example.com/mydb?tls=false" << true;
    QTest::newRow("srv") << "mongodb+srv://cluster0.example.net/mydb?tls=false" << true;
}

void TestAccountLookup::tls_may_be_off_only_on_loopback() {
    QFETCH(QString, uri);
    QFETCH(bool, tls);
    QCOMPARE(StoreConnection::uses_tls(uri), tls);
}

void TestAccountLookup::local_store_without_tls_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<int>("outcome");
    const auto at = [this](const char* host) {
        return QStringLiteral("mongodb://%1:%2/mydb").arg(host).arg(plain.port());
    };
    QTest::newRow("127.0.0.1, tls=false") << plain.plain_uri() << int(Outcome::Found);
    QTest::newRow("localhost, tls=false") << at("localhost") + "?tls=false" << int(Outcome::Found);
    // Without tls=false the client still starts TLS, which a plain server cannot answer.
    QTest::newRow("no tls option") << at("127.0.0.1") << int(Outcome::Unreachable);
    QTest::newRow("tlsInsecure with tls=false")
        << plain.plain_uri() + "&tlsInsecure=true" << int(Outcome::Failed);
    QTest::newRow("tlsAllowInvalidHostnames with tls=false")
        << plain.plain_uri() + "&tlsAllowInvalidHostnames=true" << int(Outcome::Failed);
    QTest::newRow("tlsDisableOCSPEndpointCheck with tls=false")
        << plain.plain_uri() + "&tlsDisableOCSPEndpointCheck=true" << int(Outcome::Failed);
    // And the TLS store cannot be reached in plain text.
    QTest::newRow("TLS store, tls=false")
        << QStringLiteral("mongodb://127.0.0.1:%1/mydb?tls=false").arg(store.port())
        << int(Outcome::Unreachable);
}

void TestAccountLookup::local_store_without_tls() {
    QFETCH(QString, uri);
    QFETCH(int, outcome);
    use(uri);
    const AccountLookup::Result r = AccountLookup::find_by_email(
        "ADA@example.io", outcome == int(Outcome::Found) ? StoreTimeouts{} : kQuick);
    QVERIFY2(int(r.outcome) == outcome, qPrintable(r.message));
    if (outcome == int(Outcome::Found)) QCOMPARE(r.record.value("firstName").toString(), "Ada");
}

void TestAccountLookup::connection_failures_are_unreachable_data() {
    using F = AccountStoreFixture::Failure;
    AccountStoreFixture::add_failure_rows(
        {F::Refused, F::Silent, F::StallAfterHandshake, F::ForeignCa, F::OtherHost});
}

void TestAccountLookup::connection_failures_are_unreachable() {
    QFETCH(int, failure);
    use(fx.failing_uri(AccountStoreFixture::Failure(failure)));
    const AccountLookup::Result r = AccountLookup::find_by_email("ada@example.io", kQuick);
    QCOMPARE(r.outcome, Outcome::Unreachable);
    QCOMPARE(r.message, QString("Database unreachable. Check IP Whitelist."));
    QVERIFY(r.record.isEmpty());
}

void TestAccountLookup::certificate_checks_cannot_be_switched_off() {
    const QString uri = fx.failing_uri(AccountStoreFixture::Failure::ForeignCa);
    for (const char* option :
         {"tlsInsecure=true", "tlsAllowInvalidCertificates=true", "tlsAllowInvalidHostnames=true",
          "sslAllowInvalidCertificates=true", "tlsDisableOCSPEndpointCheck=true",
          "tlsDisableCertificateRevocationCheck=true"}) {
        use(uri + "&" + option);
        const AccountLookup::Result r = AccountLookup::find_by_email("ada@example.io");
        QVERIFY2(r.outcome == Outcome::Failed || r.outcome == Outcome::Unreachable, option);
        QVERIFY(r.record.isEmpty());
    }
    // The revocation checks are refused before any connection, like the others.
    other.clear_log();
    for (const char* option :
         {"tlsDisableOCSPEndpointCheck=true", "tlsDisableCertificateRevocationCheck=true"}) {
        use(fx.store_uri() + "&" + option);
        const AccountLookup::Result r = AccountLookup::find_by_email("ada@example.io");
        QCOMPARE(r.outcome, Outcome::Failed);
        QVERIFY2(r.message.contains(QString::fromLatin1(option).section('=', 0, 0)),
                 qPrintable(r.message));
    }
    QCOMPARE(store.connection_count(), 0);
}

void TestAccountLookup::missing_setting_names_it() {
    qunsetenv("TESSALINE_CONNECTION_STRING");
    const AccountLookup::Result r = AccountLookup::find_by_email("ada@example.io");
    QCOMPARE(r.outcome, Outcome::Failed);
    QCOMPARE(r.message,
             QString("Error: ") + Settings::missing_message(QStringLiteral("CONNECTION_STRING")));
    QVERIFY(r.message.contains("CONNECTION_STRING"));
    QCOMPARE(store.connection_count(), 0);
}

void TestAccountLookup::driver_messages_never_show_credentials_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("driver_quotes_it");  // the driver's own message holds a secret
    QTest::newRow("unescaped colon in the password")
        << "mongodb://alice:Sup3r:Secret@127.0.0.1/mydb" << true;
    QTest::newRow("unescaped at sign in the user name")
        << "mongodb://alice@corp:Sup3rSecret@127.0.0.1/mydb" << false;
    QTest::newRow("bad port") << "mongodb://alice:Sup3rSecret@127.0.0.1:99999/mydb" << false;
    QTest::newRow("unescaped slash in the password")
        << "mongodb://alice:Sup3r/Secret@127.0.0.1/mydb" << false;
    QTest::newRow("bad percent escape") << "mongodb://alice:Sup3r%zSecret@127.0.0.1/mydb" << false;
    QTest::newRow("srv with a port")
        << "mongodb+srv://alice:Sup3rSecret@db.example.com:27017/mydb" << false;
}

void TestAccountLookup::driver_messages_never_show_credentials() {
    QFETCH(QString, uri);
    QFETCH(bool, driver_quotes_it);
    use(uri);
    const AccountLookup::Result r = AccountLookup::find_by_email("ada@example.io");
    QCOMPARE(r.outcome, Outcome::Failed);
    QVERIFY2(r.message.startsWith("Error: "), qPrintable(r.message));
    for (const char* secret : {"Sup3r", "Secret", "alice", "127.0.0.1/mydb", "example.com"})
        QVERIFY2(!r.message.contains(secret), qPrintable(r.message));
    if (driver_quotes_it) QVERIFY2(r.message.contains("***"), qPrintable(r.message));
}

void TestAccountLookup::scrubbing_leaves_the_driver_words_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("message");
    const QString scheme("Error: Invalid URI Schema, expecting 'mongodb://' or 'mongodb+srv://'");
    QTest::newRow("user named like the scheme") << "mongo://mongodb:Sup3rSecret@127.0.0.1/mydb"
                                                << "Sup3rSecret" << scheme;
    QTest::newRow("user named like a part of the scheme")
        << "mongo://srv:Sup3rSecret@127.0.0.1/mydb"
        << "Sup3rSecret" << scheme;
    QTest::newRow("short password, quoted by the driver")
        << "mongodb://Percent:pw:x@127.0.0.1/mydb"
        << "pw:x"
        << "Error: Password \"***\" must not have unescaped chars. Percent-encode username and "
           "password according to RFC 3986";
}

void TestAccountLookup::scrubbing_leaves_the_driver_words() {
    QFETCH(QString, uri);
    QFETCH(QString, secret);
    QFETCH(QString, message);
    use(uri);
    const AccountLookup::Result r = AccountLookup::find_by_email("ada@example.io");
    QCOMPARE(r.outcome, Outcome::Failed);
    QVERIFY2(!r.message.contains(secret), qPrintable(r.message));
    QCOMPARE(r.message, message);
}

void TestAccountLookup::user_without_password_data() {
    QTest::addColumn<QString>("credentials");  // the part before "@"
    QTest::addColumn<QString>("options");      // appended to the query
    QTest::addColumn<int>("outcome");
    QTest::newRow("right password") << "alice:S3cretPass"
                                    << "" << int(Outcome::Found);
    QTest::newRow("wrong password") << "alice:Wr0ngPass"
                                    << "" << int(Outcome::Failed);
    // The driver would fail in the exchange with a message about UTF-16.
    QTest::newRow("empty password") << "alice:"
                                    << "" << -2;
    QTest::newRow("empty password, SCRAM-SHA-1") << "alice:"
                                                 << "&authMechanism=SCRAM-SHA-1" << -2;
    // Without the refusal the driver dies in the SCRAM exchange.
    QTest::newRow("no password") << "alice"
                                 << "" << -1;
    QTest::newRow("no password, escaped user") << "al%69ce"
                                               << "" << -1;
    QTest::newRow("no password, SCRAM-SHA-1") << "alice"
                                              << "&authMechanism=SCRAM-SHA-1" << -1;
    QTest::newRow("no password, SCRAM-SHA-256") << "alice"
                                                << "&authMechanism=scram-sha-256" << -1;
    QTest::newRow("no password, PLAIN") << "alice"
                                        << "&authMechanism=PLAIN" << -1;
}

void TestAccountLookup::user_without_password() {
    QFETCH(QString, credentials);
    QFETCH(QString, options);
    QFETCH(int, outcome);
    store.require_user("alice", "S3cretPass");
    const auto open_again = qScopeGuard([this] { store.require_user({}, {}); });
    use(QStringLiteral("mongodb://%1@127.0.0.1:%2/mydb?tls=true&tlsCAFile=%3%4")
            .arg(credentials)
            .arg(store.port())
            .arg(certs.pem("ca"), options));
    const AccountLookup::Result r = AccountLookup::find_by_email("ada@example.io");
    if (outcome == -1) {
        QCOMPARE(r.outcome, Outcome::Failed);
        QCOMPARE(r.message,
                 QString("Error: Setting CONNECTION_STRING names a database user but no password; "
                         "write the password after the user name and a colon."));
        QCOMPARE(store.connection_count(), 0);
        return;
    }
    if (outcome == -2) {
        QCOMPARE(r.outcome, Outcome::Failed);
        QCOMPARE(r.message, QString("Error: Setting CONNECTION_STRING gives the database user an "
                                    "empty password; write the password between the colon and "
                                    "the \"@\"."));
        QCOMPARE(store.connection_count(), 0);
        return;
    }
    QCOMPARE(r.outcome, Outcome(outcome));
    QVERIFY(store.command_names().contains("saslStart"));
    if (r.outcome == Outcome::Found) {
        QCOMPARE(r.record.value("firstName").toString(), QString("Ada"));
        return;
    }
    QVERIFY2(r.message.startsWith("Error: "), qPrintable(r.message));
    for (const char* secret : {"alice", "Wr0ngPass", "S3cretPass"})
        QVERIFY2(!r.message.contains(secret), qPrintable(r.message));
}

// A store on this machine without TLS (an SSH tunnel, say) that announces a
// replica set whose primary is elsewhere. Only the host named may be talked
// to: the primary is a second double on loopback, so that a client that
// followed the announcement is caught without sending anything off this
// machine.
void TestAccountLookup::plain_text_reaches_the_named_host_only_data() {
    QTest::addColumn<QString>("options");  // appended to the seed's URI
    QTest::addColumn<bool>("refused");
    QTest::newRow("the seed alone") << "" << false;
    QTest::newRow("directConnection=true") << "&directConnection=true" << false;
    QTest::newRow("replicaSet") << "&replicaSet=rs0" << true;
    QTest::newRow("replicaSet, ssl=false spelling") << "&replicaSet=rs0&ssl=false" << true;
    QTest::newRow("directConnection=false") << "&directConnection=false" << true;
    QTest::newRow("loadBalanced") << "&loadBalanced=true" << true;
    QTest::newRow("PLAIN credentials and replicaSet")
        << "&replicaSet=rs0&authMechanism=PLAIN" << true;
    QTest::newRow("several hosts") << "<two hosts>" << true;
}

void TestAccountLookup::plain_text_reaches_the_named_host_only() {
    QFETCH(QString, options);
    QFETCH(bool, refused);
    FakeMongoServer seed;
    FakeMongoServer primary;
    QVERIFY(seed.listen_plain());
    QVERIFY(primary.listen_plain());
    QVERIFY(seed.add_document(R"({"email":"ada@example.io","firstName":"Seed"})"));
    QVERIFY(primary.add_document(R"({"email":"ada@example.io","firstName":"Elsewhere"})"));
    const QByteArray seed_host = "127.0.0.1:" + QByteArray::number(seed.port());
    const QByteArray primary_host = "127.0.0.1:" + QByteArray::number(primary.port());
    seed.announce_replica_set("rs0", {seed_host, primary_host}, primary_host);
    primary.announce_replica_set("rs0", {seed_host, primary_host}, primary_host);

    const QString credentials = options.contains("PLAIN") ? "tunnel:S3cretPass@" : "";
    const QString hosts = options == "<two hosts>"
                              ? QString::fromLatin1(seed_host + "," + primary_host)
                              : QString::fromLatin1(seed_host);
    if (options == "<two hosts>") options.clear();
    use(QStringLiteral("mongodb://%1%2/mydb?tls=false%3").arg(credentials, hosts, options));
    const AccountLookup::Result r = AccountLookup::find_by_email("ada@example.io");

    QCOMPARE(primary.connection_count(), 0);
    if (refused) {
        QCOMPARE(r.outcome, Outcome::Failed);
        QVERIFY2(r.message.contains("with tls=false it must name a single host on this machine"),
                 qPrintable(r.message));
        for (const char* value : {"rs0", "127.0.0.1", "S3cretPass", "tunnel"})
            QVERIFY2(!r.message.contains(value), qPrintable(r.message));
        QCOMPARE(seed.connection_count(), 0);
        return;
    }
    QVERIFY2(r.outcome == Outcome::Found, qPrintable(r.message));
    QCOMPARE(r.record.value("firstName").toString(), QString("Seed"));
}

QTEST_GUILESS_MAIN(TestAccountLookup)
#include "test_account_lookup.moc"
