// How the window behaves while the model server or the account store is slow,
// hung or flooding: the longest event-loop stall (a timer that should fire
// every 2 ms; the longest gap between two of its ticks), the cost of one
// keystroke, and what streaming an answer costs the user-interface thread:
// the time the event loop was kept from its timer, and the thread's
// processor time while the loop sleeps between events.
//
// Run by hand:  QT_QPA_PLATFORM=offscreen ./tessaline_bench_network [--quick] [--stream-only]
//
// Everything talks to the in-repo doubles over real loopback sockets.

#include "account/login_dialog.h"
#include "account_store_fixture.h"
#include "app/main_window.h"
#include "fake_ollama_server.h"
#include "refused_address.h"
#include "server/http_client.h"
#include "server/model_server_client.h"
#include "window_access.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The event loop's own view of a stall: a timer that should fire every 2 ms.
// The longest gap between two of its ticks is the longest freeze; the time
// its ticks came late, added up, is how long the loop was kept from its
// events, which is what the window's work costs the user.
class StallMeter {
  public:
    StallMeter() {
        _tick.setTimerType(Qt::PreciseTimer);
        _tick.setInterval(kTickMs);
        QObject::connect(&_tick, &QTimer::timeout, &_tick, [this] {
            const qint64 now = _clock.nsecsElapsed();
            const double gap = (now - _last) / 1e6;
            _worst = std::max(_worst, gap);
            _late += std::max(0.0, gap - kTickMs);
            _last = now;
            const double cpu = thread_cpu_ms();
            _worst_cpu = std::max(_worst_cpu, cpu - _last_cpu);
            _last_cpu = cpu;
        });
    }
    void start() {
        _worst = 0;
        _late = 0;
        _worst_cpu = 0;
        _clock.start();
        _last = 0;
        _last_cpu = thread_cpu_ms();
        _tick.start();
    }
    double stop() {
        _tick.stop();
        return _worst;
    }
    double busy_ms() const { return _late; }
    // The longest gap counted in the thread's processor time: the window's
    // own work between two ticks, without the wait for a processor that a
    // busy machine adds to the wall clock.
    double worst_cpu_ms() const { return _worst_cpu; }

  private:
    static constexpr int kTickMs = 2;
    QTimer _tick;
    QElapsedTimer _clock;
    qint64 _last = 0;
    double _worst = 0;
    double _late = 0;
    double _last_cpu = 0;
    double _worst_cpu = 0;
};

// Runs the event loop until `done` holds or the time is up. The loop sleeps
// while it has nothing to do, so the thread's processor time is the window's
// own work, not a wait that spins.
bool run_until(const std::function<bool()>& done, int timeout_ms) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    check.start(5);
    loop.exec();
    return done();
}

int g_modals_closed = 0;

// Any modal dialog that opens (the wizard after a failed start-up check) is
// closed at once, so that a scenario never waits on a person.
void close_modals_as_they_open(QObject* context) {
    auto* t = new QTimer(context);
    QObject::connect(t, &QTimer::timeout, context, [] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            if (auto* d = qobject_cast<QDialog*>(m)) {
                d->reject();
                ++g_modals_closed;
            }
        }
    });
    t->start(20);
}

enum class State { Up, Refused, Slow, Hung, Flood };
const char* state_name(State s) {
    switch (s) {
        case State::Up:
            return "server up";
        case State::Refused:
            return "refused";
        case State::Slow:
            return "answers after 0.5 s";
        case State::Hung:
            return "accepts, never answers";
        case State::Flood:
            return "50 MB /api/tags body";
    }
    return "?";
}

QByteArray tags_body() {
    return R"({"models":[{"name":"qwen2.5-coder:1.5b","model":"qwen2.5-coder:1.5b"}]})";
}

// Scripts the double for a state and returns the client that reaches it.
std::unique_ptr<ModelServerClient> client_for(FakeOllamaServer& server, State s) {
    ModelServerEndpoint e;
    e.base = server.base_url();
    FakeReply r = FakeReply::json(200, tags_body());
    switch (s) {
        case State::Up:
            break;
        case State::Refused:
            e.base = refused_base_url();
            break;
        case State::Slow:
            r.delay_before_head_ms = 500;
            break;
        case State::Hung:
            r.never_answer = true;
            break;
        case State::Flood: {
            r.pieces = {R"({"models":[{"name":"qwen2.5-coder:1.5b"}],"pad":")"};
            for (int i = 0; i < 50; ++i) r.pieces << QByteArray(1024 * 1024, ' ');
            r.pieces << "\"}";
            break;
        }
    }
    server.set_reply("GET", "/api/tags", r);
    return std::make_unique<ModelServerClient>(e);
}

QString python_lines(int n) {
    QString t;
    for (int i = 0; i < n; ++i) {
        switch (i % 4) {
            case 0:
                t += QStringLiteral("def handler_%1(request, value=%1):\n").arg(i);
                break;
            case 1:
                t += QStringLiteral("    \"\"\"Return the %1th value.\"\"\"  # note\n").arg(i);
                break;
            case 2:
                t += QStringLiteral("    total = sum(x * %1 for x in range(value))\n").arg(i);
                break;
            default:
                t += QStringLiteral("    return total + len('text %1')\n").arg(i);
                break;
        }
    }
    return t;
}

