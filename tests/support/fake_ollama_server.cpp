/*
 * Runs a small HTTP/1.x server on a thread of its own that records the requests it gets and plays
 * back scripted replies. Each accepted socket becomes a Connection, which gathers one request,
 * logs it in the shared Backend, asks there for a handler's or a queued reply, sends it piece by
 * piece and closes. The test's thread reaches the listener and the connections only through
 * on_thread(), which blocks until the job has run, while scripts, log and counters are shared
 * under the Backend's mutex. A condition variable lets a test wait until a request has arrived or
 * a client has left.
 */
#include "fake_ollama_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

// Only the method is normalised: "get" with "/api/tags" gives "GET /api/tags". Lookups cut the
// query off the path first, so routes have to be registered without one.
QByteArray route_key(const QByteArray& method, const QByteArray& path) {
    return method.toUpper() + ' ' + path;
}

// Codes without a phrase here, such as the 431 and 501 that fail() sends, get the placeholder
// "Status"; the number carries the meaning.
QByteArray reason_phrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Request Entity Too Large";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Status";
    }
}

// Go's net/http writes the date as RFC 1123 in GMT.
QByteArray http_date() {
    // The C locale keeps day and month names English whatever the machine's locale is. The format
    // holds no zone, so GMT is appended to a time taken in UTC.
    return QLocale::c()
               .toString(QDateTime::currentDateTimeUtc(),
                         QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
               .toLatin1() +
           " GMT";
}

// Requests larger than this are refused instead of buffered without end.
constexpr qsizetype kMaxHead = 64 * 1024;
// Compared with the announced Content-Length, so an oversized request is refused before its body
// is gathered. A length equal to the limit still passes.
constexpr qint64 kMaxBody = 256LL * 1024 * 1024;

}  // namespace

// Each line becomes a piece and so a chunk of its own. The newline is added only where it is
// missing, so the output of generate_line() is not given a second one.
FakeReply FakeReply::ndjson(const QList<QByteArray>& lines) {
    FakeReply r;
    r.status = 200;
    r.content_type = "application/x-ndjson";
    r.chunked = true;
    for (const QByteArray& line : lines) r.pieces << (line.endsWith('\n') ? line : line + '\n');
    return r;
}

// An empty body leaves the list of pieces empty: the reply then announces Content-Length 0 and
// ends right after the head.
FakeReply FakeReply::json(int status, const QByteArray& body) {
    FakeReply r;
    r.status = status;
    r.content_type = "application/json; charset=utf-8";
    r.chunked = false;
    if (!body.isEmpty()) r.pieces << body;
    return r;
}

namespace {

// Scripts and records, shared between the test's thread and the server thread.
// Standard-library locking, which ThreadSanitizer follows: QWaitCondition
// unlocks and relocks a QMutex inside Qt, out of its sight, so a wait looked
// like a lock still held and the next lock like a double lock.
struct Backend {
    // Guards every field below; both threads read and write them.
    mutable std::mutex mutex;
    // Signalled for new log entries and for client closes alike, so each waiter has to check its
    // own condition again on waking.
    std::condition_variable recorded;
    // Replies still to be played per route; the last one left is repeated, not removed.
    QMap<QByteArray, QList<FakeReply>> routes;
    QMap<QByteArray, FakeOllamaServer::Handler> handlers;
    QList<RecordedRequest> log;
    QMap<QByteArray, int> client_closes;  // per path of the request the client left
    quint16 port = 0;

    FakeReply take_reply(const QByteArray& method, const QByteArray& path);
    FakeReply reply_for(const RecordedRequest& r);
    void record(const RecordedRequest& r);
    int count(const QByteArray& path) const;  // caller holds the mutex
};

}  // namespace

namespace {

// Runs on the server thread the jobs that on_thread() hands it. The job passes
// under a standard mutex rather than inside the queued call: Qt's own hand-over
// is out of ThreadSanitizer's sight, which then took every job for a race.
class Core : public QObject {
    Q_OBJECT
  public:
    std::mutex job_mutex;
    std::function<void()> job;

    // Deleted on the server thread as it finishes, through Qt's deferred
    // delete, which ThreadSanitizer does not see either: taking the lock orders
    // the destruction after the test thread's last hand-over.
    ~Core() override { std::lock_guard<std::mutex> lock(job_mutex); }

