/*
 * Splits the text of a server address into its parts and joins them again as a base URL or a host
 * and port. The parser strips quotes, then cuts off scheme, path, user info and port in that
 * order, each step working on what the last one left. The first broken rule ends the parse through
 * failed(). Whether the host is this machine is settled near the end, because the rule on
 * credentials needs both that and the scheme.
 */
#include "server/server_address.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstring>

#ifdef Q_OS_WIN
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace {

constexpr int kDefaultPort = 11434;
constexpr int kHttpsPort = 443;

// inet_pton takes only the full dotted form, so "127.1" counts as a name, not an address. `out` is
// written on success alone.
bool is_ipv4(const QString& host, in_addr* out = nullptr) {
    in_addr a{};
    const bool ok = inet_pton(AF_INET, host.toLatin1().constData(), &a) == 1;
    if (ok && out) *out = a;
    return ok;
}

// Expects the address without brackets; "[::1]" fails here while "::1" passes.
bool is_ipv6(const QString& host, in6_addr* out = nullptr) {
    in6_addr a{};
    const bool ok = inet_pton(AF_INET6, host.toLatin1().constData(), &a) == 1;
    if (ok && out) *out = a;
    return ok;
}

bool ipv4_is_local(const in_addr& a) {
    const quint32 v = ntohl(a.s_addr);
    return (v >> 24) == 127 || v == 0;
}

// Letters of any script pass, which lets international names through. A colon does not, so a name
// can't be mistaken for an IPv6 address later.
bool host_character(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_';
}

// What a URL path may hold as it stands (RFC 3986 pchar and "/").
bool path_character(QChar c) {
    // isLetterOrNumber() alone accepts every script; the bound of 128 keeps it to ASCII.
    return (c.unicode() < 128 && c.isLetterOrNumber()) ||
           QStringView(u"-._~!$&'()*+,;=:@/%").contains(c);
}

// Starts from a fresh address, so parts read before the failure, a password among them, are not
// handed back.
ServerAddress failed(const QString& why) {
    ServerAddress a;
    a.error = why;
    return a;
}

QString unquoted(QString s) {
    s = s.trimmed();
    // The size check keeps a lone quote character from matching itself as both ends. The second
    // trim handles space inside the quotes.
    if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front())
        s = s.mid(1, s.size() - 2).trimmed();
    return s;
}

// The port after a host; `text` is what follows the colon.
bool read_port(const QString& text, int* port) {
    // Five characters at most keeps the number at 99999 or below, so toInt() cannot overflow.
    if (text.isEmpty() || text.size() > 5) return false;
    // toInt() would also take a sign, as in "+80"; only plain digits may reach it.
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    const int n = text.toInt();
    if (n < 1 || n > 65535) return false;
    *port = n;
    return true;
}

}  // namespace

// No name but "localhost" is matched, so this machine's own network name gives false.
bool names_this_machine(const QString& host) {
    if (host.isEmpty()) return true;  // ":11434", as `ollama serve` reads it: every interface
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    in_addr v4{};
    if (is_ipv4(host, &v4)) return ipv4_is_local(v4);
    in6_addr v6{};
    if (!is_ipv6(host, &v6)) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        in_addr mapped{};
        memcpy(&mapped.s_addr, &v6.s6_addr[12], 4);
        return ipv4_is_local(mapped);
    }
    return false;
}

