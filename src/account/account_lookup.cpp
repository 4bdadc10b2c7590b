#include "account/account_lookup.h"

#include "account/mongo_handles.h"
#include "account/store_connection.h"
#include "base/settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

const char* const kDatabase = "mydb";
const char* const kCollection = "users";
const char* const kUnreachable = "Database unreachable. Check IP Whitelist.";

void drop_log_message(mongoc_log_level_t, const char*, const char*, void*) {}

QVariant to_variant(const bson_iter_t& it);

QVariantMap to_map(bson_iter_t& it) {
    QVariantMap map;
    while (bson_iter_next(&it)) map.insert(QString::fromUtf8(bson_iter_key(&it)), to_variant(it));
    return map;
}

QVariantList to_list(bson_iter_t& it) {
    QVariantList list;
    while (bson_iter_next(&it)) list.append(to_variant(it));
    return list;
}

QString oid_hex(const bson_oid_t* oid) {
    char hex[25];
    bson_oid_to_string(oid, hex);
    return QString::fromLatin1(hex);
}

QVariant to_variant(const bson_iter_t& it) {
    switch (bson_iter_type(&it)) {
        case BSON_TYPE_DOUBLE:
            return bson_iter_double(&it);
        case BSON_TYPE_UTF8: {
            uint32_t len = 0;
            const char* s = bson_iter_utf8(&it, &len);
            return QString::fromUtf8(s, static_cast<qsizetype>(len));
        }
        case BSON_TYPE_DOCUMENT: {
            bson_iter_t child;
            if (!bson_iter_recurse(&it, &child)) return QVariantMap{};
            return to_map(child);
        }
        case BSON_TYPE_ARRAY: {
            bson_iter_t child;
            if (!bson_iter_recurse(&it, &child)) return QVariantList{};
            return to_list(child);
        }
        case BSON_TYPE_BINARY: {
            bson_subtype_t subtype;
            uint32_t len = 0;
            const uint8_t* data = nullptr;
            bson_iter_binary(&it, &subtype, &len, &data);
            return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
        }
        case BSON_TYPE_OID:
            return oid_hex(bson_iter_oid(&it));
        case BSON_TYPE_BOOL:
            return bson_iter_bool(&it);
        case BSON_TYPE_DATE_TIME:
            return QDateTime::fromMSecsSinceEpoch(bson_iter_date_time(&it), Qt::UTC);
        case BSON_TYPE_REGEX: {
            const char* options = nullptr;
            const char* pattern = bson_iter_regex(&it, &options);
            return QStringLiteral("/%1/%2").arg(QString::fromUtf8(pattern),
                                                QString::fromUtf8(options ? options : ""));
        }
        case BSON_TYPE_DBPOINTER: {
            uint32_t len = 0;
            const char* ns = nullptr;
            const bson_oid_t* oid = nullptr;
            bson_iter_dbpointer(&it, &len, &ns, &oid);
            return QVariantMap{{QStringLiteral("$ref"), QString::fromUtf8(ns, len)},
                               {QStringLiteral("$id"), oid_hex(oid)}};
        }
        case BSON_TYPE_CODE: {
            uint32_t len = 0;
            const char* code = bson_iter_code(&it, &len);
            return QString::fromUtf8(code, static_cast<qsizetype>(len));
        }
        case BSON_TYPE_SYMBOL: {
            uint32_t len = 0;
            const char* symbol = bson_iter_symbol(&it, &len);
            return QString::fromUtf8(symbol, static_cast<qsizetype>(len));
        }
        case BSON_TYPE_CODEWSCOPE: {
            uint32_t len = 0;
            uint32_t scope_len = 0;
            const uint8_t* scope = nullptr;
            const char* code = bson_iter_codewscope(&it, &len, &scope_len, &scope);
            return QString::fromUtf8(code, static_cast<qsizetype>(len));
        }
        case BSON_TYPE_INT32:
            return bson_iter_int32(&it);
        case BSON_TYPE_TIMESTAMP: {
            uint32_t seconds = 0;
            uint32_t increment = 0;
            bson_iter_timestamp(&it, &seconds, &increment);
            return QVariantMap{{QStringLiteral("t"), static_cast<qulonglong>(seconds)},
                               {QStringLiteral("i"), static_cast<qulonglong>(increment)}};
        }
        case BSON_TYPE_INT64:
            return static_cast<qlonglong>(bson_iter_int64(&it));
        case BSON_TYPE_DECIMAL128: {
            bson_decimal128_t dec;
            char text[BSON_DECIMAL128_STRING];
            bson_iter_decimal128(&it, &dec);
            bson_decimal128_to_string(&dec, text);
            return QString::fromLatin1(text);
        }
        case BSON_TYPE_NULL:
            return QVariant::fromValue(nullptr);
        case BSON_TYPE_UNDEFINED:
        case BSON_TYPE_MAXKEY:
        case BSON_TYPE_MINKEY:
        case BSON_TYPE_EOD:
            break;
    }
    return QVariant();
}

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

