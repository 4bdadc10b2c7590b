#include "base/byte_size.h"

#include <QtTest>

// Sizes as the user reads them: decimal units with their usual names, each
// unit starting where the one below would round to a thousand.
class TestByteSize : public QObject {
    Q_OBJECT
  private slots:
    void sizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0 B";
        QTest::newRow("a negative count is nothing") << qint64(-5) << "0 B";
        QTest::newRow("999 bytes") << qint64(999) << "999 B";
        QTest::newRow("a kilobyte is 1000 bytes") << qint64(1000) << "1 kB";
        QTest::newRow("a kibibyte") << qint64(1024) << "1 kB";
        QTest::newRow("812 kB") << qint64(812'345) << "812 kB";
        QTest::newRow("just below a megabyte") << qint64(999'499) << "999 kB";
        QTest::newRow("rounds to a megabyte, never 1000 kB") << qint64(999'500) << "1 MB";
        QTest::newRow("a mebibyte") << qint64(1024 * 1024) << "1 MB";
        QTest::newRow("17,000,000 bytes") << qint64(17'000'000) << "17 MB";
        QTest::newRow("986 MB") << qint64(986'000'000) << "986 MB";
        QTest::newRow("rounds to a gigabyte, never 1000 MB") << qint64(999'600'000) << "1.0 GB";
        QTest::newRow("a 4.7 GB model") << qint64(4'683'087'332) << "4.7 GB";
        QTest::newRow("a gibibyte") << qint64(1024LL * 1024 * 1024) << "1.1 GB";
        QTest::newRow("beyond 2^32") << qint64(40'000'000'000) << "40.0 GB";
    }
    void sizes() {
        QFETCH(qint64, bytes);
        QTEST(byte_size_text(bytes), "text");
    }
};

QTEST_MAIN(TestByteSize)
#include "test_byte_size.moc"
