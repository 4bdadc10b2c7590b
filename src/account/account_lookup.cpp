/*
 * Finds one account by email and turns what the driver reports into a Result. A connection that
 * does not open and a cursor error both pass through from_failure(), which keeps Unreachable apart
 * from other failures.
 */
#include "account/account_lookup.h"

#include "account/bson_values.h"
#include "account/mongo_handles.h"
#include "account/store_connection.h"
#include "account/store_driver.h"

#include <QCoreApplication>

namespace {

AccountLookup::Result from_failure(const StoreFailure& failure) {
    AccountLookup::Result r;
    r.outcome = failure.kind == StoreFailure::Kind::Unreachable
                    ? AccountLookup::Outcome::Unreachable
                    : AccountLookup::Outcome::Failed;
    r.message = failure.message;
    r.cause = failure.cause;
    return r;
}

}  // namespace

AccountLookup::Result AccountLookup::find_by_email(const QString& email,
                                                   const StoreTimeouts& timeouts) {
    init_store_driver();

    StoreConnection store(timeouts);
    StoreFailure refused;
    if (!store.open(&refused)) return from_failure(refused);

    OwnedBson filter;
    StoreConnection::append_email_filter(filter.get(), email);
    OwnedBson opts;
    // The -1 makes libbson measure the key itself; the limit is the 1.
    bson_append_int64(opts.get(), "limit", -1, 1);

    CursorPtr cursor{
        mongoc_collection_find_with_opts(store.users(), filter.get(), opts.get(), nullptr)};
    const bson_t* doc = nullptr;
    // The document belongs to the cursor and must be converted while the cursor lives.
    if (mongoc_cursor_next(cursor.get(), &doc)) {
        Result r;
        std::optional<QVariantMap> record = bson_to_map(doc);
        if (!record) {
            r.message = QCoreApplication::translate("AccountLookup",
                                                    "Error: The account record is unreadable.");
            return r;
        }
        r.outcome = Outcome::Found;
        r.record = std::move(*record);
        return r;
    }
    bson_error_t error;
    // mongoc_cursor_next() returns false both for no match and for an error, so without this check
    // an outage would be reported as NotFound.
    if (mongoc_cursor_error(cursor.get(), &error)) return from_failure(store.failure(error));
    Result r;
    r.outcome = Outcome::NotFound;
    return r;
}
