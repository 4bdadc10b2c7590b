// The context an analysis asks for, from the estimates alone: where the
// ladder's steps begin and end, what caps them, and when the request is left
// as it always was.
#include "analysis/context_reach.h"
#include "analysis/context_size.h"

#include <QtTest>

namespace {

// The largest estimate that the margin (an eighth) raises to no more than
// `tokens`.
int estimate_for(int tokens) {
    int e = tokens * 8 / 9;
    while (with_margin(e + 1) <= tokens) ++e;
    return e;
}

}  // namespace

class TestContextSize : public QObject {
    Q_OBJECT
  private slots:
    void size_data();
    void size();
    void margin_never_lowers_an_estimate();
    void estimate_with_margin_covers_the_tokenizer_data();
    void estimate_with_margin_covers_the_tokenizer();
    void reachable();
};

void TestContextSize::size_data() {
    QTest::addColumn<int>("prompt");  // estimate_tokens of the prompt
    QTest::addColumn<int>("code");    // estimate_tokens of the code in it
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("window");   // the default window; 0: not known
    QTest::addColumn<int>("trained");  // 0: not known
    QTest::addColumn<int>("ceiling");
    QTest::addColumn<int>("expected");  // 0: no num_ctx

    // Explain and Code Review leave 2048 tokens for the answer.
    QTest::newRow("fits the default window to the token")
        << estimate_for(2048) << 0 << Action::Explain << 4096 << 32768 << 32768 << 0;
    QTest::newRow("one token over: the first step")
        << estimate_for(2048) + 1 << 0 << Action::Explain << 4096 << 32768 << 32768 << 8192;
    QTest::newRow("a step holds its size exactly")
        << estimate_for(8192 - 2048) << 0 << Action::Review << 4096 << 32768 << 32768 << 8192;
    QTest::newRow("and no more") << estimate_for(8192 - 2048) + 1 << 0 << Action::Review << 4096
                                 << 32768 << 32768 << 16384;
    QTest::newRow("a model's own larger window is enough")
        << estimate_for(12000) << 0 << Action::Explain << 16384 << 32768 << 32768 << 0;
    // A fix repeats the code: its room is the code's margined estimate and 1024.
    QTest::newRow("fix: the code counts twice") << estimate_for(2000) << estimate_for(1800)
                                                << Action::Fix << 4096 << 32768 << 32768 << 8192;
    QTest::newRow("the same code explained fits") << estimate_for(2000) << estimate_for(1800)
                                                  << Action::Explain << 4096 << 32768 << 32768 << 0;
    QTest::newRow("fix: one step up") << estimate_for(4000) << estimate_for(3900) << Action::Fix
                                      << 4096 << 32768 << 32768 << 16384;
    // The caps.
    QTest::newRow("trained context below the step")
        << estimate_for(20000) << 0 << Action::Explain << 4096 << 16384 << 32768 << 16384;
    QTest::newRow("trained context off the ladder")
        << estimate_for(35000) << 0 << Action::Explain << 4096 << 40960 << 131072 << 40960;
    QTest::newRow("ceiling below the step")
        << estimate_for(20000) << 0 << Action::Explain << 4096 << 131072 << 16384 << 16384;
    QTest::newRow("ceiling too small: the ceiling")
        << estimate_for(90000) << 0 << Action::Explain << 4096 << 131072 << 32768 << 32768;
    QTest::newRow("ceiling off the ladder")
        << estimate_for(20000) << 0 << Action::Explain << 4096 << 0 << 24576 << 24576;
    QTest::newRow("beyond the ladder: the ceiling")
        << estimate_for(200000) << 0 << Action::Explain << 4096 << 0 << 262144 << 262144;
    QTest::newRow("ceiling within the default window: nothing asked")
        << estimate_for(20000) << 0 << Action::Explain << 4096 << 131072 << 4096 << 0;
    QTest::newRow("trained context within a configured window: nothing asked")
        << estimate_for(20000) << 0 << Action::Explain << 8192 << 8192 << 32768 << 0;
    // Not known: a window of 4096 and no trained cap.
    QTest::newRow("unknown context, small code")
        << estimate_for(2000) << 0 << Action::Explain << 0 << 0 << 32768 << 0;
    QTest::newRow("unknown context, large code")
        << estimate_for(20000) << 0 << Action::Explain << 0 << 0 << 32768 << 32768;
}

