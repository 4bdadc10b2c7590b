#include "fake_ollama_server.h"
#include "server/ollama_api.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(FakeReply)

namespace {

// Restores an environment variable when it goes out of scope.
class EnvGuard {
  public:
    explicit EnvGuard(const char* name)
        : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name)) {}
    ~EnvGuard() {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

  private:
    const char* _name;
    bool _had;
    QByteArray _old;
};

}  // namespace

class TestOllamaApi : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();

    void is_running_follows_the_status_data();
    void is_running_follows_the_status();
    void list_models_reads_names_in_server_order_data();
    void list_models_reads_names_in_server_order();
    void list_models_takes_the_double_listing();
    void probes_of_an_absent_server_give_no();

    void is_installed_wants_an_executable_file_data();
    void is_installed_wants_an_executable_file();

    void probe_reads_the_head_only_and_the_list_is_capped();
    void trickling_list_is_bounded_by_its_deadline();
    void install_url_is_none_on_this_system();
    void install_url_builds_on_the_vendor_site_data();
    void install_url_builds_on_the_vendor_site();

  private:
    FakeOllamaServer _server;
    ModelServerEndpoint _ep;
};

void TestOllamaApi::initTestCase() {
    // Every other test points the client elsewhere; the application itself
    // talks to the model server's own loopback address.
    QCOMPARE(QString::fromLatin1(OLLAMA_BASE), QStringLiteral("http://127.0.0.1:11434"));
    QCOMPARE(ModelServerEndpoint{}.url(QStringLiteral("/api/tags")),
             QStringLiteral("http://127.0.0.1:11434/api/tags"));
    // The time-outs as shipped; tests below shorten them where they wait one out.
    const ModelServerEndpoint shipped;
    QCOMPARE(shipped.running_ms, 3000);
    QCOMPARE(shipped.models_ms, 5000);
    QCOMPARE(shipped.generate_ms, 180000);
    QCOMPARE(shipped.pull_ms, 600000);
    QVERIFY(_server.listen());
    _ep.base = _server.base_url();
}

void TestOllamaApi::cleanupTestCase() {}

void TestOllamaApi::is_running_follows_the_status_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("running");
    QTest::newRow("200") << FakeReply::json(200, "{\"models\":[]}") << true;
    // The body is not examined.
    QTest::newRow("200 with a body that is not JSON") << FakeReply::json(200, "Ollama") << true;
    QTest::newRow("500") << FakeReply::json(500, "{\"error\":\"boom\",\"models\":[]}") << false;
    QTest::newRow("404") << FakeReply::json(404, "404 page not found") << false;
    FakeReply silent;
    silent.never_answer = true;
    QTest::newRow("accepts, never answers") << silent << false;
}

void TestOllamaApi::is_running_follows_the_status() {
    QFETCH(FakeReply, reply);
    QFETCH(bool, running);
    _server.set_reply("GET", "/api/tags", reply);
    _server.clear_requests();

    // Silence is waited out: for a moment here, for the shipped seconds in use.
    ModelServerEndpoint ep = _ep;
    if (reply.never_answer) ep.running_ms = 300;
    QCOMPARE(ollama_is_running(ep), running);
    const QList<RecordedRequest> reqs = _server.requests();
    QCOMPARE(reqs.size(), 1);
    QCOMPARE(reqs[0].method, QByteArray("GET"));
    QCOMPARE(reqs[0].path, QByteArray("/api/tags"));
}