    // Called by name through the meta-object, hence Q_INVOKABLE. The job runs with job_mutex held,
    // so it must not call on_thread() itself.
    Q_INVOKABLE void run_job() {
        std::lock_guard<std::mutex> lock(job_mutex);
        job();
    }
};

}  // namespace

struct FakeOllamaServer::Impl {
    QThread thread;
    Core* core = nullptr;            // lives on `thread`; parent of the listener and connections
    QTcpServer* listener = nullptr;  // touched only on `thread`
    QObject* connections = nullptr;  // child of core; parent of every open connection
    Backend backend;

    // Runs `f` on the server thread and waits for it.
    template <typename F>
    void on_thread(F f) {
        {
            // This lock has to be released before the blocking call below: run_job() takes the
            // same mutex on the server thread while this thread waits for it.
            std::lock_guard<std::mutex> lock(core->job_mutex);
            core->job = f;
        }
        // Blocking until the job is done is what lets callers capture their locals by reference.
        // Called from the server thread it would deadlock, so handlers and on_send hooks must not
        // use listen() or close().
        QMetaObject::invokeMethod(core, "run_job", Qt::BlockingQueuedConnection);
        std::lock_guard<std::mutex> lock(core->job_mutex);  // the job's writes, seen here
        // Drops the job's captures, which may refer to locals of a caller about to return.
        core->job = nullptr;
    }

    void accept_pending();    // server thread
    void drop_connections();  // server thread
};

namespace {

// One accepted connection: reads one request, plays the scripted reply and
// closes. Deleting it (server shutdown, close()) cancels pending delays,
// because the timers use it as their context.
class Connection : public QObject {
  public:
    Connection(QTcpSocket* socket, Backend* owner, QObject* parent)
        : QObject(parent), _socket(socket), _owner(owner) {
        // The socket starts out as a child of the listener; taking it over ties its life to this
        // connection.
        _socket->setParent(this);
        QObject::connect(_socket, &QTcpSocket::readyRead, this, [this] { on_ready_read(); });
        QObject::connect(_socket, &QTcpSocket::disconnected, this, [this] {
            // A departure counts only once the head is parsed, since the path is unknown before
            // that, and only if this side has not begun to close.
            if (_head_done && !_finishing) {
                std::lock_guard<std::mutex> lock(_owner->mutex);
                ++_owner->client_closes[_request.path];
                _owner->recorded.notify_all();
            }
            // Deferred because the signal comes from the socket, a child of this object; deleting
            // it here would destroy the sender in the middle of its signal.
            deleteLater();
        });
        // Bytes may have arrived before readyRead was connected, and no further signal is promised
        // for them.
        on_ready_read();
    }

  private:
    void on_ready_read();
    bool parse_head();
    void respond(const FakeReply& reply);
    void send_piece(int index);
    void finish();
    // A client that has gone (a probe that stopped at the head, a cancelled
    // flood) takes nothing more; writing would only warn.
    void write(const QByteArray& bytes) {
        if (_socket->state() != QAbstractSocket::ConnectedState) return;
        _socket->write(bytes);
        // Pushes each piece out now, so that the scripted delays between pieces show on the wire.
        _socket->flush();
    }
    // Marks the request as dealt with before replying, which keeps it out of the log and away from
    // the routes. The message goes into the JSON unescaped, so it must hold no quotes or
    // backslashes.
    void fail(int status, const QByteArray& message) {
        _answered = true;
        FakeReply r = FakeReply::json(status, "{\"error\":\"" + message + "\"}");
        respond(r);
    }

