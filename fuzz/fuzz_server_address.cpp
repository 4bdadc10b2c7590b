// The model server's address as a user or deployer writes it (OLLAMA_HOST).
#include "fuzz_check.h"
#include "server/server_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString value =
        QString::fromUtf8(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const ServerAddress a = parse_server_address(value);
    if (!a.ok()) {
        FUZZ_CHECK(a.base().isEmpty() || !a.error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(a.scheme == QLatin1String("http") || a.scheme == QLatin1String("https"));
    FUZZ_CHECK(a.port >= 1 && a.port <= 65535);
    FUZZ_CHECK(a.local == names_this_machine(a.host));
    // Credentials cross a network only encrypted.
    if (!a.user.isEmpty()) FUZZ_CHECK(a.local || a.encrypted());
    FUZZ_CHECK(a.user.isEmpty() || !a.user.isNull());

    // Where requests go holds no credentials and reads back as itself.
    const QString base = a.base();
    FUZZ_CHECK(base.startsWith(a.scheme + QStringLiteral("://")));
    const qsizetype authority_at = a.scheme.size() + 3;
    const qsizetype path_at = base.indexOf(QLatin1Char('/'), authority_at);
    FUZZ_CHECK(!base.mid(authority_at, path_at < 0 ? -1 : path_at - authority_at)
                    .contains(QLatin1Char('@')));
    FUZZ_CHECK(base.endsWith(a.path));
    const ServerAddress again = parse_server_address(base);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.base() == base);
    FUZZ_CHECK(again.local == a.local);
    FUZZ_CHECK(again.port == a.port);
    return 0;
}
