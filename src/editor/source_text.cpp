#include "editor/source_text.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

namespace {

// Everything at or above U+001F is ordinary text except U+0085, U+2028 and
// U+2029, so one comparison settles almost every character.
inline bool is_boundary(char16_t u) {
    if (u > 0x1E) return u == 0x85 || u == 0x2028 || u == 0x2029;
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u >= 0x1C;
}

QString system_text(int errnum) {
    return QString::fromLocal8Bit(std::strerror(errnum));
}

// CR LF and lone CR become LF, in place, in one pass.
void normalise_line_ends(QString& text) {
    const qsizetype first = text.indexOf(u'\r');
    if (first < 0) return;
    char16_t* data = reinterpret_cast<char16_t*>(text.data());
    const qsizetype n = text.size();
    qsizetype out = first;
    for (qsizetype i = first; i < n; ++i) {
        const char16_t u = data[i];
        if (u == u'\r') {
            data[out++] = u'\n';
            if (i + 1 < n && data[i + 1] == u'\n') ++i;
        } else {
            data[out++] = u;
        }
    }
    text.truncate(out);
}

}  // namespace

int count_lines(const QString& text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = p + text.size();
    if (p == end) return 0;
    int boundaries = 0;
    for (; p != end; ++p) {
        const char16_t u = *p;
        if (!is_boundary(u)) continue;
        ++boundaries;
        if (u == u'\r' && p + 1 != end && p[1] == u'\n') ++p;
    }
    const char16_t last = text.back().unicode();
    return is_boundary(last) ? boundaries : boundaries + 1;
}

SourceFile read_source_file(const QString& path) {
    SourceFile result;
    const QFileInfo info(path);
    if (info.isDir()) {
        result.error = system_text(EISDIR);
        return result;
    }
    // A FIFO or a device could block or never end; only plain files are read.
    if (info.exists() && !info.isFile()) {
        result.error = QStringLiteral("Not a regular file");
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    // Stateless, so a sequence cut off at the end of the file is replaced too
    // instead of being held back for input that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    result.text = decoder.decode(bytes);
    normalise_line_ends(result.text);
    result.ok = true;
    return result;
}
