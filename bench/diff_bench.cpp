// The diff shown before Apply: a 10,000-line file against a fix with a few
// changes, and the harder shapes a model's answer can take.
//
// Run by hand:  ./tessaline_bench_diff [runs]

#include "analysis/text_diff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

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

void bench(const char* title, const QStringList& a, const QStringList& b, int runs) {
    const QString before = a.join(QString()), after = b.join(QString());
    // Processor time too: on a busy machine the wall clock mostly measures
    // the wait for a processor.
    std::vector<double> ms, cpu_ms;
    qsizetype size = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const std::clock_t c0 = std::clock();
        const QString d =
            unified_diff(before, after, QStringLiteral("editor"), QStringLiteral("fix"));
        cpu_ms.push_back(1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC);
        ms.push_back(t.nsecsElapsed() / 1e6);
        size = d.count(u'\n');
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu_ms.begin(), cpu_ms.end());
    std::printf(
        "%-56s %5lld vs %5lld lines: median %7.2f ms (processor %7.2f ms), worst %7.2f ms "
        "(%lld diff lines)\n",
        title, static_cast<long long>(a.size()), static_cast<long long>(b.size()),
        ms[ms.size() / 2], cpu_ms[cpu_ms.size() / 2], ms.back(), static_cast<long long>(size));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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

    QStringList shuffled = base;
    std::reverse(shuffled.begin(), shuffled.end());
    bench("10k lines against the same lines reversed (worst case)", base, shuffled, runs);
    return 0;
}
