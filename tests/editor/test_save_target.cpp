/*
 * Checks that a text file read, edited and saved again keeps its own byte form: the line ends, the
 * byte-order mark and the permissions. In most tests bytes go to a fresh file, read_source_file()
 * learns the form, and a SaveTarget built from that result encodes and writes new text, which is
 * compared with the bytes on disk. The target also holds a stamp of the file as last seen, so the
 * order of reading, outside change and write decides what changed_on_disk() answers.
 */
#include "editor/save_target.h"
#include "editor/source_text.h"
#include "file_bytes.h"
#include "ordinary_file_access.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {}  // namespace

// Qt Test pairs slots by name: the rows of a slot ending in _data feed the slot of the same name
// without it, so the two must be renamed together.
class TestSaveTarget : public QObject {
    Q_OBJECT
  private slots:
    void reads_the_form_data();
    void reads_the_form();
    void round_trip_data();
    void round_trip();
    void new_file_is_written_as_given();
    void permissions_are_kept();
    void read_only_target_is_left_whole();
    void change_on_disk_is_noticed_data();
    void change_on_disk_is_noticed();

  private:
    QTemporaryDir _dir;
    QString _file(const QByteArray& bytes);
    int _count = 0;
};

// The counter gives each call a new name (f1.py, f2.py), since the rows of all tests share one
// folder. A failed write gives a null path.
QString TestSaveTarget::_file(const QByteArray& bytes) {
    const QString path = _dir.filePath(QStringLiteral("f%1.py").arg(++_count));
    if (!write_bytes(path, bytes)) return {};
    return path;
}

void TestSaveTarget::reads_the_form_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("ends");
    QTest::addColumn<bool>("bom");
    QTest::addColumn<bool>("lossy");
    QTest::newRow("LF only") << QByteArray("a\nb\n") << QByteArray() << false << false;
    // One code for each line break: 1 stands for CR LF, and in the next row 0 for LF and 2 for a
    // lone CR. Text with LF alone gives an empty array. The lengths are passed because a zero byte
    // would otherwise end the literal.
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("\1\1", 2) << false << false;
    QTest::newRow("LF before the first CR")
        << QByteArray("a\nb\rc\r\nd") << QByteArray("\0\2\1", 3) << false << false;
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBFx") << QByteArray() << true << false;
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9\n") << QByteArray() << false << true;
    // Breaks a text document makes of its own: U+2029, U+FDD0 and U+FDD1.
    QTest::newRow("document breaks") << QByteArray(
                                            "a\xE2\x80\xA9"
                                            "b\xEF\xB7\x90"
                                            "c\xEF\xB7\x91"
                                            "d\n")
                                     << QByteArray("\3\4\5\0", 4) << false << false;
    // Three characters that look like breaks add no entry, so the single code is for the final CR
    // LF. The literal is split after \xA8 because a hex escape would take the following b as
    // another digit.
    QTest::newRow("line separator, NEL and form feed are no document breaks")
        << QByteArray(
               "a\xE2\x80\xA8"
               "b\xC2\x85"
               "c\fd\r\n")
        << QByteArray("\1", 1) << false << false;
}

void TestSaveTarget::reads_the_form() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, ends);
    QFETCH(bool, bom);
    QFETCH(bool, lossy);
    const SourceFile read = read_source_file(_file(bytes));
    QVERIFY(read.ok);
    QCOMPARE(read.line_ends, ends);
    QCOMPARE(read.bom, bom);
    QCOMPARE(read.lossy, lossy);
    QVERIFY(read.stamp.exists);
    // The stamp counts bytes on disk, not characters of the text: "a\r\nb\r\n" is 6, though its
    // text has 4 characters.
    QCOMPARE(read.stamp.size, bytes.size());
}

