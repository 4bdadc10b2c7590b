// Source editor benchmark: opening a large C++ file into the editor, typing in
// the middle of a long C++ or Python document, and the highlighting rules alone.
//
// Run by hand:  QT_QPA_PLATFORM=offscreen ./tessaline_bench_editor [runs]
//
// The input is real C++: the headers of libstdc++ concatenated at run time
// until about 1 MB.

#include "editor/highlight_rules.h"
#include "editor/language_rules.h"
#include "editor/source_session.h"
#include "editor/source_text.h"
#include "editor/syntax_highlighter.h"
#include "editor/text_facts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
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

// Python's own library, concatenated until it holds `lines` lines.
QString load_python(int lines) {
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("python3.*")}, QDir::Dirs);
    if (versions.isEmpty()) return {};
    QDir dir(QStringLiteral("/usr/lib/") + versions.last());
    QString text;
    for (const QString& name : dir.entryList({QStringLiteral("*.py")}, QDir::Files, QDir::Name)) {
        const SourceFile f = read_source_file(dir.filePath(name));
        // Only files that read as Python by their content, as pasted code is.
        if (!f.ok || language_of_text(f.text) != Language::Python) continue;
        text += f.text;
        if (count_lines(text) >= lines) break;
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

// Counts how long the highlighter's own work takes.
class TimedHighlighter : public SyntaxHighlighter {
  public:
    using SyntaxHighlighter::SyntaxHighlighter;
    qint64 nsecs = 0;

  protected:
    void highlightBlock(const QString& text) override {
        QElapsedTimer t;
        t.start();
        SyntaxHighlighter::highlightBlock(text);
        nsecs += t.nsecsElapsed();
    }
};

// The editor part of the main window: the editor, its line label and the
// source session the window's change handler drives, without the server
// probe. `stamp` is taken at the document's first change notice, before the
// session's own, and read at the handler's end: the facts, the highlighter,
// the handler, and the re-layout that Qt's text edit does in between.
struct Editor {
    QPlainTextEdit edit;
    QLabel lines_label;
    QElapsedTimer stamp;
    std::unique_ptr<SourceSession> session;
    qint64 handler_nsecs = 0;
    qint64 own_nsecs = 0;
    int changes = 0;

    Editor() {
        edit.resize(700, 800);
        edit.show();
        QObject::connect(edit.document(), &QTextDocument::contentsChange, &edit,
                         [this](int, int, int) {
                             if (!stamp.isValid()) stamp.start();
                         });
        session = std::make_unique<SourceSession>(edit.document());
        QObject::connect(&edit, &QPlainTextEdit::textChanged, &edit, [this] { on_code_changed(); });
        // As the source panel: colours kept where the editor looks.
        session->set_view(0, 100);
        QObject::connect(&edit, &QPlainTextEdit::updateRequest, &edit, [this] {
            const int first = edit.cursorForPosition(QPoint(0, 0)).blockNumber();
            const int last =
                edit.cursorForPosition(QPoint(0, edit.viewport()->height())).blockNumber();
            session->set_view(first, std::max(first, last));
        });
        QCoreApplication::processEvents();
    }

    // What the source panel's _on_code_changed does, less the button rule's probe.
    void on_code_changed() {
        QElapsedTimer t;
        t.start();
        ++changes;
        lines_label.setText(QStringLiteral("%1 lines").arg(session->facts().line_count()));
        session->text_changed(std::nullopt);
        handler_nsecs += t.nsecsElapsed();
        if (stamp.isValid()) own_nsecs += stamp.nsecsElapsed();
        stamp.invalidate();
    }

    // Until every pending event ran and the whole document is laid out.
    void settle() {
        QCoreApplication::processEvents();
        edit.document()->documentLayout()->documentSize();
        QCoreApplication::processEvents();
    }
};

// The whole open: open() puts in the first slice and returns; the rest goes
// in on later turns of the event loop, timed until the last is in and laid out.
void bench_open(const char* title, const QString& text, int runs, bool python_first) {
    std::vector<double> total, open, rest;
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
        const Language lang = e.session->open(QStringLiteral("big.cpp"), text, std::nullopt);
        open.push_back(ms_since(t));
        while (e.session->inserting()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        e.settle();
        total.push_back(ms_since(t));
        rest.push_back(total.back() - open.back());
        changes = e.changes;
        if (lang != Language::Cpp) std::printf("  (language resolved wrong)\n");
    }
    std::printf(
        "%-40s %7.1f ms until all in and laid out (first slice %6.1f, the rest %6.1f; changes "
        "seen %d)\n",
        title, median(total), median(open), median(rest), changes);
}

// Typing into the middle of a pasted text (no file: the handler resolves the
// language on every key).
void bench_keystroke(const char* what, const QString& text, int runs) {
    Editor e;
    e.edit.setPlainText(text);
    e.settle();
    QTextDocument* doc = e.edit.document();
    // The session's rules give way to the same rules timing themselves; the
    // language stays, so the session never touches its own again.
    const Language lang = e.session->language();
    e.session->highlighter()->setDocument(nullptr);
    doc->setLayoutEnabled(false);
    auto* timed = new TimedHighlighter(doc, lang);
    timed->rehighlight();
    doc->setLayoutEnabled(true);
    e.settle();
    const int lines = doc->blockCount();
    QTextCursor c(doc->findBlockByNumber(lines / 2));
    c.movePosition(QTextCursor::EndOfBlock);
    e.edit.setTextCursor(c);
    e.edit.setFocus();
    e.settle();

    std::vector<double> total, handler, highlight, noticed;
    for (int i = 0; i < runs; ++i) {
        e.handler_nsecs = 0;
        e.own_nsecs = 0;
        timed->nsecs = 0;
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&e.edit, i % 2 ? Qt::Key_Backspace : Qt::Key_X);
        QCoreApplication::processEvents();
        total.push_back(ms_since(t));
        handler.push_back(e.handler_nsecs / 1e6);
        highlight.push_back(timed->nsecs / 1e6);
        noticed.push_back(e.own_nsecs / 1e6);
    }
    std::printf(
        "keystroke mid-document, %-6s %6d lines (read as %s): own cost %5.3f ms (handler %5.3f, "
        "highlight %5.3f); change notice to handler end, with Qt's re-layout %6.2f ms; "
        "whole key press %6.2f ms\n",
        what, lines, qPrintable(language_key(lang)), median(handler) + median(highlight),
        median(handler), median(highlight), median(noticed), median(total));
}

