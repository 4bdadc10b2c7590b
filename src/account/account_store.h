#pragma once

#include "account/store_failure.h"

#include <QList>
#include <QString>

// Writes and listings of accounts for the deployer's tool, over the same
// connection rules as sign-in (see StoreConnection). Addresses are matched as
// sign-in matches them: whole, ignoring letter case, every character literal.
class AccountStore {
  public:
    enum class Outcome { Done, NotFound, Unreachable, Failed };

    struct Account {
        QString email;
        QString first_name;
    };

    struct Result {
        Outcome outcome = Outcome::Failed;
        QString message;  // for the user, when Unreachable or Failed
        StoreUnreachable cause = StoreUnreachable::Other;  // when Unreachable
        QList<Account> accounts;                           // from list()
    };

    // Inserts {email, firstName, lastName, password}. Does not look for an
    // existing account: AccountLookup::find_by_email does that first.
    static Result add(const QString& email, const QString& first_name, const QString& last_name,
                      const QString& password_hash);
    // Replaces the "password" field of the first matching account.
    static Result set_password(const QString& email, const QString& password_hash);
    // Removes the first matching account.
    static Result remove(const QString& email);
    // Every account's address and first name, in the store's order. The
    // store is asked for those two fields only.
    static Result list();
};
