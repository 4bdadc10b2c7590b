#include "base/model_catalogue.h"

#include <QTest>

class TestModelCatalogue : public QObject {
    Q_OBJECT
  private slots:
    void entries_data();
    void entries();
    void installed_data();
    void installed();
    void size_lookup_is_exact();
    void follow_data();
    void follow();
    void startup_pick_data();
    void startup_pick();
};

void TestModelCatalogue::entries_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("desc");
    QTest::newRow("0") << 0 << "qwen2.5-coder:1.5b"
                       << "Qwen 2.5 Coder 1.5B  ⚡ Super Fast"
                       << "~1 GB"
                       << "Ideal for PCs with low RAM. Great for Python/C/C++.";
    QTest::newRow("1") << 1 << "codellama:7b"
                       << "CodeLlama 7B  ⭐ Recommended"
                       << "~4 GB"
                       << "The classic for code. Great balance of quality and speed.";
    QTest::newRow("2") << 2 << "deepseek-coder:6.7b"
                       << "DeepSeek Coder 6.7B  🏆 High Quality"
                       << "~4 GB"
                       << "Excellent for complex analysis, C++ and debugging.";
    QTest::newRow("3") << 3 << "llama3.2:3b"
                       << "Llama 3.2 3B  💬 General Purpose"
                       << "~2 GB"
                       << "Good for natural language explanations.";
}

void TestModelCatalogue::entries() {
    QFETCH(int, index);
    QCOMPARE(int(BUNDLED_MODELS.size()), 4);
    const BundledModel& m = BUNDLED_MODELS[size_t(index)];
    QTEST(m.name_text(), "name");
    QTEST(m.label_text(), "label");
    QTEST(m.size_text(), "size");
    QTEST(m.desc_text(), "desc");
}

void TestModelCatalogue::installed_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<bool>("expected");
    QTest::newRow("nothing installed") << "qwen2.5-coder:1.5b" << QStringList{} << false;
    QTest::newRow("exact name") << "codellama:7b" << QStringList{"codellama:7b"} << true;
    QTest::newRow("other tag of the family")
        << "qwen2.5-coder:1.5b" << QStringList{"llama3.2:3b", "qwen2.5-coder:7b"} << true;
    QTest::newRow("family with :latest") << "llama3.2:3b" << QStringList{"llama3.2:latest"} << true;
    QTest::newRow("base is a substring of a longer name")
        << "llama3.2:3b" << QStringList{"my-llama3.2-tuned:1b"} << true;
    QTest::newRow("case matters") << "codellama:7b" << QStringList{"CodeLlama:7b"} << false;
    QTest::newRow("the tag alone does not count")
        << "codellama:7b" << QStringList{"deepseek-coder:7b"} << false;
    QTest::newRow("installed name shorter than the base")
        << "deepseek-coder:6.7b" << QStringList{"deepseek:6.7b"} << false;
    QTest::newRow("name without tag") << "llama3.2" << QStringList{"llama3.2:3b"} << true;
}

void TestModelCatalogue::installed() {
    QFETCH(QString, model);
    QFETCH(QStringList, installed);
    QTEST(model_family_installed(model, installed), "expected");
}

void TestModelCatalogue::size_lookup_is_exact() {
    QCOMPARE(bundled_model_size("codellama:7b"), QString("~4 GB"));
    QCOMPARE(bundled_model_size("llama3.2:3b"), QString("~2 GB"));
    QCOMPARE(bundled_model_size("llama3.2:latest"), QString("?"));
    QCOMPARE(bundled_model_size("codellama"), QString("?"));
    QCOMPARE(bundled_model_size(QString()), QString("?"));
}

// The badge's rule: keep a listed model, else take the first of its family.
void TestModelCatalogue::follow_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing listed")
        << "qwen2.5-coder:1.5b" << QStringList{} << "qwen2.5-coder:1.5b";
    QTest::newRow("listed: stays, even after a family member")
        << "qwen2.5-coder:1.5b" << QStringList{"qwen2.5-coder:7b", "qwen2.5-coder:1.5b"}
        << "qwen2.5-coder:1.5b";
    QTest::newRow("first of the family")
        << "qwen2.5-coder:1.5b"
        << QStringList{"llama3.2:3b", "qwen2.5-coder:7b", "qwen2.5-coder:3b"} << "qwen2.5-coder:7b";
    QTest::newRow("no family member: unchanged")
        << "codellama:7b" << QStringList{"llama3.2:3b"} << "codellama:7b";
    QTest::newRow("case matters") << "codellama:7b" << QStringList{"CodeLlama:7b"}
                                  << "codellama:7b";
}

void TestModelCatalogue::follow() {
    QFETCH(QString, current);
    QFETCH(QStringList, installed);
    QTEST(follow_model(current, installed), "expected");
}

void TestModelCatalogue::startup_pick_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first with code")
        << QStringList{"llama3.2:3b", "codellama:7b", "qwen2.5-coder:1.5b"} << "codellama:7b";
    QTest::newRow("any case") << QStringList{"llama3.2:3b", "StarCODEr:1b"} << "StarCODEr:1b";
    QTest::newRow("none: the first") << QStringList{"llama3.2:3b", "mistral:7b"} << "llama3.2:3b";
    QTest::newRow("empty: none") << QStringList{} << QString();
}

void TestModelCatalogue::startup_pick() {
    QFETCH(QStringList, installed);
    QTEST(startup_model(installed), "expected");
}

QTEST_MAIN(TestModelCatalogue)
#include "test_model_catalogue.moc"