    QTcpSocket* _socket;
    Backend* _owner;
    // Bytes received but not yet consumed: first the head, then the body.
    QByteArray _buffer;
    bool _head_done = false;
    bool _answered = false;
    bool _finishing = false;  // the double closes: not the client leaving
    // Stays 0 without a Content-Length header, which makes the request complete as soon as its
    // head is.
    qint64 _content_length = 0;
    RecordedRequest _request;
    FakeReply _reply;
};

// Runs for every arrival and returns until enough is there. With Content-Length 10 and 4 body
// bytes in the buffer it waits; when 6 more come, the body is cut off, recorded and answered.
void Connection::on_ready_read() {
    _buffer += _socket->readAll();
    if (_answered) return;  // a second request on this connection is not served
    if (!_head_done) {
        if (!parse_head()) return;
    }
    // parse_head() also returns true for a head it refused; without this check such a request
    // would be recorded and answered a second time.
    if (_answered) return;
    if (_buffer.size() < _content_length) return;
    _request.body = _buffer.left(_content_length);
    _buffer.remove(0, _content_length);
    _answered = true;
    // Logged before the reply is chosen, so wait_for_requests() also sees requests whose reply is
    // delayed or never sent.
    _owner->record(_request);
    respond(_owner->reply_for(_request));
}

// Returns true once the whole head has been read and parsed.
bool Connection::parse_head() {
    qsizetype end = _buffer.indexOf("\r\n\r\n");
    qsizetype sep = 4;
    if (end < 0) {
        // Bare line feeds are tolerated, as Go's server does.
        end = _buffer.indexOf("\n\n");
        sep = 2;
    }
    if (end < 0) {
        // Only a head whose end has not been found is measured here; fail() sets _answered, so
        // later bytes are ignored.
        if (_buffer.size() > kMaxHead) fail(431, "request header fields too large");
        return false;
    }
    const QByteArray head = _buffer.left(end);
    // Removes the head and its blank line, so that from here on the buffer holds body bytes only.
    _buffer.remove(0, end + sep);
    _head_done = true;

    // Splitting at the line feed and then chopping a trailing carriage return handles both kinds
    // of line ending.
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    // Exactly three parts separated by single spaces are accepted; value(0) yields an empty line,
    // and so a 400, if there is none.
    const QList<QByteArray> parts = lines.value(0).split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) {
        fail(400, "malformed request line");
        return true;
    }
    _request.method = parts[0];
    _request.path = parts[1];
    for (int i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        // Names are stored in lower case, which makes the lookups below independent of the
        // client's spelling; tests reading the recorded headers need lower case too.
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        // Repeated headers are folded as RFC 9110 allows.
        if (_request.headers.contains(name))
            _request.headers[name] += ", " + value;
        else
            _request.headers.insert(name, value);
    }
    // The body's end is found by Content-Length alone, so a request using a transfer coding is
    // refused rather than misread.
    if (_request.headers.contains("transfer-encoding")) {
        fail(501, "chunked request bodies are not supported by this double");
        return true;
    }
    if (_request.headers.contains("content-length")) {
        bool ok = false;
        _content_length = _request.headers.value("content-length").toLongLong(&ok);
        // A repeated Content-Length ends up here as well: two headers of 5 were folded to "5, 5",
        // which does not parse as a number.
        if (!ok || _content_length < 0) {
            fail(400, "bad content-length");
            return true;
        }
        if (_content_length > kMaxBody) {
            fail(413, "request body too large");
            return true;
        }
    }
    // A client sending this header may hold its body back until told to go on. The interim answer
    // is skipped when the whole body is already in the buffer.
    if (_request.headers.value("expect").toLower() == "100-continue" &&
        _buffer.size() < _content_length)
        write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
}

