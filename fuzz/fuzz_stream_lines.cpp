// The newline-delimited JSON streams of the model server (generate and pull),
// read by the two workers from a body that the fuzzer writes.
#include "analysis/ai_worker.h"
#include "fuzz_check.h"
#include "server/pull_model_thread.h"
#include "stream_seam.h"

#include <QStringList>

#include <algorithm>

namespace {

// run() is the worker's body; called here on the fuzzer's thread, so every
// signal reaches the recorder at once.
struct Generate : AIWorker {
    Generate()
        : AIWorker(QStringLiteral("x"), QStringLiteral("f"), QStringLiteral("c"),
                   QStringLiteral("fix"), QStringLiteral("m")) {}
    using AIWorker::run;
};
struct Pull : PullModelThread {
    Pull() : PullModelThread(QStringLiteral("m")) {}
    using PullModelThread::run;
};

struct Run {
    QStringList events;  // every signal in order, with its value
    int lines_taken = 0;
    bool stopped = false;  // a line ended the stream before the body did
    bool operator==(const Run& o) const { return events == o.events; }
};

Run generate(const QByteArray& body) {
    Run out;
    Generate w;
    QObject ctx;
    QObject::connect(&w, &AIWorker::chunk_ready, &ctx,
                     [&](const QString& t) { out.events << QStringLiteral("chunk:") + t; });
    QObject::connect(&w, &AIWorker::result_done, &ctx,
                     [&] { out.events << QStringLiteral("done"); });
    QObject::connect(&w, &AIWorker::error_occurred, &ctx,
                     [&](const QString& m) { out.events << QStringLiteral("error:") + m; });
    set_stream_body(body);
    w.run();
    out.lines_taken = stream_lines_taken();
    out.stopped = stream_stopped();
    return out;
}

Run pull(const QByteArray& body) {
    Run out;
    Pull w;
    QObject ctx;
    QObject::connect(&w, &PullModelThread::progress_msg, &ctx,
                     [&](const QString& m) { out.events << QStringLiteral("msg:") + m; });
    QObject::connect(&w, &PullModelThread::progress_pct, &ctx,
                     [&](int p) { out.events << QStringLiteral("pct:%1").arg(p); });
    QObject::connect(&w, &PullModelThread::pull_done, &ctx,
                     [&] { out.events << QStringLiteral("done"); });
    QObject::connect(&w, &PullModelThread::pull_error, &ctx,
                     [&](const QString& m) { out.events << QStringLiteral("error:") + m; });
    set_stream_body(body);
    w.run();
    out.lines_taken = stream_lines_taken();
    out.stopped = stream_stopped();
    return out;
}

bool terminal(const QString& e) {
    return e == QLatin1String("done") || e.startsWith(QLatin1String("error:"));
}

// Properties every reader of the two streams keeps, whatever the body.
template <typename Read>
void check_stream(Read read, const QByteArray& body, const QByteArray& tail) {
    const Run r = read(body);
    // One ending, last.
    FUZZ_CHECK(!r.events.isEmpty() && terminal(r.events.last()));
    for (qsizetype i = 0; i + 1 < r.events.size(); ++i) FUZZ_CHECK(!terminal(r.events[i]));
    for (const QString& e : r.events) FUZZ_CHECK(e != QLatin1String("chunk:"));

    // Blank lines between the lines change nothing.
    QByteArray spaced = body;
    spaced.replace('\n', QByteArray("\n \r\n\n"));
    FUZZ_CHECK(read(spaced) == r);

    // Once a line has ended the stream, whatever follows it is not read.
    if (r.stopped) {
        const QByteArray cut = body.split('\n').mid(0, r.lines_taken).join('\n');
        FUZZ_CHECK(read(cut + '\n' + tail) == r);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is the body; its own last line, reversed, is the tail that the
    // reader must never look at once the stream has ended.
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray tail = body.mid(body.lastIndexOf('\n') + 1);
    std::reverse(tail.begin(), tail.end());
    check_stream(generate, body, tail);
    check_stream(pull, body, tail);

    // A percentage comes right after the message of its line.
    const Run p = pull(body);
    for (qsizetype i = 0; i < p.events.size(); ++i) {
        if (p.events[i].startsWith(QLatin1String("pct:")))
            FUZZ_CHECK(i > 0 && p.events[i - 1].startsWith(QLatin1String("msg:")));
    }
    return 0;
}
