#include "editor/highlight_rules.h"
#include "golden.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// One letter per role, so a case reads as the text with a mask under it:
// '.' uncoloured, K keyword, T type, F function, S string, N number,
// C comment, P preprocessor / decorator.
QString mask_of(const QList<FormatRole>& roles) {
    static const char letters[] = ".KTFSNCP";
    QString out;
    for (FormatRole r : roles) out += QLatin1Char(letters[static_cast<int>(r)]);
    return out;
}

// A block as the editor colours it, beginning in `state`.
QString mask(const HighlightRules& rules, const QString& text, int state = HighlightRules::Code,
             int* state_out = nullptr) {
    return mask_of(HighlightRules::resolve(rules.block_spans(text, state, state_out), text.size()));
}

}  // namespace

class TestHighlightRules : public QObject {
    Q_OBJECT
  private slots:
    void colours_each_character_data();
    void colours_each_character();
    void language_picks_the_list_data();
    void language_picks_the_list();
    void carries_block_state_data();
    void carries_block_state();
    void real_files_data();
    void real_files();
    void spans_come_in_rule_order();
    void skipping_rules_changes_nothing();
};

void TestHighlightRules::colours_each_character_data() {
    QTest::addColumn<Language>("lang");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    auto row = [](const char* name, Language lang, const QString& text, const char* m) {
        QTest::newRow(name) << lang << text << QString::fromLatin1(m);
    };

    row("empty block", Language::Python, "", "");
    row("py def name", Language::Python, "def foo(x):", "KKK.FFF....");
    row("py async def", Language::Python, "async def run(self):", "KKKKK.KKK.FFF.TTTT..");
    row("py self and cls", Language::Python, "self.x = cls", "TTTT.....TTT");
    row("py keyword in string", Language::Python, R"(print("if"))", "TTTTT.SSSS.");
    // Number inside a string at a word boundary, then '#' to the end of the
    // line, closing quote included.
    row("py later rules win", Language::Python, R"(x = "if 3 # no")", "....SSSSNSCCCCC");
    row("py number in comment", Language::Python, "# 42 items", "CCCCCCCCCC");
    row("py decorator beats comment", Language::Python, "# @todo", "CCPPPPP");
    row("py decorator line", Language::Python, "@app.route('/')", "PPPP.......SSS.");
    row("py fraction only", Language::Python, "x = 3.14", ".....NNN");
    row("py whole integer", Language::Python, "y = 42", "....NN");
    row("py dotted version", Language::Python, "1.2.3", ".NN.N");
    row("py no hex exp underscore", Language::Python, "0x1F 1e5 10_000", "...............");
    row("py case sensitive", Language::Python, "True true", "KKKK.....");
    row("py triple closed", Language::Python, R"(s = """x""")", "....SSSSSSS");
    // A string opened and not closed on its line takes the string colour to
    // the end of it (the next lines follow, see carries_block_state).
    row("py triple unclosed", Language::Python, R"(s = """doc)", "....SSSSSS");
    row("py inside open triple", Language::Python, "if x is set", "KK...KK.TTT");
    row("py unicode def name", Language::Python, QString::fromUtf8("def größe(wert):"),
        "KKK.FFFFF.......");
    row("py unicode word boundary", Language::Python, QString::fromUtf8("ifé = 1"), "......N");
    row("py unicode digit", Language::Python, QString::fromUtf8("x = \u0663"), "....N");

    row("c include", Language::Cpp, "#include <iostream>", ".PPPPPPP.SSSSSSSSSS");
    row("c spaced define", Language::C, "#  define X", "...PPPPPP..");
    row("c if directive is keyword", Language::C, "#if X", ".KK..");
    row("c elif directive plain", Language::C, "#elif X", ".......");
    row("c type beats keyword, not bold", Language::Cpp, "unsigned long n", "TTTTTTTT.TTTT..");
    row("c keyword", Language::Cpp, "return x;", "KKKKKK...");
    row("c call beats keyword", Language::Cpp, "if (x)", "FF....");
    row("c sizeof call", Language::Cpp, "sizeof(int)", "FFFFFF.TTT.");
    row("c fraction only", Language::Cpp, "x = 3.14f;", ".....NNN..");
    row("c suffixed integer", Language::Cpp, "n = 42u;", "....NNN.");
    row("c no UL or hex", Language::Cpp, "100UL 0x1F", "..........");
    row("c char literal", Language::Cpp, "c = 'a';", "....SSS.");
    row("c escape stays plain", Language::Cpp, R"(c = '\n';)", ".........");
    row("c comment inside string", Language::Cpp, R"(s = "http://x";)", "....SSSSSSCCCCC");
    row("c directive in comment", Language::Cpp, "// see #include <vector>",
        "CCCCCCCCPPPPPPPCSSSSSSSS");
    row("c block comment", Language::Cpp, "a /* if */ b", "..CCCCCCCC..");
    row("c unclosed block comment", Language::Cpp, "/* if", "CCCCC");
    row("c template argument", Language::Cpp, "std::vector<int> v;", ".....TTTTTTSSSSS...");
    row("c angle with comma", Language::Cpp, "map<int, long>", "TTT.TTT..TTTT.");
    row("c tight comparison", Language::Cpp, "if (a<b>c)", "FF...SSS..");
    row("c unicode call", Language::Cpp, QString::fromUtf8("größe(x)"), "FFFFF...");

    // Text pasted with a lone surrogate is not valid UTF-16; the rest of the
    // block is still coloured, and a proper pair beside it is left intact.
    const QString lone = QString(QChar(0xD800));
    const QString pair = QString::fromUtf8("\U0001F600");
    row("lone surrogate", Language::Python, "if " + lone + " in x: return 1",
        "KK...KK....KKKKKK.N");
    row("lone low surrogate and a pair", Language::Cpp, pair + QChar(0xDC00) + " int n = 42;",
        "....TTT.....NN.");
}

void TestHighlightRules::colours_each_character() {
    QFETCH(Language, lang);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(mask(HighlightRules(lang), text), expected);
}

void TestHighlightRules::language_picks_the_list_data() {
    QTest::addColumn<Language>("lang");
    QTest::addColumn<QString>("expected");
    // "def f(x): # 1" under the Python list, then under the C/C++ list.
    const char* py = "KKK.F.....CCC";
    const char* c = "....F.......N";
    QTest::newRow("Python") << Language::Python << py;
    QTest::newRow("C") << Language::C << c;
    QTest::newRow("C++") << Language::Cpp << c;
}

void TestHighlightRules::language_picks_the_list() {
    QFETCH(Language, lang);
    QFETCH(QString, expected);
    QCOMPARE(mask(HighlightRules(lang), QStringLiteral("def f(x): # 1")), expected);
}

void TestHighlightRules::carries_block_state_data() {
    QTest::addColumn<Language>("lang");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("state_out");
    using R = HighlightRules;
    auto row = [](const char* name, Language lang, int state, const QString& text, const char* m,
                  int out) {
        QTest::newRow(name) << lang << state << text << QString::fromLatin1(m) << out;
    };
    const Language py = Language::Python;
    const Language cpp = Language::Cpp;

    // Inside a docstring, keywords and names are the string's words.
    row("py inside a docstring", py, R::InTripleDouble, "if x is set and for in",
        "SSSSSSSSSSSSSSSSSSSSSS", R::InTripleDouble);
    row("py docstring closes", py, R::InTripleDouble, R"(end""" if x)", "SSSSSS.KK..", R::Code);
    row("py other quotes do not close", py, R::InTripleSingle, R"(a """ b)", "SSSSSSS",
        R::InTripleSingle);
    row("py closes and reopens", py, R::InTripleDouble, R"(x""" = '''y)", "SSSS...SSSS",
        R::InTripleSingle);
    row("py closed then opened", py, R::Code, R"("""a""" + """b)", "SSSSSSS...SSSS",
        R::InTripleDouble);
    row("py triple in a comment opens nothing", py, R::Code, R"(# """)", "CCCCC", R::Code);
    row("py triple in a string opens nothing", py, R::Code, R"(x = "'''")", "....SSSSS", R::Code);
    row("py empty string then quote", py, R::Code, R"(x = "" + "a")", "....SS...SSS", R::Code);
    row("py blank docstring line", py, R::InTripleSingle, "", "", R::InTripleSingle);

    row("c inside a comment", cpp, R::InBlockComment, "int x; // if", "CCCCCCCCCCCC",
        R::InBlockComment);
    row("c comment closes", cpp, R::InBlockComment, "*/ int x;", "CC.TTT...", R::Code);
    row("c comment opens", cpp, R::Code, "int x; /* note", "TTT....CCCCCCC", R::InBlockComment);
    row("c opener in a string", cpp, R::Code, R"(s = "/*";)", "....SSSS.", R::Code);
    row("c opener in a char literal", cpp, R::Code, R"(c = '"'; /*)", "....SSS..CC",
        R::InBlockComment);
    row("c opener after a line comment", cpp, R::Code, "x; // /*", "...CCCCC", R::Code);
    row("c python states mean nothing", cpp, R::InTripleDouble, "int x;", "TTT...", R::Code);

    // A line is read as its first COLOUR_LIMIT characters: past them it keeps
    // the editor's colour and opens nothing for the next lines.
    const QString filler(R::COLOUR_LIMIT, QLatin1Char('x'));
    QTest::newRow("long line coloured in part")
        << py << int(R::Code) << "if " + filler + " if"
        << "KK" + QString(filler.size() + 4, QLatin1Char('.')) << int(R::Code);
    QTest::newRow("long line opens within the limit")
        << cpp << int(R::Code) << "/*" + filler << QString(R::COLOUR_LIMIT, QLatin1Char('C')) + ".."
        << int(R::InBlockComment);
    QTest::newRow("long line opens nothing past it")
        << cpp << int(R::Code) << filler + "/*" << QString(filler.size() + 2, QLatin1Char('.'))
        << int(R::Code);
    QTest::newRow("long line stays inside")
        << py << int(R::InTripleDouble) << filler + "\"\"\" if"
        << QString(R::COLOUR_LIMIT, QLatin1Char('S')) + "......" << int(R::InTripleDouble);
}

// What one block leaves open, and how it is coloured when it begins inside
// a string or comment that an earlier line opened.
void TestHighlightRules::carries_block_state() {
    QFETCH(Language, lang);
    QFETCH(int, state);
    QFETCH(QString, text);
    int out = -1;
    QTEST(mask(HighlightRules(lang), text, state, &out), "expected");
    QTEST(out, "state_out");
}

// Whole source files, each line with its mask under it, against
// tests/golden/highlight/<file>.mask. Each line goes on from what the line
// before left open, as in the editor, so these are the colours it shows.
void TestHighlightRules::real_files_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<Language>("lang");
    QTest::newRow("Python") << "inventory.py" << Language::Python;
    QTest::newRow("C") << "ring_buffer.c" << Language::C;
    QTest::newRow("C++") << "word_count.cpp" << Language::Cpp;
}

void TestHighlightRules::real_files() {
    QFETCH(QString, file);
    QFETCH(Language, lang);
    const QByteArray source = golden::input(QStringLiteral("highlight/") + file);
    QVERIFY2(!source.isEmpty(), qPrintable(file));
    const HighlightRules rules(lang);
    QString out = QStringLiteral(
                      "# Each line of %1, then its mask: . plain, K keyword, T type, F function,\n"
                      "# S string, N number, C comment, P preprocessor or decorator.\n")
                      .arg(file);
    const QStringList lines = QString::fromUtf8(source).split(u'\n');
    // No line of the file ends in a space, so none of these does either.
    const auto row = [&out](const QString& text) {
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == u' ') --end;
        out += text.left(end) + u'\n';
    };
    int state = HighlightRules::Code;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty()) break;  // after the last line feed
        row(QStringLiteral("%1  %2").arg(i + 1, 4).arg(lines[i]));
        row(QStringLiteral("      ") + mask(rules, lines[i], state, &state));
    }
    QCOMPARE_GOLDEN(out.toUtf8(), QStringLiteral("highlight/") + file + QStringLiteral(".mask"));
}

// Group-1 spans and order: the applier relies on this exact sequence.
void TestHighlightRules::spans_come_in_rule_order() {
    const QList<FormatSpan> got =
        HighlightRules(Language::Python).spans(QStringLiteral("def f(): x = 2.5"));
    const QList<FormatSpan> want = {
        {0, 3, FormatRole::Keyword},
        {4, 1, FormatRole::Function},
        {14, 2, FormatRole::Number},
    };
    QCOMPARE(got, want);
}

// The cheap pre-checks must never hide a match: compare against running every
// pattern on every block.
void TestHighlightRules::skipping_rules_changes_nothing() {
    // Whole tokens, so a character beyond the BMP never gets split in two.
    const QStringList tokens = {
        "a",
        "b_",
        " ",
        "def",
        "if",
        "(",
        "#",
        "@",
        "<",
        ">",
        "/",
        "*",
        "\"",
        "'",
        ".",
        "\t",
        "9",
        "0",
        ":",
        ",",
        QString::fromUtf8("\u0663"),
        QString::fromUtf8("ü"),
        QString::fromUtf8("\u00A0"),
        QString::fromUtf8("\xF0\x9D\x9F\x8E"),  // a digit beyond the BMP
    };
    QRandomGenerator rng(1234);
    for (Language lang : {Language::Python, Language::Cpp}) {
        const HighlightRules rules{lang};
        for (int n = 0; n < 3000; ++n) {
            QString block;
            const int len = rng.bounded(1, 16);
            for (int i = 0; i < len; ++i) block += tokens.at(rng.bounded(int(tokens.size())));
            QList<FormatSpan> reference;
            for (const HighlightRule& r : rules.rules()) {
                auto it = r.pattern.globalMatch(block);
                while (it.hasNext()) {
                    const auto m = it.next();
                    const int g = m.lastCapturedIndex() >= 1 ? 1 : 0;
                    reference.append({int(m.capturedStart(g)), int(m.capturedLength(g)), r.role});
                }
            }
            QCOMPARE(rules.spans(block), reference);
        }
    }
}

QTEST_APPLESS_MAIN(TestHighlightRules)
#include "test_highlight_rules.moc"
