#include "analysis/ai_worker.h"
#include "analysis/analysis_run.h"
#include "fake_ollama_server.h"

#include <QPointer>
#include <QtTest>

namespace {

QByteArray gen(const QByteArray& text, bool done = false) {
    return FakeReply::generate_line(text, done);
}

// What the run reported, in order: "text:<t>", "finished", "failed:<m>".
struct Seen : QObject {
    QStringList events;
    explicit Seen(AnalysisRun& run) {
        connect(&run, &AnalysisRun::text_ready, this,
                [this](const QString& t) { events << QStringLiteral("text:") + t; });
        connect(&run, &AnalysisRun::finished, this,
                [this] { events << QStringLiteral("finished"); });
        connect(&run, &AnalysisRun::failed, this,
                [this](const QString& m) { events << QStringLiteral("failed:") + m; });
    }
    QString text() const {
        QString all;
        for (const QString& e : events)
            if (e.startsWith(QLatin1String("text:"))) all += e.mid(5);
        return all;
    }
};

AnalysisRequest request(Action action = Action::Fix) {
    return {action, QStringLiteral("x = 1"), QStringLiteral("snippet"), Language::Python,
            QStringLiteral("qwen2.5-coder:1.5b")};
}

}  // namespace

// The analysis run without a window: what the pane and the badge are told.
class TestAnalysisRun : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void pieces_reach_the_pane_whole_and_in_order();
    void a_failure_keeps_the_pieces_but_hands_on_no_more();
    void stop_ends_the_run_for_good_data();
    void stop_ends_the_run_for_good();
    void an_earlier_run_is_not_heard_once_a_new_one_starts();
    void note_says_how_much_was_read_data();
    void note_says_how_much_was_read();

  private:
    std::unique_ptr<FakeOllamaServer> server;
    ModelServerEndpoint ep;
};

void TestAnalysisRun::init() {
    server = std::make_unique<FakeOllamaServer>();
    QVERIFY(server->listen());
    ep.base = server->base_url();
}

// Many pieces in one burst share pane updates; the pane's text is the answer,
// and the first piece is not held back.
void TestAnalysisRun::pieces_reach_the_pane_whole_and_in_order() {
    QList<QByteArray> lines;
    QString expected;
    for (int i = 0; i < 500; ++i) {
        const QByteArray piece = "w" + QByteArray::number(i) + (i % 7 ? " " : "\n");
        lines << gen(piece);
        expected += QString::fromLatin1(piece);
    }
    lines << gen("", true);
    server->set_reply("POST", "/api/generate", FakeReply::ndjson(lines));
    AnalysisRun run;
    Seen seen(run);
    run.start(request(Action::Explain), ep);
    QVERIFY(run.active());
    QTRY_COMPARE(seen.events.value(seen.events.size() - 1), QStringLiteral("finished"));
    QCOMPARE(seen.text(), expected);
    QCOMPARE(run.output(), expected);
    QVERIFY(run.action() == Action::Explain);
    QVERIFY(!run.active());
    QVERIFY(seen.events.size() < 500);  // batched, not one update per piece
}

void TestAnalysisRun::a_failure_keeps_the_pieces_but_hands_on_no_more() {
    FakeReply reply = FakeReply::ndjson({gen("half "), "{\"error\":\"model crashed\"}\n"});
    server->set_reply("POST", "/api/generate", reply);
    AnalysisRun run;
    Seen seen(run);
    run.start(request(), ep);
    QTRY_VERIFY(!run.active());
    QVERIFY2(seen.events.last().startsWith(QLatin1String("failed:")),
             qPrintable(seen.events.join('|')));
    QVERIFY(seen.events.last().contains(QLatin1String("model crashed")));
    QCOMPARE(run.output(), QStringLiteral("half "));
}

void TestAnalysisRun::stop_ends_the_run_for_good_data() {
    QTest::addColumn<int>("gap_ms");
    QTest::newRow("silent server") << 600000;
    QTest::newRow("slow server") << 300;
}

