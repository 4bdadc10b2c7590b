// Opening a large source file in the real window, as the user does: through
// the window's load (the path Open File and a drop take), with the window
// shown and the editor focused.
//
// Run by hand:  QT_QPA_PLATFORM=offscreen ./tessaline_bench_large_file
// (or under xvfb-run for a real X server). Each case runs in a process of its
// own, so that every peak of memory is that case's alone.
//
// For each size: time to the first screen (the editor painted with the
// file's first line in it), until the editor takes typing (a key pressed then
// lands in the text), until the text is all in, until every line has its
// colour state and the view its colours ("laid out": the plain editor lays
// out only what it shows), the longest stall of the event loop (the longest
// gap between ticks of a 2 ms timer) from the load's start until then, and
// the peak memory over the process's own memory before the load, per MB of
// file; then typing "/*" at the top, and """ at the top of as much Python,
// which recolours every later line. The
// same for a bare QTextEdit and a bare QPlainTextEdit given the text with
// setPlainText, and, for a file just over the limit, how soon it is refused.
// Then the files that stress the editor rather than their size, each as large
// as a file may be (16 MB; 16 MiB would be refused): one line of C++,
// 8,000,000 empty CR LF lines, carriage returns only, and one character
// repeated; each is given 60 s.

#include "app/main_window.h"
#include "editor/source_text.h"
#include "refused_address.h"
#include "server/model_server_client.h"
#include "window_access.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QtTest/QTest>

#include "editor/source_reader.h"
#include "editor/source_session.h"
#include "editor/syntax_highlighter.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <type_traits>

namespace {

double ms(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

// CPU time of the whole process, all threads.
double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// CPU time of the calling thread: what a stretch of work cost the
// user-interface thread itself, whatever else ran on the machine meanwhile.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Memory of the process in kB: "VmRSS" now, "VmHWM" its peak.
long long status_kb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ')[0].toLongLong();
    return -1;
}

void reset_peak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// The longest gap between two ticks of a 2 ms timer while it runs.
struct StallMeter {
    QTimer tick;
    QElapsedTimer clock;
    qint64 last = 0;
    double worst = 0;
    double worst_at = 0;  // when the longest stall ended, ms after start
    double last_cpu = 0;
    double worst_cpu = 0;  // the most thread CPU time spent between two ticks
    double worst_cpu_at = 0;
    QList<QPair<double, double>> long_ones;  // (end, length) of stalls over 50 ms
    StallMeter() {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, &tick, [this] {
            const qint64 now = clock.nsecsElapsed();
            const double gap = (now - last) / 1e6;
            const double cpu = thread_cpu_ms();
            if (cpu - last_cpu > worst_cpu) {
                worst_cpu = cpu - last_cpu;
                worst_cpu_at = now / 1e6;
            }
            last_cpu = cpu;
            if (gap > worst) {
                worst = gap;
                worst_at = now / 1e6;
            }
            if (gap > 50 && long_ones.size() < 20) long_ones.append({now / 1e6, gap});
            last = now;
        });
    }
    void start() {
        clock.start();
        last = 0;
        worst = 0;
        last_cpu = thread_cpu_ms();
        worst_cpu = 0;
        tick.start();
    }
};

bool run_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Real C++: the headers of libstdc++, repeated until `bytes`.
QByteArray cpp_source(qint64 bytes) {
    QByteArray all;
    const QStringList versions =
        QDir(QStringLiteral("/usr/include/c++")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QDir dir(QStringLiteral("/usr/include/c++/") + versions.value(versions.size() - 1) +
             QStringLiteral("/bits"));
    QByteArray headers;
    for (const QString& name : dir.entryList({QStringLiteral("*.h")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) headers += f.readAll();
        if (headers.size() > 4 * 1024 * 1024) break;
    }
    if (headers.isEmpty()) headers = "int f(int x) { return x + 1; }  // no headers found\n";
    while (all.size() < bytes) all += headers;
    all.truncate(bytes);
    // Ends on a whole line; one more byte goes over for the over-limit case.
    const qsizetype nl = all.lastIndexOf('\n');
    if (nl > 0 && bytes <= MAX_SOURCE_BYTES) all.truncate(nl + 1);
    while (all.size() < bytes) all += 'x';
    return all;
}

bool laid_out(const QTextEdit* edit) {
    return edit->document()->lastBlock().layout()->lineCount() > 0;
}

// The plain editor lays out only what it shows: done once every block has
// its state and the view its colours.
bool coloured(const MainWindow& w) {
    const SyntaxHighlighter* h = WindowAccess::highlighter(w);
    return h && !h->catching_up();
}

// Counts paints of the editor that show a file's first line.
class PaintWatch : public QObject {
  public:
    std::function<bool()> showing;
    QElapsedTimer* clock = nullptr;
    double first_ms = -1;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && first_ms < 0 && showing()) first_ms = ms(*clock);
        return false;
    }
};

