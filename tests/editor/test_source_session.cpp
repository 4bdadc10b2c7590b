#include "editor/source_session.h"
#include "editor/syntax_highlighter.h"
#include "editor/text_facts.h"

#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

// The editor's state on a bare document, as the window drives it.
class TestSourceSession : public QObject {
    Q_OBJECT
  private slots:
    void pasted_text_picks_its_rules_data();
    void pasted_text_picks_its_rules();
    void a_loaded_file_keeps_its_language();
    void clear_and_its_undo_carry_the_file();
    void emptying_an_empty_document_is_still_reported();
};

void TestSourceSession::pasted_text_picks_its_rules_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lang");
    QTest::newRow("python by content") << "Auto-detect"
                                       << "def f():\n    return 1\n"
                                       << "python";
    QTest::newRow("c by content") << "Auto-detect"
                                  << "#include <stdio.h>\nint main(void) {}\n"
                                  << "c";
    QTest::newRow("c++ by content") << "Auto-detect"
                                    << "std::cout << 1;\n"
                                    << "c++";
    QTest::newRow("the box wins") << "C"
                                  << "std::cout << 1;\n"
                                  << "c";
}

void TestSourceSession::pasted_text_picks_its_rules() {
    QFETCH(QString, choice);
    QFETCH(QString, text);
    QTextDocument doc;
    SourceSession session(&doc);
    QObject::connect(&doc, &QTextDocument::contentsChanged, &session,
                     [&] { session.text_changed(choice); });
    doc.setPlainText(text);
    QTEST(session.language(), "lang");
    QVERIFY(session.highlighter());
    QTEST(session.highlighter()->lang, "lang");
    QVERIFY(session.file().isNull());
    QVERIFY(session.facts().has_code());
}

void TestSourceSession::a_loaded_file_keeps_its_language() {
    QTextDocument doc;
    SourceSession session(&doc);
    QObject::connect(&doc, &QTextDocument::contentsChanged, &session,
                     [&] { session.text_changed(QStringLiteral("Auto-detect")); });
    QSignalSpy files(&session, &SourceSession::file_changed);
    const QString lang =
        session.open(QStringLiteral("/tmp/a.py"), QStringLiteral("int main() {}\n"),
                     QStringLiteral("Auto-detect"));
    QCOMPARE(lang, QStringLiteral("python"));  // the extension, not the content
    QCOMPARE(session.file(), QStringLiteral("/tmp/a.py"));
    QCOMPARE(files.size(), 1);
    QTextCursor(&doc).insertText(QStringLiteral("std::cout;\n"));
    QCOMPARE(session.language(), QStringLiteral("python"));
}

void TestSourceSession::clear_and_its_undo_carry_the_file() {
    QTextDocument doc;
    SourceSession session(&doc);
    const QString path = QStringLiteral("/tmp/prog.c");
    session.open(path, QStringLiteral("int main(void) { return 0; }\n"),
                 QStringLiteral("Auto-detect"));
    QSignalSpy files(&session, &SourceSession::file_changed);
    session.clear();
    QVERIFY(doc.isEmpty());
    QVERIFY(session.file().isNull());
    QCOMPARE(files.last().at(0).toString(), QString());

    doc.undo();
    QCOMPARE(doc.toPlainText(), QStringLiteral("int main(void) { return 0; }\n"));
    QCOMPARE(session.file(), path);
    QCOMPARE(files.last().at(0).toString(), path);
    QTRY_COMPARE(session.language(), QStringLiteral("c"));

    doc.redo();
    QVERIFY(doc.isEmpty());
    QVERIFY(session.file().isNull());
}

void TestSourceSession::emptying_an_empty_document_is_still_reported() {
    QTextDocument doc;
    SourceSession session(&doc);
    QSignalSpy unchanged(&session, &SourceSession::unchanged_replace);
    session.replace_text(QString());
    QCOMPARE(unchanged.size(), 1);
    session.replace_text(QStringLiteral("x"));
    session.replace_text(QString());
    QCOMPARE(unchanged.size(), 1);  // a real change is reported by the document
    QCOMPARE(doc.toPlainText(), QString());
}

QTEST_MAIN(TestSourceSession)
#include "test_source_session.moc"
