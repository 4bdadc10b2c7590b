/*
 * Trims decorative characters from both ends of a text, then tidies its spaces. It works on whole
 * code points, because an emoji outside the basic plane takes two QChars.
 */
#include "base/spoken_text.h"

#include <QChar>
#include <QList>

namespace {

// Pictographs and their companions: variation selectors, joiners, skin-tone
// modifiers, keycaps, and the spaces around them.
bool decoration(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Symbol_Other:
        case QChar::Symbol_Modifier:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Separator_Space:
            return true;
        default:
            return QChar::isSpace(c);
    }
}

}  // namespace

QString spoken_text(const QString& text) {
    const QList<uint> points = text.toUcs4();
    qsizetype first = 0;
    // One past the last point kept: a text of nothing but decoration ends with first equal to end
    // and gives an empty result.
    qsizetype end = points.size();
    while (first < end && decoration(points[first])) ++first;
    while (end > first && decoration(points[end - 1])) --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + first),
                             end - first)
        .simplified();
}
