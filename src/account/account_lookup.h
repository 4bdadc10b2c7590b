#pragma once

#include "account/store_failure.h"

#include <QString>
#include <QVariantMap>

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
};