// With a path in TESSALINE_BENCH_SHOTS, the screen is saved there as
// <path>-first.png at the first screen and <path>-end.png once laid out.
void shoot(const QWidget& w, const char* when) {
    const QString base = qEnvironmentVariable("TESSALINE_BENCH_SHOTS");
    if (base.isEmpty()) return;
    // What changed in this turn painted first: the screen shows only what was.
    QCoreApplication::processEvents();
    if (QScreen* screen = w.screen())
        screen->grabWindow(0).save(base + QLatin1Char('-') + QLatin1String(when) +
                                   QStringLiteral(".png"));
}

// The files that stress the editor: `kind` names one, each as large as the
// editor takes.
QByteArray pathological(const QString& kind) {
    const qint64 size = MAX_SOURCE_BYTES;
    if (kind == QLatin1String("one-line")) {
        QByteArray line = cpp_source(size);
        line.replace('\n', ' ');
        return line;
    }
    if (kind == QLatin1String("empty-lines")) return QByteArray("\r\n").repeated(int(size / 2));
    if (kind == QLatin1String("only-cr")) return QByteArray(int(size), '\r');
    return QByteArray(int(size), 'x');
}

// Typing `opener` at the top of the loaded file: "/*" in C++, which turns
// the lines up to the next "*/" comment, or """ in Python, which turns every
// later line string. The keys themselves, the longest stall until all is
// recoloured, and how long that takes.
void open_at_the_top(MainWindow& w, const QString& opener) {
    QPlainTextEdit* editor = WindowAccess::code_editor(w);
    editor->moveCursor(QTextCursor::Start);
    run_until([] { return false; }, 200);
    StallMeter stall;
    stall.start();
    QElapsedTimer clock;
    clock.start();
    QTest::keyClicks(editor, opener);
    const double keys_ms = ms(clock);
    run_until([&] { return coloured(w); }, 120000);
    const double all_ms = ms(clock);
    run_until([&] { return ms(clock) > all_ms + 200; }, 1000);
    stall.tick.stop();
    std::printf(
        "    typing %s at the top: the keys %.1f ms, all recoloured after %.1f ms%s, longest "
        "stall %.1f ms (busiest turn %.1f ms of thread CPU)\n",
        qPrintable(opener), keys_ms, all_ms, coloured(w) ? "" : " (NOT DONE)", stall.worst,
        stall.worst_cpu);
}

// The window dragged narrower by its edge, 4 px a frame for ten frames, as
// a user does: Qt's plain-text layout clears every line's layout when the
// editor's width changes, and gives each line one it did not have.
void narrower(MainWindow& w, long long before_kb, double mb) {
    for (int drag = 1; drag <= 2; ++drag) {
        StallMeter stall;
        stall.start();
        QElapsedTimer clock;
        clock.start();
        // A resize is handled within resize(), out of the meter's sight:
        // each one is timed as well.
        double worst_resize = 0;
        int long_resizes = 0;
        for (int step = 1; step <= 10; ++step) {
            const double before = ms(clock);
            w.resize(w.width() - 4, w.height());
            const double took = ms(clock) - before;
            worst_resize = std::max(worst_resize, took);
            if (took > 50) ++long_resizes;
            QCoreApplication::processEvents();
            run_until([&] { return ms(clock) > before + 16; }, 1000);
        }
        const double dragged = ms(clock);
        run_until([&] { return ms(clock) > dragged + 600; }, 1000);
        stall.tick.stop();
        const double now_mb = (status_kb("VmRSS:") - before_kb) / 1024.0;
        std::printf(
            "    window dragged 40 px narrower (%s time): longest stall %.1f ms, %d stalls "
            "over 50 ms, memory then +%.0f MB (%.1f MB per MB of file)\n",
            drag == 1 ? "first" : "second", std::max(stall.worst, worst_resize),
            std::max(int(stall.long_ones.size()), long_resizes), now_mb, now_mb / mb);
    }
}

// Python of `bytes`, each line with keywords that a string turns plain.
QByteArray python_source(qint64 bytes) {
    QByteArray all;
    for (int i = 0; all.size() < bytes; ++i)
        all += "if x in items and y is not None: return f(" + QByteArray::number(i) + ")\n";
    all.truncate(all.lastIndexOf('\n', bytes - 1) + 1);
    return all;
}

