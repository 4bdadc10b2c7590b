#include "base/thread_keeper.h"
#include "fake_ollama_server.h"
#include "refused_address.h"
#include "server/http_client.h"
#include "server/ollama_api.h"
#include "server/pull_model_thread.h"
#include "thread_join.h"

#include <QtTest>

namespace {

const QString kModel = QStringLiteral("qwen2.5-coder:1.5b");
const QString kConnecting =
    QStringLiteral("msg:Connecting to Ollama to download 'qwen2.5-coder:1.5b'...");

QByteArray progress_line(const QByteArray& status, qint64 total, qint64 completed) {
    return R"({"status":")" + status + R"(","digest":"sha256:6a0746a1ec1a","total":)" +
           QByteArray::number(total) + R"(,"completed":)" + QByteArray::number(completed) + "}";
}

}  // namespace

class TestPullModelThread : public QObject {
    Q_OBJECT

    FakeOllamaServer _server;
    ModelServerEndpoint _ep;

    // Runs one download to its end and returns every signal in emission
    // order: "msg:<text>", "pct:<n>", "done", "error:<text>".
    QStringList run_pull() {
        PullModelThread t(kModel, _ep);
        QStringList seq;
        QObject ctx;
        connect(&t, &PullModelThread::progress_msg, &ctx,
                [&](const QString& m) { seq << "msg:" + m; });
        connect(&t, &PullModelThread::progress_pct, &ctx,
                [&](int p) { seq << "pct:" + QString::number(p); });
        connect(&t, &PullModelThread::pull_done, &ctx, [&] { seq << "done"; });
        connect(&t, &PullModelThread::pull_error, &ctx,
                [&](const QString& m) { seq << "error:" + m; });
        ThreadJoin join(&t);
        t.start();
        if (!join.wait(60000)) qFatal("download still running");
        QCoreApplication::sendPostedEvents();  // the queued signals, in order
        return seq;
    }

    void serve_lines(const QList<QByteArray>& lines) {
        _server.set_reply("POST", "/api/pull", FakeReply::ndjson(lines));
    }

  private slots:
    void initTestCase() {
        QVERIFY(_server.listen());
        _ep.base = _server.base_url();
    }

    void init() { _server.clear_requests(); }

    void request_is_a_streaming_pull_of_the_model() {
        serve_lines({R"({"status":"success"})"});
        run_pull();
        const QList<RecordedRequest> reqs = _server.requests();
        QCOMPARE(reqs.size(), 1);
        QCOMPARE(reqs[0].method, QByteArray("POST"));
        QCOMPARE(reqs[0].path, QByteArray("/api/pull"));
        QCOMPARE(reqs[0].headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(reqs[0].body, QByteArray(R"({"name":"qwen2.5-coder:1.5b","stream":true})"));
    }

    void one_progress_line_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("expected");  // between the first message and done

        // Decimal megabytes, as every size on screen.
        const qint64 MB = 1000 * 1000;
        QTest::newRow("29 of 100 truncates to 28")
            << progress_line("pulling a", 100, 29)
            << QStringList{"msg:pulling a  —  0 / 0 MB", "pct:28"};
        QTest::newRow("half a MB of one") << progress_line("pulling a", MB, MB / 2)
                                          << QStringList{"msg:pulling a  —  0 / 1 MB", "pct:50"};
        QTest::newRow("1.5 MB rounds to even 2")
            << progress_line("pulling a", 10 * MB, MB * 3 / 2)
            << QStringList{"msg:pulling a  —  2 / 10 MB", "pct:15"};
        QTest::newRow("2.5 MB rounds to even 2")
            << progress_line("pulling a", 10 * MB, MB * 5 / 2)
            << QStringList{"msg:pulling a  —  2 / 10 MB", "pct:25"};
        QTest::newRow("3.5 MB rounds to even 4")
            << progress_line("pulling a", 10 * MB, MB * 7 / 2)
            << QStringList{"msg:pulling a  —  4 / 10 MB", "pct:35"};
        QTest::newRow("a mebibyte is 1 MB") << progress_line("pulling a", 1024 * 1024, 1024 * 1024)
                                            << QStringList{"msg:pulling a  —  1 / 1 MB", "pct:100"};
        QTest::newRow("completed beyond total is not clamped")
            << progress_line("pulling a", 100, 150)
            << QStringList{"msg:pulling a  —  0 / 0 MB", "pct:150"};
        // Beyond 2^32 bytes: 4661.22 MB in all, 2330.61 MB done.
        QTest::newRow("a 4 GB model") << progress_line("pulling a", 4661224676, 2330612338)
                                      << QStringList{"msg:pulling a  —  2331 / 4661 MB", "pct:50"};
        QTest::newRow("total without completed")
            << QByteArray(R"({"status":"pulling a","digest":"sha256:6a07","total":4661224676})")
            << QStringList{"msg:pulling a"};
        QTest::newRow("completed zero")
            << progress_line("pulling a", 100, 0) << QStringList{"msg:pulling a"};
        QTest::newRow("null counts")
            << QByteArray(R"({"status":"pulling a","total":null,"completed":null})")
            << QStringList{"msg:pulling a"};
        QTest::newRow("no status") << QByteArray(R"({"total":100,"completed":50})")
                                   << QStringList{"msg:  —  0 / 0 MB", "pct:50"};
        QTest::newRow("empty error member is no error")
            << QByteArray(R"({"status":"verifying sha256 digest","error":""})")
            << QStringList{"msg:verifying sha256 digest"};
    }

