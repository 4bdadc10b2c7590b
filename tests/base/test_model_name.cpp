#include "base/model_name.h"

#include <QtTest>

class TestModelName : public QObject {
    Q_OBJECT
  private slots:
    void names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");  // empty: the name is good

        const QString ok;
        for (const char* good :
             {"qwen2.5-coder:1.5b", "llama3.1", "llama3.1:latest",
              "deepseek-coder:6.7b-instruct-q4_K_M", "_private:_tag", "user/model",
              "user_1/model-2:v1.0", "hf.co/bartowski/Llama-3.2-1B-GGUF:Q4_K_M",
              "localhost:8080/ns/model:tag", "https://registry.example/ns/model:tag", "M:T"})
            QTest::newRow(good) << QString::fromUtf8(good) << ok;

        QTest::newRow("empty") << ""
                               << "Type the name of a model, for example qwen2.5-coder:7b.";
        QTest::newRow("blank") << "   "
                               << "Type the name of a model, for example qwen2.5-coder:7b.";
        QTest::newRow("space inside") << "llama 3"
                                      << "A model name has no spaces.";
        QTest::newRow("tab") << "llama\t3"
                             << "A model name has no spaces.";
        QTest::newRow("digest") << "llama3@sha256:abc"
                                << "Name the model by its tag, not by a digest.";
        QTest::newRow("empty tag") << "llama3:"
                                   << "The tag part of the name is empty.";
        QTest::newRow("tag only") << ":7b"
                                  << "The model part of the name is empty.";
        QTest::newRow("empty model after a namespace") << "ns/"
                                                       << "The model part of the name is empty.";
        QTest::newRow("leading dash")
            << "-llama"
            << "The model part of the name must start with a letter, a digit or “_”.";
        QTest::newRow("leading dot in the tag")
            << "llama:.x"
            << "The tag part of the name must start with a letter, a digit or “_”.";
        QTest::newRow("slash in the tag reads as a path")
            << "a:b/c"
            << "The namespace part of the name may hold only letters, digits, “_” and “-”.";
        QTest::newRow("dot in a namespace")
            << "my.ns/model"
            << "The namespace part of the name may hold only letters, digits, “_” and “-”.";
        QTest::newRow("markup")
            << "<b>x"
            << "The model part of the name must start with a letter, a digit or “_”.";
        QTest::newRow("shell")
            << "llama;rm"
            << "The model part of the name may hold only letters, digits, “_”, “-” and “.”.";
        QTest::newRow("non-ASCII")
            << "llamà"
            << "The model part of the name may hold only letters, digits, “_”, “-” and “.”.";
        QTest::newRow("four parts")
            << "a/b/c/d"
            << "A model name has at most three parts before its tag: host/namespace/model.";
        QTest::newRow("model of 80") << QString(80, 'm') << ok;
        QTest::newRow("model of 81")
            << QString(81, 'm') << "The model part of the name is longer than 80 characters.";
        QTest::newRow("tag of 81")
            << "m:" + QString(81, 't') << "The tag part of the name is longer than 80 characters.";
        QTest::newRow("host of 350") << QString(350, 'h') + "/n/m" << ok;
        QTest::newRow("host of 351") << QString(351, 'h') + "/n/m"
                                     << "The host part of the name is longer than 350 characters.";
    }

    void names() {
        QFETCH(QString, name);
        QTEST(model_name_problem(name), "problem");
    }
};

QTEST_MAIN(TestModelName)
#include "test_model_name.moc"
