/*
 * Checks both ways of the exchange with the model: the prompt and JSON request that go out, and
 * the code that is taken from the answer. The data slots fill tables of inputs and expected
 * results, and Qt Test runs the matching slot once per row. Prompts are compared as UTF-8 bytes
 * with golden files, while the search for a code block is also run against a regular expression on
 * random answers. The last pair of slots ties the two ways together: text stripped of its blank
 * end lines before sending must equal what comes out when the same text returns in a fence.
 */
#include "analysis/blank_lines.h"
#include "analysis/code_block.h"
#include "analysis/prompts.h"
#include "golden.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

class TestPrompts : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test pairs a slot with its table by name, so a renamed slot needs its _data partner
    // renamed too.
    void prompt_bytes_data();
    void prompt_bytes();
    void placeholders_inside_inputs_stay_literal();
    void request_body_is_exact();
    void code_block_data();
    void code_block();
    void code_block_agrees_with_the_one_pattern();
    void blank_end_lines_data();
    void blank_end_lines();
};

// Each action's prompt for each language, byte for byte, as the model reads
// it: tests/golden/prompts/<action>-<language>.txt.
void TestPrompts::prompt_bytes_data() {
    // QFETCH finds a column by this name and type; prompt_bytes() must ask for the same ones.
    QTest::addColumn<Action>("action");
    QTest::addColumn<Language>("lang");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("code");

    // One sample ends without a line feed and one with it, so the golden files cover both ends of
    // the code.
    const struct {
        Language lang;
        const char* filename;
        const char* code;
    } samples[] = {
        {Language::Python, "stats.py", "def mean(xs):\n    return sum(xs) / len(xs)"},
        {Language::C, "count.c",
         "int count(const char *s) {\n    int n = 0;\n    while (*s++) n++;\n    return n;\n}\n"},
        // Another language's name and code: the prompt takes the language it is given.
        {Language::Cpp, "a.py", "x = 1\nprint(x)"},
    };
    // Three actions by three samples give nine rows. The tag has the same two keys as the golden
    // file's name.
    for (const Action action : {Action::Explain, Action::Fix, Action::Review}) {
        for (const auto& s : samples) {
            QTest::addRow("%s-%s", qPrintable(action_key(action)), qPrintable(language_key(s.lang)))
                << action << s.lang << QString::fromUtf8(s.filename) << QString::fromUtf8(s.code);
        }
    }
}

// The file is chosen by action and language alone, so a second sample in one language would be
// compared with the same golden file.
void TestPrompts::prompt_bytes() {
    QFETCH(Action, action);
    QFETCH(Language, lang);
    QFETCH(QString, filename);
    QFETCH(QString, code);
    const QString prompt = build_prompt(action, lang, filename, code);
    QCOMPARE_GOLDEN(
        prompt.toUtf8(),
        QStringLiteral("prompts/%1-%2.txt").arg(action_key(action), language_key(lang)));
}

// Each input carries the other's placeholder. Filling the template in passes, one name after
// another, would replace text that an earlier pass had put in.
void TestPrompts::placeholders_inside_inputs_stay_literal() {
    const QString prompt =
        build_prompt(Action::Explain, Language::Python, QStringLiteral("{code}.py"),
                     QStringLiteral("s = '{lang} {filename}'"));
    QVERIFY(prompt.contains(QStringLiteral("(file: {code}.py)")));
    // The code has no final line feed, so this also requires one before the closing fence.
    QVERIFY(prompt.contains(QStringLiteral("```python\ns = '{lang} {filename}'\n```")));
}

void TestPrompts::request_body_is_exact() {
    const QByteArray body = generate_request_body(QStringLiteral("qwen2.5-coder:1.5b"),
                                                  QStringLiteral("say \"hi\"\n<é>"));
    // The quotes and the line feed are escaped, while é stays as its two UTF-8 bytes and the angle
    // brackets stay as they are. The order of the keys counts too, since bytes are compared and
    // not parsed JSON.
    QCOMPARE(
        body,
        QByteArray("{\"model\":\"qwen2.5-coder:1.5b\",\"prompt\":\"say \\\"hi\\\"\\n<\xc3\xa9>\","
                   "\"stream\":true}"));
    // A context size goes last, after "stream", though it sorts before it.
    QCOMPARE(generate_request_body(QStringLiteral("m"), QStringLiteral("p"), 16384),
             QByteArray("{\"model\":\"m\",\"prompt\":\"p\",\"stream\":true,"
                        "\"options\":{\"num_ctx\":16384}}"));
}