// Typing """ at the top of a long Python text in a shown editor: every later
// line changes colour. The key press itself, the longest stall of the event
// loop while the rest is recoloured, and how long until all of it is.
void bench_open_string(const QString& python, int lines) {
    Editor e;
    e.edit.setPlainText(first_lines(python, lines));
    e.settle();
    QTextDocument* doc = e.edit.document();
    auto* h = e.session->highlighter();
    e.edit.moveCursor(QTextCursor::Start);
    e.edit.setFocus();
    e.settle();
    QElapsedTimer t;
    t.start();
    QTest::keyClicks(&e.edit, QStringLiteral("\"\"\""));
    const double key_ms = ms_since(t);
    double worst_gap = 0;
    QElapsedTimer since_tick;
    since_tick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        worst_gap = std::max(worst_gap, ms_since(since_tick));
        since_tick.restart();
    });
    tick.start(1);
    while (h->catching_up() && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double all_ms = ms_since(t);
    tick.stop();
    std::printf(
        "typing \"\"\" atop %6d lines of Python: the three keys %6.1f ms, longest stall while the "
        "rest is recoloured %6.1f ms, all recoloured after %7.1f ms%s\n",
        doc->blockCount(), key_ms, worst_gap, all_ms, h->catching_up() ? " (NOT DONE)" : "");
}

void bench_engine(const QString& text, int runs) {
    const QStringList lines = text.split(u'\n');
    const double mb = text.toUtf8().size() / 1e6;
    for (const Language lang : {Language::Cpp, Language::Python}) {
        const HighlightRules rules{lang};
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
        std::printf("rule engine (%-6s rules), %.2f MB: %7.1f ms = %6.1f MB/s  [%lld]\n",
                    qPrintable(language_key(lang)), mb, ms, mb / (ms / 1000),
                    static_cast<long long>(sum % 10));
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
    e.session->open(path, f.text, std::nullopt);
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
    bench_open("open C++, no highlighter yet", text, runs, false);
    bench_open("open C++ over a Python highlighter", text, runs, true);
    bench_keystroke("C++", first_lines(text, 10000), std::max(runs, 11));
    bench_keystroke("C++", first_lines(text, 30000), std::max(runs, 11));
    const QString python = load_python(30000);
    if (python.isEmpty())
        std::printf("no Python sources found under /usr/lib/python3*: Python typing skipped\n");
    else
        bench_keystroke("Python", first_lines(python, 30000), std::max(runs, 11));
    if (!python.isEmpty()) bench_open_string(python, 30000);
    if (large) bench_large_file(text);
    return 0;
}
