#include "account/password_check.h"

#include <QByteArray>
#include <QMetaType>

#include <crypt.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Takes time that depends only on the lengths, never on where the texts differ.
bool equal_in_constant_time(const QByteArray& a, const QByteArray& b) {
    const qsizetype n = std::max(a.size(), b.size());
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a.at(i)) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b.at(i)) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

// About 32 KiB of scratch space: too much for a small stack. It must start
// zeroed.
std::unique_ptr<crypt_data> scratch() {
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    return data;
}

constexpr int kHashCost = 12;

}  // namespace

PasswordCheck::Result PasswordCheck::verify(const QString& typed, const QVariantMap& record) {
    const auto field = record.constFind(QStringLiteral("password"));
    if (field == record.constEnd() || field->metaType().id() != QMetaType::QString) return {};
    const QByteArray stored = field->toString().toUtf8();
    const QByteArray password = typed.toUtf8();

    if (!stored.startsWith("$2")) return {equal_in_constant_time(password, stored), {}};

    // The hash function reads C strings: a password or hash holding a NUL byte
    // would be cut short there and could verify against its prefix.
    if (password.contains('\0')) return {};
    if (stored.contains('\0'))
        return {false, QStringLiteral("Error: The stored password hash is malformed.")};

    const auto data = scratch();
    const char* hashed =
        crypt_rn(password.constData(), stored.constData(), data.get(), sizeof(crypt_data));
    if (!hashed) return {false, QStringLiteral("Error: The stored password hash is malformed.")};
    return {equal_in_constant_time(QByteArray(hashed), stored), {}};
}

QString PasswordCheck::hash(const QString& password) {
    const QByteArray bytes = password.toUtf8();
    if (bytes.contains('\0')) return {};
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // No entropy given: libxcrypt takes the salt from the system's random source.
    if (!crypt_gensalt_rn("$2b$", kHashCost, nullptr, 0, salt, sizeof salt)) return {};
    const auto data = scratch();
    const char* hashed = crypt_rn(bytes.constData(), salt, data.get(), sizeof(crypt_data));
    return hashed ? QString::fromLatin1(hashed) : QString();
}
