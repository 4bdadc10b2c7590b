#include "account/secret_scrub.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// Shorter secrets are ordinary words too often ("or", "URI", "srv") to be
// replaced wherever they happen to occur outside a quoted span.
constexpr qsizetype kMinSecretToken = 4;

// Where the user information (user name, password) sits in the connection
// string, as [start, end); empty when there is none. Taken up to the last "@"
// before the options, as the driver may split elsewhere (an unescaped "@").
std::pair<qsizetype, qsizetype> userinfo_span(const QString& uri) {
    const qsizetype scheme_end = uri.indexOf(QLatin1String("://"));
    const qsizetype start = scheme_end >= 0 ? scheme_end + 3 : 0;
    qsizetype end = uri.indexOf(QLatin1Char('?'), start);
    if (end < 0) end = uri.size();
    if (end <= start) return {start, start};
    const qsizetype at = uri.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at <= start) return {start, start};
    return {start, at};
}

// Every piece of the connection string that may be secret, longest first:
// the string itself, its user-information part, the user name, the password,
// each also percent-decoded. The driver splits user information at other
// places than a reader might (an unescaped "@" or ":"), so every fragment
// between those separators is taken as well.
QStringList secrets_of(const QString& uri) {
    QStringList secrets{uri};
    const auto [start, end] = userinfo_span(uri);
    if (end > start) {
        const QString userinfo = uri.mid(start, end - start);
        secrets << userinfo;
        const int colon = userinfo.indexOf(QLatin1Char(':'));
        if (colon >= 0) secrets << userinfo.left(colon) << userinfo.mid(colon + 1);
        static const QRegularExpression separators(QStringLiteral("[:@]"));
        secrets << userinfo.split(separators, Qt::SkipEmptyParts);
    }
    const qsizetype raw_count = secrets.size();
    for (qsizetype i = 0; i < raw_count; ++i)
        secrets << QUrl::fromPercentEncoding(secrets.at(i).toUtf8());
    secrets.removeAll(QString());
    secrets.removeDuplicates();
    std::stable_sort(secrets.begin(), secrets.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return secrets;
}

// The driver quotes what it copied from the connection string (Password "…"
// must not have…). A quoted span stands for the credential when it is one of
// the secrets or is copied from a stretch of the connection string that
// covers part of the user information.
bool quotes_credential(const QString& span, const QString& uri, const QStringList& secrets) {
    if (span.isEmpty()) return false;
    if (secrets.contains(span)) return true;
    const auto [start, end] = userinfo_span(uri);
    if (end <= start) return false;
    for (qsizetype at = uri.indexOf(span); at >= 0; at = uri.indexOf(span, at + 1)) {
        if (at < end && at + span.size() > start) return true;
    }
    return false;
}

bool opens_token(const QString& text, qsizetype at) {
    if (at == 0) return true;
    const QChar c = text.at(at - 1);
    return c.isSpace() || QStringView(u"\"'`([{<=,").contains(c);
}

// Sentence punctuation closes a token only where a space or the end follows,
// so "mongodb://" is one token and "mongodb" inside it is not.
bool closes_token(const QString& text, qsizetype at) {
    if (at >= text.size()) return true;
    const QChar c = text.at(at);
    if (c.isSpace() || QStringView(u"\"'`)]}>,;").contains(c)) return true;
    return QStringView(u".:!?").contains(c) && (at + 1 == text.size() || text.at(at + 1).isSpace());
}

}  // namespace

QString scrub_secrets(const QString& text, const QString& uri) {
    static const QString kMask = QStringLiteral("***");
    const QStringList secrets = secrets_of(uri);
    QString out;
    out.reserve(text.size());
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\"|'([^']*)'"));
    qsizetype copied = 0;
    for (QRegularExpressionMatchIterator it = quoted.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int group = m.lastCapturedIndex();
        if (!quotes_credential(m.captured(group), uri, secrets)) continue;
        out += QStringView(text).mid(copied, m.capturedStart(group) - copied);
        out += kMask;
        copied = m.capturedEnd(group);
    }
    out += QStringView(text).mid(copied);

    for (const QString& secret : secrets) {
        if (secret.size() < kMinSecretToken) continue;
        for (qsizetype at = out.indexOf(secret); at >= 0; at = out.indexOf(secret, at + 1)) {
            if (!opens_token(out, at) || !closes_token(out, at + secret.size())) continue;
            out.replace(at, secret.size(), kMask);
        }
    }
    return out;
}
