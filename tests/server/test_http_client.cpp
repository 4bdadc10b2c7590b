#include "fake_ollama_server.h"
#include "server/http_client.h"

#include <QtTest>

#include <atomic>
#include <thread>

using Outcome = HttpClient::Outcome;

Q_DECLARE_METATYPE(FakeReply)

namespace {

struct Streamed {
    HttpClient::Response res;
    QList<QByteArray> lines;
};

QByteArray outcome_name(Outcome o) {
    switch (o) {
        case Outcome::Ok:
            return "Ok";
        case Outcome::Unreachable:
            return "Unreachable";
        case Outcome::Failed:
            return "Failed";
        case Outcome::Aborted:
            return "Aborted";
    }
    return "?";
}

// Streams a POST and counts the lines handed to the handler.
HttpClient::Response post_counting(const QString& url, const QByteArray& body, int timeout_ms,
                                   int* calls) {
    return HttpClient::post_lines(url, body, timeout_ms, [calls](const QByteArray&) {
        ++*calls;
        return true;
    });
}

// A port on which nothing listens: bound a moment ago, then released.
quint16 dead_port() {
    FakeOllamaServer s;
    if (!s.listen()) return 0;
    const quint16 p = s.port();
    s.close();
    return p;
}

}  // namespace

#define COMPARE_OUTCOME(actual, expected) QCOMPARE(outcome_name(actual), outcome_name(expected))

class TestHttpClient : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();

    void streamed_lines_survive_any_read_boundary();
    void last_line_without_line_feed_is_delivered();
    void handler_returning_false_stops_reading();
    void cancel_flag_aborts_the_stream();
    void non_200_status_is_reported_without_reading_the_body_data();
    void non_200_status_is_reported_without_reading_the_body();
    void non_200_body_is_read_as_far_as_asked_data();
    void non_200_body_is_read_as_far_as_asked();
    void get_returns_the_whole_body();

    void refused_connection_is_unreachable();
    void silent_server_fails_after_the_wait_time_out();
    void body_broken_off_fails_with_a_description_data();
    void body_broken_off_fails_with_a_description();
    void server_going_away_mid_reply_fails_the_waiting_client();
    void time_out_bounds_each_wait_not_the_whole_exchange();
    void server_back_on_the_same_port_is_reached_again();

    void post_sends_exact_bytes_data();
    void post_sends_exact_bytes();

  private:
    FakeOllamaServer _server;
    QString url(const char* path) const { return _server.base_url() + QLatin1String(path); }

    // Scripts `reply` for POST `path` and streams it, keeping every line.
    Streamed stream(const char* path, const FakeReply& reply, int timeout_ms = 3000,
                    const QByteArray& body = "{}") {
        _server.set_reply("POST", path, reply);
        Streamed out;
        out.res =
            HttpClient::post_lines(url(path), body, timeout_ms, [&out](const QByteArray& line) {
                out.lines << line;
                return true;
            });
        return out;
    }
};

void TestHttpClient::initTestCase() {
    // Every request in this file must bypass this dead proxy to reach the
    // double; without it set the bypass would go untested.
    QVERIFY(!qgetenv("http_proxy").isEmpty());
    QVERIFY(!qgetenv("HTTP_PROXY").isEmpty());
    QVERIFY(_server.listen());
}

void TestHttpClient::streamed_lines_survive_any_read_boundary() {
    // "é" is C3 A9; the first piece ends between its two bytes, the second
    // inside the next line, and the third holds two whole lines at once.
    FakeReply r = FakeReply::ndjson({});
    r.pieces = {"{\"response\":\"caf\xC3", "\xA9\"}\n{\"resp",
                "onse\":\"x\"}\n\n{\"a\":1}\n{\"b\":", "2}\n"};
    r.delay_between_pieces_ms = 40;

    const Streamed got = stream("/api/generate", r, 3000);
    const auto& res = got.res;
    COMPARE_OUTCOME(res.outcome, Outcome::Ok);
    QCOMPARE(res.status, 200L);
    const QList<QByteArray> expected{"{\"response\":\"caf\xC3\xA9\"}", "{\"response\":\"x\"}", "",
                                     "{\"a\":1}", "{\"b\":2}"};
    QCOMPARE(got.lines, expected);
    QCOMPARE(QString::fromUtf8(got.lines[0]), QStringLiteral("{\"response\":\"café\"}"));
}

