/*
 * Builds the TLS test bed for account store tests: two CAs, three server certificates, a seeded
 * store and a second server that can be made to fail. set_up() has to succeed first, because both
 * URI methods use the certificates it makes.
 */
#include "account_store_fixture.h"

#include <QTest>

#include <crypt.h>

#include <cstring>
#include <memory>

bool AccountStoreFixture::set_up(const QList<QByteArray>& seeds) {
    const QStringList loopback{"IP:127.0.0.1", "DNS:localhost"};
    // The CAs come first because they sign the rest. "foreign" has the right host names but the
    // wrong CA, "elsewhere" the right CA but the wrong host, so each breaks just one check.
    if (!certs.make_ca("ca") || !certs.make_ca("other_ca") ||
        !certs.make_server("server", "ca", loopback) ||
        !certs.make_server("foreign", "other_ca", loopback) ||
        !certs.make_server("elsewhere", "ca", {"DNS:db.example.com"})) {
        _error = certs.error();
        return false;
    }
    if (!store.listen(certs.pem("server"), certs.key("server"))) {
        _error = QStringLiteral("the store cannot listen");
        return false;
    }
    for (const QByteArray& doc : seeds) {
        if (!store.add_document(doc)) {
            _error = QStringLiteral("bad seed: ") + QString::fromUtf8(doc);
            return false;
        }
    }
    return true;
}

QString AccountStoreFixture::store_uri() const {
    return store.uri(certs.pem("ca"));
}

QString AccountStoreFixture::failing_uri(Failure failure) {
    QString certificate = QStringLiteral("server");
    if (failure == Failure::ForeignCa) certificate = QStringLiteral("foreign");
    if (failure == Failure::OtherHost) certificate = QStringLiteral("elsewhere");
    // Clears the previous call's state, so one fixture can serve several failures in turn.
    other.stop_listening();
    other.clear_documents();
    if (!other.listen(certs.pem(certificate), certs.key(certificate))) return {};
    other.add_document(R"({"email":"ada@example.io","password":"Hunter2","firstName":"Ada"})");
    other.set_behaviour(failure == Failure::Silent ? FakeMongoServer::Behaviour::Silent
                        : failure == Failure::StallAfterHandshake
                            ? FakeMongoServer::Behaviour::StallAfterHandshake
                            : FakeMongoServer::Behaviour::Answer);
    // Trusts only "ca", which makes "foreign" fail verification. The URI is taken before Refused
    // stops the listener, so it still names the address that was in use.
    const QString uri = other.uri(certs.pem("ca"));
    if (failure == Failure::Refused) other.stop_listening();
    return uri;
}

void AccountStoreFixture::add_failure_rows(const QList<Failure>& failures) {
    QTest::addColumn<int>("failure");
    for (const Failure f : failures) {
        const char* name = f == Failure::Refused               ? "refused"
                           : f == Failure::Silent              ? "silent"
                           : f == Failure::StallAfterHandshake ? "stalls after the handshake"
                           : f == Failure::ForeignCa           ? "certificate from another CA"
                                                               : "certificate for another host";
        // Stored as int to match the column, so tests fetch an int and cast it back to Failure.
        QTest::newRow(name) << int(f);
    }
}

QString AccountStoreFixture::bcrypt(const QByteArray& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // Cost 4 keeps hashing quick. With no random bytes passed in, libxcrypt draws its own, so
    // equal passwords give different hashes.
    if (!crypt_gensalt_rn("$2b$", 4, nullptr, 0, salt, sizeof salt)) return {};
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* hash = crypt_rn(password.constData(), salt, data.get(), sizeof(crypt_data));
    return hash ? QString::fromLatin1(hash) : QString();
}
