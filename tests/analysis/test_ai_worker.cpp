/*
 * Runs AIWorker against a scripted fake Ollama server and checks which signals it emits, in what
 * order, and the exact requests it sends. A test first scripts the reply to /api/generate, then
 * builds a worker from a request and the endpoint, and starts it. Most tests go through
 * run_worker, which turns the signals into a list of strings to compare with the expected one; the
 * two stop tests connect by hand because they must act in mid-run. The server and endpoint are
 * members that init() prepares before every test and data row, so scripted replies and recorded
 * requests do not carry over.
 */
#include "analysis/ai_worker.h"
#include "analysis/context_reach.h"
#include "analysis/prompts.h"
#include "fake_ollama_server.h"
#include "refused_address.h"
#include "server/ollama_api.h"
#include "thread_join.h"

#include <QMutex>
#include <QtTest>

namespace {

// The worker's signals in emission order: "chunk:<text>", "refused:<tokens>",
// "read:<lines>", "done", "error:<text>".
struct Run {
    QStringList events;
};

// Blocks until the worker has ended, then returns what it emitted. The lambdas refer to locals of
// this function and stay connected to the worker, so a worker passed here must not be started a
// second time.
Run run_worker(AIWorker& w) {
    Run run;
    QMutex m;
    const auto add = [&](const QString& e) {
        QMutexLocker lock(&m);
        run.events << e;
    };
    // A direct connection runs the lambda in the emitting thread at the moment of emission. The
    // list therefore keeps the emission order, and no event loop is needed while this thread
    // waits; the mutex guards the list between threads.
    QObject::connect(
        &w, &AIWorker::chunk_ready, &w,
        [&](const QString& t) { add(QStringLiteral("chunk:") + t); }, Qt::DirectConnection);
    QObject::connect(
        &w, &AIWorker::context_refused, &w,
        [&](int tokens) { add(QStringLiteral("refused:%1").arg(tokens)); }, Qt::DirectConnection);
    QObject::connect(
        &w, &AIWorker::prompt_read, &w,
        [&](int, int lines) { add(QStringLiteral("read:%1").arg(lines)); }, Qt::DirectConnection);
    QObject::connect(
        &w, &AIWorker::result_done, &w, [&] { add(QStringLiteral("done")); }, Qt::DirectConnection);
    QObject::connect(
        &w, &AIWorker::error_occurred, &w,
        [&](const QString& t) { add(QStringLiteral("error:") + t); }, Qt::DirectConnection);
    ThreadJoin join(&w);
    // Started only after all the connections are made, so that an early signal cannot be missed.
    w.start();
    // Returning while the worker still runs would leave its lambdas with dangling references to
    // run and m, so a time-out aborts the whole test program instead of failing one test.
    if (!join.wait(30000)) qFatal("worker did not finish");
    return run;
}

// The line includes its newline, so lines can be joined by plain concatenation, and a row below
// chops one byte to get a line without its end.
QByteArray gen(const QByteArray& text, bool done = false) {
    return FakeReply::generate_line(text, done);
}

// Python code of about `tokens` tokens by the application's estimate, in
// lines of one statement each.
QString code_of(int tokens) {
    const QString line = QStringLiteral("    total = total * 3 + len(name)\n");
    const int per_line = estimate_tokens(line);
    // The division rounds down, so the text comes out at or slightly under the asked size: were a
    // line estimated at 12 tokens, 300 would give 25 lines and 310 also 25. At least one line is
    // returned even for a tiny request.
    return line.repeated(std::max(1, tokens / per_line));
}

const QString kModel = QStringLiteral("qwen2.5-coder:1.5b");

// The generate request bodies the double received, in order.
QList<QByteArray> generate_bodies(const FakeOllamaServer& server) {
    QList<QByteArray> bodies;
    // Filtering by path keeps the counts in the tests to generate requests, whatever else the
    // worker may ask of the server.
    for (const RecordedRequest& r : server.requests())
        if (r.path == "/api/generate") bodies << r.body;
    return bodies;
}

// Sent with status 500, this wording is what makes the worker try again without a context size; a
// 500 that says "unexpected EOF" does not.
const QByteArray kMemory =
    "{\"error\":\"model requires more system memory (9.1 GiB) than is available (6.3 GiB)\"}";

}  // namespace

// QtTest runs the private slots as tests, feeds each one from the slot of the same name ending in
// _data, and calls init() before every row.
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
    void context_sized_to_the_code_data();
    void context_sized_to_the_code();
    void memory_failure_data();
    void memory_failure();

  private:
    std::unique_ptr<FakeOllamaServer> server;
    // init() renews only the base address. Other fields, such as max_context, keep what an earlier
    // test assigned, because all the tests share one object.
    ModelServerEndpoint ep;
};