void TestHttpClient::last_line_without_line_feed_is_delivered() {
    FakeReply r = FakeReply::ndjson({});
    r.pieces = {"{\"status\":\"one\"}\n{\"er", "ror\":\"model 'x' not found\"}"};
    r.delay_between_pieces_ms = 40;

    const Streamed got = stream("/api/pull", r, 3000);
    const auto& res = got.res;
    COMPARE_OUTCOME(res.outcome, Outcome::Ok);
    QCOMPARE(got.lines,
             (QList<QByteArray>{"{\"status\":\"one\"}", "{\"error\":\"model 'x' not found\"}"}));
}

void TestHttpClient::handler_returning_false_stops_reading() {
    // The line after the stop arrives in the same read; later ones would
    // keep the stream going for seconds.
    FakeReply r = FakeReply::ndjson({"first\nsecond", "third", "fourth", "fifth"});
    r.delay_between_pieces_ms = 1000;
    _server.set_reply("POST", "/api/generate", r);

    QList<QByteArray> seen;
    const auto res =
        HttpClient::post_lines(url("/api/generate"), "{}", 3000, [&seen](const QByteArray& line) {
            seen << line;
            return false;
        });
    COMPARE_OUTCOME(res.outcome, Outcome::Ok);
    QCOMPARE(res.status, 200L);
    QCOMPARE(seen, QList<QByteArray>{"first"});
}

void TestHttpClient::cancel_flag_aborts_the_stream() {
    FakeReply r = FakeReply::ndjson({"one", "two", "three", "four"});
    r.delay_between_pieces_ms = 700;
    _server.set_reply("POST", "/api/generate", r);

    CancelToken cancel;
    QList<QByteArray> seen;
    const auto res = HttpClient::post_lines(
        url("/api/generate"), "{}", 3000,
        [&](const QByteArray& line) {
            seen << line;
            cancel.cancel();
            return true;
        },
        &cancel);
    COMPARE_OUTCOME(res.outcome, Outcome::Aborted);
    QVERIFY(!seen.isEmpty());
    QVERIFY(seen.size() < 4);
}

void TestHttpClient::non_200_status_is_reported_without_reading_the_body_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<long>("status");
    QTest::newRow("404 with Content-Length")
        << FakeReply::json(404, "{\"error\":\"model 'x' not found\"}") << 404L;
    FakeReply streamed = FakeReply::ndjson({"{\"error\":\"busy\"}", "{\"response\":\"x\"}"});
    streamed.status = 503;
    QTest::newRow("503 chunked with lines") << streamed << 503L;
    QTest::newRow("400 with an empty body") << FakeReply::json(400, "") << 400L;
}

void TestHttpClient::non_200_status_is_reported_without_reading_the_body() {
    QFETCH(FakeReply, reply);
    QFETCH(long, status);
    _server.set_reply("POST", "/api/pull", reply);

    int calls = 0;
    const auto res =
        post_counting(url("/api/pull"), "{\"name\":\"x\",\"stream\":true}", 3000, &calls);
    COMPARE_OUTCOME(res.outcome, Outcome::Ok);
    QCOMPARE(res.status, status);
    QCOMPARE(calls, 0);
    QVERIFY(res.body.isEmpty());
}

void TestHttpClient::non_200_body_is_read_as_far_as_asked_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QByteArray>("body");
    const QByteArray error = "{\"error\":\"model requires more system memory\"}";
    QTest::newRow("whole, with Content-Length") << FakeReply::json(500, error) << error;
    FakeReply pieces = FakeReply::json(500, "");
    pieces.pieces = {error.left(9), error.mid(9)};
    pieces.delay_between_pieces_ms = 30;
    QTest::newRow("whole, in pieces") << pieces << error;
    QTest::newRow("cut at the cap")
        << FakeReply::json(500, QByteArray(100000, 'x')) << QByteArray(1024, 'x');
    // The status is the answer: a body that stops coming does not turn it
    // into a time-out.
    FakeReply stalls = FakeReply::json(503, "");
    stalls.pieces = {"{\"error\":", "\"busy\"}"};
    stalls.chunked = true;
    stalls.delay_between_pieces_ms = 60000;
    QTest::newRow("a body that stalls") << stalls << QByteArray("{\"error\":");
}

