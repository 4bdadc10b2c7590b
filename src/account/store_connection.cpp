#include "account/store_connection.h"

#include "account/mongo_handles.h"
#include "base/settings.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

namespace {

const char* const kDatabase = "mydb";
const char* const kCollection = "users";
const char* const kUnreachable = "Database unreachable. Check IP Whitelist.";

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

// Replaces the credential, and nothing else, in a driver message: each quoted
// span that stands for it, and each whole token that equals a secret of some
// length.
QString scrubbed(const QString& text, const QString& uri) {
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

bool is_connection_failure(const bson_error_t& error) {
    // Server selection covers every scan that failed (refused, silent, TLS
    // handshake or certificate refused); stream errors cover name resolution
    // and sockets that fail after selection.
    return error.domain == MONGOC_ERROR_SERVER_SELECTION || error.domain == MONGOC_ERROR_STREAM;
}

// Whether a TCP connection to host:port is refused, rather than accepted or
// left unanswered for `timeout_ms`.
bool refuses(const char* host, uint16_t port, int timeout_ms) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (getaddrinfo(host, service.constData(), &hints, &found) != 0) return false;
    bool refused = found != nullptr;
    for (const addrinfo* a = found; a && refused; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            refused = false;
            break;
        }
        int err = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            socklen_t len = sizeof err;
            if (::poll(&p, 1, timeout_ms) != 1 ||
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = ETIMEDOUT;
        }
        ::close(fd);
        refused = err == ECONNREFUSED;
    }
    freeaddrinfo(found);
    return refused;
}

// The driver tells the kinds of failure apart only in its words: "connection
// refused calling hello" on a plain connection, "socket timeout calling hello"
// for silence. Over TLS a refused connection reads "connection closed", as
// does a server that hangs up; for a store on this machine a second knock
// tells them apart at no cost.
StoreUnreachable unreachable_cause(const bson_error_t& error, const mongoc_host_list_t* hosts,
                                   bool local, int timeout_ms) {
    const QString text = QString::fromUtf8(error.message);
    bool refused = text.contains(QLatin1String("connection refused"), Qt::CaseInsensitive);
    if (!refused && local && text.contains(QLatin1String("connection closed"))) {
        refused = hosts != nullptr;
        for (const mongoc_host_list_t* h = hosts; h && refused; h = h->next)
            refused = refuses(h->host, h->port, timeout_ms);
    }
    if (refused) return local ? StoreUnreachable::RefusedHere : StoreUnreachable::Refused;
    if (text.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
        return StoreUnreachable::NoAnswer;
    return StoreUnreachable::Other;
}

AccountLookup::Result failure(const bson_error_t& error, const QString& uri,
                              const std::function<StoreUnreachable()>& cause) {
    AccountLookup::Result r;
    if (is_connection_failure(error)) {
        r.outcome = AccountLookup::Outcome::Unreachable;
        r.message = QString::fromUtf8(kUnreachable);
        r.cause = cause();
    } else {
        r.outcome = AccountLookup::Outcome::Failed;
        r.message = QStringLiteral("Error: ") + scrubbed(QString::fromUtf8(error.message), uri);
    }
    return r;
}

AccountLookup::Result failed(const QString& message) {
    AccountLookup::Result r;
    r.outcome = AccountLookup::Outcome::Failed;
    r.message = QStringLiteral("Error: ") + message;
    return r;
}

// The connection is always encrypted and the server's certificate, its host
// name and its revocation status always checked: a setting that asks to skip
// any of those is refused, not obeyed.
bool weakens_tls(const mongoc_uri_t* uri) {
    for (const char* option :
         {MONGOC_URI_TLSINSECURE, MONGOC_URI_TLSALLOWINVALIDCERTIFICATES,
          MONGOC_URI_TLSALLOWINVALIDHOSTNAMES, MONGOC_URI_TLSDISABLEOCSPENDPOINTCHECK,
          MONGOC_URI_TLSDISABLECERTIFICATEREVOCATIONCHECK}) {
        if (mongoc_uri_get_option_as_bool(uri, option, false)) return true;
    }
    return false;
}

bool is_loopback(const char* host) {
    if (strcasecmp(host, "localhost") == 0) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host, &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool names_only_loopback(const mongoc_uri_t* uri) {
    if (mongoc_uri_get_srv_hostname(uri)) return false;
    const mongoc_host_list_t* host = mongoc_uri_get_hosts(uri);
    if (!host) return false;
    for (; host; host = host->next) {
        if (!is_loopback(host->host)) return false;
    }
    return true;
}

// A developer's local store may go without TLS, when the setting says so and
// every host it names is this machine. A name that has to be looked up in
// the DNS (mongodb+srv) never qualifies.
bool may_turn_tls_off(const mongoc_uri_t* uri) {
    return !mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLS, true) && names_only_loopback(uri);
}

// Without TLS the client must talk to the one host the setting names and to
// nothing it is told about: a replica set member or a load balancer's
// backend announced by a loopback seed (an SSH tunnel, say) may be anywhere,
// and would get the address typed at sign-in, or the database password, in
// clear.
bool may_lead_elsewhere(const mongoc_uri_t* uri) {
    const mongoc_host_list_t* hosts = mongoc_uri_get_hosts(uri);
    return (hosts && hosts->next) || mongoc_uri_get_replica_set(uri) ||
           mongoc_uri_get_option_as_bool(uri, MONGOC_URI_LOADBALANCED, false) ||
           !mongoc_uri_get_option_as_bool(uri, MONGOC_URI_DIRECTCONNECTION, true);
}

// libmongoc 1.23 reads the missing password as a C string in the middle of the
// SCRAM exchange and takes the process down, and an empty one fails there with
// a message about UTF-16 lengths. Only mechanisms that need no password may go
// without one.
bool lacks_password(const mongoc_uri_t* uri) {
    if (!mongoc_uri_get_username(uri)) return false;
    const char* password = mongoc_uri_get_password(uri);
    if (password && *password) return false;
    const char* mechanism = mongoc_uri_get_auth_mechanism(uri);
    if (!mechanism) return true;
    for (const char* passwordless : {"MONGODB-X509", "GSSAPI", "MONGODB-AWS"}) {
        if (qstricmp(mechanism, passwordless) == 0) return false;
    }
    return true;
}

// The message that refuses the setting, or empty when it may be used. Names
// the rule broken, never a value.
QString refusal(const mongoc_uri_t* uri) {
    if (weakens_tls(uri)) {
        return QStringLiteral(
            "Setting CONNECTION_STRING turns off certificate checks (tlsInsecure, "
            "tlsAllowInvalidCertificates, tlsAllowInvalidHostnames, "
            "tlsDisableOCSPEndpointCheck or tlsDisableCertificateRevocationCheck); remove that "
            "option.");
    }
    if (may_turn_tls_off(uri) && may_lead_elsewhere(uri)) {
        return QStringLiteral(
            "Setting CONNECTION_STRING turns TLS off but lets the client find other servers: with "
            "tls=false it must name a single host on this machine, without replicaSet, "
            "loadBalanced or "
            "directConnection=false.");
    }
    if (lacks_password(uri)) {
        const char* password = mongoc_uri_get_password(uri);
        return password ? QStringLiteral(
                              "Setting CONNECTION_STRING gives the database user an empty "
                              "password; write the password between the colon and the \"@\".")
                        : QStringLiteral(
                              "Setting CONNECTION_STRING names a database user but no password; "
                              "write the password after the user name and a colon.");
    }
    return {};
}

void enforce_connection_options(mongoc_uri_t* uri, const StoreTimeouts& timeouts) {
    const bool plain = may_turn_tls_off(uri);
    mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLS, !plain);
    // Only the host named is ever contacted, whatever it says about others.
    if (plain) mongoc_uri_set_option_as_bool(uri, MONGOC_URI_DIRECTCONNECTION, true);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS,
                                   timeouts.server_selection_ms);
    mongoc_uri_set_option_as_bool(uri, MONGOC_URI_SERVERSELECTIONTRYONCE, true);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS, timeouts.connect_ms);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SOCKETTIMEOUTMS, timeouts.socket_ms);
}

}  // namespace

