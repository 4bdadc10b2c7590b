#include "base/byte_size.h"

#include <QCoreApplication>

QString byte_size_text(qint64 bytes) {
    const double b = double(qMax<qint64>(0, bytes));
    // Each unit starts where the one below would round to a thousand: no
    // "1000 kB".
    if (b >= 999.5e6)
        return QCoreApplication::translate("ByteSize", "%1 GB").arg(b / 1e9, 0, 'f', 1);
    if (b >= 999.5e3)
        return QCoreApplication::translate("ByteSize", "%1 MB").arg(qRound64(b / 1e6));
    if (b >= 1e3) return QCoreApplication::translate("ByteSize", "%1 kB").arg(qRound64(b / 1e3));
    return QCoreApplication::translate("ByteSize", "%1 B").arg(qint64(b));
}
