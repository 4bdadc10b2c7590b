/*
 * Checks the functions that count lines in a text, read a source file and read just the head of
 * one. Table functions supply rows of raw input and the expected result, and the matching test
 * turns each row into a call and compares text, flags and error wording. Tests that need a file
 * put it in one temporary folder shared by the whole run, so a row that reuses a name overwrites
 * the file of the row before. The head tests also read the same file whole, tying the two readers
 * to each other.
 */
#include "editor/source_text.h"
#include "ordinary_file_access.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Raw UTF-16 with every character kept, a leading U+FEFF and NULs included.
template <size_t N>
QString u16(const char16_t (&s)[N]) {
    // N counts the literal's closing NUL, hence N - 1. Passing the length keeps embedded NULs,
    // where a constructor that looks for a terminator would stop at the first.
    return QString(reinterpret_cast<const QChar*>(s), qsizetype(N - 1));
}

}  // namespace

class TestSourceText : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test pairs these by name: x_data() fills the table, then x() runs once for each row.
    // Renaming one without the other breaks the link.
    void counts_lines_data();
    void counts_lines();
    void reads_file_data();
    void reads_file();
    void cut_off_sequence_at_end_is_replaced();
    void failures_data();
    void failures();
    void size_limit_data();
    void size_limit();
    void limit_in_words_and_in_bytes_data();
    void limit_in_words_and_in_bytes();
    void head_is_how_the_whole_begins_data();
    void head_is_how_the_whole_begins();

  private:
    // Deleted with its contents when the test object goes.
    QTemporaryDir _dir;
    QString _write(const QString& name, const QByteArray& bytes);
};

// Returns a null string if the file cannot be opened or written in full. Opening with WriteOnly
// truncates, so nothing of a longer earlier fixture remains, and f closes on return, before the
// caller reads the path.
QString TestSourceText::_write(const QString& name, const QByteArray& bytes) {
    const QString path = _dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return QString();
    return path;
}

void TestSourceText::counts_lines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");

    // A boundary ends a line, and text after the last boundary counts only if there is some: "a\n"
    // is 1, "a\n\n" is 2, "a\nb" is 2.
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("one line") << "a" << 1;
    QTest::newRow("one line and LF") << "a\n" << 1;
    QTest::newRow("LF alone") << "\n" << 1;
    QTest::newRow("two LF only") << "\n\n" << 2;
    QTest::newRow("empty last line") << "a\n\n" << 2;
    QTest::newRow("two lines") << "a\nb" << 2;
    QTest::newRow("CR LF is one") << "a\r\nb\r\n" << 2;
    QTest::newRow("lone CR") << "a\rb" << 2;
    QTest::newRow("CR CR") << "a\r\rb" << 3;
    // Only CR followed by LF pairs up. Here LF ends "a", CR ends an empty line, and "b" is the
    // third.
    QTest::newRow("LF CR is two") << "a\n\rb" << 3;
    QTest::newRow("tab is no boundary") << "a\tb" << 1;

    // Every other boundary, between two lines and at the end.
    const char16_t boundaries[] = {0x0B, 0x0C, 0x1C, 0x1D, 0x1E, 0x85, 0x2028, 0x2029};
    for (char16_t b : boundaries) {
        const QString hex = QString::number(b, 16);
        QTest::newRow(qPrintable("between U+" + hex))
            << (QStringLiteral("int a;") + QChar(b) + u'b') << 2;
        QTest::newRow(qPrintable("ending U+" + hex)) << (QStringLiteral("a") + QChar(b)) << 1;
    }
    // Neighbours of the boundaries that are not boundaries.
    const char16_t neighbours[] = {0x0E, 0x1B, 0x1F, 0x84, 0x86, 0x2027, 0x202A};
    // These sit just outside the ranges above, so a range check that is off by one at either end
    // gives 2 instead of 1.
    for (char16_t c : neighbours) {
        QTest::newRow(qPrintable("not U+" + QString::number(c, 16)))
            << (QStringLiteral("a") + QChar(c) + u'b') << 1;
    }
}

void TestSourceText::counts_lines() {
    QFETCH(QString, text);
    QFETCH(int, lines);
    QCOMPARE(count_lines(text), lines);
}

void TestSourceText::reads_file_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("plain UTF-8") << QByteArray("caf\xC3\xA9\n") << QString::fromUtf8("café\n");
    QTest::newRow("BOM kept") << QByteArray("\xEF\xBB\xBFx = 1\n") << u16(u"\uFEFFx = 1\n");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QString("a\nb\n");
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QString("a\nb\n");
    // The first CR stands alone and the second pairs with LF, which makes two line feeds, not
    // three or one.
    QTest::newRow("CR then CR LF") << QByteArray("a\r\r\nb") << QString("a\n\nb");
    QTest::newRow("BOM and CR LF") << QByteArray("\xEF\xBB\xBF\r\n") << u16(u"\uFEFF\n");
    // The literal is split because "b" is a hex digit and would otherwise be taken into the \xFF
    // escape.
    QTest::newRow("bad byte") << QByteArray(
                                     "a\xFF"
                                     "b")
                              << u16(u"a\uFFFDb");
    QTest::newRow("overlong, one per byte") << QByteArray("\xC0\xAF!") << u16(u"\uFFFD\uFFFD!");
    // The explicit size 4 is needed because the array starts with a NUL, and without it would come
    // out empty.
    QTest::newRow("binary") << QByteArray("\x00\x01\x80\xFE", 4)
                            << u16(u"\u0000\u0001\uFFFD\uFFFD");
}