void TestAIWorker::init() {
    server = std::make_unique<FakeOllamaServer>();
    QVERIFY(server->listen());
    ep.base = server->base_url();
}

// Besides the split reads, the stream holds a blank line, a line that is not JSON, an empty piece
// and a line after the one marked done. None of them may produce a signal, so exactly three chunks
// and one done are expected.
void TestAIWorker::streams_pieces_and_sends_exact_request() {
    // Reads break inside a line and inside the two bytes of "é".
    const QByteArray all = gen("Hel") + "\n" + "not json\n" + gen("lo \xc3\xa9") + gen("") +
                           gen("!", true) + gen("after done");
    // indexOf gives the position of the byte c3, and adding one puts the cut between c3 and a9. A
    // worker that decoded each read by itself would turn the letter into replacement characters.
    const int cut1 = 30, cut2 = all.indexOf("\xc3\xa9") + 1;
    FakeReply reply = FakeReply::ndjson({});
    reply.pieces = {all.left(cut1), all.mid(cut1, cut2 - cut1), all.mid(cut2)};
    // The pause makes it likely that the pieces arrive as separate reads; sent back to back they
    // could merge and the cuts would test nothing.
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
    // The double backslash stands for the two characters of the JSON escape, not a real line
    // break. Start and end are compared as raw text, so the order of the members counts too.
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
    // For an HTTP failure the message carries only the status; the text in the body is not shown.
    // An error line inside a stream, as in a later row, is reported in its own words.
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
    // The member is present but empty, so the response beside it must still be delivered.
    QTest::newRow("empty error member is no failure")
        << FakeReply::ndjson({"{\"error\":\"\",\"response\":\"x\",\"done\":true}"
                              "\n"})
        << QStringList{"chunk:x", "done"};
    // A line that fails to parse is skipped, as the streaming test shows, but one that parses to
    // something other than an object ends the run: the "b" after it is not reported.
    QTest::newRow("valid JSON that is not an object")
        << FakeReply::ndjson({gen("a"), "[1,2]\n", gen("b")})
        << QStringList{"chunk:a",
                       QStringLiteral("error:❌ Errore: the server sent a line that is not a JSON "
                                      "object")};
    QTest::newRow("scalar line") << FakeReply::ndjson({"42\n"})
                                 << QStringList{QStringLiteral(
                                        "error:❌ Errore: the server sent a line that is not a "
                                        "JSON object")};
    // The bytes ff and fe cannot occur in UTF-8 at all, so this is not a character split between
    // two reads.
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
    // Comparing the entire list also proves that a run ends once: an error followed by done would
    // fail here.
    QCOMPARE(run_worker(w).events, events);
}

void TestAIWorker::refused_connection_is_unreachable() {
    // Replaces the address that init() set; the next init() puts a listening server's address
    // back.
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
    // The gap leaves the stop, made during the first chunk, well ahead of the second line.
    reply.delay_between_pieces_ms = 400;
    server->set_reply("POST", "/api/generate", reply);

    AIWorker w({Action::Explain, QStringLiteral("x"), QStringLiteral("snippet"), Language::C,
                QStringLiteral("m")},
               ep);
    QStringList events;
    QMutex m;
    // The stop is called from inside the worker's own signal, with m held. The done handler takes
    // the same mutex, so a stop() that emitted result_done directly would deadlock here.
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
    // A stopped run ends with done and not with an error, and the pieces "two" and "three" are
    // dropped.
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
    // This object lives in the test's thread, so signals from the worker's thread are queued to it
    // and the plain counters need no lock. Being declared after the counters, it is destroyed
    // first, which cuts the connections before they go.
    QObject ctx;
    connect(&w, &AIWorker::result_done, &ctx, [&] { ++done; });
    connect(&w, &AIWorker::error_occurred, &ctx, [&] { ++failed; });
    ThreadJoin join(&w);
    w.start();
    // Without this wait the stop could come before the request was sent, and there would be no
    // open connection to close.
    QVERIFY(server->wait_for_requests("/api/generate", 1, 10000));
    w.stop();
    QVERIFY(server->wait_for_client_close("/api/generate", 1, 10000));
    QVERIFY(join.wait(10000));
    // Delivers the signals queued by the worker; without it the counters could still be zero
    // although the run has ended.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(done, 1);
    QCOMPARE(failed, 0);
}

