/*
 * Turns the CONNECTION_STRING setting into one driver client and a handle on its collection.
 * open() parses the text, asks the policy for a refusal, forces the options and only then makes
 * the client, so a refused setting never gets one. The text, the loopback flag and the time-outs
 * stay in Impl because failure() needs them later.
 */
#include "account/store_connection.h"

#include "account/email_match.h"
#include "account/mongo_handles.h"
#include "account/store_driver.h"
#include "account/store_errors.h"
#include "account/store_policy.h"
#include "base/settings.h"

namespace {

const char* const kDatabase = "mydb";
const char* const kCollection = "users";

}  // namespace

// Members are destroyed in reverse order, so the collection goes before the client it came from;
// keep users below client.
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

bool StoreConnection::open(StoreFailure* refused) {
    init_store_driver();

    const SettingValue setting = Settings::get(QStringLiteral("CONNECTION_STRING"));
    if (!setting.present) {
        *refused = store_refusal(Settings::missing_message(QStringLiteral("CONNECTION_STRING")));
        return false;
    }
    d->uri_text = setting.value;
    const QString& uri_text = d->uri_text;

    bson_error_t error;
    UriPtr uri{mongoc_uri_new_with_error(uri_text.toUtf8().constData(), &error)};
    if (!uri) {
        *refused = store_failure(error, uri_text, [] { return StoreUnreachable::Other; });
        return false;
    }
    if (const QString why = store_policy_refusal(uri.get()); !why.isEmpty()) {
        *refused = store_refusal(why);
        return false;
    }
    d->local = names_only_loopback(uri.get());
    // Must precede the client, which takes its options from the uri when it is made.
    enforce_store_options(uri.get(), d->timeouts);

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

StoreFailure StoreConnection::failure(const bson_error_t& error) const {
    // The lambda runs only for a connection failure, as finding the cause may open sockets;
    // without a parsed uri it passes no hosts.
    return store_failure(error, d->uri_text, [&] {
        return unreachable_cause(error, d->uri ? mongoc_uri_get_hosts(d->uri.get()) : nullptr,
                                 d->local, d->timeouts.connect_ms);
    });
}

void StoreConnection::append_email_filter(bson_t* filter, const QString& email) {
    const QByteArray pattern = email_pattern(email).toUtf8();
    bson_t condition;
    // Until the matching end call, condition writes into filter's own buffer, so filter must not
    // be touched in between.
    bson_append_document_begin(filter, "email", -1, &condition);
    bson_append_utf8(&condition, "$regex", -1, pattern.constData(),
                     static_cast<int>(pattern.size()));
    bson_append_utf8(&condition, "$options", -1, "i", -1);
    bson_append_document_end(filter, &condition);
}

bool StoreConnection::uses_tls(const QString& connection_string) {
    init_store_driver();
    UriPtr uri{mongoc_uri_new_with_error(connection_string.toUtf8().constData(), nullptr)};
    if (!uri) return false;
    // Forces the same options as open(), so tls=false with a remote host still yields true.
    enforce_store_options(uri.get(), StoreTimeouts{});
    return mongoc_uri_get_tls(uri.get());
}
