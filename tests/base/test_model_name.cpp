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
                                   << "A model name cannot end with “:”.";
        QTest::newRow("tag only") << ":7b"
                                  << "A model name cannot start with “:”.";
        QTest::newRow("tag right after a slash") << "ns/:7b"
                                                 << "A model name cannot contain “/:”.";
        QTest::newRow("empty model after a namespace") << "ns/"
                                                       << "A model name cannot end with “/”.";
        QTest::newRow("leading slash") << "/model"
                                       << "A model name cannot start with “/”.";
        QTest::newRow("double slash") << "ns//model"
                                      << "A model name cannot contain “//”.";
        // Paths: the user typed no host, so none is named.
        QTest::newRow("path up") << "../etc/passwd"
                                 << "A model name cannot start with “..”.";
        QTest::newRow("deeper path up, beyond three parts")
            << "../../../etc/passwd"
            << "A model name cannot start with “..”.";
        QTest::newRow("path up inside") << "ns/../model"
                                        << "A model name cannot contain “/..”.";
        QTest::newRow("hidden name") << "ns/.model"
                                     << "A model name cannot contain “/.”.";
        QTest::newRow("leading dash") << "-llama"
                                      << "A model name cannot start with “-”.";
        QTest::newRow("leading dot in the tag") << "llama:.x"
                                                << "A model name cannot contain “:.”.";
        QTest::newRow("slash in the tag reads as a path") << "a:b/c"
                                                          << "A tag cannot contain “/”.";
        QTest::newRow("two colons") << "m:a:b"
                                    << "A tag cannot contain “:”.";
        QTest::newRow("dot in a namespace")
            << "my.ns/model"
            << "Only a host may hold “.” before the model's own name: write "
               "host/namespace/model, for example hf.co/user/model.";
        QTest::newRow("markup") << "<b>x"
                                << "A model name cannot start with “<”.";
        QTest::newRow("shell") << "llama;rm"
                               << "A model name cannot contain “;”.";
        QTest::newRow("shell in the tag") << "llama:7b;rm"
                                          << "A model name cannot contain “;”.";
        QTest::newRow("non-ASCII") << "llamà"
                                   << "A model name cannot contain “à”.";
        QTest::newRow("four parts")
            << "a/b/c/d"
            << "A model name has at most three parts before its tag: host/namespace/model.";
        QTest::newRow("model of 80") << QString(80, 'm') << ok;
        QTest::newRow("model of 81")
            << QString(81, 'm')
            << "“mmmmmmmmmmmm…” is longer than 80 characters: each piece of a model name between "
               "“/” and “:” is at most 80, a host at most 350.";
        QTest::newRow("tag of 81")
            << "m:" + QString(81, 't')
            << "“tttttttttttt…” is longer than 80 characters: each piece of a model name between "
               "“/” and “:” is at most 80, a host at most 350.";
        QTest::newRow("host of 350") << QString(350, 'h') + "/n/m" << ok;
        QTest::newRow("host of 351")
            << QString(351, 'h') + "/n/m"
            << "“hhhhhhhhhhhh…” is longer than 350 characters: each piece of a model name "
               "between “/” and “:” is at most 80, a host at most 350.";
    }

    void names() {
        QFETCH(QString, name);
        QTEST(model_name_problem(name), "problem");
    }
};

QTEST_MAIN(TestModelName)
#include "test_model_name.moc"
