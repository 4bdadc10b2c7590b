#pragma once

#include <QString>
#include <QVariantMap>

// Verifies a typed password against the "password" field of an account record.
class PasswordCheck {
  public:
    struct Result {
        bool verified = false;
        QString error;  // "Error: …" when a stored "$2…" value is not a usable bcrypt hash
    };

    // A stored text beginning with "$2" is a bcrypt hash and only the hash
    // function's answer counts; any other stored text must equal `typed`
    // exactly. A record without a text "password" field never verifies.
    static Result verify(const QString& typed, const QVariantMap& record);

    // A bcrypt hash ("$2b$", cost 12) of `password` under a fresh random
    // salt; empty when the system cannot make one or the password holds a NUL.
    static QString hash(const QString& password);
};
