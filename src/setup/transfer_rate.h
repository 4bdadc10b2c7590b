#pragma once

#include <QHash>
#include <QString>

#include <deque>

// Speed and time left of a download, from its progress lines. The server
// reports each part (layer) as bytes completed of a total, several parts at
// once, sometimes with `completed` going back (a part being fetched again).
// Only bytes seen arriving count as speed: a part's first count above zero
// sets where it stands (a resumed part may start far along; early lines
// carry no count), and a step back is not negative progress. The speed is
// the bytes that arrived over the last kWindowMs; the time left is what the
// known parts still lack at that speed. Times are milliseconds on any steady
// clock the caller keeps.
class TransferRate {
  public:
    static constexpr qint64 kWindowMs = 5000;
    // Less history than this says nothing yet.
    static constexpr qint64 kMinSpanMs = 1000;
    // A time left beyond this is no figure anyone can use.
    static constexpr qint64 kMaxSecondsLeft = 100 * 3600;

    void add(qint64 at_ms, const QString& part, qint64 completed, qint64 total);

    // Bytes a second, or -1 while unknown.
    double bytes_per_second(qint64 now_ms) const;
    // Whole seconds, rounded up, or -1 while unknown (no speed, or a stall).
    qint64 seconds_left(qint64 now_ms) const;
    // "4.2 MB/s  ·  3 min left", the speed alone while the time left is
    // unknown, or empty while the speed is.
    QString text(qint64 now_ms) const;

    // The parts known so far: their bytes in all, and how many of them the
    // server has (a resumed part counts from where it stood).
    qint64 total_bytes() const;
    qint64 completed_bytes() const;

  private:
    struct Part {
        qint64 completed = 0;
        qint64 total = 0;
    };
    struct Sample {
        qint64 at_ms;
        qint64 arrived;  // bytes seen arriving up to then, all parts
    };
    qint64 _arrived_by(qint64 at_ms) const;

    QHash<QString, Part> _parts;
    qint64 _arrived = 0;
    std::deque<Sample> _samples;  // oldest first; one from before the window is kept
};
