#include "base/thread_keeper.h"
#include "editor/display_breaks.h"
#include "editor/source_reader.h"
#include "editor/source_session.h"
#include "editor/source_text.h"
#include "editor/syntax_highlighter.h"
#include "editor/text_facts.h"

#include "language_text.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {

// Some thousands of lines of C++, many slices' worth.
QString long_cpp(int lines) {
    QString t = QStringLiteral("#include <iostream>\n");
    for (int i = 1; i < lines; ++i)
        t += QStringLiteral("int f%1(int x) { return x * %1; }  // \"%1\" 3.14\n").arg(i);
    return t;
}

}  // namespace

// The editor's state on a bare document, as the window drives it.
class TestSourceSession : public QObject {
    Q_OBJECT
  private slots:
    void pasted_text_picks_its_rules_data();
    void pasted_text_picks_its_rules();
    void a_loaded_file_keeps_its_language();
    void clear_and_its_undo_carry_the_file();
    void emptying_an_empty_document_is_still_reported();
    void parts_replaced_as_one_step_and_marked();

    void a_long_text_goes_in_slices_and_ends_as_set_plain_text();
    void edits_while_the_text_goes_in_stay_ahead_of_the_rest();
    void a_load_gives_way_data();
    void a_load_gives_way();
    void reads_off_this_thread_data();
    void reads_off_this_thread();
    void only_the_latest_read_reports();
    void a_large_file_shows_its_head_first();
    void a_read_that_fails_after_the_head_puts_back_data();
    void a_read_that_fails_after_the_head_puts_back();
    void long_lines_are_shown_in_pieces_data();
    void long_lines_are_shown_in_pieces();
    void a_long_line_past_the_head_is_in_pieces_too();
};

void TestSourceSession::pasted_text_picks_its_rules_data() {
    QTest::addColumn<LanguageChoice>("choice");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Language>("lang");
    QTest::newRow("python by content") << LanguageChoice() << "def f():\n    return 1\n"
                                       << Language::Python;
    QTest::newRow("c by content") << LanguageChoice() << "#include <stdio.h>\nint main(void) {}\n"
                                  << Language::C;
    QTest::newRow("c++ by content") << LanguageChoice() << "std::cout << 1;\n" << Language::Cpp;
    QTest::newRow("the box wins") << LanguageChoice(Language::C) << "std::cout << 1;\n"
                                  << Language::C;
}

void TestSourceSession::pasted_text_picks_its_rules() {
    QFETCH(LanguageChoice, choice);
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
                     [&] { session.text_changed(std::nullopt); });
    QSignalSpy files(&session, &SourceSession::file_changed);
    const Language lang =
        session.open(QStringLiteral("/tmp/a.py"), QStringLiteral("int main() {}\n"), std::nullopt);
    QCOMPARE(lang, Language::Python);  // the extension, not the content
    QCOMPARE(session.file(), QStringLiteral("/tmp/a.py"));
    QCOMPARE(files.size(), 1);
    QTextCursor(&doc).insertText(QStringLiteral("std::cout;\n"));
    QCOMPARE(session.language(), Language::Python);
}