void TestSaveTarget::round_trip_data() {
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("text");  // the editor's text when saved
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("LF unchanged") << QByteArray("a\nb\n") << "a\nb\n" << QByteArray("a\nb\n");
    QTest::newRow("CR LF, a line changed") << QByteArray("a\r\nb\r\nc\r\n") << "a\nB\nc\n"
                                           << QByteArray("a\r\nB\r\nc\r\n");
    QTest::newRow("CR LF, lines added") << QByteArray("a\r\nb\r\n") << "a\nx\ny\nb\n"
                                        << QByteArray("a\r\nx\r\ny\r\nb\r\n");
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << "a\nc\n" << QByteArray("a\rc\r");
    QTest::newRow("mixed, unchanged") << QByteArray("a\r\nb\nc\r\nd\n") << "a\nb\nc\nd\n"
                                      << QByteArray("a\r\nb\nc\r\nd\n");
    QTest::newRow("mixed, a line changed in the middle")
        << QByteArray("a\r\nb\nc\r\nd\n") << "a\nb\nC\nd\n"
        << QByteArray("a\r\nb\nC\r\nd\n");
    QTest::newRow("mixed, two lines changed apart")
        << QByteArray("a\r\nb\nc\r\nd\ne\r\n") << "a\nB\nc\nD\ne\n"
        << QByteArray("a\r\nB\nc\r\nD\ne\r\n");
    // The original has three CR LF and one LF, so the new line x gets CR LF, while b keeps its own
    // LF.
    QTest::newRow("mixed, a line inserted takes the most common end")
        << QByteArray("a\r\nb\nc\r\nd\r\n") << "a\nx\nb\nc\nd\n"
        << QByteArray("a\r\nx\r\nb\nc\r\nd\r\n");
    // The removed line takes its LF with it; the ends after it must not shift up by one.
    QTest::newRow("mixed, a line removed") << QByteArray("a\r\nb\nc\r\nd\n") << "a\nc\nd\n"
                                           << QByteArray("a\r\nc\r\nd\n");
    QTest::newRow("no final line break stays without")
        << QByteArray("a\nb") << "a\nB" << QByteArray("a\nB");
    // The file ended with a break and the text does not, so one is added, in the file's own CR LF.
    // The emptied file below is the exception: it becomes zero bytes, not a lone break.
    QTest::newRow("final line break kept when the text lost it")
        << QByteArray("a\r\nb\r\n") << "a\nB" << QByteArray("a\r\nB\r\n");
    // The mark is also in the text here, as U+FEFF, and must still be written once, not twice.
    QTest::newRow("byte-order mark kept")
        << QByteArray("\xEF\xBB\xBFx = 1\n") << QString(QChar(0xFEFF)) + "x = 2\n"
        << QByteArray("\xEF\xBB\xBFx = 2\n");
    QTest::newRow("byte-order mark kept when the text lost it")
        << QByteArray("\xEF\xBB\xBFx = 1\n") << "y = 2" << QByteArray("\xEF\xBB\xBFy = 2\n");
    QTest::newRow("no byte-order mark added")
        << QByteArray("r\xC3\xA9sum\xC3\xA9\n") << "r\u00e9sum\u00e9 = 1\n"
        << QByteArray("r\xC3\xA9sum\xC3\xA9 = 1\n");
    QTest::newRow("U+2029 in a string, unchanged")
        << QByteArray("s = 'x\xE2\x80\xA9y'\n") << "s = 'x\ny'\n"
        << QByteArray("s = 'x\xE2\x80\xA9y'\n");
    // U+2029 is the one break in the original, yet the added line gets LF: a character from inside
    // a string is no model for new line ends.
    QTest::newRow("U+2029 in a string, a line added after: a plain line end")
        << QByteArray("s = 'x\xE2\x80\xA9y'") << "s = 'x\ny'\nz = 1"
        << QByteArray("s = 'x\xE2\x80\xA9y'\nz = 1");
    QTest::newRow("U+FDD0 and U+FDD1 kept among CR LF lines") << QByteArray(
                                                                     "a\r\nb\xEF\xB7\x90"
                                                                     "c\xEF\xB7\x91"
                                                                     "d\r\n")
                                                              << "a\nB\nc\nd\n"
                                                              << QByteArray(
                                                                     "a\r\nB\xEF\xB7\x90"
                                                                     "c\xEF\xB7\x91"
                                                                     "d\r\n");
    QTest::newRow("empty file") << QByteArray() << "" << QByteArray();
    QTest::newRow("emptied file") << QByteArray("a\r\n") << "" << QByteArray();
}

// The file read, its text changed, saved: bytes differ only where the text
// did. A second save of the same text writes the same bytes again, so the
// form learnt from the first save is the one on disk.
void TestSaveTarget::round_trip() {
    QFETCH(QByteArray, original);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    const QString path = _file(original);
    SaveTarget target(path, read_source_file(path));
    QVERIFY(!target.changed_on_disk());
    QCOMPARE(target.encode(text), expected);
    // write() returns the error text, so an empty string means success.
    QCOMPARE(target.write(text), QString());
    QCOMPARE(read_bytes(path), expected);
    // The target must take the stamp of its own write, or its next check would report that save as
    // a change by another program.
    QVERIFY(!target.changed_on_disk());
    QCOMPARE(target.write(text), QString());
    QCOMPARE(read_bytes(path), expected);
    // Read again, unchanged, it saves to the same bytes.
    SaveTarget again(path, read_source_file(path));
    QCOMPARE(again.encode(read_source_file(path).text), expected);
}

