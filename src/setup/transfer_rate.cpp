#include "setup/transfer_rate.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>

void TransferRate::add(qint64 at_ms, const QString& part, qint64 completed, qint64 total) {
    completed = std::max<qint64>(0, completed);
    total = std::max<qint64>(0, total);
    auto it = _parts.find(part);
    if (it == _parts.end()) {
        _parts.insert(part, Part{completed, total});
    } else {
        // Before its first count a part has no place yet: the first one may
        // be where a resumed part stood.
        if (it->completed > 0 && completed > it->completed) _arrived += completed - it->completed;
        *it = Part{completed, total};
    }
    // A clock that went back would make spans negative: hold it.
    if (!_samples.empty()) at_ms = std::max(at_ms, _samples.back().at_ms);
    _samples.push_back(Sample{at_ms, _arrived});
    // Keep the window and the one sample that tells where it starts.
    while (_samples.size() > 2 && _samples[1].at_ms <= at_ms - kWindowMs) _samples.pop_front();
}

qint64 TransferRate::_arrived_by(qint64 at_ms) const {
    qint64 arrived = _samples.front().arrived;
    for (const Sample& s : _samples) {
        if (s.at_ms > at_ms) break;
        arrived = s.arrived;
    }
    return arrived;
}

double TransferRate::bytes_per_second(qint64 now_ms) const {
    if (_samples.empty()) return -1;
    now_ms = std::max(now_ms, _samples.back().at_ms);
    // Only the first sample of all may start the history; pruning keeps
    // one sample at or before the window's start once there is a longer one.
    const qint64 first = _samples.front().at_ms;
    if (now_ms - first < kMinSpanMs) return -1;
    const qint64 start = std::max(first, now_ms - kWindowMs);
    const qint64 bytes = _samples.back().arrived - _arrived_by(start);
    return double(bytes) * 1000.0 / double(now_ms - start);
}

qint64 TransferRate::seconds_left(qint64 now_ms) const {
    const double speed = bytes_per_second(now_ms);
    if (speed <= 0) return -1;
    qint64 missing = 0;
    for (const Part& p : _parts) missing += std::max<qint64>(0, p.total - p.completed);
    const double seconds = std::ceil(double(missing) / speed);
    if (seconds > double(kMaxSecondsLeft)) return -1;
    return qint64(seconds);
}

qint64 TransferRate::total_bytes() const {
    qint64 total = 0;
    for (const Part& p : _parts) total += p.total;
    return total;
}

qint64 TransferRate::completed_bytes() const {
    qint64 completed = 0;
    for (const Part& p : _parts) completed += std::min(p.completed, p.total);
    return completed;
}

QString TransferRate::text(qint64 now_ms) const {
    const double speed = bytes_per_second(now_ms);
    if (speed < 0) return {};
    QString out;
    if (speed >= 1e6)
        out = QCoreApplication::translate("TransferRate", "%1 MB/s").arg(speed / 1e6, 0, 'f', 1);
    else
        out = QCoreApplication::translate("TransferRate", "%1 kB/s").arg(qRound64(speed / 1e3));
    const qint64 left = seconds_left(now_ms);
    if (left < 0) return out;
    QString time;
    const qint64 minutes = (left + 59) / 60;
    if (left < 60)
        time = QCoreApplication::translate("TransferRate", "%1 s left").arg(left);
    else if (minutes < 60)
        time = QCoreApplication::translate("TransferRate", "%1 min left").arg(minutes);
    else
        time = QCoreApplication::translate("TransferRate", "%1 h %2 min left")
                   .arg(minutes / 60)
                   .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return out + QStringLiteral("  ·  ") + time;
}