AccountLookup::Result failure(const bson_error_t& error, const QString& uri) {
    AccountLookup::Result r;
    if (is_connection_failure(error)) {
        r.outcome = AccountLookup::Outcome::Unreachable;
        r.message = QString::fromUtf8(kUnreachable);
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

// The connection is always encrypted and the server's certificate and host
// name always checked: a setting that asks to skip those checks is refused,
// not obeyed.
bool weakens_tls(const mongoc_uri_t* uri) {
    for (const char* option : {MONGOC_URI_TLSINSECURE, MONGOC_URI_TLSALLOWINVALIDCERTIFICATES,
                               MONGOC_URI_TLSALLOWINVALIDHOSTNAMES}) {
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

// A developer's local store may go without TLS, when the setting says so and
// every host it names is this machine. A name that has to be looked up in
// the DNS (mongodb+srv) never qualifies.
bool may_turn_tls_off(const mongoc_uri_t* uri) {
    if (mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLS, true)) return false;
    if (mongoc_uri_get_srv_hostname(uri)) return false;
    const mongoc_host_list_t* host = mongoc_uri_get_hosts(uri);
    if (!host) return false;
    for (; host; host = host->next) {
        if (!is_loopback(host->host)) return false;
    }
    return true;
}

// libmongoc 1.23 reads the missing password as a C string in the middle of the
// SCRAM exchange and takes the process down. Only mechanisms that need no
// password may go without one.
bool lacks_password(const mongoc_uri_t* uri) {
    if (!mongoc_uri_get_username(uri) || mongoc_uri_get_password(uri)) return false;
    const char* mechanism = mongoc_uri_get_auth_mechanism(uri);
    if (!mechanism) return true;
    for (const char* passwordless : {"MONGODB-X509", "GSSAPI", "MONGODB-AWS"}) {
        if (qstricmp(mechanism, passwordless) == 0) return false;
    }
    return true;
}

void enforce_connection_options(mongoc_uri_t* uri, const StoreTimeouts& timeouts) {
    mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLS, !may_turn_tls_off(uri));
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS,
                                   timeouts.server_selection_ms);
    mongoc_uri_set_option_as_bool(uri, MONGOC_URI_SERVERSELECTIONTRYONCE, true);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS, timeouts.connect_ms);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SOCKETTIMEOUTMS, timeouts.socket_ms);
}

}  // namespace

void AccountLookup::init_driver() {
    static const bool initialised = [] {
        mongoc_log_set_handler(drop_log_message, nullptr);
        mongoc_init();
        return true;
    }();
    (void)initialised;
}

void AccountLookup::cleanup_driver() {
    mongoc_cleanup();
}

QString AccountLookup::email_pattern(const QString& email) {
    QString pattern;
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

AccountLookup::Result AccountLookup::find_by_email(const QString& email,
                                                   const StoreTimeouts& timeouts) {
    init_driver();

    StoreConnection store(timeouts);
    Result refused;
    if (!store.open(&refused)) return refused;

    OwnedBson filter;
    StoreConnection::append_email_filter(filter.get(), email);
    OwnedBson opts;
    bson_append_int64(opts.get(), "limit", -1, 1);

    CursorPtr cursor{
        mongoc_collection_find_with_opts(store.users(), filter.get(), opts.get(), nullptr)};
    const bson_t* doc = nullptr;
    if (mongoc_cursor_next(cursor.get(), &doc)) {
        Result r;
        bson_iter_t it;
        if (!bson_iter_init(&it, doc))
            return failed(QStringLiteral("The account record is unreadable."));
        r.outcome = Outcome::Found;
        r.record = to_map(it);
        return r;
    }
    bson_error_t error;
    if (mongoc_cursor_error(cursor.get(), &error)) return store.failure(error);
    Result r;
    r.outcome = Outcome::NotFound;
    return r;
}

struct StoreConnection::Impl {
    StoreTimeouts timeouts;
    QString uri_text;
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
        *refused = ::failure(error, uri_text);
        return false;
    }
    if (weakens_tls(uri.get())) {
        *refused = failed(QStringLiteral(
            "Setting CONNECTION_STRING turns off certificate checks (tlsInsecure or "
            "tlsAllowInvalidCertificates or tlsAllowInvalidHostnames); remove that option."));
        return false;
    }
    if (lacks_password(uri.get())) {
        *refused = failed(QStringLiteral(
            "Setting CONNECTION_STRING names a database user but no password; write the "
            "password after the user name and a colon."));
        return false;
    }
    enforce_connection_options(uri.get(), d->timeouts);

    d->client.reset(mongoc_client_new_from_uri_with_error(uri.get(), &error));
    if (!d->client) {
        *refused = ::failure(error, uri_text);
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
    return ::failure(error, d->uri_text);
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
