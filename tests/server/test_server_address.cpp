#include "server/server_address.h"

#include <QtTest>

class TestServerAddress : public QObject {
    Q_OBJECT
  private slots:
    void readable_forms_data();
    void readable_forms();
    void unreadable_values_data();
    void unreadable_values();
    void credentials_data();
    void credentials();
    void this_machine_by_literal_data();
    void this_machine_by_literal();
};

void TestServerAddress::readable_forms_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("base");       // where requests go
    QTest::addColumn<QString>("host_port");  // as told to the user and to `ollama serve`
    QTest::addColumn<bool>("local");

    QTest::newRow("bare host") << "gpu-box"
                               << "http://gpu-box:11434"
                               << "gpu-box:11434" << false;
    QTest::newRow("host and port") << "gpu-box:8080"
                                   << "http://gpu-box:8080"
                                   << "gpu-box:8080" << false;
    QTest::newRow("http without port keeps 11434") << "http://gpu-box"
                                                   << "http://gpu-box:11434"
                                                   << "gpu-box:11434" << false;
    QTest::newRow("http with port") << "http://10.0.0.5:11434"
                                    << "http://10.0.0.5:11434"
                                    << "10.0.0.5:11434" << false;
    QTest::newRow("https defaults to 443") << "https://ollama.example.net"
                                           << "https://ollama.example.net:443"
                                           << "ollama.example.net:443" << false;
    QTest::newRow("https with port and path") << "https://proxy.example:8443/team/ollama/"
                                              << "https://proxy.example:8443/team/ollama"
                                              << "proxy.example:8443" << false;
    QTest::newRow("scheme and host in capitals") << "HTTPS://GPU-Box.Example"
                                                 << "https://gpu-box.example:443"
                                                 << "gpu-box.example:443" << false;
    QTest::newRow("IPv6 in brackets with port") << "[fd00::2]:9000"
                                                << "http://[fd00::2]:9000"
                                                << "[fd00::2]:9000" << false;
    QTest::newRow("IPv6 in brackets without port") << "https://[2001:db8::1]"
                                                   << "https://[2001:db8::1]:443"
                                                   << "[2001:db8::1]:443" << false;
    QTest::newRow("default address") << "http://127.0.0.1:11434"
                                     << "http://127.0.0.1:11434"
                                     << "127.0.0.1:11434" << true;
    QTest::newRow("localhost") << "localhost:5000"
                               << "http://localhost:5000"
                               << "localhost:5000" << true;
    QTest::newRow("other loopback address") << "127.8.9.10"
                                            << "http://127.8.9.10:11434"
                                            << "127.8.9.10:11434" << true;
    QTest::newRow("IPv6 loopback") << "[::1]:11434"
                                   << "http://[::1]:11434"
                                   << "[::1]:11434" << true;
    // The `ollama` command reads these as "listen everywhere"; a client
    // reaches them through loopback.
    QTest::newRow("0.0.0.0 is this machine") << "0.0.0.0"
                                             << "http://127.0.0.1:11434"
                                             << "0.0.0.0:11434" << true;
    QTest::newRow("0.0.0.0 with port") << "0.0.0.0:7000"
                                       << "http://127.0.0.1:7000"
                                       << "0.0.0.0:7000" << true;
    QTest::newRow(":: bare is this machine") << "::"
                                             << "http://[::1]:11434"
                                             << "[::]:11434" << true;
    QTest::newRow("[::] with port") << "[::]:7000"
                                    << "http://[::1]:7000"
                                    << "[::]:7000" << true;
    QTest::newRow("port alone") << ":7000"
                                << "http://127.0.0.1:7000"
                                << ":7000" << true;
    QTest::newRow("surrounding space and quotes") << "  \"gpu-box:8080\" "
                                                  << "http://gpu-box:8080"
                                                  << "gpu-box:8080" << false;
    QTest::newRow("percent-encoded path kept as written") << "https://p.example/a%20b"
                                                          << "https://p.example:443/a%20b"
                                                          << "p.example:443" << false;
}

void TestServerAddress::readable_forms() {
    QFETCH(QString, value);
    QFETCH(QString, base);
    QFETCH(QString, host_port);
    QFETCH(bool, local);
    const ServerAddress a = parse_server_address(value);
    QVERIFY2(a.ok(), qPrintable(a.error));
    QCOMPARE(a.base(), base);
    QCOMPARE(a.host_port(), host_port);
    QCOMPARE(a.local, local);
    QVERIFY(a.user.isEmpty() && a.password.isEmpty());
}

