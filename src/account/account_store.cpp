/*
 * Runs inserts, password changes, deletions and listings against the users collection, with a
 * fresh connection for each call. The public methods build their BSON inside a lambda and pass it
 * to on_users, which opens the connection, runs the lambda and turns a refused connection or a
 * driver error into a Result. A lambda returns nullopt only after the driver has reported a
 * failure through the error pointer.
 */
#include "account/account_store.h"

#include "account/mongo_handles.h"
#include "account/store_connection.h"

#include <optional>

namespace {

// Any kind other than Unreachable becomes Failed. The cause is copied either way, but it has
// meaning only beside Unreachable.
AccountStore::Result from_failure(const StoreFailure& r) {
    AccountStore::Result out;
    out.outcome = r.kind == StoreFailure::Kind::Unreachable ? AccountStore::Outcome::Unreachable
                                                            : AccountStore::Outcome::Failed;
    out.message = r.message;
    out.cause = r.cause;
    return out;
}

// A fresh Result starts as Failed, so success has to be set explicitly; list() also starts from
// this one and fills in its accounts.
AccountStore::Result done() {
    AccountStore::Result r;
    r.outcome = AccountStore::Outcome::Done;
    return r;
}

AccountStore::Result not_found() {
    AccountStore::Result r;
    r.outcome = AccountStore::Outcome::NotFound;
    return r;
}

// The length passed is that of the UTF-8 bytes, not of the QString: "é" is one QChar but two
// bytes. The -1 lets the driver measure the key itself.
void append_text(bson_t* doc, const char* key, const QString& value) {
    const QByteArray bytes = value.toUtf8();
    bson_append_utf8(doc, key, -1, bytes.constData(), static_cast<int>(bytes.size()));
}

// Gives 0 for a missing or non-numeric field, which the callers then report as NotFound. Any
// numeric BSON width is accepted.
qint64 count_in(bson_t* reply, const char* key) {
    bson_iter_t it;
    if (bson_iter_init_find(&it, reply, key) && BSON_ITER_HOLDS_NUMBER(&it))
        return bson_iter_as_int64(&it);
    return 0;
}

// A missing field and one that is not text both give an empty string, so list() still shows such
// an account.
QString text_in(const bson_t* doc, const char* key) {
    bson_iter_t it;
    if (!bson_iter_init_find(&it, doc, key) || !BSON_ITER_HOLDS_UTF8(&it)) return {};
    uint32_t len = 0;
    const char* s = bson_iter_utf8(&it, &len);
    return QString::fromUtf8(s, static_cast<qsizetype>(len));
}

// One command on a connection of its own: `command` acts on the users
// collection and gives the result, or nothing when the store reported a
// failure in `error`.
template <typename Command>
AccountStore::Result on_users(Command command) {
    StoreConnection store;
    StoreFailure refused;
    if (!store.open(&refused)) return from_failure(refused);
    // Left unset here: it is read only when the command returns nothing, after the driver has
    // filled it in.
    bson_error_t error;
    const std::optional<AccountStore::Result> r = command(store.users(), &error);
    return r ? *r : from_failure(store.failure(error));
}

}  // namespace

AccountStore::Result AccountStore::add(const QString& email, const QString& first_name,
                                       const QString& last_name, const QString& password_hash) {
    return on_users([&](mongoc_collection_t* users, bson_error_t* error) -> std::optional<Result> {
        OwnedBson doc;
        append_text(doc.get(), "email", email);
        append_text(doc.get(), "firstName", first_name);
        append_text(doc.get(), "lastName", last_name);
        append_text(doc.get(), "password", password_hash);
        OwnedBson reply;
        if (!mongoc_collection_insert_one(users, doc.get(), nullptr, reply.get(), error))
            return std::nullopt;
        return done();
    });
}

AccountStore::Result AccountStore::set_password(const QString& email,
                                                const QString& password_hash) {
    return on_users([&](mongoc_collection_t* users, bson_error_t* error) -> std::optional<Result> {
        OwnedBson filter;
        StoreConnection::append_email_filter(filter.get(), email);
        OwnedBson update;
        // A child writer into the update document: the update must not be used until the matching
        // end call has closed it.
        bson_t set;
        bson_append_document_begin(update.get(), "$set", -1, &set);
        append_text(&set, "password", password_hash);
        bson_append_document_end(update.get(), &set);
        OwnedBson reply;
        if (!mongoc_collection_update_one(users, filter.get(), update.get(), nullptr, reply.get(),
                                          error))
            return std::nullopt;
        // Counts matches, not modifications: storing the value already there matches 1 and
        // modifies 0, yet is still Done.
        return count_in(reply.get(), "matchedCount") > 0 ? done() : not_found();
    });
}

AccountStore::Result AccountStore::remove(const QString& email) {
    return on_users([&](mongoc_collection_t* users, bson_error_t* error) -> std::optional<Result> {
        OwnedBson filter;
        StoreConnection::append_email_filter(filter.get(), email);
        OwnedBson reply;
        if (!mongoc_collection_delete_one(users, filter.get(), nullptr, reply.get(), error))
            return std::nullopt;
        return count_in(reply.get(), "deletedCount") > 0 ? done() : not_found();
    });
}

AccountStore::Result AccountStore::list() {
    return on_users([](mongoc_collection_t* users, bson_error_t* error) -> std::optional<Result> {
        OwnedBson filter;
        OwnedBson opts;
        bson_t projection;
        bson_append_document_begin(opts.get(), "projection", -1, &projection);
        // The store returns _id unless told otherwise, so it has to be excluded by name.
        bson_append_int32(&projection, "_id", -1, 0);
        bson_append_int32(&projection, "email", -1, 1);
        bson_append_int32(&projection, "firstName", -1, 1);
        bson_append_document_end(opts.get(), &projection);

        // Lives inside the lambda, so it is destroyed before on_users lets go of the connection it
        // reads from.
        CursorPtr cursor{
            mongoc_collection_find_with_opts(users, filter.get(), opts.get(), nullptr)};
        Result r = done();
        // Owned by the cursor and valid only until the next step, hence the copies made by
        // text_in.
        const bson_t* doc = nullptr;
        while (mongoc_cursor_next(cursor.get(), &doc))
            r.accounts.append({text_in(doc, "email"), text_in(doc, "firstName")});
        // The loop ends the same way on exhaustion and on failure; only this check tells them
        // apart. After a failure the rows gathered so far are dropped, while an empty collection
        // gives Done with no accounts.
        if (mongoc_cursor_error(cursor.get(), error)) return std::nullopt;
        return r;
    });
}
