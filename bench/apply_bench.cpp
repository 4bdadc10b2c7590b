// Apply's box for editors and fixes of 20,000 to 100,000 lines: the time from
// the click on Apply to the box on screen, to the diff in it, and the longest
// stall of the window's event loop meanwhile (a 2 ms timer; the longest gap
// between two of its ticks). Then saving a 30,000-line file back: from the
// key to the file renamed into place.
//
// Targets: the box within 200 ms, no stall over 50 ms, a save under 100 ms.
//
// Run by hand:  QT_QPA_PLATFORM=offscreen ./tessaline_bench_apply [--quick]

#include "analysis/apply_fix_box.h"
#include "app/main_window.h"
#include "file_bytes.h"
#include "refused_address.h"
#include "server/model_server_client.h"
#include "test_client.h"
#include "window_access.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Code-like lines that repeat as real code does.
QStringList code_lines(int n) {
    QStringList lines;
    lines.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (i % 9 == 0)
            lines << QStringLiteral("}");
        else if (i % 9 == 1)
            lines << QString();
        else
            lines << QStringLiteral("    value_%1 = compute(%2, %3);")
                         .arg(i % 300)
                         .arg(i % 7)
                         .arg(i % 11);
    }
    return lines;
}

struct Case {
    const char* name;
    std::function<QStringList(const QStringList&)> fix;
};

const Case kCases[] = {
    {"every line changed",
     [](const QStringList& a) {
         QStringList b = a;
         for (qsizetype i = 0; i < b.size(); ++i) b[i] += QStringLiteral("  // %1").arg(i);
         return b;
     }},
    {"reversed",
     [](const QStringList& a) {
         QStringList b = a;
         std::reverse(b.begin(), b.end());
         return b;
     }},
    {"shuffled typical lines",
     [](const QStringList& a) {
         QStringList b = a;
         QRandomGenerator rng(7);
         std::shuffle(b.begin(), b.end(), rng);
         return b;
     }},
    {"a few changes",
     [](const QStringList& a) {
         QStringList b = a;
         b[120] = QStringLiteral("    value_1 = compute(1, 2);  // fixed");
         b.insert(b.size() / 4, QStringLiteral("    check(value_3);"));
         b.removeAt(b.size() / 2);
         b[b.size() * 3 / 4] = QStringLiteral("    return value_7;");
         b.insert(b.size() - 10, QStringLiteral("    log(value_9);"));
         return b;
     }},
};

// The longest gap between two ticks of a 2 ms timer while it runs.
class StallMeter : public QObject {
  public:
    StallMeter() {
        _tick.setTimerType(Qt::PreciseTimer);
        _tick.setInterval(2);
        connect(&_tick, &QTimer::timeout, this, [this] {
            const qint64 now = _clock.nsecsElapsed();
            worst_ms = std::max(worst_ms, (now - _last) / 1e6);
            _last = now;
        });
    }
    void start() {
        worst_ms = 0;
        _clock.start();
        _last = 0;
        _tick.start();
    }
    void stop() { _tick.stop(); }
    double worst_ms = 0;

  private:
    QTimer _tick;
    QElapsedTimer _clock;
    qint64 _last = 0;
};

void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Notes when Apply's box is shown and when its diff is in; answers No once
// the diff is there.
class BoxWatch : public QObject {
  public:
    explicit BoxWatch(QElapsedTimer* clock) : _clock(clock) { qApp->installEventFilter(this); }
    double shown_ms = -1, diff_ms = -1;
    bool coarse = false;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* box = qobject_cast<ApplyFixBox*>(o);
        if (box && e->type() == QEvent::Show && shown_ms < 0) {
            shown_ms = _clock->nsecsElapsed() / 1e6;
            const auto done = [this, box] {
                diff_ms = _clock->nsecsElapsed() / 1e6;
                coarse = box->note()->isVisibleTo(box);
                // Seen for a moment, as a person would, then answered.
                QTimer::singleShot(100, box, [box] { box->done(QMessageBox::No); });
            };
            if (!box->diff_text().isNull())
                done();
            else
                connect(box, &ApplyFixBox::diff_shown, this, done);
        }
        return false;
    }

  private:
    QElapsedTimer* _clock;
};