void TestSourceSession::clear_and_its_undo_carry_the_file() {
    QTextDocument doc;
    SourceSession session(&doc);
    const QString path = QStringLiteral("/tmp/prog.c");
    session.open(path, QStringLiteral("int main(void) { return 0; }\n"), std::nullopt);
    QSignalSpy files(&session, &SourceSession::file_changed);
    session.clear();
    QVERIFY(doc.isEmpty());
    QVERIFY(session.file().isNull());
    QCOMPARE(files.last().at(0).toString(), QString());

    doc.undo();
    QCOMPARE(doc.toPlainText(), QStringLiteral("int main(void) { return 0; }\n"));
    QCOMPARE(session.file(), path);
    QCOMPARE(files.last().at(0).toString(), path);
    QTRY_COMPARE(session.language(), Language::C);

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

// Several stretches replaced, each read in the text as it was: one undo
// step, the text around them untouched, the new text of each marked until
// the next edit or until the marks are cleared.
void TestSourceSession::parts_replaced_as_one_step_and_marked() {
    QTextDocument doc;
    SourceSession session(&doc);
    const QString before = QString(QChar(0xFEFF)) + "a\nb\nc\nd\n";
    QTextCursor(&doc).insertText(before);
    QSignalSpy marked(&session, &SourceSession::change_marks_changed);
    // "a" → "A\nA2", "c" removed, "d" → "D".
    session.replace_parts(
        {{1, 3, QStringLiteral("A\nA2\n")}, {5, 7, QString()}, {7, 9, QStringLiteral("D\n")}});
    QCOMPARE(doc.toPlainText(), QString(QChar(0xFEFF)) + "A\nA2\nb\nD\n");
    QCOMPARE(marked.size(), 1);
    const QList<QTextCursor> marks = session.change_marks();
    QCOMPARE(marks.size(), 3);
    QCOMPARE(marks[0].selectedText(), QStringLiteral("A\u2029A2\u2029"));
    QVERIFY(!marks[1].hasSelection());
    QCOMPARE(marks[1].position(), doc.toPlainText().indexOf(u'D'));
    QCOMPARE(marks[2].selectedText(), QStringLiteral("D\u2029"));

    // Colouring the new lines is no edit: the marks stay.
    session.set_language(Language::Cpp);
    QCoreApplication::processEvents();
    QCOMPARE(session.change_marks().size(), 3);

    doc.undo();
    QCOMPARE(doc.toPlainText(), before);
    QVERIFY(session.change_marks().isEmpty());
    QCOMPARE(marked.size(), 2);

    doc.redo();
    session.replace_parts({{0, 0, QStringLiteral("x")}});
    QCOMPARE(session.change_marks().size(), 1);
    session.clear_change_marks();
    QVERIFY(session.change_marks().isEmpty());
    session.replace_parts({{0, 0, QStringLiteral("y")}});
    QTextCursor(&doc).insertText(QStringLiteral("typed"));
    QVERIFY(session.change_marks().isEmpty());

    // Thousands of parts: the same text, still one step, fewer marks.
    QString many;
    for (int i = 0; i < 3000; ++i) many += QStringLiteral("line %1\n").arg(i);
    session.replace_text(many);
    QList<TextSplice> every_other;
    for (qsizetype at = 0, line = 0; at < many.size(); ++line) {
        const qsizetype end = many.indexOf(u'\n', at) + 1;
        if (line % 2) every_other.append({at, end, QStringLiteral("fixed\n")});
        at = end;
    }
    session.replace_parts(every_other);
    QCOMPARE(doc.toPlainText(), spliced(many, every_other));
    QVERIFY(!session.change_marks().isEmpty());
    QVERIFY(session.change_marks().size() <= 256);
    QVERIFY(session.change_marks().first().selectedText().startsWith(QStringLiteral("fixed")));
    doc.undo();
    QCOMPARE(doc.toPlainText(), many);
}

// The text, the colours, the line count, the undo and modified states are
// what one setPlainText with the same rules gives.
void TestSourceSession::a_long_text_goes_in_slices_and_ends_as_set_plain_text() {
    const QString text = long_cpp(20000);
    QTextDocument doc;
    SourceSession session(&doc);
    QTextCursor(&doc).insertText(QStringLiteral("typed before\n"));  // something to undo
    doc.setModified(true);
    QSignalSpy finished(&session, &SourceSession::load_finished);
    QCOMPARE(session.open(QStringLiteral("/tmp/big.cpp"), text, std::nullopt), Language::Cpp);
    QVERIFY(session.inserting());
    QVERIFY(doc.blockCount() < 20001);  // the first slices only
    QVERIFY(doc.begin().text().startsWith(QLatin1String("#include")));
    QVERIFY(!doc.isUndoAvailable());
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!session.loading());

    QTextDocument reference;
    reference.setPlainText(text);
    reference.setModified(false);
    SyntaxHighlighter* rules = SyntaxHighlighter::replace(&reference, nullptr, Language::Cpp);
    QCOMPARE(doc.toPlainText(), text);
    QCOMPARE(doc.isModified(), false);
    QCOMPARE(doc.isUndoAvailable(), false);
    QCOMPARE(doc.isRedoAvailable(), false);
    QVERIFY(doc.isUndoRedoEnabled());
    QCOMPARE(session.facts().line_count(), count_lines(text));
    QCOMPARE(session.highlighter()->lang, rules->lang);
    QCOMPARE(doc.blockCount(), reference.blockCount());
    for (QTextBlock a = doc.begin(), b = reference.begin(); a.isValid(); a = a.next(), b = b.next())
        QVERIFY2(a.layout()->formats() == b.layout()->formats(),
                 qPrintable(QStringLiteral("block %1").arg(a.blockNumber())));

    // From now on an edit is an edit: one undo takes it back.
    QTextCursor(&doc).insertText(QStringLiteral("x"));
    QVERIFY(doc.isModified());
    doc.undo();
    QCOMPARE(doc.toPlainText(), text);
}