void TestAIWorker::endless_line_is_a_failure() {
    FakeReply endless = FakeReply::ndjson({gen("a")});
    // The first addition reaches the limit and the second passes it by 8 bytes. No newline ever
    // follows, so only the length check can end the line.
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
    // These are 51 pieces of one byte. At 100 ms each they take about 5.1 s, so the wait of 1.5 s
    // runs out while bytes are still arriving; a timer restarted by every byte would not notice.
    for (char c : unfinished) reply.pieces << QByteArray(1, c);
    reply.delay_between_pieces_ms = trickle ? 100 : 60000;
    // A copy, so that the short wait does not stay in the shared endpoint for later tests.
    ModelServerEndpoint short_wait = ep;
    short_wait.generate_ms = 1500;
    server->set_reply("POST", "/api/generate", reply);
    AIWorker w({Action::Fix, QStringLiteral("x"), QStringLiteral("snippet"), Language::C,
                QStringLiteral("m")},
               short_wait);
    // The outer parentheses keep the macro from taking the comma inside the braces as the end of
    // an argument.
    QCOMPARE(run_worker(w).events, (QStringList{"chunk:a", "error:" + message}));
}

void TestAIWorker::context_sized_to_the_code_data() {
    QTest::addColumn<int>("tokens");  // the code's estimate
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("window");   // the default window; 0: not known
    QTest::addColumn<int>("trained");  // 0: not known
    QTest::addColumn<int>("ceiling");
    QTest::addColumn<int>("num_ctx");  // 0: the body of old, with no options

    QTest::newRow("small code: the body as it always was")
        << 300 << Action::Explain << 4096 << 32768 << 32768 << 0;
    // With the margin of an eighth, 8000 becomes 9000; 2048 for the answer makes 11048, more than
    // 8192, so the next step is 16384.
    QTest::newRow("large code: the step that holds it")
        << 8000 << Action::Explain << 4096 << 32768 << 32768 << 16384;
    // About 22500 and 2048 would call for 32768, but the model was trained for 16384.
    QTest::newRow("capped by the trained context")
        << 20000 << Action::Review << 4096 << 16384 << 32768 << 16384;
    QTest::newRow("capped by the ceiling")
        << 20000 << Action::Explain << 4096 << 131072 << 8192 << 8192;
    // About 2812 and 2048 make 4860, over the assumed 4096. The next row has the same need, but a
    // window of 8192 already holds it, so no size is sent.
    QTest::newRow("unknown context: sized as for 4096")
        << 2500 << Action::Explain << 0 << 0 << 32768 << 8192;
    QTest::newRow("the same code in a model's window of 8192")
        << 2500 << Action::Explain << 8192 << 32768 << 32768 << 0;
    QTest::newRow("explained: one step")
        << 3500 << Action::Explain << 4096 << 32768 << 32768 << 8192;
    // A fix reserves the code's margined estimate again plus 1024: about 3937 twice and 1024 make
    // 8898, past 8192. Explaining the same code needs about 5985 and stays on the lower step.
    QTest::newRow("fixed: the answer repeats the code")
        << 3500 << Action::Fix << 4096 << 32768 << 32768 << 16384;
}

// The generate body, byte for byte, as the double received it.
void TestAIWorker::context_sized_to_the_code() {
    QFETCH(int, tokens);
    QFETCH(Action, action);
    QFETCH(int, window);
    QFETCH(int, trained);
    QFETCH(int, ceiling);
    QFETCH(int, num_ctx);
    server->set_reply("POST", "/api/generate", FakeReply::ndjson({gen("ok", true)}));
    ep.max_context = ceiling;
    AnalysisRequest request{action, code_of(tokens), QStringLiteral("a.py"), Language::Python,
                            kModel};
    request.context_window = window;
    request.trained_context = trained;
    AIWorker w(request, ep);
    QCOMPARE(run_worker(w).events, (QStringList{"chunk:ok", "done"}));

    const QList<QByteArray> bodies = generate_bodies(*server);
    QCOMPARE(bodies.size(), 1);
    const QString prompt = build_prompt(action, Language::Python, request.filename, request.code);
    if (num_ctx == 0) {
        QCOMPARE(bodies[0], generate_request_body(kModel, prompt));
        // The literal ending pins the wire format by itself, since a change inside
        // generate_request_body would alter the expected body above as well.
        QVERIFY(bodies[0].endsWith(",\"stream\":true}"));
    } else {
        QCOMPARE(bodies[0], generate_request_body(kModel, prompt, num_ctx));
        QVERIFY(bodies[0].endsWith(
            ",\"stream\":true,\"options\":{\"num_ctx\":" + QByteArray::number(num_ctx) + "}}"));
    }
}

