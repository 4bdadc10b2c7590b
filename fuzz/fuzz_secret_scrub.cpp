// A driver message scrubbed of the connection string's secrets. The input is
// a connection string, a line break, and a message.
#include "account/secret_scrub.h"
#include "fuzz_check.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = input.indexOf(QLatin1Char('\n'));
    const QString uri = cut < 0 ? input : input.left(cut);
    const QString message = cut < 0 ? QString() : input.mid(cut + 1);

    (void)scrub_secrets(message, uri);

    // The whole connection string, as the driver may echo it, never survives.
    if (uri.size() >= 4) FUZZ_CHECK(!scrub_secrets(uri, uri).contains(uri));

    // Nor does a password the driver quotes, as in its parse errors.
    const qsizetype scheme = uri.indexOf(QLatin1String("://"));
    const qsizetype at = uri.lastIndexOf(QLatin1Char('@'));
    const qsizetype colon = scheme >= 0 ? uri.indexOf(QLatin1Char(':'), scheme + 3) : -1;
    if (scheme >= 0 && colon > 0 && at > colon && !uri.left(at).contains(QLatin1Char('?'))) {
        const QString password = uri.mid(colon + 1, at - colon - 1);
        if (!password.isEmpty() && !password.contains(QLatin1Char('"')) &&
            !password.contains(QLatin1Char('@')) && !password.contains(QLatin1Char(':'))) {
            const QString quoted = QLatin1Char('"') + password + QLatin1Char('"');
            const QString said = QStringLiteral("Password ") + quoted + QStringLiteral(" is bad");
            FUZZ_CHECK(!scrub_secrets(said, uri).contains(quoted));
        }
    }
    return 0;
}