// Typing while the text goes in: what is typed before the insertion point,
// or right at it, stays ahead of the rest of the file, and marks the
// document modified; nothing of it is lost when the rest goes in.
void TestSourceSession::edits_while_the_text_goes_in_stay_ahead_of_the_rest() {
    const QString text = long_cpp(20000);
    QTextDocument doc;
    SourceSession session(&doc);
    QSignalSpy finished(&session, &SourceSession::load_finished);
    session.open(QStringLiteral("/tmp/big.cpp"), text, std::nullopt);
    QVERIFY(session.inserting());
    QCOMPARE(session.inserted_percent(), int(qint64(doc.characterCount() - 1) * 100 / text.size()));
    QTextCursor(&doc).insertText(QStringLiteral("A"));
    QCoreApplication::processEvents();  // one more slice
    QVERIFY(session.inserting());
    const qsizetype in = doc.characterCount() - 1 - 1;  // of the file's text, without the "A"
    QTextCursor end(&doc);
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("Z\n"));
    QVERIFY(doc.isModified());
    QVERIFY(finished.wait(60000));
    QCOMPARE(doc.toPlainText(), "A" + text.left(in) + "Z\n" + text.mid(in));
    QVERIFY(doc.isModified());
    QVERIFY(!doc.isUndoAvailable());
    QVERIFY(doc.isUndoRedoEnabled());
    QCOMPARE(session.facts().line_count(), count_lines(text) + 1);
}

void TestSourceSession::a_load_gives_way_data() {
    QTest::addColumn<QString>("by");
    QTest::newRow("clear") << "clear";
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("a second file") << "open";
    QTest::newRow("the session going") << "destroy";
}

// Nothing of a load that gave way stays or comes later, and nothing of it
// can be undone back.
void TestSourceSession::a_load_gives_way() {
    QFETCH(QString, by);
    QTextDocument doc;
    auto session = std::make_unique<SourceSession>(&doc);
    QSignalSpy finished(session.get(), &SourceSession::load_finished);
    QSignalSpy files(session.get(), &SourceSession::file_changed);
    session->open(QStringLiteral("/tmp/big.cpp"), long_cpp(20000), std::nullopt);
    QVERIFY(session->inserting());
    QString expected;
    if (by == QLatin1String("clear")) {
        session->clear();
    } else if (by == QLatin1String("cancel")) {
        session->cancel_load();
    } else if (by == QLatin1String("open")) {
        expected = QStringLiteral("x = 1\n");
        session->open(QStringLiteral("/tmp/small.py"), expected, std::nullopt);
        // Never from inside open(): on a later turn, once.
        QCOMPARE(finished.size(), 0);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(session->file(), QStringLiteral("/tmp/small.py"));
        QCOMPARE(session->language(), Language::Python);
    } else {
        session.reset();
    }
    QCOMPARE(doc.toPlainText(), expected);
    // Let any turn that was due run: none may insert anything.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCOMPARE(doc.toPlainText(), expected);
    QVERIFY(!doc.isUndoAvailable());
    QVERIFY(doc.isUndoRedoEnabled());
    if (!session) return;
    QVERIFY(!session->loading());
    if (by != QLatin1String("open")) {
        QVERIFY(session->file().isNull());
        QCOMPARE(files.last().at(0).toString(), QString());
        QCOMPARE(finished.size(), 0);
        QCOMPARE(session->facts().line_count(), 0);
    }
}

