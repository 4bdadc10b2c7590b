#include "setup/transfer_rate.h"

#include <QtTest>

namespace {

constexpr qint64 kMB = 1000 * 1000;

// "at part completed total" per sample, samples separated by ";", counts in MB.
void feed(TransferRate& rate, const QString& samples) {
    for (const QString& sample : samples.split(';', Qt::SkipEmptyParts)) {
        const QStringList f = sample.simplified().split(' ');
        QCOMPARE(f.size(), 4);
        rate.add(f[0].toLongLong(), f[1], qint64(f[2].toDouble() * kMB),
                 qint64(f[3].toDouble() * kMB));
    }
}

}  // namespace

class TestTransferRate : public QObject {
    Q_OBJECT
  private slots:
    void rate_and_time_left_data() {
        QTest::addColumn<QString>("samples");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<double>("speed");  // bytes a second; -1 unknown
        QTest::addColumn<qint64>("left");   // seconds; -1 unknown
        QTest::addColumn<QString>("text");

        QTest::newRow("nothing yet") << "" << qint64(5000) << -1.0 << qint64(-1) << "";
        QTest::newRow("under a second of history")
            << "0 a 1 101; 900 a 50 101" << qint64(900) << -1.0 << qint64(-1) << "";
        QTest::newRow("steady") << "0 a 1 101; 1000 a 11 101; 2000 a 21 101" << qint64(2000) << 10e6
                                << qint64(8) << "10.0 MB/s  ·  8 s left";
        // Between lines the clock goes on: the same bytes over a longer time.
        QTest::newRow("between lines") << "0 a 1 101; 1000 a 11 101; 2000 a 21 101" << qint64(2500)
                                       << 8e6 << qint64(10) << "8.0 MB/s  ·  10 s left";
        // A part that was partly there: where it stood is not speed.
        QTest::newRow("resumed part")
            << "0 a 900 1000; 1000 a 910 1000; 2000 a 920 1000" << qint64(2000) << 10e6 << qint64(8)
            << "10.0 MB/s  ·  8 s left";
        QTest::newRow("resumed after a line without a count")
            << "0 a 0 1000; 500 a 900 1000; 1500 a 910 1000; 2500 a 920 1000" << qint64(2500) << 8e6
            << qint64(10) << "8.0 MB/s  ·  10 s left";
        // Nothing for the whole window: a known speed of nothing, no time left.
        QTest::newRow("stall") << "0 a 1 101; 1000 a 11 101" << qint64(7000) << 0.0 << qint64(-1)
                               << "0 kB/s";
        QTest::newRow("stall with lines still coming")
            << "0 a 1 101; 1000 a 11 101; 3000 a 11 101; 5000 a 11 101; 7000 a 11 101"
            << qint64(7000) << 0.0 << qint64(-1) << "0 kB/s";
        // A burst counts over the window, then leaves it.
        QTest::newRow("burst after a pause")
            << "0 a 1 1001; 4000 a 1 1001; 5000 a 101 1001" << qint64(5000) << 20e6 << qint64(45)
            << "20.0 MB/s  ·  45 s left";
        QTest::newRow("burst gone from the window")
            << "0 a 1 101; 1000 a 51 101; 2000 a 52 101; 3000 a 53 101; 4000 a 54 101; "
               "5000 a 55 101; 6000 a 56 101; 7000 a 57 101"
            << qint64(7000) << 1e6 << qint64(44) << "1.0 MB/s  ·  44 s left";
        // `completed` going back: no negative speed, and the time left grows.
        QTest::newRow("backwards")
            << "0 a 1 101; 1000 a 11 101; 2000 a 5 101; 3000 a 15 101" << qint64(3000) << 20e6 / 3
            << qint64(13) << "6.7 MB/s  ·  13 s left";
        QTest::newRow("backwards, then stalled")
            << "0 a 1 101; 1000 a 11 101; 2000 a 2 101; 8000 a 2 101" << qint64(8000) << 0.0
            << qint64(-1) << "0 kB/s";
        QTest::newRow("several parts")
            << "0 a 1 100; 1000 a 11 100; 1000 b 1 10; 2000 b 6 10" << qint64(2000) << 7.5e6
            << qint64(13) << "7.5 MB/s  ·  13 s left";
        QTest::newRow("more than the total") << "0 a 1 10; 1000 a 12 10" << qint64(1000) << 11e6
                                             << qint64(0) << "11.0 MB/s  ·  0 s left";
        // A clock that steps back is held where it was: the second line
        // counts as at the first one's time, the start of the history.
        QTest::newRow("clock going back")
            << "1000 a 1 101; 500 a 11 101; 2000 a 21 101" << qint64(2000) << 10e6 << qint64(8)
            << "10.0 MB/s  ·  8 s left";
        QTest::newRow("slow") << "0 a 1 10000; 2000 a 1.5 10000" << qint64(2000) << 250e3
                              << qint64(39994) << "250 kB/s  ·  11 h 07 min left";
        QTest::newRow("minutes round up") << "0 a 1 1000; 1000 a 2 1000" << qint64(1000) << 1e6
                                          << qint64(998) << "1.0 MB/s  ·  17 min left";
        QTest::newRow("an hour, not sixty minutes")
            << "0 a 1 3600; 1000 a 2 3600" << qint64(1000) << 1e6 << qint64(3598)
            << "1.0 MB/s  ·  1 h 00 min left";
        QTest::newRow("too far off to tell") << "0 a 1 1000000; 2000 a 1.000002 1000000"
                                             << qint64(2000) << 1.0 << qint64(-1) << "0 kB/s";
    }

    void rate_and_time_left() {
        QFETCH(QString, samples);
        QFETCH(qint64, now);
        QFETCH(double, speed);
        TransferRate rate;
        feed(rate, samples);
        const double got = rate.bytes_per_second(now);
        QVERIFY2(std::abs(got - speed) < 1.0,
                 qPrintable(QStringLiteral("%1 instead of %2").arg(got).arg(speed)));
        QTEST(rate.seconds_left(now), "left");
        QTEST(rate.text(now), "text");
    }

    // Line by line over a long download with uneven lines, the figures never
    // go negative and the speed never leaves the range of what arrived.
    void never_negative_nor_wild() {
        TransferRate rate;
        qint64 completed = 0;
        const qint64 total = 4000 * kMB;
        for (qint64 t = 0; t < 120000; t += 60) {
            // 10 MB/s on average, in uneven steps, with a step back now and then.
            const qint64 step = (t / 60) % 7 == 0 ? 0 : qint64(0.7 * kMB * ((t / 60) % 3));
            completed = (t / 60) % 97 == 0 ? completed / 2 : completed + step;
            rate.add(t, "a", completed, total);
            const double speed = rate.bytes_per_second(t);
            QVERIFY(speed >= -1);
            if (t >= TransferRate::kWindowMs)
                QVERIFY2(speed >= 0 && speed < 30e6, qPrintable(QString::number(speed)));
            QVERIFY(rate.seconds_left(t) >= -1);
        }
    }
};

QTEST_MAIN(TestTransferRate)
#include "test_transfer_rate.moc"