void TestHttpClient::non_200_body_is_read_as_far_as_asked() {
    QFETCH(FakeReply, reply);
    QFETCH(QByteArray, body);
    _server.set_reply("POST", "/api/generate", reply);
    HttpClient::Limits limits(1500);
    limits.max_error_body = 1024;
    int calls = 0;
    const auto res =
        HttpClient::post_lines(url("/api/generate"), "{}", limits, [&calls](const QByteArray&) {
            ++calls;
            return true;
        });
    COMPARE_OUTCOME(res.outcome, Outcome::Ok);
    QCOMPARE(res.status, long(reply.status));
    QCOMPARE(calls, 0);
    QCOMPARE(res.body, body);
}

void TestHttpClient::get_returns_the_whole_body() {
    FakeReply r = FakeReply::json(500, "");
    r.pieces = {"{\"error\":\"bo", "om\",\"mod", "els\":[]}"};
    r.delay_between_pieces_ms = 30;
    _server.set_reply("GET", "/api/tags", r);

    const auto res = HttpClient::get(url("/api/tags"), 3000);
    COMPARE_OUTCOME(res.outcome, Outcome::Ok);
    QCOMPARE(res.status, 500L);
    QCOMPARE(res.body, QByteArray("{\"error\":\"boom\",\"models\":[]}"));
}

void TestHttpClient::refused_connection_is_unreachable() {
    const quint16 port = dead_port();
    QVERIFY(port != 0);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // A long time-out: the refusal must be told at once, not waited out
    // (ctest's time-out catches a hang).
    const auto g = HttpClient::get(base + QStringLiteral("/api/tags"), 60000);
    COMPARE_OUTCOME(g.outcome, Outcome::Unreachable);
    QVERIFY(!g.error.isEmpty());

    int calls = 0;
    const auto p = post_counting(base + QStringLiteral("/api/generate"), "{}", 60000, &calls);
    COMPARE_OUTCOME(p.outcome, Outcome::Unreachable);
    QVERIFY(!p.error.isEmpty());
    QCOMPARE(calls, 0);
}

void TestHttpClient::silent_server_fails_after_the_wait_time_out() {
    FakeReply silent;
    silent.never_answer = true;
    _server.set_reply("GET", "/api/tags", silent);
    _server.set_reply("POST", "/api/generate", silent);
    _server.clear_requests();

    const auto g = HttpClient::get(url("/api/tags"), 300);
    COMPARE_OUTCOME(g.outcome, Outcome::Failed);
    QVERIFY(!g.error.isEmpty());

    int calls = 0;
    const auto p = post_counting(url("/api/generate"), "{\"model\":\"m\"}", 300, &calls);
    COMPARE_OUTCOME(p.outcome, Outcome::Failed);
    QVERIFY(!p.error.isEmpty());
    QCOMPARE(calls, 0);
    // The requests did reach the server: this is silence, not a refusal.
    QCOMPARE(_server.request_count("/api/tags"), 1);
    QCOMPARE(_server.request_count("/api/generate"), 1);
}

void TestHttpClient::body_broken_off_fails_with_a_description_data() {
    QTest::addColumn<bool>("chunked");
    QTest::newRow("chunked") << true;
    QTest::newRow("Content-Length") << false;
}

void TestHttpClient::body_broken_off_fails_with_a_description() {
    QFETCH(bool, chunked);
    FakeReply r = FakeReply::ndjson({"{\"status\":\"pulling manifest\"}"});
    r.pieces << "{\"status\":\"pulling 6a07";
    r.chunked = chunked;
    r.close_mid_body = true;
    r.delay_between_pieces_ms = 30;

    const Streamed got = stream("/api/pull", r, 3000);
    const auto& res = got.res;
    COMPARE_OUTCOME(res.outcome, Outcome::Failed);
    QVERIFY(!res.error.isEmpty());
    // Whole lines before the break were delivered; the broken one is not
    // passed off as complete.
    QCOMPARE(got.lines, QList<QByteArray>{"{\"status\":\"pulling manifest\"}"});
}