void Connection::respond(const FakeReply& reply) {
    // Kept as a member because the timers below run after the caller's reply is gone.
    _reply = reply;
    if (_reply.never_answer) return;  // stays open until the client or the server goes
    // Even a delay of 0 goes through the event loop, so the head is never written from within the
    // constructor or on_ready_read(). Negative delays count as 0.
    QTimer::singleShot(qMax(0, _reply.delay_before_head_ms), this, [this] {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(_reply.status) + ' ' +
                          reason_phrase(_reply.status) + "\r\n";
        if (!_reply.content_type.isEmpty()) head += "Content-Type: " + _reply.content_type + "\r\n";
        head += "Date: " + http_date() + "\r\n";
        if (_reply.chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else {
            // Pieces of 10 and 20 bytes are announced as 30. With close_mid_body the head says 46,
            // so the client sees the connection end 16 bytes early.
            qint64 total = 0;
            for (const QByteArray& p : _reply.pieces) total += p.size();
            // A body cut short must be shorter than announced.
            if (_reply.close_mid_body) total += 16;
            head += "Content-Length: " + QByteArray::number(total) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        write(head);
        send_piece(0);
    });
}

// Sends one piece and arranges the next, directly or by timer. The check at the top serves replies
// without any pieces.
void Connection::send_piece(int index) {
    if (index >= _reply.pieces.size()) {
        finish();
        return;
    }
    const QByteArray& piece = _reply.pieces[index];
    // An empty piece must not be written: in chunked coding a chunk of length zero ends the body.
    // Its on_send call is skipped too, but the delay after it still applies.
    if (!piece.isEmpty()) {
        // What a line reports is so before it goes out, as on a real server.
        if (_reply.on_send && _socket->state() == QAbstractSocket::ConnectedState)
            _reply.on_send(index);
        // Chunk sizes are hexadecimal: a piece of 26 bytes is preceded by "1a".
        if (_reply.chunked)
            write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        else
            write(piece);
    }
    // Ends straight after the last piece instead of waiting out one more delay.
    if (index + 1 >= _reply.pieces.size()) {
        finish();
        return;
    }
    if (_reply.delay_between_pieces_ms > 0)
        QTimer::singleShot(_reply.delay_between_pieces_ms, this,
                           [this, index] { send_piece(index + 1); });
    else
        send_piece(index + 1);
}

void Connection::finish() {
    // Set before disconnecting, because the disconnected handler reads it to tell this close from
    // one by the client.
    _finishing = true;
    // Leaving out the terminating chunk is how a chunked reply is cut short; the client never sees
    // a proper end of body.
    if (_reply.chunked && !_reply.close_mid_body) write("0\r\n\r\n");
    // disconnectFromHost sends what is still buffered before the FIN.
    _socket->disconnectFromHost();
}

FakeReply Backend::take_reply(const QByteArray& method, const QByteArray& path) {
    QByteArray bare = path;
    const qsizetype q = bare.indexOf('?');
    if (q >= 0) bare.truncate(q);
    std::lock_guard<std::mutex> lock(mutex);
    auto it = routes.find(route_key(method, bare));
    // A route set to an empty list answers 404 just like one that was never set.
    if (it == routes.end() || it->isEmpty())
        return FakeReply::json(404, "{\"error\":\"not found\"}");
    // With replies A and B queued, the first request gets A, and the second and all later ones get
    // B.
    if (it->size() > 1) return it->takeFirst();
    return it->first();
}

// A handler takes precedence over queued replies, which are then left unconsumed.
FakeReply Backend::reply_for(const RecordedRequest& r) {
    QByteArray bare = r.path;
    const qsizetype q = bare.indexOf('?');
    if (q >= 0) bare.truncate(q);
    FakeOllamaServer::Handler handler;
    {
        // The handler is copied under the lock and called after its release. The mutex is not
        // recursive, so a handler calling requests() or set_reply() would otherwise deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        handler = handlers.value(route_key(r.method, bare));
    }
    // Outside the lock: a handler keeps its own state.
    if (handler) return handler(r);
    return take_reply(r.method, r.path);
}

void Backend::record(const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    log << r;
    recorded.notify_all();
}

// Compares the path as received, query included: "/api/tags?x=1" does not count towards
// "/api/tags", although both reach the same route.
int Backend::count(const QByteArray& path) const {
    int n = 0;
    for (const RecordedRequest& r : log)
        if (r.path == path) ++n;
    return n;
}

}  // namespace

void FakeOllamaServer::Impl::accept_pending() {
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied.
    // Each Connection deletes itself when its socket disconnects.
    while (listener && listener->hasPendingConnections()) {
        QTcpSocket* s = listener->nextPendingConnection();
        new Connection(s, &backend, connections);
    }
}

void FakeOllamaServer::Impl::drop_connections() {
    qDeleteAll(connections->children());
}

FakeOllamaServer::FakeOllamaServer() : d(std::make_unique<Impl>()) {
    d->thread.setObjectName(QStringLiteral("FakeOllamaServer"));
    // Created without a parent, because moveToThread() refuses objects that have one.
    // `connections` is a child of the core and so moves along with it.
    d->core = new Core;
    d->connections = new QObject(d->core);
    d->core->moveToThread(&d->thread);
    d->thread.start();
}

// The listener goes first so that nothing new is accepted, then the open connections. The thread
// has to be finished before Impl is destroyed, since what runs on it uses the backend and the
// QThread itself.
FakeOllamaServer::~FakeOllamaServer() {
    Impl* impl = d.get();
    d->on_thread([impl] {
        delete impl->listener;
        impl->listener = nullptr;
        impl->drop_connections();
    });
    d->core->deleteLater();  // run by the thread as it finishes
    d->thread.quit();
    d->thread.wait();
}

bool FakeOllamaServer::listen(quint16 port) {
    Impl* impl = d.get();
    bool ok = false;
    d->on_thread([impl, port, &ok] {
        // Created inside the job so that the listener belongs to the server thread, where its
        // signals are handled. It is kept for later calls.
        if (!impl->listener) {
            impl->listener = new QTcpServer(impl->core);
            QObject::connect(impl->listener, &QTcpServer::newConnection, impl->core,
                             [impl] { impl->accept_pending(); });
        }
        // A server already listening cannot listen again, so a repeated call gives up the old port
        // first. Connections already open are left alone.
        if (impl->listener->isListening()) impl->listener->close();
        ok = impl->listener->listen(QHostAddress::LocalHost, port);
        if (ok) {
            std::lock_guard<std::mutex> lock(impl->backend.mutex);
            // Read back from the listener because port 0 asks the system to choose. When listening
            // fails, the previously stored port remains.
            impl->backend.port = impl->listener->serverPort();
        }
    });
    return ok;
}

// Keeps the listener object, the routes and the log, so listen() can be called again. port() goes
// on returning the last port, which lets a test restart the server at the same place.
void FakeOllamaServer::close() {
    Impl* impl = d.get();
    d->on_thread([impl] {
        if (impl->listener) impl->listener->close();
        impl->drop_connections();
    });
}

quint16 FakeOllamaServer::port() const {
    std::lock_guard<std::mutex> lock(d->backend.mutex);
    return d->backend.port;
}

QString FakeOllamaServer::base_url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// A list of one reply is never used up, so it answers every request on the route.
void FakeOllamaServer::set_reply(const QByteArray& method, const QByteArray& path,
                                 const FakeReply& reply) {
    set_replies(method, path, {reply});
}

// Replaces the route's whole list, including replies not yet played.
void FakeOllamaServer::set_replies(const QByteArray& method, const QByteArray& path,
                                   const QList<FakeReply>& replies) {
    std::lock_guard<std::mutex> lock(d->backend.mutex);
    d->backend.routes.insert(route_key(method, path), replies);
}

// An empty handler fails the check in reply_for(), which hands the route back to its queued
// replies.
void FakeOllamaServer::set_handler(const QByteArray& method, const QByteArray& path,
                                   Handler handler) {
    std::lock_guard<std::mutex> lock(d->backend.mutex);
    d->backend.handlers.insert(route_key(method, path), std::move(handler));
}

void FakeOllamaServer::set_models(const QStringList& names) {
    QJsonArray models;
    // Grows with each model so that sizes differ: the first is 986061892, the second 987296459.
    qint64 size = 986061892;
    for (const QString& name : names) {
        // Hashing the name gives each model a digest that is the same in every run and differs
        // between names.
        const QByteArray digest =
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex();
        // Cuts at the first colon, then at the first dot: "qwen2.5-coder:1.5b" becomes
        // "qwen2.5-coder" and then "qwen2".
        const QString family = name.section(QLatin1Char(':'), 0, 0).section(QLatin1Char('.'), 0, 0);
        QJsonObject details{
            {QStringLiteral("parent_model"), QString()},
            {QStringLiteral("format"), QStringLiteral("gguf")},
            {QStringLiteral("family"), family},
            {QStringLiteral("families"), QJsonArray{family}},
            {QStringLiteral("parameter_size"), QStringLiteral("1.5B")},
            {QStringLiteral("quantization_level"), QStringLiteral("Q4_K_M")},
        };
        models.append(QJsonObject{
            {QStringLiteral("name"), name},
            {QStringLiteral("model"), name},
            {QStringLiteral("modified_at"), QStringLiteral("2024-11-12T10:41:07.524613+01:00")},
            {QStringLiteral("size"), size},
            {QStringLiteral("digest"), QString::fromLatin1(digest)},
            {QStringLiteral("details"), details},
        });
        size += 1234567;
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("models"), models}})
                                .toJson(QJsonDocument::Compact);
    // The list is fixed when this is called and replaces any replies set for this route; a handler
    // set there still wins.
    set_reply("GET", "/api/tags", FakeReply::json(200, body));
}

