#include "base/palette.h"
#include "editor/syntax_highlighter.h"

#include "language_text.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {

struct Look {
    const char* color;  // null: the editor's own colour, no format at all
    bool bold;
};

// The look of each role, indexed like FormatRole.
const Look kLooks[] = {
    {nullptr, false},
    {palette::SYNTAX_KEYWORD, true},
    {palette::SYNTAX_TYPE, false},
    {palette::SYNTAX_FUNCTION, false},
    {palette::SYNTAX_STRING, false},
    {palette::SYNTAX_NUMBER, false},
    {palette::SYNTAX_COMMENT, false},
    {palette::SYNTAX_PREPROCESSOR, false},
};

// The format the highlighter left on character `pos` of `block`.
const QTextLayout::FormatRange* range_at(const QList<QTextLayout::FormatRange>& ranges, int pos) {
    for (const auto& r : ranges)
        if (pos >= r.start && pos < r.start + r.length) return &r;
    return nullptr;
}

// Counts the blocks it colours, to see when the base class re-highlights.
class CountingHighlighter : public SyntaxHighlighter {
  public:
    using SyntaxHighlighter::SyntaxHighlighter;
    int blocks = 0;

  protected:
    void highlightBlock(const QString& text) override {
        ++blocks;
        SyntaxHighlighter::highlightBlock(text);
    }
};

}  // namespace

class TestSyntaxHighlighter : public QObject {
    Q_OBJECT
  private slots:
    void document_gets_engine_formats_data();
    void document_gets_engine_formats();
    void python_by_default();
    void switch_with_layout_off_highlights_once();
    void delayed_pass_without_immediate_highlight();
    void replace_swaps_without_text_change();
    void an_opened_string_recolours_later_lines_in_slices();
    void formats_follow_the_view_and_states_cover_all();
};

void TestSyntaxHighlighter::document_gets_engine_formats_data() {
    QTest::addColumn<Language>("lang");
    QTest::addColumn<QString>("text");
    QTest::newRow("python") << Language::Python
                            << "@decorator\n"
                               "async def größe(self, n=3.5):  # 42 @todo\n"
                               "    return print(\"if\", 'x', True)\n"
                               "\n"
                               "s = \"\"\"doc and\n"
                               "if x in set():  # still the docstring\n"
                               "end\"\"\" if x else '''b";
    QTest::newRow("c++") << Language::Cpp
                         << "#include <vector>\n"
                            "unsigned long f(int x) { return sizeof(x) + 42u; }\n"
                            "std::vector<int> v; // \"quoted\" #define X\n"
                            "char c = 'a'; /* if */ double d = 3.14f; /* open\n"
                            "int x = f(1); // inside\n"
                            "*/ return 0;";
}

// Every character of every block shows the colour and weight of the role the
// engine resolves for it, given what the block before left open, and
// uncoloured characters carry no format.
void TestSyntaxHighlighter::document_gets_engine_formats() {
    QFETCH(Language, lang);
    QFETCH(QString, text);
    QTextDocument doc;
    doc.setPlainText(text);
    auto* h = new SyntaxHighlighter(&doc, lang);
    h->rehighlight();

    const HighlightRules engine(lang);
    int coloured = 0;
    int state = HighlightRules::Code;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QString t = b.text();
        const QList<FormatRole> roles =
            HighlightRules::resolve(engine.block_spans(t, state, &state), t.size());
        QCOMPARE(b.userState(), state);
        const QList<QTextLayout::FormatRange> ranges = b.layout()->formats();
        for (int i = 0; i < t.size(); ++i) {
            const Look& look = kLooks[static_cast<int>(roles[i])];
            const QTextLayout::FormatRange* r = range_at(ranges, i);
            const QByteArray where = QStringLiteral("block %1 char %2 '%3'")
                                         .arg(b.blockNumber())
                                         .arg(i)
                                         .arg(t.at(i))
                                         .toUtf8();
            if (!look.color) {
                QVERIFY2(!r, where.constData());
                continue;
            }
            ++coloured;
            QVERIFY2(r, where.constData());
            QCOMPARE(r->format.foreground().color(), QColor(QString::fromLatin1(look.color)));
            if (look.bold) {
                QCOMPARE(r->format.fontWeight(), 700);
            } else {
                QVERIFY2(!r->format.hasProperty(QTextFormat::FontWeight), where.constData());
            }
            QVERIFY(!r->format.hasProperty(QTextFormat::BackgroundBrush));
            QVERIFY(!r->format.hasProperty(QTextFormat::FontFamilies));
        }
    }
    QVERIFY(coloured > 40);
}