void TestHttpClient::server_going_away_mid_reply_fails_the_waiting_client() {
    // The double is destroyed while a reply sits in its delay and the client
    // waits on another thread: the destructor must not wait the delay out,
    // and the client must see a failure rather than a time-out.
    HttpClient::Response res;
    auto server = std::make_unique<FakeOllamaServer>();
    QVERIFY(server->listen());
    FakeReply slow = FakeReply::json(200, "{}");
    slow.delay_before_head_ms = 1200000;
    server->set_reply("GET", "/api/tags", slow);
    const QString u = server->base_url() + QStringLiteral("/api/tags");

    // Both waits outlast what ctest lets a test run: only the closed
    // connection can end this request in time.
    std::thread client([&res, u] { res = HttpClient::get(u, 600000); });
    const bool arrived = server->wait_for_requests("/api/tags", 1, 10000);
    server.reset();
    client.join();
    QVERIFY(arrived);
    COMPARE_OUTCOME(res.outcome, Outcome::Failed);
    QVERIFY(!res.error.isEmpty());
}

void TestHttpClient::time_out_bounds_each_wait_not_the_whole_exchange() {
    // Each gap stays well under the 600 ms time-out; together they take
    // far longer.
    QList<QByteArray> lines;
    for (int i = 0; i < 7; ++i) lines << QByteArray("{\"response\":\"") + char('a' + i) + "\"}";
    FakeReply r = FakeReply::ndjson(lines);
    r.delay_before_head_ms = 150;
    r.delay_between_pieces_ms = 150;

    const Streamed got = stream("/api/generate", r, 600);
    const auto& res = got.res;
    COMPARE_OUTCOME(res.outcome, Outcome::Ok);
    QCOMPARE(res.status, 200L);
    QCOMPARE(got.lines, lines);
}

void TestHttpClient::server_back_on_the_same_port_is_reached_again() {
    FakeOllamaServer s;
    QVERIFY(s.listen());
    const quint16 port = s.port();
    s.set_models({QStringLiteral("llama3.2:latest")});
    const QString u = s.base_url() + QStringLiteral("/api/tags");

    QCOMPARE(HttpClient::get(u, 3000).status, 200L);
    s.close();
    COMPARE_OUTCOME(HttpClient::get(u, 3000).outcome, Outcome::Unreachable);
    QVERIFY(s.listen(port));
    const auto back = HttpClient::get(u, 3000);
    COMPARE_OUTCOME(back.outcome, Outcome::Ok);
    QCOMPARE(back.status, 200L);
    QVERIFY(back.body.contains("llama3.2:latest"));
}

void TestHttpClient::post_sends_exact_bytes_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("prompt") << QByteArray(
        "{\"model\":\"qwen2.5-coder:1.5b\",\"prompt\":\"a < b && \\\"c\\\"\\n\xC3\xA9\",\"stream\":"
        "true}");
    // Large enough that libcurl would otherwise ask for 100-continue.
    QByteArray big = "{\"model\":\"m\",\"prompt\":\"";
    big += QByteArray(1536 * 1024, 'x');
    big += "\",\"stream\":true}";
    QTest::newRow("over 1 MiB") << big;
}

void TestHttpClient::post_sends_exact_bytes() {
    QFETCH(QByteArray, body);
    _server.clear_requests();
    const Streamed got =
        stream("/api/generate", FakeReply::ndjson({"{\"done\":true}"}), 5000, body);
    const auto& res = got.res;
    COMPARE_OUTCOME(res.outcome, Outcome::Ok);
    QCOMPARE(got.lines, QList<QByteArray>{"{\"done\":true}"});

    const QList<RecordedRequest> reqs = _server.requests();
    QCOMPARE(reqs.size(), 1);
    const RecordedRequest& req = reqs.first();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.path, QByteArray("/api/generate"));
    QCOMPARE(req.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(req.headers.value("content-length"), QByteArray::number(body.size()));
    QVERIFY(!req.headers.contains("expect"));
    QVERIFY(!req.headers.contains("transfer-encoding"));
    QCOMPARE(req.headers.value("host"),
             QStringLiteral("127.0.0.1:%1").arg(_server.port()).toLatin1());
    QVERIFY(req.body == body);  // QCOMPARE would print a megabyte on failure
}

QTEST_MAIN(TestHttpClient)
#include "test_http_client.moc"