QList<RecordedRequest> FakeOllamaServer::requests() const {
    std::lock_guard<std::mutex> lock(d->backend.mutex);
    return d->backend.log;
}

int FakeOllamaServer::request_count(const QByteArray& path) const {
    std::lock_guard<std::mutex> lock(d->backend.mutex);
    return d->backend.count(path);
}

// Leaves client_closes untouched, so wait_for_client_close() keeps counting from the server's
// construction.
void FakeOllamaServer::clear_requests() {
    std::lock_guard<std::mutex> lock(d->backend.mutex);
    d->backend.log.clear();
}

// `count` is a running total, not a number of new closes: if it has been reached already, the call
// returns true at once. On timeout it returns false.
bool FakeOllamaServer::wait_for_client_close(const QByteArray& path, int count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(d->backend.mutex);
    return d->backend.recorded.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return d->backend.client_closes.value(path) >= count;
    });
}

// Counts what is in the log now, so clear_requests() starts the count afresh. The wait releases
// the mutex, which the server thread needs to record anything.
bool FakeOllamaServer::wait_for_requests(const QByteArray& path, int count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(d->backend.mutex);
    return d->backend.recorded.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                        [&] { return d->backend.count(path) >= count; });
}

QByteArray FakeReply::generate_line(const QByteArray& text, bool done) {
    QByteArray escaped = text;
    // Backslashes come first, or those added for quotes and newlines would be doubled. Other
    // control characters are not escaped, so the text must not contain any.
    escaped.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n");
    return "{\"model\":\"m\",\"created_at\":\"2024-01-01T00:00:00Z\",\"response\":\"" + escaped +
           "\",\"done\":" +
           (done ? "true,\"done_reason\":\"stop\",\"context\":[1,2],\"total_duration\":5}"
                 : "false}") +
           "\n";
}