QString cpp_lines(int n) {
    QString t = QStringLiteral("#include <iostream>\n");
    for (int i = 1; i < n; ++i) {
        if (i % 3 == 0)
            t += QStringLiteral("int f_%1(int x) { return x * %1; }  // step\n").arg(i);
        else if (i % 3 == 1)
            t += QStringLiteral("    std::cout << \"value \" << %1 << std::endl;\n").arg(i);
        else
            t += QStringLiteral("/* block %1 */ double g_%1 = %1.5;\n").arg(i);
    }
    return t;
}

// Types 50 keys, one every 30 ms, in the middle of a 30k-line document.
void typing(FakeOllamaServer& server, State state, const QString& text, const char* what) {
    auto client = client_for(server, state);
    MainWindow w({}, client.get());
    WindowAccess::silence(w);
    w.show();
    close_modals_as_they_open(&w);
    WindowAccess::code_editor(w)->setPlainText(text);
    run_until([&] { return WindowAccess::settled(w); }, 20000);
    QTextCursor c = WindowAccess::code_editor(w)->textCursor();
    c.setPosition(int(text.size() / 2));
    WindowAccess::code_editor(w)->setTextCursor(c);
    WindowAccess::code_editor(w)->setFocus();
    // The editor lays a long text out lazily, a step at a time between
    // events; a step that meets a key press would read as a stall of typing.
    WindowAccess::code_editor(w)->document()->documentLayout()->documentSize();
    QCoreApplication::processEvents();

    std::vector<double> keys;
    StallMeter stall;
    stall.start();
    int typed = 0;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, &typist, [&] {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(WindowAccess::code_editor(w), Qt::Key(Qt::Key_A + typed % 26));
        keys.push_back(t.nsecsElapsed() / 1e6);
        if (++typed == 50) typist.stop();
    });
    QElapsedTimer all;
    all.start();
    typist.start(30);
    run_until([&] { return typed == 50; }, 60000);
    const double total = all.nsecsElapsed() / 1e6;
    const double worst = stall.stop();
    std::sort(keys.begin(), keys.end());
    std::printf(
        "  %-8s %-24s 50 keys in %6.0f ms (ideal 1500)  key median %5.2f ms  max %5.2f ms"
        "  longest stall %6.1f ms\n",
        what, state_name(state), total, keys[keys.size() / 2], keys.back(), worst);
}

void startup_and_badge(FakeOllamaServer& server, State state) {
    auto client = client_for(server, state);
    MainWindow w({}, client.get());
    WindowAccess::silence(w);
    w.show();
    close_modals_as_they_open(&w);
    run_until([&] { return WindowAccess::settled(w); }, 20000);

    StallMeter stall;
    stall.start();
    QElapsedTimer t;
    t.start();
    const QString before = WindowAccess::status_bar(w)->currentMessage();
    const int closed = g_modals_closed;
    WindowAccess::startup(w);
    // Decided: a model was taken (status message) or the wizard came and went.
    run_until(
        [&] {
            return WindowAccess::status_bar(w)->currentMessage() != before ||
                   g_modals_closed != closed;
        },
        20000);
    const double decided = t.nsecsElapsed() / 1e6;
    const double startup_stall = stall.stop();

    run_until([&] { return WindowAccess::settled(w); }, 20000);
    stall.start();
    t.restart();
    WindowAccess::check_ollama_badge(w);
    run_until([&] { return WindowAccess::settled(w); }, 20000);
    const double badge = t.nsecsElapsed() / 1e6;
    const double badge_stall = stall.stop();
    std::printf(
        "  %-24s start-up decided after %6.0f ms, longest stall %5.1f ms;"
        "  badge refreshed after %6.0f ms, longest stall %5.1f ms\n",
        state_name(state), decided, startup_stall, badge, badge_stall);
}

void sign_in(AccountStoreFixture& fx, AccountStoreFixture::Failure failure, const char* what) {
    qputenv("TESSALINE_CONNECTION_STRING", fx.failing_uri(failure).toUtf8());
    LoginDialog dialog;
    dialog.show();
    QTest::keyClicks(dialog.txt_email, "ada@example.io");
    QTest::keyClicks(dialog.txt_password, "Hunter2");
    StallMeter stall;
    stall.start();
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(dialog.btn_submit, Qt::LeftButton);
    run_until([&] { return dialog.btn_submit->isEnabled(); }, 30000);
    std::printf("  %-34s answered after %6.0f ms (\"%s\"), longest stall %5.1f ms\n", what,
                t.nsecsElapsed() / 1e6, qPrintable(dialog.lbl_error->text()), stall.stop());
}

QByteArray stream_token(int i, bool breaks) {
    const QByteArray word = "word" + QByteArray::number(i % 97);
    return breaks && i % 12 == 11 ? word + "\n" : word + " ";
}

