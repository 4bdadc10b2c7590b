// Source editor benchmark: opening a large C++ file into the editor, typing in
// the middle of a long document, and the highlighting rules alone.
//
// Run by hand:  QT_QPA_PLATFORM=offscreen ./tessaline_bench_editor [runs]
//
// The input is real C++: the headers of libstdc++ concatenated at run time
// until about 1 MB.

#include "editor/highlight_rules.h"
#include "editor/language_rules.h"
#include "editor/source_text.h"
#include "editor/syntax_highlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_since(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

QString load_headers(qsizetype target_bytes) {
    QDir dir(QStringLiteral("/usr/include/c++/12/bits"));
    if (!dir.exists()) {
        const QStringList versions =
            QDir(QStringLiteral("/usr/include/c++")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (!versions.isEmpty())
            dir.setPath(QStringLiteral("/usr/include/c++/") + versions.last() +
                        QStringLiteral("/bits"));
    }
    QString text;
    const QStringList names = dir.entryList({QStringLiteral("*.h")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const SourceFile f = read_source_file(dir.filePath(name));
        if (!f.ok) continue;
        text += f.text;
        if (text.toUtf8().size() >= target_bytes) break;
    }
    return text;
}

QString first_lines(const QString& text, int lines) {
    qsizetype pos = 0;
    for (int i = 0; i < lines && pos >= 0; ++i) {
        pos = text.indexOf(u'\n', pos);
        if (pos >= 0) ++pos;
    }
    return pos < 0 ? text : text.left(pos);
}

// Counts what the highlighter does and how long it takes.
class TimedHighlighter : public SyntaxHighlighter {
  public:
    using SyntaxHighlighter::SyntaxHighlighter;
    qint64 nsecs = 0;
    int blocks = 0;

  protected:
    void highlightBlock(const QString& text) override {
        QElapsedTimer t;
        t.start();
        SyntaxHighlighter::highlightBlock(text);
        nsecs += t.nsecsElapsed();
        ++blocks;
    }
};

// The editor part of the main window: the editor, its line label, the
// highlighter and what the change handler does, without the server probe.
struct Editor {
    QTextEdit edit;
    QLabel lines_label;
    SyntaxHighlighter* highlighter = nullptr;
    QString current_lang = QStringLiteral("python");
    bool file_loaded = false;
    qint64 handler_nsecs = 0;
    int changes = 0;

    Editor() {
        edit.resize(700, 800);
        edit.show();
        QObject::connect(&edit, &QTextEdit::textChanged, &edit, [this] { on_code_changed(); });
        QCoreApplication::processEvents();
    }

    static QString lang_of(const QString& text) { return language_of_text(text); }

    void on_code_changed() {
        QElapsedTimer t;
        t.start();
        ++changes;
        const QString text = edit.toPlainText();
        lines_label.setText(QStringLiteral("%1 lines").arg(count_lines(text)));
        if (!file_loaded) {
            const QString lang = lang_of(text);
            handler_nsecs += t.nsecsElapsed();
            if (lang != current_lang || !highlighter) set_highlighter(lang);
            return;
        }
        handler_nsecs += t.nsecsElapsed();
    }

    void set_highlighter(const QString& lang) {
        if (highlighter && lang == current_lang) return;
        current_lang = lang;
        highlighter = SyntaxHighlighter::replace(edit.document(), highlighter, lang);
    }

    // The file-open steps that touch the editor; `layout_off` holds the
    // layout off from setPlainText to the highlighter switch.
    void open(const QString& text, bool layout_off, double* set_ms, double* switch_ms) {
        QElapsedTimer t;
        t.start();
        if (layout_off) edit.document()->setLayoutEnabled(false);
        file_loaded = true;
        edit.setPlainText(text);
        *set_ms = ms_since(t);
        t.restart();
        set_highlighter(lang_of(text));
        if (layout_off) edit.document()->setLayoutEnabled(true);
        *switch_ms = ms_since(t);
    }

    // Until every pending event ran and the whole document is laid out.
    void settle() {
        QCoreApplication::processEvents();
        edit.document()->documentLayout()->documentSize();
        QCoreApplication::processEvents();
    }
};

void bench_open(const char* title, const QString& text, int runs, bool python_first,
                bool layout_off) {
    std::vector<double> total, set, sw, rest;
    int changes = 0;
    for (int i = 0; i < runs; ++i) {
        Editor e;
        if (python_first) {
            e.edit.setPlainText(QStringLiteral("def f():\n    return 1\n"));  // installs Python
            e.settle();
        }
        e.changes = 0;
        QElapsedTimer t;
        t.start();
        double set_ms = 0, switch_ms = 0;
        e.open(text, layout_off, &set_ms, &switch_ms);
        const double before_settle = ms_since(t);
        e.settle();
        total.push_back(ms_since(t));
        set.push_back(set_ms);
        sw.push_back(switch_ms);
        rest.push_back(total.back() - before_settle);
        changes = e.changes;
        if (e.current_lang != QLatin1String("c++")) std::printf("  (language resolved wrong)\n");
    }
    std::printf(
        "%-52s %7.1f ms  (setPlainText %6.1f, switch %6.1f, layout after %6.1f; "
        "changes seen %d)\n",
        title, median(total), median(set), median(sw), median(rest), changes);
}

void bench_keystroke(const QString& text, int runs) {
    Editor e;
    e.edit.setPlainText(text);  // no file: the handler resolves the language
    e.settle();
    // Swap in a highlighter that times itself, installed the same way.
    QTextDocument* doc = e.edit.document();
    doc->setLayoutEnabled(false);
    e.highlighter->setDocument(nullptr);
    auto* timed = new TimedHighlighter(doc, e.current_lang);
    timed->rehighlight();
    doc->setLayoutEnabled(true);
    e.highlighter = timed;

    const int lines = doc->blockCount();
    QTextCursor c(doc->findBlockByNumber(lines / 2));
    c.movePosition(QTextCursor::EndOfBlock);
    e.edit.setTextCursor(c);
    e.edit.setFocus();
    e.settle();

    std::vector<double> total, handler, highlight;
    for (int i = 0; i < runs; ++i) {
        e.handler_nsecs = 0;
        timed->nsecs = 0;
        timed->blocks = 0;
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&e.edit, i % 2 ? Qt::Key_Backspace : Qt::Key_X);
        QCoreApplication::processEvents();
        total.push_back(ms_since(t));
        handler.push_back(e.handler_nsecs / 1e6);
        highlight.push_back(timed->nsecs / 1e6);
    }
    std::printf(
        "keystroke mid-document, %6d lines: all %6.2f ms, handler %5.2f ms, "
        "highlight %5.3f ms (%d block), own share %5.2f ms\n",
        lines, median(total), median(handler), median(highlight), timed->blocks,
        median(handler) + median(highlight));
}

void bench_engine(const QString& text, int runs) {
    const QStringList lines = text.split(u'\n');
    const double mb = text.toUtf8().size() / 1e6;
    for (const char* lang : {"c++", "python"}) {
        const HighlightRules rules{QString::fromLatin1(lang)};
        std::vector<double> times;
        qint64 sum = 0;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            for (const QString& line : lines)
                rules.for_each_span(line, [&sum](int, int length, FormatRole) { sum += length; });
            times.push_back(ms_since(t));
        }
        const double ms = median(times);
        std::printf("rule engine (%-6s rules), %.2f MB: %7.1f ms = %6.1f MB/s  [%lld]\n", lang, mb,
                    ms, mb / (ms / 1000), static_cast<long long>(sum % 10));
    }
}