void TestSourceSession::reads_off_this_thread_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("lines");
    QTest::addColumn<LanguageChoice>("language");
    QTest::newRow("C++ by content") << QByteArray("std::cout << 1;\r\nint x;\r\n") << qint64(1000)
                                    << QString() << 2 << LanguageChoice(Language::Cpp);
    QTest::newRow("over the limit") << QByteArray(101, 'x') << qint64(100)
                                    << too_large_message(101, 100) << 0 << LanguageChoice();
}

void TestSourceSession::reads_off_this_thread() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, limit);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("kept"));
    SourceSession session(&doc);
    QSignalSpy read(&session, &SourceSession::file_read);
    session.read_file(path, limit);
    QVERIFY(session.reading());
    QCOMPARE(doc.toPlainText(), QStringLiteral("kept"));  // a read never touches the text
    QVERIFY(read.wait(10000));
    QVERIFY(!session.loading());
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.at(0).at(0).toString(), path);
    const SourceRead result = read.at(0).at(1).value<SourceRead>();
    QCOMPARE(result.file.ok, error.isNull());
    QCOMPARE(result.file.error, error.isNull() ? QString() : error);
    QTEST(result.lines, "lines");
    QTEST(result.language, "language");
    if (error.isNull()) QCOMPARE(result.file.text, QStringLiteral("std::cout << 1;\nint x;\n"));
    QCOMPARE(doc.toPlainText(), QStringLiteral("kept"));
}

// A second read drops the first: one report, for the file asked last, also
// when the first is long done before its report would come.
void TestSourceSession::only_the_latest_read_reports() {
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"a.py", "b.py"}) {
        paths << dir.filePath(QLatin1String(name));
        QFile f(paths.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x = 1\n");
    }
    QTextDocument doc;
    SourceSession session(&doc);
    QSignalSpy read(&session, &SourceSession::file_read);
    session.read_file(paths[0]);
    QTRY_COMPARE(ThreadKeeper::running_count(), 0);  // the first read may have ended here
    session.read_file(paths[1]);
    QVERIFY(read.wait(10000));
    QTRY_COMPARE(ThreadKeeper::running_count(), 0);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.at(0).at(0).toString(), paths[1]);
}

// The first lines are in before the read reports; open() goes on from them
// to exactly what opening gives.
void TestSourceSession::a_large_file_shows_its_head_first() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.cpp"));
    const QString text = long_cpp(40000);
    QVERIFY(text.size() > 1024 * 1024);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("kept"));
    SourceSession session(&doc);
    QString at_report;
    connect(&session, &SourceSession::file_read, &session,
            [&] { at_report = session.inserting() ? doc.toPlainText() : QString(); });
    QSignalSpy read(&session, &SourceSession::file_read);
    QSignalSpy finished(&session, &SourceSession::load_finished);
    session.load_file(path, std::nullopt);
    QVERIFY(read.wait(10000));
    QVERIFY(!at_report.isEmpty());
    QVERIFY(at_report.size() < text.size());
    QVERIFY(text.startsWith(at_report));
    QCOMPARE(session.file(), path);
    QCOMPARE(session.language(), Language::Cpp);
    const SourceRead result = read.at(0).at(1).value<SourceRead>();
    QVERIFY(result.file.ok);
    session.open(path, result.file.text, std::nullopt, result.language);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(doc.toPlainText(), text);
    QVERIFY(!doc.isUndoAvailable());
    QVERIFY(!doc.isModified());
    QVERIFY(!session.loading());
}