QList<QByteArray> stream_lines(int tokens, bool breaks) {
    QList<QByteArray> lines;
    lines.reserve(tokens + 1);
    for (int i = 0; i < tokens; ++i) lines << FakeReply::generate_line(stream_token(i, breaks));
    lines << FakeReply::generate_line("", true);
    return lines;
}

// The double's reply as few large pieces, so that the double's own writes are
// not what is measured; or, paced, as pieces of 100 lines 1 ms apart, about
// the pace at which a fast model server on loopback hands out its lines.
FakeReply stream_reply(int tokens, bool breaks, bool paced) {
    FakeReply r = FakeReply::ndjson({});
    if (paced) r.delay_between_pieces_ms = 1;
    QByteArray piece;
    int in_piece = 0;
    for (const QByteArray& l : stream_lines(tokens, breaks)) {
        piece += l;
        if (paced ? ++in_piece == 100 : piece.size() > 64 * 1024) {
            in_piece = 0;
            r.pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty()) r.pieces << piece;
    return r;
}

void streaming(FakeOllamaServer& server, int tokens, bool breaks, bool paced = false) {
    server.set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    server.set_reply("POST", "/api/generate", stream_reply(tokens, breaks, paced));

    // What merely reading the stream costs.
    QElapsedTimer t;
    t.start();
    int lines = 0;
    HttpClient::post_lines(server.base_url() + QStringLiteral("/api/generate"), "{}", 180000,
                           [&lines](const QByteArray&) {
                               ++lines;
                               return true;
                           });
    const double read_ms = t.nsecsElapsed() / 1e6;

    ModelServerEndpoint e;
    e.base = server.base_url();
    ModelServerClient client(e);
    MainWindow w({}, &client);
    WindowAccess::silence(w);
    w.show();
    WindowAccess::code_editor(w)->setPlainText(QStringLiteral("print('hello')"));
    run_until([&] { return WindowAccess::btn_explain(w)->isEnabled(); }, 20000);

    StallMeter stall;
    stall.start();
    const double cpu0 = thread_cpu_ms();
    t.restart();
    QTest::mouseClick(WindowAccess::btn_explain(w), Qt::LeftButton);
    // Until the run has finished and the pane shows all of it: a burst goes
    // in over a few frames.
    run_until(
        [&] {
            return WindowAccess::status_badge(w)->text() == QStringLiteral("✅  Explanation") &&
                   !WindowAccess::output_view(w)->catching_up();
        },
        600000);
    const double total = t.nsecsElapsed() / 1e6;
    const double cpu = thread_cpu_ms() - cpu0;
    const double worst = stall.stop();
    QByteArray sent;
    for (int i = 0; i < tokens; ++i) sent += stream_token(i, breaks);
    const bool exact = WindowAccess::output_view(w)->text() == QString::fromLatin1(sent);
    std::printf(
        "  %6d tokens %-17s%s Explain to all shown %7.0f ms (reading alone %5.0f ms, %4.1fx)"
        "  UI thread busy %6.0f ms (processor %6.0f ms)  longest stall %5.1f ms"
        " (processor %5.1f ms)  text %s\n",
        tokens, breaks ? "with line breaks" : "one paragraph", paced ? ", paced" : "", total,
        read_ms, total / std::max(1.0, read_ms), stall.busy_ms(), cpu, worst, stall.worst_cpu_ms(),
        exact ? "exact" : "DIFFERS");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    FakeOllamaServer server;
    if (!server.listen()) return 1;

    const QList<State> states{State::Up, State::Refused, State::Slow, State::Hung, State::Flood};
    if (!app.arguments().contains(QStringLiteral("--stream-only"))) {
        std::printf("Typing 50 keys into 30,000 lines, one key every 30 ms:\n");
        const QString py = python_lines(30000);
        const QString cpp = cpp_lines(30000);
        for (State s : states) typing(server, s, py, "Python");
        for (State s : {State::Up, State::Hung}) typing(server, s, cpp, "C++");

        std::printf("\nStart-up decision and one badge refresh:\n");
        for (State s : states) startup_and_badge(server, s);

        std::printf("\nSign-in:\n");
        AccountStoreFixture fx;
        if (fx.set_up({})) {
            sign_in(fx, AccountStoreFixture::Failure::Silent, "store silent (4 s bound)");
            sign_in(fx, AccountStoreFixture::Failure::StallAfterHandshake,
                    "store stalls after the handshake");
            sign_in(fx, AccountStoreFixture::Failure::Refused, "store refused");
        } else {
            std::printf("  account store double: %s\n", qPrintable(fx.error()));
        }
    }

    std::printf("\nStreaming an answer:\n");
    QList<int> sizes{2500, 4000, 10000, 20000, 40000};
    if (quick) sizes = {2500, 4000};
    for (bool breaks : {true, false})
        for (int n : sizes) streaming(server, n, breaks);
    std::printf("\nStreaming at a server's pace:\n");
    for (bool breaks : {true, false}) streaming(server, 20000, breaks, true);
    return 0;
}