void bench_large_file(const QString& text) {
    QTemporaryDir dir;
    QString big;
    while (big.size() < 20 * 1000 * 1000) big += text;
    const QString path = dir.filePath(QStringLiteral("big.cpp"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(big.toUtf8());
    }
    const double mb = QFileInfo(path).size() / 1e6;
    QElapsedTimer t;
    t.start();
    const SourceFile f = read_source_file(path);
    const double read_ms = ms_since(t);
    t.restart();
    const int n = count_lines(f.text);
    const double count_ms = ms_since(t);
    Editor e;
    t.restart();
    double set_ms = 0, switch_ms = 0;
    e.open(f.text, true, &set_ms, &switch_ms);
    const double open_ms = ms_since(t);

    // The editor lays a large document out lazily, in steps between events:
    // the longest gap between two 10 ms ticks is how long the window stalls.
    e.edit.resize(800, 600);
    e.edit.show();
    double worst_gap = 0;
    {
        QElapsedTimer since_tick, total;
        since_tick.start();
        total.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            worst_gap = std::max(worst_gap, ms_since(since_tick));
            since_tick.restart();
        });
        tick.start(10);
        while (total.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    t.restart();
    e.settle();
    const double settled_ms = ms_since(t);
    std::printf(
        "%.1f MB file, %d lines: read %.0f ms, count %.1f ms, setPlainText + highlight %.0f ms, "
        "then lazy layout with the longest event-loop stall %.0f ms over 15 s "
        "(%.0f ms left to lay out after that)\n",
        mb, n, read_ms, count_ms, open_ms, worst_gap, settled_ms);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    const bool large = !QCoreApplication::arguments().contains(QStringLiteral("--no-large"));

    const QString text = load_headers(1000 * 1000);
    if (text.isEmpty()) {
        std::fprintf(stderr, "no C++ headers found under /usr/include/c++\n");
        return 1;
    }
    std::printf("input: %lld bytes, %d lines of libstdc++ headers; median of %d runs\n\n",
                static_cast<long long>(text.toUtf8().size()), count_lines(text), runs);

    bench_engine(text, runs);
    bench_open("open C++, no highlighter yet", text, runs, false, false);
    bench_open("open C++, no highlighter yet, layout off throughout", text, runs, false, true);
    bench_open("open C++ over a Python highlighter", text, runs, true, false);
    bench_open("open C++ over a Python highlighter, layout off throughout", text, runs, true, true);
    bench_keystroke(first_lines(text, 10000), std::max(runs, 11));
    bench_keystroke(first_lines(text, 30000), std::max(runs, 11));
    if (large) bench_large_file(text);
    return 0;
}
