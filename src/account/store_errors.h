#pragma once

#include "account/store_failure.h"

#include <QString>

#include <functional>

struct _bson_error_t;
struct _mongoc_host_list_t;

// What a driver error means for the user. A connection failure (refused,
// silent, name not found, TLS refused) is Unreachable with one fixed text and
// the cause worked out by `cause`; any other error is Failed with the driver's
// own words, the connection string's secrets taken out.
StoreFailure store_failure(const _bson_error_t& error, const QString& connection_string,
                           const std::function<StoreUnreachable()>& cause);

// A refusal of our own, before the driver is asked anything.
StoreFailure store_refusal(const QString& message);

// Why the store named by `hosts` could not be reached. The driver tells the
// kinds apart only in its words; for a store on this machine (`local`) a
// second knock, bounded by `timeout_ms`, tells a refused TLS connection from
// one that was closed.
StoreUnreachable unreachable_cause(const _bson_error_t& error, const _mongoc_host_list_t* hosts,
                                   bool local, int timeout_ms);
