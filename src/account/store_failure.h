#pragma once

#include <QString>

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

// Why a talk with the account store did not happen or did not finish, as the
// lookup and the account commands each pass it on in their own result.
struct StoreFailure {
    enum class Kind { Unreachable, Failed };

    Kind kind = Kind::Failed;
    QString message;                                   // the text for the user
    StoreUnreachable cause = StoreUnreachable::Other;  // when Unreachable
};