ServerAddress parse_server_address(const QString& value) {
    const QString text = unquoted(value);
    if (text.isEmpty()) return failed(QCoreApplication::translate("ServerAddress", "it is empty"));
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return failed(QCoreApplication::translate("ServerAddress",
                                                      "it holds a space or a control character"));

    ServerAddress a;
    QString rest = text;
    const qsizetype sep = text.indexOf(QLatin1String("://"));
    if (sep >= 0) {
        a.scheme = text.left(sep).toLower();
        rest = text.mid(sep + 3);
        if (a.scheme != QLatin1String("http") && a.scheme != QLatin1String("https"))
            return failed(QCoreApplication::translate(
                "ServerAddress", "it must begin with http:// or https://, or with the host"));
    } else {
        a.scheme = QStringLiteral("http");
    }
    // Tested before any further split, so these characters are refused in a password too unless
    // percent-encoded.
    if (rest.contains(u'?') || rest.contains(u'#'))
        return failed(QCoreApplication::translate(
            "ServerAddress", "a query or fragment (\"?\" or \"#\") has no place in it"));

    // The path goes first, so an "@" or ":" in it is not taken for user info or a port.
    const qsizetype slash = rest.indexOf(u'/');
    QString authority = slash >= 0 ? rest.left(slash) : rest;
    // A path of "/" alone ends up empty, so text appended to base() with its own slash gets no
    // double one.
    a.path = slash >= 0 ? rest.mid(slash) : QString();
    while (a.path.endsWith(u'/')) a.path.chop(1);
    for (const QChar c : std::as_const(a.path))
        if (!path_character(c))
            return failed(QCoreApplication::translate(
                "ServerAddress", "its path holds a character that must be percent-encoded"));

    // The last "@" divides, so one inside the password stays there: "ann:a@b@box" leaves "box" as
    // the authority.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userinfo = authority.left(at);
        authority = authority.mid(at + 1);
        // The first colon divides, so a password may hold more of them. Without one the index is
        // -1, and left(-1) returns the whole string as the user.
        const qsizetype colon = userinfo.indexOf(u':');
        a.user = QUrl::fromPercentEncoding(userinfo.left(colon).toUtf8());
        if (colon >= 0) a.password = QUrl::fromPercentEncoding(userinfo.mid(colon + 1).toUtf8());
        if (a.user.isEmpty())
            return failed(QCoreApplication::translate("ServerAddress",
                                                      "it names a password without a user name"));
    }

    QString port_text;
    // Kept apart from the text so that "box:" fails as an empty port instead of quietly getting
    // the default.
    bool has_port = false;
    bool bracketed = false;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return failed(QCoreApplication::translate("ServerAddress",
                                                      "an IPv6 address lacks its closing \"]\""));
        a.host = authority.mid(1, close - 1);
        // Remembered because "[box]" holds no colon and would otherwise pass as a plain name.
        bracketed = true;
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return failed(QCoreApplication::translate(
                    "ServerAddress", "only \":port\" may follow an IPv6 address"));
            port_text = after.mid(1);
            has_port = true;
        }
    } else if (authority.count(u':') > 1) {
        // A bare IPv6 address without a port, such as "::", as the `ollama`
        // command takes it; with a port it needs brackets.
        if (!is_ipv6(authority))
            return failed(QCoreApplication::translate(
                "ServerAddress", "an IPv6 address with a port goes in brackets: [address]:port"));
        a.host = authority;
    } else {
        const qsizetype colon = authority.indexOf(u':');
        a.host = colon >= 0 ? authority.left(colon) : authority;
        if (colon >= 0) {
            port_text = authority.mid(colon + 1);
            has_port = true;
        }
    }

    if (bracketed || a.host.contains(u':')) {
        if (!is_ipv6(a.host))
            return failed(
                QCoreApplication::translate("ServerAddress", "the IPv6 address is not valid"));
    } else {
        for (const QChar c : a.host)
            if (!host_character(c))
                return failed(QCoreApplication::translate(
                    "ServerAddress", "the host name holds a character no host name has"));
        if (a.host.startsWith(u'.') || a.host.contains(QLatin1String("..")))
            return failed(
                QCoreApplication::translate("ServerAddress", "the host name has an empty part"));
    }
    // An empty host is accepted only in the ":11434" form, where the port shows that it was meant.
    if (a.host.isEmpty() && !has_port)
        return failed(QCoreApplication::translate("ServerAddress", "it names no host"));
    // ASCII only: Unicode lower-casing can change a name (İ becomes i and a
    // combining dot); curl maps an international name itself.
    for (QChar& c : a.host)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + ('a' - 'A'));

    if (has_port) {
        if (!read_port(port_text, &a.port))
            return failed(QCoreApplication::translate("ServerAddress",
                                                      "the port must be a number from 1 to 65535"));
    } else {
        a.port = a.encrypted() ? kHttpsPort : kDefaultPort;
    }

    a.local = names_this_machine(a.host);
    // Basic authentication over plain http to another machine would show the
    // password to everyone on the way.
    if (!a.user.isEmpty() && !a.local && !a.encrypted())
        return failed(QCoreApplication::translate(
            "ServerAddress",
            "a user name and password are sent only over https, or to this machine"));
    return a;
}

QString ServerAddress::base() const {
    QString connect = host;
    if (host.isEmpty()) {
        connect = QStringLiteral("127.0.0.1");
    } else if (is_ipv4(host)) {
        in_addr v4{};
        is_ipv4(host, &v4);
        // Zero is the same in either byte order, so no ntohl is needed.
        if (v4.s_addr == 0) connect = QStringLiteral("127.0.0.1");
    } else if (is_ipv6(host)) {
        in6_addr v6{};
        is_ipv6(host, &v6);
        // Compared by value, so the long spelling 0:0:0:0:0:0:0:0 is recognised as well as "::".
        connect = IN6_IS_ADDR_UNSPECIFIED(&v6) ? QStringLiteral("[::1]")
                                               : QLatin1Char('[') + host + QLatin1Char(']');
    }
    // Concatenated, not arg()-ed: a percent-encoded path holds "%" signs.
    return scheme + QStringLiteral("://") + connect + QLatin1Char(':') + QString::number(port) +
           path;
}

// A parsed host holds a colon only when it is IPv6. An empty host gives ":11434".
QString ServerAddress::host_port() const {
    const QString h = host.contains(u':') ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return h + QLatin1Char(':') + QString::number(port);
}