void TestOllamaApi::list_models_reads_names_in_server_order_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("extra members, server order, duplicates kept")
        << FakeReply::json(200, R"({"models":[)"
                                R"({"name":"zeta:latest","model":"zeta:latest","size":5,)"
                                R"("details":{"family":"llama","name":"inner"}},)"
                                R"({"size":1,"name":"qwen2.5-coder:1.5b","digest":"sha256:ab"},)"
                                R"({"name":"zeta:latest"}]})")
        << QStringList{"zeta:latest", "qwen2.5-coder:1.5b", "zeta:latest"};
    QTest::newRow("unicode name") << FakeReply::json(
                                         200, "{\"models\":[{\"name\":\"mod\xC3\xA8le:7b\"}]}")
                                  << QStringList{QStringLiteral("modèle:7b")};
    QTest::newRow("500 whose body still lists models")
        << FakeReply::json(500, R"({"error":"partial","models":[{"name":"a:1"},{"name":"b:2"}]})")
        << QStringList{"a:1", "b:2"};
    QTest::newRow("empty list") << FakeReply::json(200, R"({"models":[]})") << QStringList{};
    QTest::newRow("object without models")
        << FakeReply::json(500, R"({"error":"boom"})") << QStringList{};
    QTest::newRow("one element without name")
        << FakeReply::json(200, R"({"models":[{"name":"a:1"},{"model":"b:2"},{"name":"c:3"}]})")
        << QStringList{};
    QTest::newRow("one element not an object")
        << FakeReply::json(200, R"({"models":[{"name":"a:1"},"b:2"]})") << QStringList{};
    QTest::newRow("name not a text")
        << FakeReply::json(200, R"({"models":[{"name":"a:1"},{"name":7}]})") << QStringList{};
    QTest::newRow("models not a list")
        << FakeReply::json(200, R"({"models":{"name":"a:1"}})") << QStringList{};
    QTest::newRow("not JSON") << FakeReply::json(200, "Ollama is running") << QStringList{};
    QTest::newRow("JSON cut short")
        << FakeReply::json(200, R"({"models":[{"name":"a:1"})") << QStringList{};
    QTest::newRow("JSON array") << FakeReply::json(200, R"([{"models":[{"name":"a:1"}]}])")
                                << QStringList{};
    QTest::newRow("empty body") << FakeReply::json(200, "") << QStringList{};

    FakeReply broken = FakeReply::json(200, R"({"models":[{"name":"a:1"},)");
    broken.close_mid_body = true;
    QTest::newRow("body broken off") << broken << QStringList{};
    FakeReply chunked = FakeReply::json(200, {});
    chunked.chunked = true;
    chunked.pieces = {R"({"models":[{"na)", R"(me":"a:1"}]})"};
    chunked.delay_between_pieces_ms = 30;
    QTest::newRow("chunked in pieces") << chunked << QStringList{"a:1"};
}

void TestOllamaApi::list_models_reads_names_in_server_order() {
    QFETCH(FakeReply, reply);
    QFETCH(QStringList, names);
    _server.set_reply("GET", "/api/tags", reply);
    QCOMPARE(ollama_list_models(_ep), names);
}

void TestOllamaApi::list_models_takes_the_double_listing() {
    const QStringList names{"qwen2.5-coder:1.5b", "llama3.2:latest", "deepseek-coder:6.7b"};
    _server.set_models(names);
    QCOMPARE(ollama_list_models(_ep), names);
    QVERIFY(ollama_is_running(_ep));
}

void TestOllamaApi::probes_of_an_absent_server_give_no() {
    FakeOllamaServer gone;
    QVERIFY(gone.listen());
    gone.set_models({QStringLiteral("a:1")});
    ModelServerEndpoint ep;
    ep.base = gone.base_url();
    QVERIFY(ollama_is_running(ep));
    QCOMPARE(ollama_list_models(ep), QStringList{"a:1"});

    gone.close();  // the port now refuses connections
    QVERIFY(!ollama_is_running(ep));
    QCOMPARE(ollama_list_models(ep), QStringList{});
}

void TestOllamaApi::probe_reads_the_head_only_and_the_list_is_capped() {
    // Over the list's cap, in pieces that the double sends one by one.
    FakeReply flood = FakeReply::json(200, "");
    flood.pieces = {"{\"models\":[{\"name\":\"a:1\"}],\"pad\":\""};
    for (int i = 0; i < 17; ++i) flood.pieces << QByteArray(1024 * 1024, 'x');
    flood.pieces << "\"}";
    flood.delay_between_pieces_ms = 20;
    _server.set_reply("GET", "/api/tags", flood);
    _server.clear_requests();

    QVERIFY(ollama_is_running(_ep));
    // The probe left before the body was through.
    QVERIFY(_server.wait_for_client_close("/api/tags", 1, 10000));
    QCOMPARE(ollama_list_models(_ep), QStringList{});
    QVERIFY(_server.wait_for_client_close("/api/tags", 2, 10000));
}