int run_window_case(qint64 bytes, const QString& dir, const QString& kind = QString()) {
    const bool python = kind == QLatin1String("python");
    const QString path = dir + (python ? QStringLiteral("/big.py") : QStringLiteral("/big.cpp"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 2;
        f.write(kind.isEmpty() ? cpp_source(bytes)
                : python       ? python_source(bytes)
                               : pathological(kind));
        bytes = f.size();
    }
    const int timeout_ms = kind.isEmpty() || python ? 120000 : 60000;
    ModelServerEndpoint e;
    e.base = refused_base_url();
    ModelServerClient client(e);
    MainWindow w({}, &client);
    WindowAccess::silence(w);
    w.resize(1380, 880);
    w.show();
    WindowAccess::code_editor(w)->setFocus();
    run_until([&] { return WindowAccess::settled(w); }, 5000);

    QString first_line;
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        first_line = QString::fromUtf8(f.read(200)).section(QLatin1Char('\n'), 0, 0).trimmed();
        first_line = first_line.section(QLatin1Char('\r'), 0, 0);
    }
    QElapsedTimer clock;
    PaintWatch paints;
    paints.clock = &clock;
    paints.showing = [&] {
        return WindowAccess::current_file(w) == path &&
               WindowAccess::code_editor(w)->document()->firstBlock().text().trimmed().startsWith(
                   first_line);
    };
    WindowAccess::code_editor(w)->viewport()->installEventFilter(&paints);

    double refused_ms = -1;
    QString refusal;
    QTimer box_watch;
    QObject::connect(&box_watch, &QTimer::timeout, &box_watch, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (refused_ms < 0) refused_ms = ms(clock);
            refusal = box->text();
            box->done(0);
        }
    });
    box_watch.start(1);

    const long long before_kb = status_kb("VmRSS:");
    reset_peak();
    StallMeter stall;
    stall.start();
    clock.start();
    double read_ms = -1;
    double read_cpu_ms = -1;
    const double cpu_at_start = process_cpu_ms();
    QObject::connect(WindowAccess::source(w), &SourceSession::file_read, &w,
                     [&](const QString&, const SourceRead&) {
                         read_ms = ms(clock);
                         read_cpu_ms = process_cpu_ms() - cpu_at_start;
                     });
    WindowAccess::start_load(w, path);
    double all_in_ms = -1;
    double typing_ms = -1;
    bool shot_first = false;
    QPlainTextEdit* editor = WindowAccess::code_editor(w);
    run_until(
        [&] {
            // A key pressed as soon as the editor takes one, and seen to land.
            if (typing_ms < 0 && WindowAccess::current_file(w) == path && !editor->isReadOnly()) {
                const int before = editor->document()->characterCount();
                QTest::keyClick(editor, Qt::Key_Q);
                if (editor->document()->characterCount() == before + 1) {
                    typing_ms = ms(clock);
                    QTest::keyClick(editor, Qt::Key_Backspace);
                }
            }
            if (all_in_ms < 0 && !WindowAccess::loading(w)) all_in_ms = ms(clock);
            if (paints.first_ms >= 0 && !shot_first) {
                shot_first = true;
                shoot(w, "first");
            }
            return refused_ms >= 0 || (all_in_ms >= 0 && coloured(w));
        },
        timeout_ms);
    const double laid_ms = ms(clock);
    if (refused_ms < 0) shoot(w, "end");
    // A few more turns, so that a stall right after the end counts too.
    run_until([&] { return ms(clock) > laid_ms + 200; }, 1000);
    stall.tick.stop();
    const long long peak_kb = status_kb("VmHWM:");
    const double mb = bytes / 1e6;
    if (refused_ms >= 0) {
        std::printf(
            "window, %6.2f MB (over the limit): refused after %.1f ms, longest stall %.1f ms "
            "(busiest turn %.1f ms of thread CPU)\n    \"%s\"\n",
            mb, refused_ms, stall.worst, stall.worst_cpu, qPrintable(refusal));
        return 0;
    }
    const int lines = WindowAccess::code_editor(w)->document()->blockCount();
    const bool done = all_in_ms >= 0 && laid_ms < timeout_ms;
    // A file with lines shown in pieces is only shown: no key is ever taken.
    const bool pieces = WindowAccess::source(w)->long_lines_shown_in_pieces();
    std::printf(
        "window%s%s, %6.2f MB, %7d blocks%s: read %6.1f ms (%5.1f ms of CPU), first screen %6.1f "
        "ms, typing taken %6.1f ms%s, all in and coloured %7.1f ms, laid out %7.1f ms, longest "
        "stall %6.1f ms (busiest turn %5.1f ms of thread CPU), peak memory +%5.0f MB (%5.1f MB "
        "per MB of file)\n",
        kind.isEmpty() ? "" : " ", qPrintable(kind), mb, lines,
        done ? "" : qPrintable(QStringLiteral(" (NOT DONE after %1 s)").arg(timeout_ms / 1000)),
        read_ms, read_cpu_ms, paints.first_ms, typing_ms,
        pieces ? " (read-only: lines in pieces)" : "", all_in_ms, laid_ms, stall.worst,
        stall.worst_cpu, (peak_kb - before_kb) / 1024.0, (peak_kb - before_kb) / 1024.0 / mb);
    if (done && kind.isEmpty()) {
        open_at_the_top(w, QStringLiteral("/*"));
        narrower(w, before_kb, mb);
    }
    if (done && kind == QLatin1String("python")) open_at_the_top(w, QStringLiteral("\"\"\""));
    if (qEnvironmentVariableIsSet("BENCH_STALLS"))
        std::printf("    busiest turn ended at %.1f ms\n", stall.worst_cpu_at);
    if (qEnvironmentVariableIsSet("BENCH_STALLS"))
        for (const auto& s : stall.long_ones)
            std::printf("    stall %.1f ms ending at %.1f ms\n", s.second, s.first);
    return 0;
}

