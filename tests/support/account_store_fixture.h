#pragma once

#include "account/account_lookup.h"
#include "fake_mongo_server.h"
#include "test_certificates.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The account store as sign-in tests need it: test certificates, a working
// store seeded with documents, and a second server that fails on demand.
class AccountStoreFixture {
  public:
    enum class Failure { Refused, Silent, StallAfterHandshake, ForeignCa, OtherHost };

    // Makes the certificates and starts the store with `seeds` (extended JSON).
    bool set_up(const QList<QByteArray>& seeds);
    QString error() const { return _error; }

    // A URI that reaches the store over verified TLS.
    QString store_uri() const;
    // Makes the second server fail as asked and returns the URI that leads to it.
    // It holds an account for "ada@example.io" (password "Hunter2") throughout.
    QString failing_uri(Failure failure);
    // Rows for a Qt Test data function, one per failure, in a column "failure".
    static void add_failure_rows(const QList<Failure>& failures);

    // For talks that are to fail on a store that stays silent or stalls: the
    // same failure as with sign-in's time-outs, in a fraction of the time.
    // Talks that are to succeed keep the shipped time-outs, so that a busy
    // machine cannot turn them into failures.
    static constexpr StoreTimeouts quick_timeouts{300, 300, 300};

    // A bcrypt hash of `password` at the lowest cost, made with libxcrypt.
    static QString bcrypt(const QByteArray& password);

    TestCertificates certs;
    FakeMongoServer store;
    FakeMongoServer other;

  private:
    QString _error;
};
