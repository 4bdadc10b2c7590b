#include "editor/source_text.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Branch-free, so the counting loops below vectorise.
inline unsigned is_boundary(char16_t u) {
    return unsigned(char16_t(u - 0x0A) <= 3)                     // LF, VT, FF, CR
           | unsigned(char16_t(u - 0x1C) <= 2)                   // U+001C..U+001E
           | unsigned(u == 0x85) | unsigned((u | 1) == 0x2029);  // NEL, U+2028, U+2029
}

QString system_text(int errnum) {
    return QString::fromLocal8Bit(std::strerror(errnum));
}

// A break that is not LF: CR, U+2029, U+FDD0 or U+FDD1. Branch-free, as
// is_boundary.
inline unsigned is_other_break(char16_t u) {
    return unsigned(u == u'\r') | unsigned(u == 0x2029) | unsigned((u | 1) == 0xFDD1);
}

// The first such break; `n` when there is none. Most files hold none: the
// text is scanned a stretch at a time by a loop that vectorises, and only a
// stretch that holds one is searched character by character.
qsizetype first_other_break(const char16_t* p, qsizetype n) {
    constexpr qsizetype kStretch = 4096;
    for (qsizetype from = 0; from < n; from += kStretch) {
        const qsizetype to = qMin(n, from + kStretch);
        unsigned any = 0;
        for (qsizetype i = from; i < to; ++i) any |= is_other_break(p[i]);
        if (!any) continue;
        for (qsizetype i = from; i < to; ++i)
            if (is_other_break(p[i])) return i;
    }
    return n;
}

LineEnd other_break_kind(char16_t u) {
    switch (u) {
        case 0x2029:
            return LineEnd::Paragraph;
        case 0xFDD0:
            return LineEnd::Fdd0;
        case 0xFDD1:
            return LineEnd::Fdd1;
        default:
            return LineEnd::Cr;
    }
}

// Every kind of break becomes LF, in place, in one pass. Where there was
// another kind, `ends` receives how each break was written; a text of LF
// breaks only leaves it empty.
void normalise_line_ends(QString& text, QByteArray* ends) {
    const qsizetype n = text.size();
    const qsizetype first =
        first_other_break(reinterpret_cast<const char16_t*>(text.constData()), n);
    if (first == n) return;
    ends->fill(char(LineEnd::Lf), QStringView(text).left(first).count(u'\n'));
    char16_t* data = reinterpret_cast<char16_t*>(text.data());
    qsizetype out = first;
    for (qsizetype i = first; i < n; ++i) {
        const char16_t u = data[i];
        if (u == u'\r' && i + 1 < n && data[i + 1] == u'\n') {
            data[out++] = u'\n';
            ++i;
            ends->append(char(LineEnd::CrLf));
        } else if (is_other_break(u)) {
            data[out++] = u'\n';
            ends->append(char(other_break_kind(u)));
        } else {
            if (u == u'\n') ends->append(char(LineEnd::Lf));
            data[out++] = u;
        }
    }
    text.truncate(out);
}

}  // namespace

int count_lines(const QString& text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    if (n == 0) return 0;
    // Every boundary character, less one for each CR LF pair, which is one
    // boundary; two plain passes run far faster than one that branches.
    unsigned boundaries = 0;
    for (qsizetype i = 0; i < n; ++i) boundaries += is_boundary(p[i]);
    unsigned pairs = 0;
    for (qsizetype i = 0; i + 1 < n; ++i)
        pairs += unsigned(p[i] == u'\r') & unsigned(p[i + 1] == u'\n');
    const unsigned lines = boundaries - pairs + (is_boundary(p[n - 1]) ? 0 : 1);
    return int(lines);
}

QString too_large_message(qint64 size, qint64 limit) {
    // Decimal megabytes, as every size on screen. The size is rounded up to
    // a tenth, so that a file just over the limit never reads as the limit
    // or below it; the limit is written exactly, with the decimals it needs.
    const double mb = std::ceil(double(size) / 1e5) / 10.0;
    return QCoreApplication::translate(
               "SourceText",
               "This file is too large to open: it holds %1 MB, and the limit is %2 MB.")
        .arg(QString::number(mb, 'f', 1), QString::number(double(limit) / 1e6, 'g', 10));
}

namespace {

// Stateless, so a sequence cut off at the end of the file is replaced too
// instead of being held back for input that never comes.
QStringDecoder source_decoder() {
    return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                    QStringDecoder::Flag::Stateless);
}

}  // namespace

QString read_source_head(const QString& path, qint64 head_bytes, qint64 min_size,
                         qint64 max_bytes) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return QString();
    const qint64 size = file.size();
    if (size < min_size || size <= head_bytes || (max_bytes >= 0 && size > max_bytes))
        return QString();
    QByteArray bytes = file.read(head_bytes);
    // A line feed is never part of a longer UTF-8 sequence and ends any CR
    // LF pair: cut after one, the head decodes as the whole file begins.
    const qsizetype feed = bytes.lastIndexOf('\n');
    if (feed < 0) return QString();
    bytes.truncate(feed + 1);
    QStringDecoder decoder = source_decoder();
    QString text = decoder.decode(bytes);
    QByteArray ends;
    normalise_line_ends(text, &ends);
    return text;
}

SourceFile read_source_file(const QString& path, qint64 max_bytes) {
    SourceFile result;
    const QFileInfo info(path);
    if (info.isDir()) {
        result.error = system_text(EISDIR);
        return result;
    }
    // A FIFO or a device could block or never end; only plain files are read.
    if (info.exists() && !info.isFile()) {
        result.error = QCoreApplication::translate("SourceText", "Not a regular file");
        return result;
    }
    // Taken before the read: a write that races with it shows as a change.
    result.stamp = DiskStamp::of(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (max_bytes >= 0 && file.size() > max_bytes) {
        result.error = too_large_message(file.size(), max_bytes);
        return result;
    }
    // One byte more than allowed tells a file that grew since it was measured.
    const QByteArray bytes = max_bytes >= 0 ? file.read(max_bytes + 1) : file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    if (max_bytes >= 0 && bytes.size() > max_bytes) {
        result.error = too_large_message(qMax(file.size(), qint64(bytes.size())), max_bytes);
        return result;
    }
    QStringDecoder decoder = source_decoder();
    result.text = decoder.decode(bytes);
    result.lossy = decoder.hasError();
    result.bom = bytes.startsWith("\xEF\xBB\xBF");
    normalise_line_ends(result.text, &result.line_ends);
    result.ok = true;
    return result;
}