void TestSourceText::reads_file() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString path = _write(QStringLiteral("fixture.txt"), bytes);
    QVERIFY(!path.isEmpty());
    const SourceFile f = read_source_file(path);
    QVERIFY2(f.ok, qPrintable(f.error));
    QCOMPARE(f.text, text);
}

// A multi-byte sequence cut off by the end of the file must not vanish.
void TestSourceText::cut_off_sequence_at_end_is_replaced() {
    // E2 82 are the first two bytes of a three-byte character. The test leaves open whether they
    // become one U+FFFD or two.
    const QString path = _write(QStringLiteral("cut.txt"), QByteArray("ok\xE2\x82"));
    const SourceFile f = read_source_file(path);
    QVERIFY(f.ok);
    QVERIFY(f.text.startsWith(QLatin1String("ok")));
    const QString rest = f.text.mid(2);
    // Without this check an empty rest would equal the empty string built below, and dropped bytes
    // would pass.
    QVERIFY(!rest.isEmpty());
    QCOMPARE(rest, QString(rest.size(), QChar(0xFFFD)));
}

void TestSourceText::failures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");

    QTest::newRow("missing") << "missing"
                             << "No such file or directory";
    QTest::newRow("directory") << "directory"
                               << "Is a directory";
    QTest::newRow("no read permission") << "unreadable"
                                        << "Permission denied";
    QTest::newRow("fifo") << "fifo"
                          << "Not a regular file";
}

void TestSourceText::failures() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    // For "missing" nothing is created at this path, which is the whole set-up of that row.
    QString path = _dir.filePath(kind);
    if (kind == "directory") {
        QVERIFY(QDir(_dir.path()).mkpath(kind));
    } else if (kind == "unreadable") {
        path = _write(kind, "x = 1\n");
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        // The folder itself stays open to everyone, so only the file's own
        // bits refuse the read.
        QVERIFY(QFile::setPermissions(
            _dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ExeGroup | QFileDevice::ExeOther));
    } else if (kind == "fifo") {
        // Opening a FIFO would block until a writer comes; it must be refused.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // Declared at function level so that the object still exists during the read below. If it
    // could not take effect, the row is skipped, since a user whom permission bits do not bind
    // would read the file anyway.
    std::optional<OrdinaryFileAccess> ordinary;
    if (kind == "unreadable") {
        ordinary.emplace();
        if (!ordinary->active()) QSKIP("permission bits cannot be made to apply to this user");
    }
    const SourceFile f = read_source_file(path);
    QVERIFY(!f.ok);
    QVERIFY(f.text.isEmpty());
    QCOMPARE(f.error, error);
}

void TestSourceText::size_limit_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("ok");
    // The limit is inclusive: six bytes pass a limit of 6 and fail a limit of 5.
    QTest::newRow("at the limit") << QByteArray("x = 1\n") << qint64(6) << true;
    QTest::newRow("one byte over") << QByteArray("x = 1\n") << qint64(5) << false;
    QTest::newRow("empty, limit 0") << QByteArray() << qint64(0) << true;
    // The limit is on bytes read, not on characters: three bytes, one character.
    QTest::newRow("multi-byte over") << QByteArray("\xE2\x82\xAC") << qint64(2) << false;
}

void TestSourceText::size_limit() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, limit);
    QFETCH(bool, ok);
    const SourceFile f = read_source_file(_write(QStringLiteral("sized.py"), bytes), limit);
    QCOMPARE(f.ok, ok);
    if (ok) {
        // Decoding the bytes directly is a fair expectation only because the rows that open hold
        // no CR and no byte-order mark.
        QCOMPARE(f.text, QString::fromUtf8(bytes));
        return;
    }
    QVERIFY(f.text.isEmpty());
    QCOMPARE(f.error, too_large_message(bytes.size(), limit));
}

