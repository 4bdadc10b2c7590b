#include "analysis/ai_worker.h"
#include "fake_ollama_server.h"
#include "refused_address.h"
#include "server/ollama_api.h"
#include "thread_join.h"

#include <QMutex>
#include <QtTest>

namespace {

// The worker's signals in emission order: "chunk:<text>", "done", "error:<text>".
struct Run {
    QStringList events;
};

Run run_worker(AIWorker& w) {
    Run run;
    QMutex m;
    const auto add = [&](const QString& e) {
        QMutexLocker lock(&m);
        run.events << e;
    };
    QObject::connect(
        &w, &AIWorker::chunk_ready, &w,
        [&](const QString& t) { add(QStringLiteral("chunk:") + t); }, Qt::DirectConnection);
    QObject::connect(
        &w, &AIWorker::result_done, &w, [&] { add(QStringLiteral("done")); }, Qt::DirectConnection);
    QObject::connect(
        &w, &AIWorker::error_occurred, &w,
        [&](const QString& t) { add(QStringLiteral("error:") + t); }, Qt::DirectConnection);
    ThreadJoin join(&w);
    w.start();
    if (!join.wait(30000)) qFatal("worker did not finish");
    return run;
}

QByteArray gen(const QByteArray& text, bool done = false) {
    return FakeReply::generate_line(text, done);
}

}  // namespace

class TestAIWorker : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void streams_pieces_and_sends_exact_request();
    void outcomes_data();
    void outcomes();
    void refused_connection_is_unreachable();
    void stop_is_seen_at_the_next_line();
    void stop_closes_the_connection_of_a_silent_server();
    void endless_line_is_a_failure();
    void a_stalled_stream_says_how_data();
    void a_stalled_stream_says_how();

  private:
    std::unique_ptr<FakeOllamaServer> server;
    ModelServerEndpoint ep;
};

void TestAIWorker::init() {
    server = std::make_unique<FakeOllamaServer>();
    QVERIFY(server->listen());
    ep.base = server->base_url();
}

void TestAIWorker::streams_pieces_and_sends_exact_request() {
    // Reads break inside a line and inside the two bytes of "é".
    const QByteArray all = gen("Hel") + "\n" + "not json\n" + gen("lo \xc3\xa9") + gen("") +
                           gen("!", true) + gen("after done");
    const int cut1 = 30, cut2 = all.indexOf("\xc3\xa9") + 1;
    FakeReply reply = FakeReply::ndjson({});
    reply.pieces = {all.left(cut1), all.mid(cut1, cut2 - cut1), all.mid(cut2)};
    reply.delay_between_pieces_ms = 20;
    server->set_reply("POST", "/api/generate", reply);

    AIWorker w({Action::Review, QStringLiteral("print(1)"), QStringLiteral("snippet"),
                Language::Python, QStringLiteral("qwen2.5-coder:1.5b")},
               ep);
    const Run run = run_worker(w);
    QCOMPARE(run.events,
             QStringList({"chunk:Hel", QStringLiteral("chunk:lo é"), "chunk:!", "done"}));

    const auto requests = server->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].path, QByteArray("/api/generate"));
    QCOMPARE(requests[0].headers.value("content-type"), QByteArray("application/json"));
    QVERIFY(requests[0].body.startsWith(
        "{\"model\":\"qwen2.5-coder:1.5b\",\"prompt\":\"You are an expert in python. Perform a "
        "code review (file: snippet):\\n"));
    QVERIFY(
        requests[0].body.endsWith("```python\\nprint(1)\\n```\\n\\nRespond in English.\","
                                  "\"stream\":true}"));
}

void TestAIWorker::outcomes_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("stream ends without done")
        << FakeReply::ndjson({gen("a"), gen("b")}) << QStringList{"chunk:a", "chunk:b", "done"};
    QTest::newRow("last line without newline still counts")
        << FakeReply::ndjson({gen("a"), gen("b", true).chopped(1)})
        << QStringList{"chunk:a", "chunk:b", "done"};
    QTest::newRow("404 from an unknown model")
        << FakeReply::json(404, "{\"error\":\"model 'x' not found\"}")
        << QStringList{QStringLiteral("error:❌ Errore Ollama: HTTP 404")};
    QTest::newRow("500 before the first token")
        << FakeReply::json(500, "{\"error\":\"boom\"}")
        << QStringList{QStringLiteral("error:❌ Errore Ollama: HTTP 500")};
    QTest::newRow("error line after tokens is a failure, not a success")
        << FakeReply::ndjson({gen("partial"),
                              "{\"error\":\"model runner has unexpectedly stopped\"}"
                              "\n"})
        << QStringList{"chunk:partial",
                       QStringLiteral("error:❌ Errore: model runner has unexpectedly stopped")};
    QTest::newRow("empty error member is no failure")
        << FakeReply::ndjson({"{\"error\":\"\",\"response\":\"x\",\"done\":true}"
                              "\n"})
        << QStringList{"chunk:x", "done"};
    QTest::newRow("valid JSON that is not an object")
        << FakeReply::ndjson({gen("a"), "[1,2]\n", gen("b")})
        << QStringList{"chunk:a",
                       QStringLiteral("error:❌ Errore: the server sent a line that is not a JSON "
                                      "object")};
    QTest::newRow("scalar line") << FakeReply::ndjson({"42\n"})
                                 << QStringList{QStringLiteral(
                                        "error:❌ Errore: the server sent a line that is not a "
                                        "JSON object")};
    QTest::newRow("invalid UTF-8")
        << FakeReply::ndjson({gen("a"), gen("\xff\xfe")})
        << QStringList{"chunk:a",
                       QStringLiteral("error:❌ Errore: the server sent a line that is not valid "
                                      "UTF-8")};
}

