// The sign-in address escaped into the pattern of the account query, matched
// case-insensitively with PCRE as the account store does.
#include "account/email_match.h"
#include "fuzz_check.h"

#include <QRegularExpression>

namespace {

bool matches(const QRegularExpression& re, const QString& candidate) {
    return re.match(candidate).hasMatch();
}

// The address with its ASCII letters in the other case.
QString ascii_case_swapped(QString s) {
    for (QChar& c : s) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) c = QChar(u ^ 0x20);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString address = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QRegularExpression re(email_pattern(address), QRegularExpression::CaseInsensitiveOption);
    FUZZ_CHECK(re.isValid());
    FUZZ_CHECK(matches(re, address));
    FUZZ_CHECK(matches(re, ascii_case_swapped(address)));

    // Near misses built from the address itself: a character left out,
    // doubled, or swapped for another character of the address or for one of
    // the characters a pattern treats specially. Each matches only when it is
    // the same address in another letter case.
    static const QString special = QStringLiteral(".*+?$|()[\\a\n");
    QList<QString> candidates;
    for (qsizetype i = 0; i < address.size() && i < 24; ++i) {
        candidates << QString(address).remove(i, 1);
        candidates << QString(address).insert(i, address.at(i));
        candidates << QString(address).replace(i, 1, address.at(address.size() - 1 - i));
        for (const QChar c : special) candidates << QString(address).replace(i, 1, c);
    }
    candidates << address + address << QStringLiteral("x") + address
               << address + QStringLiteral("x") << address + QLatin1Char('\n');
    for (const QString& c : candidates) {
        // "$" also matches before one final line feed. The lookup anchors with
        // it as the account store's query language has it; a stored address
        // ends in no line feed.
        const bool same =
            c.compare(address, Qt::CaseInsensitive) == 0 ||
            (c.endsWith(u'\n') && c.chopped(1).compare(address, Qt::CaseInsensitive) == 0);
        FUZZ_CHECK(matches(re, c) == same);
    }
    return 0;
}