// The closing line with token counts and durations, for tests that read usage figures; the text is
// escaped as in generate_line().
QByteArray FakeReply::generate_done_line(const QByteArray& text, int prompt_eval_count,
                                         int eval_count) {
    QByteArray escaped = text;
    escaped.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n");
    return "{\"model\":\"m\",\"created_at\":\"2024-01-01T00:00:00Z\",\"response\":\"" + escaped +
           "\",\"done\":true,\"done_reason\":\"stop\",\"context\":[1,2],\"total_duration\":"
           "5120345678,\"load_duration\":20134567,\"prompt_eval_count\":" +
           QByteArray::number(prompt_eval_count) +
           ",\"prompt_eval_duration\":1803456789,\"eval_count\":" + QByteArray::number(eval_count) +
           ",\"eval_duration\":3291234567}\n";
}

FakeReply FakeReply::show(const QByteArray& arch, int context_length, int num_ctx) {
    // Members as the server writes them (non-verbose: the large tokenizer
    // arrays are left out), the parameters as Modelfile lines.
    QJsonObject info{
        {QStringLiteral("general.architecture"), QString::fromLatin1(arch)},
        {QStringLiteral("general.basename"), QStringLiteral("Qwen2.5-Coder")},
        {QStringLiteral("general.parameter_count"), 1543714304},
        {QString::fromLatin1(arch) + QStringLiteral(".embedding_length"), 1536},
        {QString::fromLatin1(arch) + QStringLiteral(".block_count"), 28},
        {QStringLiteral("tokenizer.ggml.model"), QStringLiteral("gpt2")},
        {QStringLiteral("tokenizer.ggml.tokens"), QJsonValue()},
    };
    // The key carries the architecture as its prefix: "qwen2" with 32768 gives
    // "qwen2.context_length": 32768. Zero or less leaves the member out, as for a model that does
    // not report it.
    if (context_length > 0)
        info.insert(QString::fromLatin1(arch) + QStringLiteral(".context_length"), context_length);
    QString parameters = QStringLiteral("stop                           \"<|endoftext|>\"");
    // Without a positive value no num_ctx line is written, so the parameters name only the stop
    // sequence.
    if (num_ctx > 0)
        parameters += QStringLiteral("\nnum_ctx                        %1").arg(num_ctx);
    const QJsonObject reply{
        {QStringLiteral("license"), QStringLiteral("Apache License\nVersion 2.0, January 2004")},
        {QStringLiteral("modelfile"), QStringLiteral("# Modelfile generated by \"ollama show\"\n")},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("template"), QStringLiteral("{{ .Prompt }}")},
        {QStringLiteral("details"),
         QJsonObject{{QStringLiteral("format"), QStringLiteral("gguf")},
                     {QStringLiteral("family"), QString::fromLatin1(arch)},
                     {QStringLiteral("parameter_size"), QStringLiteral("1.5B")},
                     {QStringLiteral("quantization_level"), QStringLiteral("Q4_K_M")}}},
        {QStringLiteral("model_info"), info},
        {QStringLiteral("capabilities"), QJsonArray{QStringLiteral("completion")}},
        {QStringLiteral("modified_at"), QStringLiteral("2024-11-12T10:41:07.524613+01:00")},
    };
    return json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

#include "fake_ollama_server.moc"