// Stop ends the run at once and closes the connection; nothing the worker
// sends afterwards, a last piece or its end, is heard: a cut-short run is
// never reported as finished.
void TestAnalysisRun::stop_ends_the_run_for_good() {
    QFETCH(int, gap_ms);
    FakeReply reply = FakeReply::ndjson({gen("a"), gen("b"), gen("c", true)});
    reply.delay_between_pieces_ms = gap_ms;
    server->set_reply("POST", "/api/generate", reply);
    AnalysisRun run;
    Seen seen(run);
    run.start(request(), ep);
    QTRY_VERIFY(seen.text().startsWith(QLatin1String("a")));
    run.stop();
    QVERIFY(!run.active());
    const QStringList at_stop = seen.events;
    QCOMPARE(run.output(), seen.text());
    QTRY_VERIFY(server->wait_for_client_close("/api/generate", 1, 0));

    // The worker's own end, and all it queued before it, are delivered...
    const QPointer<AIWorker> worker = run.worker();
    QVERIFY(worker);
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
    QCoreApplication::sendPostedEvents();
    // ...and so are a piece and an end that come after the stop.
    emit worker->chunk_ready(QStringLiteral("late"));
    emit worker->result_done();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(seen.events, at_stop);
    QVERIFY(!seen.events.contains(QStringLiteral("finished")));
    QVERIFY(!run.active());
    QCOMPARE(run.output(), seen.text());
}

void TestAnalysisRun::an_earlier_run_is_not_heard_once_a_new_one_starts() {
    FakeReply slow = FakeReply::ndjson({gen("old "), gen("older", true)});
    slow.delay_between_pieces_ms = 300;
    server->set_reply("POST", "/api/generate", slow);
    AnalysisRun run;
    Seen seen(run);
    run.start(request(), ep);
    QTRY_COMPARE(seen.text(), QStringLiteral("old "));
    const QPointer<AIWorker> old = run.worker();
    run.stop();
    server->set_reply("POST", "/api/generate", FakeReply::ndjson({gen("new", true)}));
    seen.events.clear();
    run.start(request(Action::Review), ep);
    QTRY_COMPARE(seen.events, (QStringList{"text:new", "finished"}));
    // Gone means ended: whatever it sent was delivered before its deletion.
    QTRY_VERIFY(old.isNull());
    QCOMPARE(seen.events, (QStringList{"text:new", "finished"}));
    QCOMPARE(run.output(), QStringLiteral("new"));
}

void TestAnalysisRun::note_says_how_much_was_read_data() {
    QTest::addColumn<QList<FakeReply>>("replies");
    QTest::addColumn<QString>("note");  // as a pattern; empty: no note

    const QByteArray memory =
        "{\"error\":\"model requires more system memory (9.1 GiB) than is available (6.3 GiB)\"}";
    const FakeReply cut = FakeReply::ndjson({gen("ok"), FakeReply::generate_done_line("", 2000)});
    const FakeReply whole =
        FakeReply::ndjson({gen("ok"), FakeReply::generate_done_line("", 30000)});
    QTest::newRow("read whole") << QList<FakeReply>{whole} << QString();
    QTest::newRow("cut at the ceiling")
        << QList<FakeReply>{cut}
        << QStringLiteral("^Only the last ~\\d+ lines were read by the model \\(context limit\\)$");
    QTest::newRow("no memory for the size")
        << QList<FakeReply>{FakeReply::json(500, memory), cut}
        << QStringLiteral(
               "^Only the last ~\\d+ lines were read by the model: the server lacked the memory "
               "for a context of 32768 tokens \\(the setting MAX_CONTEXT sets the largest one "
               "asked for\\)$");
}

// What the window adds beside the status once a run of a long code ends.
void TestAnalysisRun::note_says_how_much_was_read() {
    QFETCH(QList<FakeReply>, replies);
    QFETCH(QString, note);
    server->set_replies("POST", "/api/generate", replies);
    // Three thousand lines, of about 36,000 tokens: above the ceiling.
    const QString code = QStringLiteral("    total = total * 3 + len(name)\n").repeated(3000);
    AnalysisRequest asked = request(Action::Explain);
    asked.code = code;
    asked.context_window = 4096;
    asked.trained_context = 32768;
    AnalysisRun run;
    Seen seen(run);
    run.start(asked, ep);
    QTRY_COMPARE_WITH_TIMEOUT(seen.events.value(seen.events.size() - 1), QStringLiteral("finished"),
                              10000);
    if (note.isEmpty()) {
        QCOMPARE(run.note(), QString());
        QCOMPARE(run.lines_read(), -1);
        return;
    }
    QVERIFY2(QRegularExpression(note).match(run.note()).hasMatch(), qPrintable(run.note()));
    QVERIFY(run.lines_read() > 0 && run.lines_read() < 3000);
    // A later run starts afresh.
    server->set_reply("POST", "/api/generate", FakeReply::ndjson({gen("ok", true)}));
    run.start(request(), ep);
    QTRY_VERIFY(!run.active());
    QCOMPARE(run.note(), QString());
}

QTEST_MAIN(TestAnalysisRun)
#include "test_analysis_run.moc"