void TestSyntaxHighlighter::python_by_default() {
    QTextDocument doc;
    auto* h = new SyntaxHighlighter(&doc);
    QCOMPARE(h->lang, Language::Python);
    QVERIFY(h->rules.is_python());
    QCOMPARE(h->parent(), &doc);
    QCOMPARE(SyntaxHighlighter(&doc).lang, Language::Python);
}

// The main window's switch: layout off, old highlighter detached, new one
// highlights at once, layout back on. The base class's own delayed pass must
// then find nothing left to do, and the old colours must be gone.
void TestSyntaxHighlighter::switch_with_layout_off_highlights_once() {
    QPlainTextEdit edit;
    edit.setPlainText(QStringLiteral("def f():\n    return 1\n# done"));
    QTextDocument* doc = edit.document();
    auto* old_h = new SyntaxHighlighter(doc, Language::Python);
    old_h->rehighlight();
    QVERIFY(!doc->begin().layout()->formats().isEmpty());  // "def" is a keyword

    doc->setLayoutEnabled(false);
    old_h->setDocument(nullptr);
    auto* h = new CountingHighlighter(doc, Language::Cpp);
    h->rehighlight();
    doc->setLayoutEnabled(true);
    QCOMPARE(h->blocks, doc->blockCount());

    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(h->blocks, doc->blockCount());
    // Under the C/C++ rules "def" is plain; "f(" is a call and "#" no directive.
    const QList<QTextLayout::FormatRange> first = doc->begin().layout()->formats();
    QCOMPARE(first.size(), 1);
    QCOMPARE(first[0].start, 4);
    QCOMPARE(first[0].format.foreground().color(), QColor(palette::SYNTAX_FUNCTION));
}

// Without the immediate highlight the base class colours the document on the
// next event-loop pass, once.
void TestSyntaxHighlighter::delayed_pass_without_immediate_highlight() {
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("x = 1\ny = 2"));
    auto* h = new CountingHighlighter(&doc, Language::Python);
    QCOMPARE(h->blocks, 0);
    QTRY_COMPARE(h->blocks, 2);
    QCoreApplication::processEvents();
    QCOMPARE(h->blocks, 2);
}

// The main window's switch in one call: colours at once, old colours gone,
// the old highlighter deleted, and the editor sees no text change.
void TestSyntaxHighlighter::replace_swaps_without_text_change() {
    QPlainTextEdit edit;
    edit.setPlainText(QStringLiteral("int main(void) { return 0; }"));
    int changes = 0;
    connect(&edit, &QPlainTextEdit::textChanged, this, [&changes] { ++changes; });
    QTextDocument* doc = edit.document();

    SyntaxHighlighter* first = SyntaxHighlighter::replace(doc, nullptr, Language::C);
    QPointer<SyntaxHighlighter> old = first;
    QCOMPARE(first->lang, Language::C);
    QVERIFY(!doc->begin().layout()->formats().isEmpty());  // coloured before any event

    SyntaxHighlighter* second = SyntaxHighlighter::replace(doc, first, Language::Python);
    QCOMPARE(second->lang, Language::Python);
    QCOMPARE(second->document(), doc);
    QCOMPARE(old->document(), nullptr);
    QVERIFY(doc->isLayoutEnabled());
    // Under the Python rules: "int" a built-in name, "return" a keyword, "0" a number.
    const QList<QTextLayout::FormatRange> ranges = doc->begin().layout()->formats();
    QCOMPARE(ranges.size(), 3);
    QCOMPARE(ranges[0].start, 0);
    QCOMPARE(ranges[0].format.foreground().color(), QColor(palette::SYNTAX_TYPE));
    QCOMPARE(ranges[1].start, 17);
    QCOMPARE(ranges[1].format.fontWeight(), 700);
    QCOMPARE(ranges[2].format.foreground().color(), QColor(palette::SYNTAX_NUMBER));

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(old.isNull());
    QCoreApplication::processEvents();
    QCOMPARE(changes, 0);
}

