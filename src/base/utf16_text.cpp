/*
 * Walks the text once, stepping over proper pairs and overwriting other surrogates one for one, so
 * the length stays the same.
 */
#include "base/utf16_text.h"

QString with_lone_surrogates_replaced(const QString& text) {
    QString out = text;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < n && out.at(i + 1).isLowSurrogate()) {
            ++i;  // a proper pair
        } else if (c.isSurrogate()) {
            out[i] = QChar::ReplacementCharacter;
        }
    }
    return out;
}