void TestSaveTarget::new_file_is_written_as_given() {
    const QString path = _dir.filePath(QStringLiteral("snippet.py"));
    // With no file to learn from, line ends follow the platform and no final break is added.
    SaveTarget target = SaveTarget::new_file(path);
    QCOMPARE(target.write(QStringLiteral("print(1)\nx = 2")), QString());
#if defined(Q_OS_WIN)
    QCOMPARE(read_bytes(path), QByteArray("print(1)\r\nx = 2"));
#else
    QCOMPARE(read_bytes(path), QByteArray("print(1)\nx = 2"));
#endif
    QVERIFY(!target.changed_on_disk());
}

void TestSaveTarget::permissions_are_kept() {
#if !defined(Q_OS_UNIX)
    QSKIP("permission bits are a Unix matter");
#endif
    const QString path = _file("#!/bin/sh\necho hi\n");
    // Mode 750: the execute bits and the lack of access for others would show a save that fell
    // back to default permissions.
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                       QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    QVERIFY(QFile::setPermissions(path, perms));
    SaveTarget target(path, read_source_file(path));
    QCOMPARE(target.write(QStringLiteral("#!/bin/sh\necho bye\n")), QString());
    QCOMPARE(read_bytes(path), QByteArray("#!/bin/sh\necho bye\n"));
    // Qt also reports what the current user may do, as separate User flags that were not in the
    // set given, so they are masked out before comparing.
    QCOMPARE(QFile::permissions(path) &
                 ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
             perms);
}

// A file the user may not write, in a folder open to all: the save fails,
// names the reason, and the file keeps its bytes.
void TestSaveTarget::read_only_target_is_left_whole() {
    // A folder of its own, so that the listing at the end can expect exactly one file.
    QTemporaryDir open_dir;
    const QString path =
        read_only_file_in_open_folder(open_dir.path(), QStringLiteral("locked.py"), "x = 1\n");
    QVERIFY(!path.isNull());
    SaveTarget target(path, read_source_file(path));
    // Made after the file is set up and read, and kept in scope during the write. Where it is not
    // active, the write could succeed, so the test is skipped.
    const OrdinaryFileAccess ordinary;
    if (!ordinary.active()) QSKIP("permission bits do not apply to this user here");
    const QString error = target.write(QStringLiteral("x = 2\n"));
    QVERIFY(!error.isEmpty());
    QCOMPARE(read_bytes(path), QByteArray("x = 1\n"));
    // Hidden files are listed too, so a temporary file left behind by the failed save would be
    // seen.
    QCOMPARE(QDir(open_dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("locked.py")});
}

void TestSaveTarget::change_on_disk_is_noticed_data() {
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<int>("hours_back");  // the other program's time stamp, relative to ours
    QTest::newRow("longer text") << QByteArray("x = 10\n") << 0;
    // "x = 9\n" has the same 6 bytes as "x = 1\n", so size tells nothing. The time is 30 hours
    // earlier, so a check for a newer time alone would miss it.
    QTest::newRow("same size, older time, as a checkout gives") << QByteArray("x = 9\n") << 30;
}

void TestSaveTarget::change_on_disk_is_noticed() {
    QFETCH(QByteArray, other);
    QFETCH(int, hours_back);
    const QString path = _file("x = 1\n");
    SaveTarget target(path, read_source_file(path));
    QVERIFY(!target.changed_on_disk());
    // Taken before the other write, so the shift counts from the time the target knows: 30 hours
    // back is 108000 seconds.
    const QDateTime mtime = QFileInfo(path).lastModified();
    QVERIFY(write_bytes(path, other));
    if (hours_back) {
        QFile f(path);
        // Setting the time needs an open file; ReadWrite keeps the content, where WriteOnly alone
        // would truncate it.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(
            f.setFileTime(mtime.addSecs(-3600 * hours_back), QFileDevice::FileModificationTime));
    }
    QVERIFY(target.changed_on_disk());
    // A change on disk does not stop write(): it overwrites, so asking first is up to the caller.
    QCOMPARE(target.write(QStringLiteral("x = 2\n")), QString());
    QVERIFY(!target.changed_on_disk());
    // Gone: not a change to overwrite but a removal, which the user is
    // asked about.
    QVERIFY(!target.deleted_on_disk());
    QVERIFY(QFile::remove(path));
    QVERIFY(!target.changed_on_disk());
    QVERIFY(target.deleted_on_disk());
    // A target for a new file did not start from an existing one, so a missing path is no
    // deletion.
    QVERIFY(!SaveTarget::new_file(path).deleted_on_disk());
}

// The tests need no window system, so they run on a core application.
QTEST_GUILESS_MAIN(TestSaveTarget)
#include "test_save_target.moc"
