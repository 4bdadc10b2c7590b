#include "account/store_errors.h"

#include "account/mongo_handles.h"
#include "account/secret_scrub.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>

namespace {

const char* const kUnreachable =
    QT_TRANSLATE_NOOP("StoreErrors", "Database unreachable. Check IP Whitelist.");

bool is_connection_failure(const bson_error_t& error) {
    // Server selection covers every scan that failed (refused, silent, TLS
    // handshake or certificate refused); stream errors cover name resolution
    // and sockets that fail after selection.
    return error.domain == MONGOC_ERROR_SERVER_SELECTION || error.domain == MONGOC_ERROR_STREAM;
}

// Whether a TCP connection to host:port is refused, rather than accepted or
// left unanswered for `timeout_ms`.
bool refuses(const char* host, uint16_t port, int timeout_ms) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (getaddrinfo(host, service.constData(), &hints, &found) != 0) return false;
    bool refused = found != nullptr;
    for (const addrinfo* a = found; a && refused; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            refused = false;
            break;
        }
        int err = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            socklen_t len = sizeof err;
            if (::poll(&p, 1, timeout_ms) != 1 ||
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = ETIMEDOUT;
        }
        ::close(fd);
        refused = err == ECONNREFUSED;
    }
    freeaddrinfo(found);
    return refused;
}

}  // namespace

// The driver tells the kinds of failure apart only in its words: "connection
// refused calling hello" on a plain connection, "socket timeout calling hello"
// for silence. Over TLS a refused connection reads "connection closed", as
// does a server that hangs up; for a store on this machine a second knock
// tells them apart at no cost.
StoreUnreachable unreachable_cause(const bson_error_t& error, const mongoc_host_list_t* hosts,
                                   bool local, int timeout_ms) {
    const QString text = QString::fromUtf8(error.message);
    bool refused = text.contains(QLatin1String("connection refused"), Qt::CaseInsensitive);
    if (!refused && local && text.contains(QLatin1String("connection closed"))) {
        refused = hosts != nullptr;
        for (const mongoc_host_list_t* h = hosts; h && refused; h = h->next)
            refused = refuses(h->host, h->port, timeout_ms);
    }
    if (refused) return local ? StoreUnreachable::RefusedHere : StoreUnreachable::Refused;
    if (text.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
        return StoreUnreachable::NoAnswer;
    return StoreUnreachable::Other;
}

StoreFailure store_failure(const bson_error_t& error, const QString& uri,
                           const std::function<StoreUnreachable()>& cause) {
    StoreFailure r;
    if (is_connection_failure(error)) {
        r.kind = StoreFailure::Kind::Unreachable;
        r.message = QCoreApplication::translate("StoreErrors", kUnreachable);
        r.cause = cause();
    } else {
        r.kind = StoreFailure::Kind::Failed;
        r.message = QCoreApplication::translate("StoreErrors", "Error: ") +
                    scrub_secrets(QString::fromUtf8(error.message), uri);
    }
    return r;
}

StoreFailure store_refusal(const QString& message) {
    StoreFailure r;
    r.kind = StoreFailure::Kind::Failed;
    r.message = QCoreApplication::translate("StoreErrors", "Error: ") + message;
    return r;
}