void bench_apply(MainWindow& w, int lines, const Case& c) {
    const QStringList before = code_lines(lines);
    const QString editor = before.join(u'\n') + u'\n';
    const QString fix = c.fix(before).join(u'\n');
    WindowAccess::code_editor(w)->setPlainText(editor);
    WindowAccess::code_editor(w)->document()->documentLayout()->documentSize();
    WindowAccess::set_buffer(w, QStringLiteral("```c\n") + fix + QStringLiteral("\n```\n"));
    WindowAccess::btn_apply(w)->show();
    // The editor lays out and colours the new text in pieces; the stall of
    // the window at rest is measured apart.
    settle(1500);
    StallMeter meter;
    meter.start();
    settle(300);
    meter.stop();
    const double at_rest = meter.worst_ms;

    QElapsedTimer clock;
    BoxWatch watch(&clock);
    meter.start();
    QTimer::singleShot(20, &w, [&] {
        clock.start();
        WindowAccess::btn_apply(w)->click();  // returns once the box is answered
    });
    QDeadlineTimer deadline(120000);
    while ((watch.diff_ms < 0 || QApplication::activeModalWidget()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    meter.stop();
    std::printf(
        "%7d lines  %-24s box %7.1f ms   diff %8.1f ms%s   longest stall %6.1f ms (at rest %.1f)\n",
        lines, c.name, watch.shown_ms, watch.diff_ms, watch.coarse ? " (coarse)" : "         ",
        meter.worst_ms, at_rest);
    std::fflush(stdout);
}

void bench_save(MainWindow& w, const QString& dir, int lines, const char* name, const char* eol,
                bool mixed, int runs) {
    QStringList l = code_lines(lines);
    QByteArray bytes;
    for (int i = 0; i < l.size(); ++i)
        bytes += l[i].toUtf8() + ((mixed && i % 3 == 0) ? QByteArray("\n") : QByteArray(eol));
    const QString path = dir + QStringLiteral("/big.c");
    write_bytes(path, bytes);
    WindowAccess::load_file(w, path);
    WindowAccess::code_editor(w)->document()->documentLayout()->documentSize();
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        w.activateWindow();
        settle(100);
        QTextCursor c(WindowAccess::code_editor(w)->document());
        c.movePosition(QTextCursor::Start);
        c.insertText(QStringLiteral("x"));  // one change, so there is something to save
        QElapsedTimer t;
        t.start();
        QTest::keyClick(WindowAccess::code_editor(w), Qt::Key_S, Qt::ControlModifier);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("save %d lines, %-22s median %6.1f ms, worst %6.1f ms (%s)\n", lines, name,
                ms[ms.size() / 2], ms.back(),
                WindowAccess::code_editor(w)->document()->isModified() ? "NOT SAVED" : "saved");
    WindowAccess::code_editor(w)->document()->setModified(false);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    auto client = client_at(refused_base_url());
    MainWindow w(QVariantMap{}, client.get());
    WindowAccess::silence(w);
    w.show();
    if (!QTest::qWaitForWindowActive(&w)) std::printf("(the window never became active)\n");

    QTemporaryDir dir;
    for (const char* eol : {"\n", "\r\n"})
        bench_save(w, dir.path(), 30000, eol[0] == '\n' ? "LF" : "CR LF", eol, false,
                   quick ? 3 : 9);
    bench_save(w, dir.path(), 30000, "mixed LF / CR LF", "\r\n", true, quick ? 3 : 9);
    WindowAccess::code_editor(w)->document()->setModified(false);
    WindowAccess::clear_code(w);

    const QList<int> sizes = quick ? QList<int>{20000}
                             : app.arguments().contains(QStringLiteral("--large"))
                                 ? QList<int>{100000}
                                 : QList<int>{20000, 50000, 100000};
    for (int n : sizes)
        for (const Case& c : kCases) bench_apply(w, n, c);
    WindowAccess::code_editor(w)->document()->setModified(false);
    return 0;
}