void TestSourceSession::a_read_that_fails_after_the_head_puts_back_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the file grows past the limit") << "grows";
    QTest::newRow("a second load comes first") << "second";
}

// A read that fails once the first lines show leaves the document, its file
// and its unsaved mark as they were, and the editor free.
void TestSourceSession::a_read_that_fails_after_the_head_puts_back() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.cpp"));
    const QByteArray bytes = long_cpp(40000).toUtf8();
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QTextDocument doc;
    SourceSession session(&doc);
    session.open(QStringLiteral("/tmp/before.py"), QStringLiteral("x = 1\n"), std::nullopt);
    QTextCursor(&doc).insertText(QStringLiteral("# edited\n"));
    const QString before = doc.toPlainText();
    QVERIFY(doc.isModified());

    auto* reader = new SourceReader(path, bytes.size() + 10, 16 * 1024, 0);
    QSemaphore go_on;
    if (how == QLatin1String("grows")) {
        // On the reading thread, between the head and the whole.
        connect(
            reader, &SourceReader::head_ready, reader,
            [&] {
                QFile grow(path);
                if (grow.open(QIODevice::Append)) grow.write(QByteArray(100, '\n'));
            },
            Qt::DirectConnection);
    } else {
        // Holds the reader between the head and the whole until the second
        // load is asked: connected once the reader runs, so that it comes
        // after the session's own connection and the head is on its way.
        connect(
            reader, &QThread::started, reader,
            [&] {
                connect(
                    reader, &SourceReader::head_ready, reader, [&] { go_on.acquire(); },
                    Qt::DirectConnection);
            },
            Qt::DirectConnection);
    }
    QSignalSpy read(&session, &SourceSession::file_read);
    session.load(reader, std::nullopt);
    if (how == QLatin1String("second")) {
        QTRY_VERIFY_WITH_TIMEOUT(session.file() == path, 10000);
        QVERIFY(doc.toPlainText() != before);
        session.load_file(dir.filePath(QStringLiteral("missing.py")), std::nullopt);
        go_on.release();
    }
    QVERIFY(read.wait(10000));
    QCOMPARE(read.size(), 1);
    QVERIFY(!read.at(0).at(1).value<SourceRead>().file.ok);
    QTRY_VERIFY(!session.loading());
    QCOMPARE(doc.toPlainText(), before);
    QCOMPARE(session.file(), QStringLiteral("/tmp/before.py"));
    QCOMPARE(session.language(), Language::Python);
    QVERIFY(doc.isModified());
    QTRY_COMPARE(ThreadKeeper::running_count(), 0);
}

QTEST_MAIN(TestSourceSession)
#include "test_source_session.moc"

void TestSourceSession::long_lines_are_shown_in_pieces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pieces");
    const QString a(LONG_LINE, u'a');
    const QString smile = QStringLiteral("\U0001F600");
    QTest::newRow("short lines") << QStringLiteral("int x;\nint y;\n") << false;
    QTest::newRow("a line just at the limit") << a + QStringLiteral("\nb\n") << false;
    QTest::newRow("one character over") << a + QStringLiteral("b\nc\n") << true;
    QTest::newRow("one line of megabytes, no line feed")
        << QString(3 * 1000 * 1000 + 7, u'x') << true;
    QTest::newRow("a surrogate pair across the cut")
        << QString(LONG_LINE - 1, u'a') + smile + QString(LONG_LINE, u'b') << true;
    QTest::newRow("long lines among short ones, blank and non-breaking")
        << QStringLiteral("def f():\n") + a + a + QStringLiteral("\u00a0x\n\n  return 1\n") + a +
               QStringLiteral("y\n")
        << true;
}

