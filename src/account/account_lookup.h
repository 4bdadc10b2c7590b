#pragma once

#include <QString>
#include <QVariantMap>

// How long a talk with the account store may take at each stage. Sign-in
// keeps the defaults; tests shorten them to reach the same failures quickly.
struct StoreTimeouts {
    int server_selection_ms = 4000;
    // With try-once selection a host that accepts and then stays silent is
    // bounded by this, not by the selection time-out.
    int connect_ms = 4000;
    // A store that completes the handshake and then stalls would otherwise
    // hold sign-in for the driver's default of five minutes.
    int socket_ms = 4000;
};

// Why the account store could not be reached. Sign-in shows one text for
// all of them; the deployer's tool says which it was.
enum class StoreUnreachable {
    Other,        // TLS refused, name not found, and the like
    NoAnswer,     // nothing came back within the time-outs
    Refused,      // the host refused the connection
    RefusedHere,  // the same, from a store on this machine (not running?)
};

// Reads one account from the account store (database "mydb", collection
// "users") over the MongoDB driver. Every call builds and discards its own
// client: after a failed attempt a client refuses to rescan for seconds, and
// sign-in keeps nothing between attempts.
class AccountLookup {
  public:
    enum class Outcome { Found, NotFound, Unreachable, Failed };

    struct Result {
        Outcome outcome = Outcome::Failed;
        QVariantMap record;  // the whole document, when Found
        QString message;     // the text for the user, when Unreachable or Failed
        StoreUnreachable cause = StoreUnreachable::Other;  // when Unreachable
    };

    // The first document whose "email" equals `email` as a whole, ignoring
    // letter case, in the store named by the CONNECTION_STRING setting. Blocks
    // for at most about 4 s with the default time-outs, also when the host
    // stays silent. TLS is on and the server's certificate verified, except on
    // loopback where the setting turns TLS off (see StoreConnection).
    static Result find_by_email(const QString& email, const StoreTimeouts& timeouts = {});

    // Driver state for the whole process. init_driver() may be called any
    // number of times and silences the driver's own logging; cleanup_driver()
    // runs once, at process exit, after the last lookup.
    static void init_driver();
    static void cleanup_driver();
};
