#include "account/email_match.h"

QString email_pattern(const QString& email) {
    QString pattern;
    // Room for the worst case: every character escaped, plus both anchors.
    pattern.reserve(email.size() * 2 + 2);
    pattern += QLatin1Char('^');
    for (const QChar c : email) {
        const ushort u = c.unicode();
        const bool ascii_alnum =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (u < 0x80 && !ascii_alnum) pattern += QLatin1Char('\\');
        pattern += c;
    }
    pattern += QLatin1Char('$');
    return pattern;
}
