// Decoding of a source file read from disk, and the line count of the text.
#include "editor/source_text.h"
#include "fuzz_check.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Unicode's table of well-formed UTF-8 sequences: the length of the one that
// starts at `i`, or 0 when none does.
int well_formed_length(const unsigned char* s, qsizetype n, qsizetype i) {
    const unsigned char b = s[i];
    auto in = [&](qsizetype k, unsigned lo, unsigned hi) {
        return i + k < n && s[i + k] >= lo && s[i + k] <= hi;
    };
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (b == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (b == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (b == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (b == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("source"));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const qsizetype n = qsizetype(size);
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(reinterpret_cast<const char*>(data), n) == n);
    }
    const SourceFile file = read_source_file(path);
    FUZZ_CHECK(file.ok && file.error.isEmpty());
    const QString& text = file.text;

    // Every well-formed sequence comes through, in order, and nothing else
    // but one replacement character for each byte that is not part of one; a
    // leading byte-order mark stays. Then CR LF, CR, U+2029, U+FDD0 and
    // U+FDD1 are line feeds, and line_ends says which each break was.
    QString expected;
    for (qsizetype i = 0; i < n;) {
        const int len = well_formed_length(bytes, n, i);
        if (len == 0) {
            expected += QChar::ReplacementCharacter;
            ++i;
            continue;
        }
        // Decoded by hand: fromUtf8 and fromUcs4 drop a leading byte-order mark.
        char32_t cp = len == 1 ? bytes[i] : bytes[i] & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        if (QChar::requiresSurrogates(cp))
            expected += QChar(QChar::highSurrogate(cp)), expected += QChar(QChar::lowSurrogate(cp));
        else
            expected += QChar(char16_t(cp));
        i += len;
    }
    QString restored;  // the breaks put back from line_ends
    qsizetype next_end = 0;
    for (const QChar c : std::as_const(text)) {
        if (c != u'\n') {
            restored += c;
            continue;
        }
        int end = int(LineEnd::Lf);
        if (!file.line_ends.isEmpty()) {
            FUZZ_CHECK(next_end < file.line_ends.size());
            end = file.line_ends.at(next_end++);
        }
        FUZZ_CHECK(end >= 0 && end < LINE_END_KINDS);
        static const char16_t* const kBreaks[] = {u"\n",     u"\r\n",   u"\r",
                                                  u"\u2029", u"\ufdd0", u"\ufdd1"};
        restored += QString::fromUtf16(kBreaks[end]);
    }
    FUZZ_CHECK(file.line_ends.isEmpty() || next_end == file.line_ends.size());
    FUZZ_CHECK(restored == expected);
    expected.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const char16_t other : {u'\r', u'\u2029', u'\ufdd0', u'\ufdd1'})
        expected.replace(QChar(other), QLatin1Char('\n'));
    FUZZ_CHECK(text == expected);

    // The line count: cut anywhere and joined by a line feed, the text has
    // the lines of both pieces.
    const int lines = count_lines(text);
    FUZZ_CHECK(lines >= 0 && lines <= text.size() && (lines == 0) == text.isEmpty());
    const QString head = text.left(text.size() / 2) + QLatin1Char('\n');
    const QString rest = text.mid(text.size() / 2);
    FUZZ_CHECK(count_lines(head + rest) == count_lines(head) + count_lines(rest));
    return 0;
}
