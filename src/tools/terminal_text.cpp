#include "terminal_text.h"

#include <QStringDecoder>

std::optional<QString> strict_utf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

namespace {

bool shown_as_is(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == '\\') return false;
    switch (QChar::category(c)) {
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            return QChar::isPrint(c);
    }
}

QString hex(char32_t c, int width) {
    return QString::number(static_cast<uint>(c), 16).rightJustified(width, QLatin1Char('0'));
}

}  // namespace

QString printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        char32_t c = unit.unicode();
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text.at(i + 1));
            ++i;
        }
        if (shown_as_is(c)) {
            out += QString::fromUcs4(&c, 1);
        } else if (c == '\n') {
            out += QLatin1String("\\n");
        } else if (c == '\t') {
            out += QLatin1String("\\t");
        } else if (c == '\r') {
            out += QLatin1String("\\r");
        } else if (c == '\\') {
            out += QLatin1String("\\\\");
        } else if (c < 0xa0) {
            out += QLatin1String("\\x") + hex(c, 2);
        } else if (c <= 0xffff) {
            out += QLatin1String("\\u") + hex(c, 4);
        } else {
            out += QLatin1String("\\U") + hex(c, 8);
        }
    }
    return out;
}