void TestAIWorker::memory_failure_data() {
    QTest::addColumn<QList<FakeReply>>("replies");
    QTest::addColumn<int>("tokens");  // the code's estimate: 8000 asks for 16384
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("requests");

    // The closing line reports 4000 tokens against code of about 8000, so part of the code went
    // unread and the worker is expected to say how many lines were read.
    const FakeReply answer =
        FakeReply::ndjson({gen("ok"), FakeReply::generate_done_line("", 4000)});
    const FakeReply memory = FakeReply::json(500, kMemory);
    QTest::newRow("no memory for the size: once more without it")
        << QList<FakeReply>{memory, answer} << 8000
        << QStringList{"refused:16384", "chunk:ok", "read:~", "done"} << 2;
    // The failure can also come as an error line in a stream that began with success, so the
    // status alone does not decide the retry.
    QTest::newRow("the runner's own words, in the stream before any piece")
        << QList<FakeReply>{FakeReply::ndjson(
                                {"{\"error\":\"llama runner process has "
                                 "terminated: cudaMalloc failed: out of memory\"}\n"}),
                            answer}
        << 8000 << QStringList{"refused:16384", "chunk:ok", "read:~", "done"} << 2;
    QTest::newRow("the count not told: the estimate says how much was read")
        << QList<FakeReply>{memory, FakeReply::ndjson({gen("ok", true)})} << 8000
        << QStringList{"refused:16384", "chunk:ok", "read:~", "done"} << 2;
    // The third reply is scripted but must stay unused: the request count of 2 shows that the
    // worker gives up after one retry.
    QTest::newRow("the second try fails too: its failure, and no third")
        << QList<FakeReply>{memory, memory, answer} << 8000
        << QStringList{"refused:16384", QStringLiteral("error:❌ Errore Ollama: HTTP 500")} << 2;
    // Code this small is sent without num_ctx, so a second request would be identical to the
    // first.
    QTest::newRow("no size was asked for: nothing to retry")
        << QList<FakeReply>{memory, answer} << 300
        << QStringList{QStringLiteral("error:❌ Errore Ollama: HTTP 500")} << 1;
    QTest::newRow("another failure is not retried")
        << QList<FakeReply>{FakeReply::json(500, "{\"error\":\"unexpected EOF\"}"), answer} << 8000
        << QStringList{QStringLiteral("error:❌ Errore Ollama: HTTP 500")} << 1;
    // The words call for a retry, but "half" has already been handed on, and a fresh answer would
    // follow it in the same output.
    QTest::newRow("a failure after pieces is not retried")
        << QList<FakeReply>{FakeReply::ndjson({gen("half"), "{\"error\":\"out of memory\"}\n"}),
                            answer}
        << 8000 << QStringList{"chunk:half", QStringLiteral("error:❌ Errore: out of memory")} << 1;
}

void TestAIWorker::memory_failure() {
    QFETCH(QList<FakeReply>, replies);
    QFETCH(int, tokens);
    QFETCH(QStringList, events);
    QFETCH(int, requests);
    server->set_replies("POST", "/api/generate", replies);
    AnalysisRequest request{Action::Explain, code_of(tokens), QStringLiteral("a.py"),
                            Language::Python, kModel};
    request.context_window = 4096;
    request.trained_context = 32768;
    AIWorker w(request, ep);
    // Only a positive count is masked: "read:120" becomes "read:~", while "read:0" stays as it is
    // and fails the comparison.
    QStringList got = run_worker(w).events;
    // How many lines were read is an estimate: that there is a number is what counts.
    for (QString& e : got)
        if (e.startsWith(QLatin1String("read:")) && e.mid(5).toInt() > 0)
            e = QStringLiteral("read:~");
    QCOMPARE(got, events);

    const QList<QByteArray> bodies = generate_bodies(*server);
    QCOMPARE(bodies.size(), requests);
    const QString prompt =
        build_prompt(Action::Explain, Language::Python, request.filename, request.code);
    // Separates the rows of 8000 tokens, whose first request must ask for 16384, from the row of
    // 300, which asks for no size.
    if (tokens > 1000) QCOMPARE(bodies[0], generate_request_body(kModel, prompt, 16384));
    // The retry repeats the same prompt and drops only the size, leaving the server to its default
    // window.
    if (requests == 2) QCOMPARE(bodies[1], generate_request_body(kModel, prompt));
}

// Creates a QCoreApplication without any GUI, which the posted events above need. The moc output
// is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestAIWorker)
#include "test_ai_worker.moc"