void TestContextSize::size() {
    QFETCH(int, prompt);
    QFETCH(int, code);
    QFETCH(Action, action);
    QFETCH(int, window);
    QFETCH(int, trained);
    QFETCH(int, ceiling);
    QFETCH(int, expected);
    const std::optional<int> got = context_size(prompt, code, action, window, trained, ceiling);
    QCOMPARE(got.value_or(0), expected);
}

void TestContextSize::margin_never_lowers_an_estimate() {
    for (const int e : {0, 1, 3, 4, 5, 999, 1 << 20}) {
        QVERIFY(with_margin(e) >= e + e / 8);
        QVERIFY(with_margin(e) <= e + e / 8 + 1);
    }
    QVERIFY(with_margin(1 << 30) > 0);  // no overflow on a huge text
}

void TestContextSize::estimate_with_margin_covers_the_tokenizer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("real");  // as the Qwen tokenizer counts it
    // The kinds of text that the estimate once under-counted most: digits,
    // runs of capitals, underscores, long runs of spaces, text outside ASCII.
    QTest::newRow("python") << "def handler(value):\n    total = value * 3 + len('x')\n    return "
                               "total\n"
                            << 20;
    QTest::newRow("constants in capitals")
        << "ENDMARKER = 0\nNAME = 1\nNUMBER = 2\nSTRING = 3\nNEWLINE = 4\n"
        << 28;
    QTest::newRow("hexadecimal")
        << "#define PT_GNU_EH_FRAME\t0x6474e550\n#define PT_LOOS\t\t0x60000000\n"
        << 36;
    QTest::newRow("aligned declarations")
        << "     BID_EXTERN_C void bid32_to_uint64_xrninta (BID_UINT64 * pres,\n"
           "                                          BID_UINT32 *\n"
        << 32;
    QTest::newRow("a long number")
        << "static const double pi = 3.141592653589793238462643383279502884L;\n"
        << 46;
    QTest::newRow("chinese comment")
        << QStringLiteral("# 计算两个数的和\ndef add(a, b):\n    return a + b\n") << 21;
    QTest::newRow("emoji") << QStringLiteral("print(\"🔍  Explain ✅ done\")\n") << 9;
    QTest::newRow("c++ templates")
        << "std::vector<std::pair<int, std::string>> v{{1, \"a\"}, {2, \"b\"}};\n"
        << 26;
    QTest::newRow("cyrillic comment")
        << QStringLiteral("// Привет мир: комментарий по-русски\nint main(void) { return 0; }\n")
        << 25;
}

void TestContextSize::estimate_with_margin_covers_the_tokenizer() {
    QFETCH(QString, text);
    QFETCH(int, real);
    const int estimate = estimate_tokens(text);
    QVERIFY2(with_margin(estimate) >= real, qPrintable(QString::number(estimate)));
    // Not wildly above either: the context asked for costs memory.
    QVERIFY2(estimate <= real * 3 / 2, qPrintable(QString::number(estimate)));
}

void TestContextSize::reachable() {
    QCOMPARE(reachable_context(4096, 32768, 32768), 32768);
    QCOMPARE(reachable_context(4096, 16384, 65536), 16384);  // the model's own limit
    QCOMPARE(reachable_context(0, 0, 65536), 65536);
    QCOMPARE(reachable_context(16384, 32768, 8192), 16384);  // the server gives more anyway
}

QTEST_APPLESS_MAIN(TestContextSize)
#include "test_context_size.moc"