void TestAIWorker::outcomes() {
    QFETCH(FakeReply, reply);
    QFETCH(QStringList, events);
    server->set_reply("POST", "/api/generate", reply);
    AIWorker w({Action::Fix, QStringLiteral("x"), QStringLiteral("snippet"), Language::C,
                QStringLiteral("m")},
               ep);
    QCOMPARE(run_worker(w).events, events);
}

void TestAIWorker::refused_connection_is_unreachable() {
    ep.base = refused_base_url();

    AIWorker w({Action::Fix, QStringLiteral("x"), QStringLiteral("snippet"), Language::C,
                QStringLiteral("m")},
               ep);
    QCOMPARE(run_worker(w).events,
             QStringList{QStringLiteral(
                 "error:❌ Ollama non raggiungibile.\nAssicurati che sia in esecuzione.")});
}

void TestAIWorker::stop_is_seen_at_the_next_line() {
    FakeReply reply = FakeReply::ndjson({gen("one"), gen("two"), gen("three", true)});
    reply.delay_between_pieces_ms = 400;
    server->set_reply("POST", "/api/generate", reply);

    AIWorker w({Action::Explain, QStringLiteral("x"), QStringLiteral("snippet"), Language::C,
                QStringLiteral("m")},
               ep);
    QStringList events;
    QMutex m;
    connect(
        &w, &AIWorker::chunk_ready, &w,
        [&](const QString& t) {
            QMutexLocker lock(&m);
            events << QStringLiteral("chunk:") + t;
            w.stop();  // seen before the next line is looked at
        },
        Qt::DirectConnection);
    connect(
        &w, &AIWorker::result_done, &w,
        [&] {
            QMutexLocker lock(&m);
            events << QStringLiteral("done");
        },
        Qt::DirectConnection);
    ThreadJoin join(&w);
    w.start();
    QVERIFY(join.wait(10000));
    QCOMPARE(events, QStringList({"chunk:one", "done"}));
}

void TestAIWorker::stop_closes_the_connection_of_a_silent_server() {
    // The model is still loading: no line comes, so only closing the
    // connection can end the run, and closing it is what stops the server.
    FakeReply silent;
    silent.never_answer = true;
    server->set_reply("POST", "/api/generate", silent);

    AIWorker w({Action::Explain, QStringLiteral("x"), QStringLiteral("snippet"), Language::C,
                QStringLiteral("m")},
               ep);
    int done = 0, failed = 0;
    QObject ctx;
    connect(&w, &AIWorker::result_done, &ctx, [&] { ++done; });
    connect(&w, &AIWorker::error_occurred, &ctx, [&] { ++failed; });
    ThreadJoin join(&w);
    w.start();
    QVERIFY(server->wait_for_requests("/api/generate", 1, 10000));
    w.stop();
    QVERIFY(server->wait_for_client_close("/api/generate", 1, 10000));
    QVERIFY(join.wait(10000));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(done, 1);
    QCOMPARE(failed, 0);
}

void TestAIWorker::endless_line_is_a_failure() {
    FakeReply endless = FakeReply::ndjson({gen("a")});
    endless.pieces << QByteArray(MAX_STREAM_LINE, 'x') << QByteArray(8, 'x');
    server->set_reply("POST", "/api/generate", endless);
    AIWorker w({Action::Fix, QStringLiteral("x"), QStringLiteral("snippet"), Language::C,
                QStringLiteral("m")},
               ep);
    const QStringList events = run_worker(w).events;
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0], QStringLiteral("chunk:a"));
    QCOMPARE(events[1], QStringLiteral("error:❌ Errore: The server sent a line longer than 8 MB"));
}

void TestAIWorker::a_stalled_stream_says_how_data() {
    QTest::addColumn<bool>("trickle");
    QTest::addColumn<QString>("message");
    QTest::newRow("silent after a line")
        << false << QStringLiteral("❌ Errore: No data from the server for 1.5 s");
    QTest::newRow("trickling without a line's end")
        << true << QStringLiteral("❌ Errore: No complete line from the server for 1.5 s");
}

// The wait for the next line runs out: a server that went quiet and one that
// kept sending bytes of a line it never finished are told apart.
void TestAIWorker::a_stalled_stream_says_how() {
    QFETCH(bool, trickle);
    QFETCH(QString, message);
    FakeReply reply = FakeReply::ndjson({gen("a")});
    // Far longer than the time-out in all: one byte every 100 ms, or one
    // byte a minute.
    const QByteArray unfinished = "{\"response\":\"b\",\"done\":false,\"padding\":\"0123456789\"";
    for (char c : unfinished) reply.pieces << QByteArray(1, c);
    reply.delay_between_pieces_ms = trickle ? 100 : 60000;
    ModelServerEndpoint short_wait = ep;
    short_wait.generate_ms = 1500;
    server->set_reply("POST", "/api/generate", reply);
    AIWorker w({Action::Fix, QStringLiteral("x"), QStringLiteral("snippet"), Language::C,
                QStringLiteral("m")},
               short_wait);
    QCOMPARE(run_worker(w).events, (QStringList{"chunk:a", "error:" + message}));
}

QTEST_GUILESS_MAIN(TestAIWorker)
#include "test_ai_worker.moc"