    // Each body ends without "success": the run still ends with pull_done.
    void one_progress_line() {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, expected);
        serve_lines({line});
        QCOMPARE(run_pull(), QStringList{kConnecting} + expected + QStringList{"done"});
    }

    void success_ends_reading() {
        serve_lines({R"({"status":"pulling manifest"})", progress_line("pulling a", 200, 100),
                     R"({"status":"success"})", R"({"status":"after success"})",
                     R"({"error":"after success"})"});
        QCOMPARE(run_pull(),
                 (QStringList{kConnecting, "msg:pulling manifest", "msg:pulling a  —  0 / 0 MB",
                              "pct:50", "msg:success", "pct:100", "done"}));
    }

    void lines_that_are_not_json_are_skipped() {
        // Read boundaries fall inside lines and inside a UTF-8 character; the
        // last line has no line feed.
        FakeReply r = FakeReply::ndjson({});
        r.pieces = {"{\"status\":\"pulling manifest\"}\n\n{\"stat", "us\":\"caf\xc3",
                    "\xa9\"}\n{not json\n", "]\n{\"status\":\"wri", "ting manifest\"}"};
        _server.set_reply("POST", "/api/pull", r);
        QCOMPARE(run_pull(), (QStringList{kConnecting, "msg:pulling manifest",
                                          QString::fromUtf8("msg:caf\xc3\xa9"),
                                          "msg:writing manifest", "done"}));
    }

    void failures_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QStringList>("expected");  // after the first message

        QTest::newRow("404") << FakeReply::json(404, R"({"error":"model not found"})")
                             << QStringList{"error:HTTP Error 404"};
        QTest::newRow("400 before streaming")
            << FakeReply::json(400, R"({"error":"invalid model name"})")
            << QStringList{"error:HTTP Error 400"};
        QTest::newRow("error line after 200")
            << FakeReply::ndjson({R"({"status":"pulling manifest"})",
                                  R"({"error":"pull model manifest: file does not exist"})",
                                  R"({"status":"never read"})"})
            << QStringList{"msg:pulling manifest",
                           "error:pull model manifest: file does not exist"};
        QTest::newRow("error line after progress")
            << FakeReply::ndjson(
                   {progress_line("pulling a", 100, 40),
                    R"({"status":"pulling a","error":"write: no space left on device"})"})
            << QStringList{"msg:pulling a  —  0 / 0 MB", "pct:40",
                           "error:write: no space left on device"};
    }

    void failures() {
        QFETCH(FakeReply, reply);
        QFETCH(QStringList, expected);
        _server.set_reply("POST", "/api/pull", reply);
        QCOMPARE(run_pull(), QStringList{kConnecting} + expected);
    }

    // What the description says is the reader's or the client's business; it
    // must be a failure, carry some text, and end the run.
    void unreadable_lines_and_broken_bodies_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("messages");  // progress messages before the failure

        QTest::newRow("array line")
            << FakeReply::ndjson({R"({"status":"a"})", "[1,2]", R"({"status":"success"})"}) << 2;
        QTest::newRow("string line")
            << FakeReply::ndjson({R"({"status":"a"})", R"("text")", R"({"status":"success"})"})
            << 2;
        QTest::newRow("number line") << FakeReply::ndjson({"5", R"({"status":"success"})"}) << 1;
        QTest::newRow("status a number")
            << FakeReply::ndjson({R"({"status":5})", R"({"status":"success"})"}) << 1;
        QTest::newRow("total a string")
            << FakeReply::ndjson(
                   {R"({"status":"a","total":"100","completed":5})", R"({"status":"success"})"})
            << 1;
        QTest::newRow("error an object")
            << FakeReply::ndjson({R"({"error":{"code":1}})", R"({"status":"success"})"}) << 1;
        FakeReply cut = FakeReply::ndjson({R"({"status":"pulling a"})"});
        cut.close_mid_body = true;
        QTest::newRow("body breaks off") << cut << 2;
        QTest::newRow("line not UTF-8")
            << FakeReply::ndjson(
                   {R"({"status":"a"})", "{\"status\":\"\xC3\"}", R"({"status":"success"})"})
            << 2;
        // Nothing of an endless line is kept: the download fails instead.
        FakeReply endless = FakeReply::ndjson({});
        endless.pieces = {QByteArray(MAX_STREAM_LINE / 2, 'x'),
                          QByteArray(MAX_STREAM_LINE / 2, 'x'), QByteArray(16, 'x')};
        QTest::newRow("line over the cap") << endless << 1;
    }

    void unreadable_lines_and_broken_bodies() {
        QFETCH(FakeReply, reply);
        QFETCH(int, messages);
        _server.set_reply("POST", "/api/pull", reply);
        const QStringList seq = run_pull();
        QCOMPARE(seq.size(), messages + 1);
        for (int i = 0; i < messages; ++i) QVERIFY(seq[i].startsWith("msg:"));
        QVERIFY2(seq.last().startsWith("error:") && seq.last().size() > 6, qPrintable(seq.last()));
        QVERIFY(!seq.contains("done"));
    }

    void server_down() {
        _ep.base = refused_base_url();
        const QStringList seq = run_pull();
        _ep.base = _server.base_url();
        QCOMPARE(seq,
                 (QStringList{kConnecting, "error:Ollama unreachable. Make sure it is running."}));
    }

    // Last: shutting down is for good within one process.
    void application_exit_ends_a_download_in_progress() {
        FakeReply slow = FakeReply::ndjson({R"({"status":"pulling manifest"})"});
        slow.never_answer = true;
        _server.set_reply("POST", "/api/pull", slow);
        auto* t = new PullModelThread(kModel, _ep);
        int errors = 0;
        QObject ctx;
        connect(t, &PullModelThread::pull_error, &ctx, [&] { ++errors; });
        t->start();
        QVERIFY(_server.wait_for_requests("/api/pull", 1, 10000));
        ThreadKeeper::adopt(t);
        HttpClient::abort_all();
        ThreadKeeper::shutdown(10000);
        QCOMPARE(ThreadKeeper::running_count(), 0);
        QTRY_COMPARE(errors, 1);
    }
};

QTEST_MAIN(TestPullModelThread)
#include "test_pull_model_thread.moc"