void TestServerAddress::unreadable_values_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("why");  // part of the error

    QTest::newRow("empty") << "  "
                           << "empty";
    QTest::newRow("other scheme") << "ftp://gpu-box"
                                  << "http:// or https://";
    QTest::newRow("unix socket") << "unix:///run/ollama.sock"
                                 << "http:// or https://";
    QTest::newRow("port not a number") << "gpu-box:abc"
                                       << "port";
    QTest::newRow("port zero") << "gpu-box:0"
                               << "port";
    QTest::newRow("port too large") << "gpu-box:65536"
                                    << "port";
    QTest::newRow("empty port") << "gpu-box:"
                                << "port";
    QTest::newRow("negative port") << "gpu-box:-1"
                                   << "port";
    QTest::newRow("IPv6 with port, no brackets") << "fd00::2:9000:zz"
                                                 << "brackets";
    QTest::newRow("unclosed bracket") << "[fd00::2:9000"
                                      << "\"]\"";
    QTest::newRow("bad IPv6 in brackets") << "[fd00::zz]:9000"
                                          << "IPv6";
    QTest::newRow("junk after bracket") << "[::1]x"
                                        << "port";
    QTest::newRow("space inside") << "gpu box:11434"
                                  << "space";
    QTest::newRow("query") << "http://gpu-box:11434/?x=1"
                           << "query";
    QTest::newRow("fragment") << "http://gpu-box#top"
                              << "fragment";
    QTest::newRow("host with a comma") << "gpu-box,other:11434"
                                       << "host name";
    QTest::newRow("empty label") << "gpu..box"
                                 << "empty part";
    QTest::newRow("no host") << "http://"
                             << "no host";
    QTest::newRow("path with a raw angle bracket") << "https://p.example/<b>"
                                                   << "percent";
}

void TestServerAddress::unreadable_values() {
    QFETCH(QString, value);
    QFETCH(QString, why);
    const ServerAddress a = parse_server_address(value);
    QVERIFY2(!a.ok(), qPrintable(a.base()));
    QVERIFY2(a.error.contains(why), qPrintable(a.error));
}

void TestServerAddress::credentials_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("user");  // empty with an error expected
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("base");

    QTest::newRow("https with user and password") << "https://alice:s3cret@proxy.example"
                                                  << "alice"
                                                  << "s3cret"
                                                  << "https://proxy.example:443";
    QTest::newRow("percent-encoded, @ and : in the password")
        << "https://al%20ice:p%40ss%3Aw0rd@proxy.example:8443/ollama"
        << "al ice"
        << "p@ss:w0rd"
        << "https://proxy.example:8443/ollama";
    QTest::newRow("user without password") << "https://alice@proxy.example"
                                           << "alice"
                                           << ""
                                           << "https://proxy.example:443";
    QTest::newRow("plain http to this machine") << "http://alice:s3cret@127.0.0.1:8080"
                                                << "alice"
                                                << "s3cret"
                                                << "http://127.0.0.1:8080";
    // Sent in the clear across the network: refused, not sent.
    QTest::newRow("plain http to another machine") << "http://alice:s3cret@gpu-box:11434"
                                                   << ""
                                                   << "s3cret"
                                                   << "";
    QTest::newRow("bare host to another machine") << "alice:s3cret@gpu-box"
                                                  << ""
                                                  << "s3cret"
                                                  << "";
    QTest::newRow("password without user") << "https://:s3cret@proxy.example"
                                           << ""
                                           << "s3cret"
                                           << "";
    QTest::newRow("bad port after credentials") << "https://alice:s3cret@proxy.example:99999"
                                                << ""
                                                << "s3cret"
                                                << "";
}

void TestServerAddress::credentials() {
    QFETCH(QString, value);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, base);
    const ServerAddress a = parse_server_address(value);
    if (user.isEmpty()) {
        QVERIFY(!a.ok());
        // The value may hold a password: no error repeats any part of it.
        QVERIFY2(!a.error.contains(password), qPrintable(a.error));
        QVERIFY2(!a.error.contains(QStringLiteral("alice")), qPrintable(a.error));
        return;
    }
    QVERIFY2(a.ok(), qPrintable(a.error));
    QCOMPARE(a.user, user);
    QCOMPARE(a.password, password);
    QCOMPARE(a.base(), base);
    QVERIFY(!a.host_port().contains(u'@'));
}

void TestServerAddress::this_machine_by_literal_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("local");
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("LOCALHOST") << "LOCALHOST" << true;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.255.0.3") << "127.255.0.3" << true;
    QTest::newRow("0.0.0.0") << "0.0.0.0" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("::") << "::" << true;
    QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1" << true;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    QTest::newRow("private LAN address") << "192.168.1.20" << false;
    QTest::newRow("IPv4-mapped LAN") << "::ffff:192.168.1.20" << false;
    QTest::newRow("a name") << "gpu-box" << false;
    // Only a look-up could tell, and none is made: it counts as elsewhere.
    QTest::newRow("name under localhost") << "box.localhost" << false;
    QTest::newRow("shortened loopback") << "127.1" << false;
}

void TestServerAddress::this_machine_by_literal() {
    QFETCH(QString, host);
    QFETCH(bool, local);
    QCOMPARE(names_this_machine(host), local);
}

QTEST_GUILESS_MAIN(TestServerAddress)
#include "test_server_address.moc"