void TestPrompts::code_block_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("block");  // null: no block

    QTest::newRow("python tag") << "Fix:\n```python\n\nprint(1)\n\n```\nDone"
                                << "\nprint(1)\n\n";
    QTest::newRow("c tag") << "```c\nint x;\n```"
                           << "int x;\n";
    QTest::newRow("c++ tag") << "```c++\nint x;\n```"
                             << "int x;\n";
    QTest::newRow("cpp tag") << "```cpp\nint x;\n```"
                             << "int x;\n";
    QTest::newRow("no tag") << "```\nplain\n```"
                            << "plain\n";
    QTest::newRow("two blocks, first wins") << "```py\none\n```\n```py\ntwo\n```"
                                            << "one\n";
    // A tag is word characters or "c++" and must run up to the line feed. The hyphen breaks that,
    // and the last fence has no line feed after it, so it opens nothing either.
    QTest::newRow("hyphen tag opens nothing") << "```objective-c\nint x;\n```" << QString();
    // The space rules out the first fence. The second is followed directly by a line feed, so it
    // opens a block without a tag and the third closes it.
    QTest::newRow("space before tag; closing fence opens a later block")
        << "``` python\na\n```\nb\n```"
        << "b\n";
    QTest::newRow("unclosed fence") << "```python\nprint(1)\n" << QString();
    QTest::newRow("CR LF inside the block") << "```python\na\r\nb\r\n```"
                                            << "a\r\nb\r\n";
    QTest::newRow("unicode tag") << "```pythön\nx\n```"
                                 << "x\n";
    QTest::newRow("empty block") << "```\n```"
                                 << "";
    QTest::newRow("no fence at all") << "Looks fine." << QString();
    // A JSON "\ud83d" escape leaves half a pair; the block keeps it as it came.
    const QChar high(0xD83D), low(0xDE00);
    QTest::newRow("lone high surrogate in the block")
        << "```python\nprint('" + QString(high) + "')\n```"
        << "print('" + QString(high) + "')\n";
    QTest::newRow("lone low surrogate before the fence") << QString(low) + "\n```c\nx\n```"
                                                         << "x\n";
    QTest::newRow("lone surrogate after the block") << "```\na\n```" + QString(high) << "a\n";
    QTest::newRow("lone surrogate, unclosed fence") << "```\na" + QString(high) << QString();
}

void TestPrompts::code_block() {
    QFETCH(QString, answer);
    QFETCH(QString, block);
    const QString got = first_code_block(answer);
    // QCOMPARE takes a null and an empty QString as equal, so "no block" and "an empty block" are
    // told apart here.
    QCOMPARE(got.isNull(), block.isNull());
    QCOMPARE(got, block);
}

// The rule as one regular expression with a lazy body, as it reads; the
// search tries openings only at fences and must find the same block.
void TestPrompts::code_block_agrees_with_the_one_pattern() {
    // The dot has to cross lines for the body, and \w has to take letters such as ö for the tag.
    // The lazy body ends at the first fence after the opening.
    static const QRegularExpression whole(QStringLiteral("```(?:\\w+|c\\+\\+)?\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption |
                                              QRegularExpression::UseUnicodePropertiesOption);
    // Loose backticks join into fences and longer runs. In "````\nx```" the opening starts at the
    // second backtick, so a search that steps over whole fences would miss it. No piece is half a
    // surrogate pair, as QRegularExpression matches only valid UTF-16 and could not serve as the
    // reference there.
    const QStringList pieces = {"`", "``", "```", "c++", "c+", "py",
                                "ö", "-",  " ",   "\n",  "x",  "\r"};
    // The fixed seed gives the same answers in each run, so a failure can be repeated.
    QRandomGenerator rng(2024);
    for (int round = 0; round < 5000; ++round) {
        QString answer;
        const int n = int(rng.bounded(14));
        for (int i = 0; i < n; ++i) answer += pieces[rng.bounded(pieces.size())];
        const QRegularExpressionMatch m = whole.match(answer);
        const QString got = first_code_block(answer);
        QVERIFY2(got.isNull() == !m.hasMatch(), qPrintable(answer));
        if (m.hasMatch()) QCOMPARE(got, m.captured(1));
    }
}

void TestPrompts::blank_end_lines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");  // what is sent, and what a fix block applies

    QTest::newRow("code at column 0 as trimming gave it") << "\n\nx = 1\nprint(x)\n\n"
                                                          << "x = 1\nprint(x)";
    // Trimming the whole text would take the four spaces as well and leave the first line out of
    // step with the second.
    QTest::newRow("the first line's indentation stays")
        << "\n    slice of a to be searched.\n    return lo\n"
        << "    slice of a to be searched.\n    return lo";
    QTest::newRow("a tab too") << "\tint x;\n\tx++;"
                               << "\tint x;\n\tx++;";
    QTest::newRow("lines of spaces and tabs go whole") << "  \t\n   \n        body()\n  \n\t\n"
                                                       << "        body()";
    QTest::newRow("blank lines inside stay") << "a\n\n   \nb\n"
                                             << "a\n\n   \nb";
    // Only whole blank lines go: the line feed after f() is dropped, the two spaces before it are
    // not.
    QTest::newRow("trailing spaces of the last line of code stay") << "  f()  \n"
                                                                   << "  f()  ";
    QTest::newRow("only blank lines") << " \n\t\n  "
                                      << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("a line without its line feed") << "    x"
                                                  << "    x";
    // The first line holds a no-break and an ideographic space, the last an em space and no line
    // feed.
    QTest::newRow("unicode spaces are blank too")
        << QStringLiteral("\u00a0\u3000\n  y\n\u2003") << "  y";
}

void TestPrompts::blank_end_lines() {
    QFETCH(QString, text);
    QFETCH(QString, code);
    QCOMPARE(without_blank_end_lines(text), code);
    // A fix's block gets the same, once its CRs are line feeds.
    QString crlf = text;
    // No row has a CR of its own, so each line feed becomes exactly one CR LF and the expected
    // code stays the same.
    crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    QCOMPARE(corrected_code(crlf), code);
    // The added line feed puts the closing fence on its own line, and is itself dropped with the
    // blank end. No row contains a backtick, so the block cannot end early.
    QCOMPARE(corrected_code(first_code_block("```python\n" + text + "\n```")), code);
}

QTEST_APPLESS_MAIN(TestPrompts)
#include "test_prompts.moc"