void TestOllamaApi::trickling_list_is_bounded_by_its_deadline() {
    // Every byte comes well within the wait time-out; the whole takes far
    // longer than the list may.
    const QByteArray body = "{\"models\":[{\"name\":\"a:1\"}]}" + QByteArray(35, ' ');
    FakeReply trickle = FakeReply::json(200, "");
    for (char c : body) trickle.pieces << QByteArray(1, c);
    trickle.delay_between_pieces_ms = 20;
    _server.set_reply("GET", "/api/tags", trickle);
    ModelServerEndpoint ep = _ep;
    ep.models_ms = 400;
    QCOMPARE(ollama_list_models(ep), QStringList{});
    ep.models_ms = 60000;
    QCOMPARE(ollama_list_models(ep), QStringList{"a:1"});
}

void TestOllamaApi::is_installed_wants_an_executable_file_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("installed");
    QTest::newRow("executable file") << "exec" << true;
    QTest::newRow("directory") << "dir" << false;
    QTest::newRow("file without execute permission") << "plain" << false;
    QTest::newRow("nothing") << "none" << false;
    QTest::newRow("executable with another name") << "other" << false;
}

void TestOllamaApi::is_installed_wants_an_executable_file() {
    QFETCH(QString, kind);
    QFETCH(bool, installed);

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString path = bin.filePath(kind == QLatin1String("other") ? "ollama-helper" : "ollama");
    if (kind == QLatin1String("dir")) {
        QVERIFY(QDir().mkpath(path));
        // Even an executable bit on the directory does not make it a program.
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else if (kind != QLatin1String("none")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
        if (kind != QLatin1String("plain")) perms |= QFile::ExeOwner;
        QVERIFY(QFile::setPermissions(path, perms));
    }

    EnvGuard keep_path("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    QCOMPARE(ollama_is_installed(), installed);
}

void TestOllamaApi::install_url_is_none_on_this_system() {
#if defined(Q_OS_LINUX)
    EnvGuard keep_site("TESSALINE_OLLAMA_SITE");
    qputenv("TESSALINE_OLLAMA_SITE", "https://mirror.example");
    QVERIFY(get_ollama_install_url().isNull());
#else
    QSKIP("the installer address is checked per system name below");
#endif
}

void TestOllamaApi::install_url_builds_on_the_vendor_site_data() {
    QTest::addColumn<QByteArray>("site");  // empty: the variable is unset
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("url");
    QTest::newRow("Windows, default site") << QByteArray() << "Windows"
                                           << "https://ollama.com/download/OllamaSetup.exe";
    QTest::newRow("Darwin, default site") << QByteArray() << "Darwin"
                                          << "https://ollama.com/download/Ollama-darwin.zip";
    QTest::newRow("Windows, configured site")
        << QByteArray("https://mirror.example/ollama") << "Windows"
        << "https://mirror.example/ollama/download/"
           "OllamaSetup.exe";
    QTest::newRow("Darwin, configured site") << QByteArray("https://mirror.example") << "Darwin"
                                             << "https://mirror.example/download/Ollama-darwin.zip";
    QTest::newRow("Linux") << QByteArray("https://mirror.example") << "Linux" << QString();
    QTest::newRow("case matters") << QByteArray() << "windows" << QString();
}

void TestOllamaApi::install_url_builds_on_the_vendor_site() {
    QFETCH(QByteArray, site);
    QFETCH(QString, system);
    QFETCH(QString, url);

    EnvGuard keep_site("TESSALINE_OLLAMA_SITE");
    if (site.isEmpty())
        qunsetenv("TESSALINE_OLLAMA_SITE");
    else
        qputenv("TESSALINE_OLLAMA_SITE", site);

    const QString got = ollama_install_url_for(system);
    QCOMPARE(got, url);
    QCOMPARE(got.isNull(), url.isNull());
}

QTEST_MAIN(TestOllamaApi)
#include "test_ollama_api.moc"
