#pragma once

#include "account/store_failure.h"

#include <QString>

#include <memory>

struct _mongoc_collection_t;
struct _bson_error_t;
struct _bson_t;

// One client for the account collection (database "mydb", collection
// "users"), made from the CONNECTION_STRING setting under the rules sign-in
// follows: bounded time-outs, and TLS on with the server's certificate
// verified. Only a store on this machine may turn TLS off, by saying
// tls=false: then the setting must name one loopback host (127.0.0.0/8, ::1,
// localhost) and nothing that leads to other servers (replicaSet,
// loadBalanced, directConnection=false), and the client talks to that host
// alone. Options that skip certificate or revocation checks are refused
// everywhere.
class StoreConnection {
  public:
    explicit StoreConnection(const StoreTimeouts& timeouts = {});
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    // Reads the setting and makes the client; the driver connects on first
    // use. False, with `failure` told, when the setting is missing, malformed
    // or refused.
    bool open(StoreFailure* failure);
    _mongoc_collection_t* users() const;

    // A driver error as the user is told it: Unreachable for a connection
    // failure, otherwise Failed with the driver's message, secrets removed.
    StoreFailure failure(const _bson_error_t& error) const;

    // Appends {"email": {"$regex": email_pattern(email), "$options": "i"}}.
    static void append_email_filter(_bson_t* filter, const QString& email);

    // Whether a client made from `connection_string` would use TLS. False
    // also for a string that does not parse.
    static bool uses_tls(const QString& connection_string);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