// The limit the user is told and the check that refuses a file agree: a file
// that is refused always reads as larger than the limit, in the same
// (decimal) units, and a file of the limit's size opens.
void TestSourceText::limit_in_words_and_in_bytes_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("error");  // empty: the file opens
    // Spells the message out rather than calling too_large_message, so a change of wording or of
    // the stated limit fails here.
    const auto refused = [](const char* holds) {
        return QStringLiteral(
                   "This file is too large to open: it holds %1 MB, and the limit is "
                   "16 MB.")
            .arg(QLatin1String(holds));
    };
    QTest::newRow("one byte below") << MAX_SOURCE_BYTES - 1 << QString();
    QTest::newRow("the limit itself") << MAX_SOURCE_BYTES << QString();
    // 16,000,001 bytes must show as 16.1: rounding to the nearest tenth would give 16.0 and seem
    // to equal the limit.
    QTest::newRow("one byte over") << MAX_SOURCE_BYTES + 1 << refused("16.1");
    QTest::newRow("sixteen mebibytes") << qint64(16) * 1024 * 1024 << refused("16.8");
    // An exact figure stays as it is; rounding up must not turn it into 17.1.
    QTest::newRow("17,000,000 bytes") << qint64(17'000'000) << refused("17.0");
    QTest::newRow("a gigabyte") << qint64(1'000'000'000) << refused("1000.0");
}

void TestSourceText::limit_in_words_and_in_bytes() {
    QFETCH(qint64, size);
    QFETCH(QString, error);
    const QString path = _dir.filePath(QStringLiteral("sized.c"));
    {
        // The inner block closes the file before it is read.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.resize(size));  // sparse: nothing is written
    }
    const SourceFile f = read_source_file(path, MAX_SOURCE_BYTES);
    QCOMPARE(f.error, error);
    QCOMPARE(f.ok, error.isEmpty());
    if (error.isEmpty()) return;
    static const QRegularExpression figures(
        QStringLiteral("holds ([0-9.]+) MB, and the limit is ([0-9.]+) MB"));
    const QRegularExpressionMatch m = figures.match(f.error);
    QVERIFY(m.hasMatch());
    // Strictly greater, so a refused file cannot be described as holding just the limit.
    QVERIFY(m.captured(1).toDouble() > m.captured(2).toDouble());
    // Ties the figure in the message to the constant: 16 times 1e6 must be MAX_SOURCE_BYTES
    // exactly.
    QCOMPARE(m.captured(2).toDouble() * 1e6, double(MAX_SOURCE_BYTES));
}

// The head is what the first head_bytes bytes hold up to their last line feed, with line ends
// converted. In the first row nine bytes reach "e", so the head stops after "cd". A limit of -1
// refuses none of these files.
void TestSourceText::head_is_how_the_whole_begins_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("head_bytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("head");  // null: no head
    QTest::newRow("CR LF") << QByteArray("ab\r\ncd\r\nef\r\ngh\r\n") << qint64(9) << qint64(-1)
                           << "ab\ncd\n";
    // Seven bytes end on the CR after "cd". It is not taken as a line end, so the head falls back
    // to "ab\n".
    QTest::newRow("cut between CR and LF")
        << QByteArray("ab\r\ncd\r\nef") << qint64(7) << qint64(-1) << "ab\n";
    QTest::newRow("lone CR") << QByteArray("ab\rcd\nef\n") << qint64(8) << qint64(-1) << "ab\ncd\n";
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFx = 1\ny = 2\n") << qint64(10)
                                     << qint64(-1) << QStringLiteral("\uFEFFx = 1\n");
    QTest::newRow("character cut in two") << QByteArray("\xC3\xA9\n\xC3\xA9\n\xC3\xA9\n")
                                          << qint64(5) << qint64(-1) << QStringLiteral("\u00E9\n");
    // The five bytes end exactly on a line feed, which still counts, so both lines are in the
    // head.
    QTest::newRow("undecodable byte")
        << QByteArray("a\xFF\nb\nc\n") << qint64(5) << qint64(-1) << QStringLiteral("a\uFFFD\nb\n");
    QTest::newRow("no line feed in reach")
        << QByteArray("abcdefghij\n") << qint64(5) << qint64(-1) << QString();
    // When the whole file is within head_bytes there is no head to show ahead of it.
    QTest::newRow("all of it fits")
        << QByteArray("a\nb\n") << qint64(10) << qint64(-1) << QString();
    // Two bytes would give "a\n", but the file has six bytes against a limit of 5, so there is no
    // head either.
    QTest::newRow("over the limit")
        << QByteArray("a\nb\nc\n") << qint64(2) << qint64(5) << QString();
}

// What shows first is exactly how the whole file's text begins, whatever
// the cut falls on.
void TestSourceText::head_is_how_the_whole_begins() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, head_bytes);
    QFETCH(qint64, limit);
    const QString path = _write(QStringLiteral("headed.c"), bytes);
    QFETCH(QString, head);
    // The 0 is the smallest file size worth a head, so here no row is turned down for being small.
    const QString got = read_source_head(path, head_bytes, 0, limit);
    QCOMPARE(got, head);
    // QString compares null and empty as equal, so "no head" needs its own check.
    QCOMPARE(got.isNull(), head.isNull());
    if (head.isNull()) return;
    QVERIFY(read_source_file(path, limit).text.startsWith(head));
    // A file below the size that is worth a head has none.
    QVERIFY(read_source_head(path, head_bytes, bytes.size() + 1, limit).isNull());
}

// Runs without an application object, so a test added here cannot count on an event loop.
QTEST_APPLESS_MAIN(TestSourceText)
#include "test_source_text.moc"