struct StoreConnection::Impl {
    StoreTimeouts timeouts;
    QString uri_text;
    bool local = false;  // every host named is this machine
    UriPtr uri;
    ClientPtr client;
    CollectionPtr users;
};

StoreConnection::StoreConnection(const StoreTimeouts& timeouts) : d(std::make_unique<Impl>()) {
    d->timeouts = timeouts;
}
StoreConnection::~StoreConnection() = default;

bool StoreConnection::open(AccountLookup::Result* refused) {
    AccountLookup::init_driver();

    const SettingValue setting = Settings::get(QStringLiteral("CONNECTION_STRING"));
    if (!setting.present) {
        *refused = failed(Settings::missing_message(QStringLiteral("CONNECTION_STRING")));
        return false;
    }
    d->uri_text = setting.value;
    const QString& uri_text = d->uri_text;

    bson_error_t error;
    UriPtr uri{mongoc_uri_new_with_error(uri_text.toUtf8().constData(), &error)};
    if (!uri) {
        *refused = ::failure(error, uri_text, [] { return StoreUnreachable::Other; });
        return false;
    }
    if (const QString why = refusal(uri.get()); !why.isEmpty()) {
        *refused = failed(why);
        return false;
    }
    d->local = names_only_loopback(uri.get());
    enforce_connection_options(uri.get(), d->timeouts);

    d->uri = std::move(uri);
    d->client.reset(mongoc_client_new_from_uri_with_error(d->uri.get(), &error));
    if (!d->client) {
        *refused = failure(error);
        return false;
    }
    mongoc_client_set_error_api(d->client.get(), MONGOC_ERROR_API_VERSION_2);
    d->users.reset(mongoc_client_get_collection(d->client.get(), kDatabase, kCollection));
    return true;
}

mongoc_collection_t* StoreConnection::users() const {
    return d->users.get();
}

AccountLookup::Result StoreConnection::failure(const bson_error_t& error) const {
    return ::failure(error, d->uri_text, [&] {
        return unreachable_cause(error, d->uri ? mongoc_uri_get_hosts(d->uri.get()) : nullptr,
                                 d->local, d->timeouts.connect_ms);
    });
}

void StoreConnection::append_email_filter(bson_t* filter, const QString& email) {
    const QByteArray pattern = AccountLookup::email_pattern(email).toUtf8();
    bson_t condition;
    bson_append_document_begin(filter, "email", -1, &condition);
    bson_append_utf8(&condition, "$regex", -1, pattern.constData(),
                     static_cast<int>(pattern.size()));
    bson_append_utf8(&condition, "$options", -1, "i", -1);
    bson_append_document_end(filter, &condition);
}

bool StoreConnection::uses_tls(const QString& connection_string) {
    AccountLookup::init_driver();
    UriPtr uri{mongoc_uri_new_with_error(connection_string.toUtf8().constData(), nullptr)};
    if (!uri) return false;
    enforce_connection_options(uri.get(), StoreTimeouts{});
    return mongoc_uri_get_tls(uri.get());
}
