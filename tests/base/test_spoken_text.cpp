#include "base/spoken_text.h"

#include <QtTest>

// What a screen reader is given for a visible text.
class TestSpokenText : public QObject {
    Q_OBJECT
  private slots:
    void words_without_their_decoration_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("emoji and two spaces") << "🔍  Explain"
                                              << "Explain";
        QTest::newRow("emoji with variation selector") << "⚙️  Model"
                                                       << "Model";
        QTest::newRow("trailing arrow") << "Next  ▶"
                                        << "Next";
        QTest::newRow("leading arrow") << "◀  Back"
                                       << "Back";
        QTest::newRow("joined emoji sequence") << "👩‍💻 Dev"
                                               << "Dev";
        QTest::newRow("flag") << "🇮🇹 Italiano"
                              << "Italiano";
        QTest::newRow("inner spaces made one") << "✅  Ollama  (2 models)"
                                               << "Ollama (2 models)";
        QTest::newRow("symbols inside stay") << "📥  Download Models → now"
                                             << "Download Models → now";
        QTest::newRow("plus signs are words") << "C++"
                                              << "C++";
        QTest::newRow("bracket opens words") << "  (no models — run the wizard)"
                                             << "(no models — run the wizard)";
        QTest::newRow("trailing dots stay") << "⏳  Explanation..."
                                            << "Explanation...";
        QTest::newRow("emoji alone") << "🧠"
                                     << "";
        QTest::newRow("plain") << "Login"
                               << "Login";
    }
    void words_without_their_decoration() {
        QFETCH(QString, shown);
        QFETCH(QString, spoken);
        QCOMPARE(spoken_text(shown), spoken);
    }
};

QTEST_APPLESS_MAIN(TestSpokenText)
#include "test_spoken_text.moc"
