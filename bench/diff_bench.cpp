// The diff shown before Apply: a 10,000-line file against a fix with a few
// changes, the harder shapes a model's answer can take, and reversed and
// shuffled fixes of 10k, 50k and 100k lines beside GNU `diff -u` on the same
// pair of files, when it is installed.
//
// Run by hand:  ./tessaline_bench_diff [runs]

#include "analysis/apply_fix_box.h"
#include "analysis/text_diff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <sys/resource.h>

namespace {

// C-like lines that repeat, as real code does: braces, blank lines and a
// few hundred distinct statements.
QStringList code_lines(int n) {
    QStringList lines;
    for (int i = 0; i < n; ++i) {
        if (i % 9 == 0)
            lines << QStringLiteral("}\n");
        else if (i % 9 == 1)
            lines << QStringLiteral("\n");
        else
            lines << QStringLiteral("    value_%1 = compute(%2, %3);\n")
                         .arg(i % 300)
                         .arg(i % 7)
                         .arg(i % 11);
    }
    return lines;
}

struct Timing {
    double median_ms = 0, cpu_ms = 0, worst_ms = 0;
    qsizetype changed = 0;  // lines removed and added
    bool coarse = false;
};

qsizetype changed_lines(const QString& diff) {
    qsizetype n = 0;
    for (const QStringView row : QStringView(diff).split(u'\n'))
        if ((row.startsWith(u'-') && !row.startsWith(u"---")) ||
            (row.startsWith(u'+') && !row.startsWith(u"+++")))
            ++n;
    return n;
}

// The diff as the Apply box computes it: with its budget.
Timing time_ours(const QString& before, const QString& after, int runs) {
    // Processor time too: on a busy machine the wall clock mostly measures
    // the wait for a processor.
    std::vector<double> ms, cpu_ms;
    Timing t;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        const std::clock_t c0 = std::clock();
        const UnifiedDiff d = unified_diff_within(before, after, QStringLiteral("editor"),
                                                  QStringLiteral("fix"), ApplyFixBox::kDiffBudget);
        cpu_ms.push_back(1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC);
        ms.push_back(clock.nsecsElapsed() / 1e6);
        t.changed = changed_lines(d.text);
        t.coarse = d.coarse;
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu_ms.begin(), cpu_ms.end());
    t.median_ms = ms[ms.size() / 2];
    t.cpu_ms = cpu_ms[cpu_ms.size() / 2];
    t.worst_ms = ms.back();
    return t;
}

// Processor time of the children that have ended.
double children_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// GNU `diff -u` on the same pair as files: the wall clock of the whole
// process, and its processor time, as the kernel counts it for the child.
Timing time_gnu(const QString& program, const QString& before, const QString& after, int runs) {
    Timing t;
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("editor")),
                  b = dir.filePath(QStringLiteral("fix"));
    for (const auto& [path, text] : {std::pair{a, before}, std::pair{b, after}}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return t;
        f.write(text.toUtf8());
    }
    std::vector<double> ms, cpu_ms;
    for (int r = 0; r < runs; ++r) {
        QProcess p;
        QElapsedTimer clock;
        const double cpu0 = children_cpu_ms();
        clock.start();
        p.start(program, {QStringLiteral("-u"), a, b});
        p.waitForFinished(-1);
        const QByteArray out = p.readAllStandardOutput();
        ms.push_back(clock.nsecsElapsed() / 1e6);
        cpu_ms.push_back(children_cpu_ms() - cpu0);
        t.changed = changed_lines(QString::fromUtf8(out));
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu_ms.begin(), cpu_ms.end());
    t.median_ms = ms[ms.size() / 2];
    t.cpu_ms = cpu_ms[cpu_ms.size() / 2];
    t.worst_ms = ms.back();
    return t;
}

void bench(const char* title, const QStringList& a, const QStringList& b, int runs,
           const QString& gnu = {}) {
    const QString before = a.join(QString()), after = b.join(QString());
    const Timing ours = time_ours(before, after, runs);
    std::printf(
        "%-56s %6lld vs %6lld lines: median %8.2f ms (processor %8.2f ms), worst %8.2f ms, "
        "%7lld lines changed%s\n",
        title, static_cast<long long>(a.size()), static_cast<long long>(b.size()), ours.median_ms,
        ours.cpu_ms, ours.worst_ms, static_cast<long long>(ours.changed),
        ours.coarse ? " (coarse)" : "");
    if (gnu.isEmpty()) return;
    const Timing theirs = time_gnu(gnu, before, after, runs);
    std::printf(
        "%-56s %23s median %8.2f ms (processor %8.2f ms), worst %8.2f ms, %7lld lines changed"
        "  (ours: %.2fx its time)\n",
        "    GNU diff -u, same pair as files", "", theirs.median_ms, theirs.cpu_ms, theirs.worst_ms,
        static_cast<long long>(theirs.changed), ours.median_ms / theirs.median_ms);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;
    const QStringList base = code_lines(10000);

    QStringList few = base;
    few[120] = QStringLiteral("    value_1 = compute(1, 2);  // fixed\n");
    few.insert(2500, QStringLiteral("    check(value_3);\n"));
    few.removeAt(5000);
    few[7777] = QStringLiteral("    return value_7;\n");
    few.insert(9990, QStringLiteral("    log(value_9);\n"));
    bench("10k lines, five changes", base, few, runs);

    QStringList trimmed = few;
    trimmed.last().chop(1);  // the fix is trimmed: no final line feed
    bench("10k lines, five changes, fix without final newline", base, trimmed, runs);

    QStringList crlf = base;
    for (QString& l : crlf) l.insert(l.size() - 1, u'\r');
    bench("10k lines, every line end changed (CR LF)", crlf, base, runs);

    QStringList every_tenth = base;
    for (int i = 5; i < every_tenth.size(); i += 10)
        every_tenth[i] = QStringLiteral("    changed_%1();\n").arg(i);
    bench("10k lines, every tenth line changed", base, every_tenth, runs);

    // The hard cases, beside GNU diff: fewer runs, as each takes seconds.
    const QString gnu = QStandardPaths::findExecutable(QStringLiteral("diff"));
    if (gnu.isEmpty()) std::printf("\nGNU diff is not installed: our times alone.\n");
    std::printf("\n");
    const int hard_runs = std::max(1, std::min(runs, 3));
    for (int n : {10000, 50000, 100000}) {
        const QStringList lines = code_lines(n);
        QStringList reversed = lines;
        std::reverse(reversed.begin(), reversed.end());
        bench(qPrintable(QStringLiteral("%1k lines against the same lines reversed").arg(n / 1000)),
              lines, reversed, hard_runs, gnu);
        QStringList shuffled = lines;
        std::shuffle(shuffled.begin(), shuffled.end(), QRandomGenerator(n));
        bench(qPrintable(QStringLiteral("%1k lines against the same lines shuffled").arg(n / 1000)),
              lines, shuffled, hard_runs, gnu);
    }
    return 0;
}