// A line too long to lay out at once shows in pieces, and the pieces stay
// the editor's: the text, a copy, the count, the lines a selection takes and
// Clear with its undo all see the file's own lines.
void TestSourceSession::long_lines_are_shown_in_pieces() {
    QFETCH(QString, text);
    QFETCH(bool, pieces);
    QTextDocument doc;
    SourceSession session(&doc);
    session.open(QStringLiteral("/tmp/long.py"), text, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!session.loading(), 30000);
    QCOMPARE(session.long_lines_shown_in_pieces(), pieces);
    QCOMPARE(session.text().size(), text.size());
    QVERIFY(session.text() == text);
    QCOMPARE(session.line_count(), count_lines(text));
    QVERIFY(session.text_between(0, doc.characterCount() - 1) == text);
    const QStringList lines = text.split(u'\n');
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QVERIFY2(b.length() <= LONG_LINE + 1, qPrintable(QString::number(b.blockNumber())));
        QVERIFY(lines.at(session.line_of_block(b.blockNumber())).contains(b.text()));
    }
    // A stretch across any block's start reads as the file does there: a
    // piece's boundary holds no character of the file.
    std::vector<int> soft_at;  // the positions of blocks that continue a line
    for (QTextBlock b = doc.begin().next(); b.isValid(); b = b.next())
        if (session.line_of_block(b.blockNumber()) == session.line_of_block(b.blockNumber() - 1))
            soft_at.push_back(b.position());
    QCOMPARE(int(soft_at.size()),
             doc.blockCount() - 1 - (count_lines(text) - 1) - (text.endsWith(u'\n') ? 1 : 0));
    const auto file_position = [&](int p) {
        return p - int(std::upper_bound(soft_at.begin(), soft_at.end(), p) - soft_at.begin());
    };
    for (QTextBlock b = doc.begin().next(); b.isValid(); b = b.next()) {
        const int from = std::max(0, b.position() - 3);
        const int to = std::min(doc.characterCount() - 1, b.position() + 3);
        const int at = file_position(from);
        QCOMPARE(session.text_between(from, to), text.mid(at, file_position(to) - at));
    }
    const int last = session.line_of_block(doc.blockCount() - 1);
    QCOMPARE(session.lines_text(last, 1), lines.at(last));

    session.clear();
    QVERIFY(!session.long_lines_shown_in_pieces());
    QCOMPARE(session.line_count(), 0);
    QSignalSpy changed(&session, &SourceSession::pieces_changed);
    doc.undo();
    QCOMPARE(session.long_lines_shown_in_pieces(), pieces);
    QVERIFY(session.text() == text);
    QCOMPARE(session.line_count(), count_lines(text));
    QCOMPARE(changed.size(), pieces ? 1 : 0);
    doc.redo();
    QVERIFY(!session.long_lines_shown_in_pieces());
    QCOMPARE(session.text(), QString());
}

// A large file shows its first lines while the rest is read; a long line
// further down is in pieces all the same, and the text is the file's.
void TestSourceSession::a_long_line_past_the_head_is_in_pieces_too() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.cpp"));
    const QString text = long_cpp(40000) + QString(5 * LONG_LINE / 2, u'z') + QStringLiteral("\n");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    QTextDocument doc;
    SourceSession session(&doc);
    QSignalSpy read(&session, &SourceSession::file_read);
    session.load_file(path, std::nullopt);
    QVERIFY(read.wait(10000));
    QVERIFY(session.inserting());  // its head is in
    QVERIFY(!session.long_lines_shown_in_pieces());
    const SourceRead result = read.at(0).at(1).value<SourceRead>();
    session.open(path, result.file.text, std::nullopt, result.language);
    QVERIFY(session.long_lines_shown_in_pieces());
    QTRY_VERIFY_WITH_TIMEOUT(!session.loading(), 30000);
    QVERIFY(session.text() == text);
    QCOMPARE(session.line_count(), count_lines(text));
    QCOMPARE(doc.blockCount(), count_lines(text) + 1 + 2);  // two soft breaks, one last empty line
}