// Typing """ at the top of a long file changes what every later line
// carries. The edit returns having coloured only the lines near it, the rest
// follow on later turns, and the end is what colouring the whole text from
// scratch gives; closing it again brings the code colours back the same way.
void TestSyntaxHighlighter::an_opened_string_recolours_later_lines_in_slices() {
    QString text;
    for (int i = 0; i < 100000; ++i)
        text += QStringLiteral("if x in items and y is not None: return f(%1)\n").arg(i);
    QTextDocument doc;
    // As in the editor, a layout, without which no change is reported; no
    // page, so that laying the text out costs the test nothing.
    doc.documentLayout();
    doc.setPageSize(QSizeF(0, 0));
    doc.setPlainText(text);
    SyntaxHighlighter* h = SyntaxHighlighter::replace(&doc, nullptr, Language::Python);
    const QTextBlock last = doc.findBlockByNumber(99999);
    const auto keyword_at_start = [&last] {
        const QList<QTextLayout::FormatRange> f = last.layout()->formats();
        return !f.isEmpty() && f[0].start == 0 && f[0].format.fontWeight() == 700;
    };
    QVERIFY(keyword_at_start());

    const auto same_as_from_scratch = [&doc] {
        QTextDocument reference;
        reference.setPlainText(doc.toPlainText());
        SyntaxHighlighter::replace(&reference, nullptr, Language::Python);
        for (QTextBlock a = doc.begin(), b = reference.begin(); a.isValid();
             a = a.next(), b = b.next()) {
            if (a.userState() != b.userState() || a.layout()->formats() != b.layout()->formats()) {
                qWarning("block %d differs", a.blockNumber());
                return false;
            }
        }
        return true;
    };

    QTextCursor top(&doc);
    top.insertText(QStringLiteral("\"\"\""));
    QCOMPARE(doc.firstBlock().userState(), int(HighlightRules::InTripleDouble));
    // A hundred thousand lines are far more than one slice colours.
    QVERIFY(h->catching_up());
    QVERIFY(keyword_at_start());
    QTRY_VERIFY_WITH_TIMEOUT(!h->catching_up(), 60000);
    QVERIFY(!keyword_at_start());
    QCOMPARE(last.userState(), int(HighlightRules::InTripleDouble));
    QVERIFY(same_as_from_scratch());

    // An edit further down while the first is still on its way.
    top.insertText(QStringLiteral("\"\"\""));
    QVERIFY(h->catching_up());
    QTextCursor(doc.findBlockByNumber(50000)).insertText(QStringLiteral("'''"));
    QTRY_VERIFY_WITH_TIMEOUT(!h->catching_up(), 60000);
    QVERIFY(same_as_from_scratch());
    QVERIFY(keyword_at_start() == false);  // inside the ''' opened at line 50000
    QCOMPARE(doc.findBlockByNumber(49999).userState(), int(HighlightRules::Code));
}

// With a view, only the blocks in and near it keep formats; every block keeps
// its state. A block coming into view, or asked for, gets the formats that
// colouring the whole text from scratch gives it, also after an edit far
// above it changed what it carries.
void TestSyntaxHighlighter::formats_follow_the_view_and_states_cover_all() {
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += i % 7 == 3 ? QStringLiteral("s = '''and if\n")
                           : QStringLiteral("if x in y: f(%1)\n").arg(i);
    QTextDocument doc;
    doc.setDocumentLayout(new QPlainTextDocumentLayout(&doc));
    doc.setPlainText(text);
    SyntaxHighlighter* h = SyntaxHighlighter::replace(&doc, nullptr, Language::Python, 0, 40);

    const auto check = [&doc](const QList<int>& coloured, const QList<int>& bare) {
        QTextDocument reference;
        reference.setPlainText(doc.toPlainText());
        SyntaxHighlighter::replace(&reference, nullptr, Language::Python);
        for (QTextBlock a = doc.begin(), b = reference.begin(); a.isValid();
             a = a.next(), b = b.next())
            if (a.userState() != b.userState()) {
                qWarning("block %d has a wrong state", a.blockNumber());
                return false;
            }
        for (const int n : coloured) {
            const QTextBlock a = doc.findBlockByNumber(n);
            const QTextBlock b = reference.findBlockByNumber(n);
            if (b.layout()->formats().isEmpty() || a.layout()->formats() != b.layout()->formats()) {
                qWarning("block %d is not coloured as from scratch", n);
                return false;
            }
        }
        for (const int n : bare)
            if (!doc.findBlockByNumber(n).layout()->formats().isEmpty()) {
                qWarning("block %d keeps formats far from the view", n);
                return false;
            }
        return true;
    };
    QVERIFY(check({0, 10, 40}, {1500, 2999}));

    h->set_view(1480, 1520);
    QVERIFY(check({1500, 1480, 1520}, {10, 2999}));

    // Opens a string at the top: every later state flips, on later turns.
    QTextCursor(&doc).insertText(QStringLiteral("\"\"\"x"));
    QTRY_VERIFY_WITH_TIMEOUT(!h->catching_up(), 30000);
    QVERIFY(check({1500}, {10, 2999}));

    h->colour_block(doc.findBlockByNumber(2999));
    QVERIFY(check({1500, 2999}, {10}));
}

QTEST_MAIN(TestSyntaxHighlighter)
#include "test_syntax_highlighter.moc"