// A bare QTextEdit (or QPlainTextEdit) given the same text, shown and
// focused, laid out lazily by Qt.
template <typename Edit>
int run_bare_case(qint64 bytes, const char* name) {
    Edit edit;
    edit.resize(640, 760);
    edit.show();
    edit.setFocus();
    QCoreApplication::processEvents();
    QString text = QString::fromUtf8(cpp_source(bytes));
    const long long before_kb = status_kb("VmRSS:");
    reset_peak();
    StallMeter stall;
    stall.start();
    QElapsedTimer clock;
    clock.start();
    edit.setPlainText(text);
    text = QString();  // only the editor's copy stays, as with a read file
    const double set_ms = ms(clock);
    if constexpr (std::is_same_v<Edit, QTextEdit>)
        run_until([&] { return laid_out(&edit); }, 120000);
    const double laid_ms = ms(clock);
    // A few more turns, so that a stall right after counts too.
    run_until([&] { return ms(clock) > laid_ms + 200; }, 1000);
    stall.tick.stop();
    const long long peak_kb = status_kb("VmHWM:");
    const double mb = bytes / 1e6;
    std::printf(
        "bare %s, %6.2f MB: setPlainText %7.1f ms, laid out %7.1f ms, longest "
        "stall %6.1f ms (busiest turn %5.1f ms of thread CPU), peak memory +%5.0f MB "
        "(%5.1f MB per MB of file)\n",
        name, mb, set_ms, laid_ms, stall.worst, stall.worst_cpu, (peak_kb - before_kb) / 1024.0,
        (peak_kb - before_kb) / 1024.0 / mb);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--window")) {
        QTemporaryDir dir;
        return run_window_case(args[2].toLongLong(), dir.path());
    }
    if (args.size() >= 3 && args[1] == QLatin1String("--bare"))
        return run_bare_case<QTextEdit>(args[2].toLongLong(), "QTextEdit");
    if (args.size() >= 3 && args[1] == QLatin1String("--bare-plain"))
        return run_bare_case<QPlainTextEdit>(args[2].toLongLong(), "QPlainTextEdit");
    if (args.size() >= 3 && args[1] == QLatin1String("--python")) {
        QTemporaryDir dir;
        return run_window_case(args[2].toLongLong(), dir.path(), QStringLiteral("python"));
    }
    if (args.size() >= 3 && args[1] == QLatin1String("--pathological")) {
        QTemporaryDir dir;
        return run_window_case(0, dir.path(), args[2]);
    }
    const bool only_pathological = args.contains(QLatin1String("--pathological-only"));

    const qint64 mb = 1000 * 1000;  // decimal, as the limit
    const QList<qint64> sizes{1 * mb, 5 * mb, MAX_SOURCE_BYTES};
    const auto run = [&](const QString& kind, qint64 bytes) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(), {kind, QString::number(bytes)});
        p.waitForFinished(-1);
    };
    if (!only_pathological) {
        for (const qint64 bytes : sizes) run(QStringLiteral("--window"), bytes);
        run(QStringLiteral("--window"), MAX_SOURCE_BYTES + 1);
        run(QStringLiteral("--python"), MAX_SOURCE_BYTES);
        for (const qint64 bytes : sizes) run(QStringLiteral("--bare"), bytes);
        for (const qint64 bytes : sizes) run(QStringLiteral("--bare-plain"), bytes);
    }
    for (const char* kind : {"one-line", "empty-lines", "only-cr", "one-char"}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--pathological"), QLatin1String(kind)});
        // A case that hangs inside Qt never returns to its own time-out.
        if (!p.waitForFinished(90000)) {
            p.kill();
            p.waitForFinished();
            std::printf("window %s: no answer after 90 s, killed\n", kind);
        }
    }
    return 0;
}
