/*
 * Speaks the MongoDB wire protocol on a loopback port, over TLS or plain TCP, and answers from
 * documents kept as raw BSON in memory. Bytes are gathered per socket, cut into messages, parsed,
 * logged and dispatched by command name; the reply goes out in the format that the request used.
 * Listener and sockets live on a private thread, and public calls that touch them run there while
 * the caller waits. Documents, settings and the log are shared with the caller under a mutex.
 * Authentication belongs to a socket, so a client proves its password on each connection.
 */
#include "fake_mongo_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <bson/bson.h>

#include <functional>

namespace {

constexpr qint32 kOpReply = 1;
constexpr qint32 kOpQuery = 2004;
constexpr qint32 kOpMsg = 2013;
// Used twice: as the limit read() enforces and as the one the handshake announces.
constexpr qint32 kMaxMessage = 48000000;
constexpr quint32 kMoreToCome = 1u << 1;
constexpr quint32 kChecksumPresent = 1u << 0;

// bson_t carries an alignment attribute, so it is kept by value, not in a
// smart pointer.
class Doc {
  public:
    // Starts as an empty document, which is 5 bytes long; handle() relies on that to see whether a
    // reply was written.
    Doc() { bson_init(&_b); }
    ~Doc() { bson_destroy(&_b); }
    // Copying is off because two destructors would then release the same bson_t.
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    bson_t* get() { return &_b; }
    // A deep copy, so the result stays valid after the Doc is gone.
    QByteArray bytes() const {
        return QByteArray(reinterpret_cast<const char*>(bson_get_data(&_b)),
                          static_cast<qsizetype>(_b.len));
    }

  private:
    bson_t _b;
};

// Reads four bytes without a range check; the caller must know that at + 4 lies within the array.
qint32 le32(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<qint32>(b.constData() + at);
}

void put32(QByteArray& b, qint32 v) {
    char raw[4];
    qToLittleEndian<qint32>(v, raw);
    b.append(raw, 4);
}

void put64(QByteArray& b, qint64 v) {
    char raw[8];
    qToLittleEndian<qint64>(v, raw);
    b.append(raw, 8);
}

QByteArray json_of(const bson_t* doc) {
    size_t len = 0;
    char* text = bson_as_relaxed_extended_json(doc, &len);
    if (!text) return QByteArray("<unprintable>");
    QByteArray out(text, static_cast<qsizetype>(len));
    // The text is libbson's own allocation and has to go back through bson_free, after the copy
    // above.
    bson_free(text);
    return out;
}

// A command document names its command in its first key: {find: "users", filter: {}} gives "find".
// An empty document gives an empty name.
QByteArray first_key(const bson_t* doc) {
    bson_iter_t it;
    if (bson_iter_init(&it, doc) && bson_iter_next(&it)) return QByteArray(bson_iter_key(&it));
    return {};
}

// A missing field and one that is not a string both come back empty, so callers cannot tell them
// apart.
QByteArray utf8_field(const bson_t* doc, const char* key) {
    bson_iter_t it;
    if (bson_iter_init_find(&it, doc, key) && BSON_ITER_HOLDS_UTF8(&it)) {
        uint32_t len = 0;
        const char* s = bson_iter_utf8(&it, &len);
        return QByteArray(s, static_cast<qsizetype>(len));
    }
    return {};
}

// Expects an empty reply, since it only appends. A handler that has already written fields must
// reset the reply first, as find() does.
void append_error(bson_t* reply, int code, const char* code_name, const QString& message) {
    BSON_APPEND_DOUBLE(reply, "ok", 0.0);
    BSON_APPEND_UTF8(reply, "errmsg", message.toUtf8().constData());
    BSON_APPEND_INT32(reply, "code", code);
    BSON_APPEND_UTF8(reply, "codeName", code_name);
}

// MongoDB's regular-expression options map onto PCRE's.
bool regex_options(const QByteArray& letters, QRegularExpression::PatternOptions* out,
                   QString* error) {
    // Collected in a local and handed out at the end, so `out` stays untouched when a letter is
    // refused.
    QRegularExpression::PatternOptions o;
    for (char c : letters) {
        switch (c) {
            case 'i':
                o |= QRegularExpression::CaseInsensitiveOption;
                break;
            case 'm':
                o |= QRegularExpression::MultilineOption;
                break;
            case 's':
                o |= QRegularExpression::DotMatchesEverythingOption;
                break;
            case 'x':
                o |= QRegularExpression::ExtendedPatternSyntaxOption;
                break;
            // Accepted without effect, so a filter that carries it is not refused.
            case 'u':
                break;
            default:
                *error = QStringLiteral("invalid flag in regex options: %1").arg(QChar(c));
                return false;
        }
    }
    *out = o;
    return true;
}

bool regex_matches(const bson_t* doc, const char* field, const QByteArray& pattern,
                   const QByteArray& options, QString* error) {
    QRegularExpression::PatternOptions o;
    // A false result has two meanings that callers separate by `error`: filled in, the options or
    // the pattern are bad; left empty, the document just does not match. The pattern is compiled
    // before the field is looked up, so a bad one is reported even if the document lacks the
    // field.
    if (!regex_options(options, &o, error)) return false;
    const QRegularExpression re(QString::fromUtf8(pattern), o);
    if (!re.isValid()) {
        *error = QStringLiteral("Regular expression is invalid: ") + re.errorString();
        return false;
    }
    bson_iter_t it;
    if (!bson_iter_init_find(&it, doc, field) || !BSON_ITER_HOLDS_UTF8(&it)) return false;
    uint32_t len = 0;
    const char* s = bson_iter_utf8(&it, &len);
    // The search is unanchored: "ann" matches "joanna" unless the pattern itself has ^ and $.
    return re.match(QString::fromUtf8(s, static_cast<qsizetype>(len))).hasMatch();
}

bool values_equal(const bson_iter_t& a, const bson_iter_t& b) {
    // bson_iter_value takes a mutable iterator because it fills a value stored inside it. The
    // returned pointers therefore live as long as the caller's iterators.
    const bson_value_t* x = bson_iter_value(const_cast<bson_iter_t*>(&a));
    const bson_value_t* y = bson_iter_value(const_cast<bson_iter_t*>(&b));
    // No conversion between number types: an int32 5 does not equal an int64 5 or a double 5.0.
    if (x->value_type != y->value_type) return false;
    switch (x->value_type) {
        case BSON_TYPE_UTF8:
            // Compared by length and bytes, because a BSON string may contain NUL characters.
            return x->value.v_utf8.len == y->value.v_utf8.len &&
                   memcmp(x->value.v_utf8.str, y->value.v_utf8.str, x->value.v_utf8.len) == 0;
        case BSON_TYPE_INT32:
            return x->value.v_int32 == y->value.v_int32;
        case BSON_TYPE_INT64:
            return x->value.v_int64 == y->value.v_int64;
        case BSON_TYPE_BOOL:
            return x->value.v_bool == y->value.v_bool;
        case BSON_TYPE_DOUBLE:
            return x->value.v_double == y->value.v_double;
        // Other types, such as ObjectId, date, null, array or document, never compare equal here,
        // so a filter on them finds nothing.
        default:
            return false;
    }
}

// The subset of the query language that sign-in uses: top-level fields,
// {$regex, $options}, BSON regular expressions, $eq and plain equality.
bool matches(const bson_t* doc, const bson_t* filter, QString* error) {
    bson_iter_t f;
    if (!bson_iter_init(&f, filter)) return false;
    // The fields of a filter are joined by "and": the first that fails ends the test, and an empty
    // filter matches any document.
    while (bson_iter_next(&f)) {
        const char* field = bson_iter_key(&f);
        if (BSON_ITER_HOLDS_REGEX(&f)) {
            const char* options = nullptr;
            const char* pattern = bson_iter_regex(&f, &options);
            if (!regex_matches(doc, field, pattern, options, error)) return false;
            continue;
        }
        if (BSON_ITER_HOLDS_DOCUMENT(&f)) {
            bson_iter_t op;
            bson_iter_recurse(&f, &op);
            // $regex and $options may come in either order, so both are gathered first and applied
            // together after the loop.
            QByteArray pattern, options;
            bool has_regex = false;
            bool has_operator = false;
            while (bson_iter_next(&op)) {
                const QByteArray name = bson_iter_key(&op);
                // A key without a dollar sign as the first one means that this is a plain embedded
                // document, not a set of operators.
                if (!name.startsWith('$')) break;
                has_operator = true;
                if (name == "$regex" && BSON_ITER_HOLDS_UTF8(&op)) {
                    pattern = bson_iter_utf8(&op, nullptr);
                    has_regex = true;
                } else if (name == "$options" && BSON_ITER_HOLDS_UTF8(&op)) {
                    options = bson_iter_utf8(&op, nullptr);
                } else if (name == "$eq") {
                    bson_iter_t value;
                    // A missing field fails $eq as a differing value does.
                    if (!bson_iter_init_find(&value, doc, field) || !values_equal(value, op))
                        return false;
                } else {
                    *error = QStringLiteral("unknown operator: ") + QString::fromUtf8(name);
                    return false;
                }
            }
            // Without operators, control falls through to the equality test below, which holds for
            // no embedded document.
            if (has_operator) {
                if (has_regex && !regex_matches(doc, field, pattern, options, error)) return false;
                continue;
            }
        }
        bson_iter_t value;
        if (!bson_iter_init_find(&value, doc, field) || !values_equal(value, f)) return false;
    }
    return true;
}

// Takes int32, int64 and double alike, since a client may send any of them. Missing or non-numeric
// values read as 0, which find() and remove() treat as "no limit".
qint64 number(const bson_t* doc, const char* key) {
    bson_iter_t it;
    if (bson_iter_init_find(&it, doc, key) && BSON_ITER_HOLDS_NUMBER(&it))
        return bson_iter_as_int64(&it);
    return 0;
}

// SCRAM-SHA-256 (RFC 5802, RFC 7677) as a server that runs with --auth does it.
constexpr int kScramIterations = 4096;

// Takes the key first, as the SCRAM formulas do, while Qt's function takes the message first.
// Swapping them would still compile.
QByteArray hmac(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QByteArray salted_password(const QByteArray& password, const QByteArray& salt) {
    // PBKDF2's first block: the salt followed by block number 1 as four big-endian bytes. SHA-256
    // yields the 32 bytes SCRAM needs in one block, so no second one is computed. The length is
    // explicit because the literal begins with NUL bytes.
    QByteArray u = hmac(password, salt + QByteArray("\0\0\0\1", 4));
    QByteArray result = u;
    // Starts at 1 because the first round is done above; 4095 more are folded in by XOR.
    for (int i = 1; i < kScramIterations; ++i) {
        u = hmac(password, u);
        for (qsizetype j = 0; j < result.size(); ++j) result[j] = char(result[j] ^ u[j]);
    }
    return result;
}

// The value of "<key>=" in a SCRAM message of comma-separated attributes.
QByteArray scram_attribute(const QByteArray& message, char key) {
    for (const QByteArray& part : message.split(',')) {
        // Checks the first two characters instead of splitting at '=', because base64 values may
        // end in '='. From "r=abc,s=QUI=,i=4096" the key 's' gives "QUI=". An absent attribute
        // gives an empty result.
        if (part.size() >= 2 && part.at(0) == key && part.at(1) == '=') return part.mid(2);
    }
    return {};
}

QByteArray binary_field(const bson_t* doc, const char* key) {
    bson_iter_t it;
    if (!bson_iter_init_find(&it, doc, key) || !BSON_ITER_HOLDS_BINARY(&it)) return {};
    bson_subtype_t subtype;
    uint32_t len = 0;
    const uint8_t* data = nullptr;
    bson_iter_binary(&it, &subtype, &len, &data);
    // Copied out of the message, so the result does not depend on the body's buffer.
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
}

void append_sasl_step(bson_t* reply, const QByteArray& payload, bool done) {
    // The id can be constant because a connection holds one conversation at a time.
    BSON_APPEND_INT32(reply, "conversationId", 1);
    BSON_APPEND_BOOL(reply, "done", done);
    bson_append_binary(reply, "payload", -1, BSON_SUBTYPE_BINARY,
                       reinterpret_cast<const uint8_t*>(payload.constData()),
                       static_cast<uint32_t>(payload.size()));
    BSON_APPEND_DOUBLE(reply, "ok", 1.0);
}

// One connection's authentication: what the server said so far, and whether
// the client has proved the password.
struct Conversation {
    // Kept byte for byte, without the leading "n,,", because both sides compute their signatures
    // over it.
    QByteArray client_first_bare;
    // Also part of the signed text. Empty means that no first step has succeeded, which
    // sasl_continue() checks.
    QByteArray server_first;
    QByteArray nonce;
    QByteArray salt;
    bool authenticated = false;
};

// Overrides incomingConnection so that QTcpServer creates no socket of its own and the bare
// descriptor reaches Impl::accept, which picks a TLS or a plain one. on_incoming must be set
// before listening starts.
class TlsListener : public QTcpServer {
  public:
    std::function<void(qintptr)> on_incoming;

  protected:
    void incomingConnection(qintptr descriptor) override { on_incoming(descriptor); }
};

// Document sequences of one OP_MSG, by identifier; each document's raw bytes.
using Sequences = QList<QPair<QByteArray, QList<QByteArray>>>;

// The documents of a write command: its kind-1 section named `identifier`, as
// the driver sends them, or else the array of that name in the body.
QList<QByteArray> write_documents(const bson_t* body, const Sequences& sequences,
                                  const char* identifier) {
    for (const auto& seq : sequences) {
        if (seq.first == identifier) return seq.second;
    }
    QList<QByteArray> docs;
    bson_iter_t it, item;
    if (bson_iter_init_find(&it, body, identifier) && BSON_ITER_HOLDS_ARRAY(&it) &&
        bson_iter_recurse(&it, &item)) {
        while (bson_iter_next(&item)) {
            // Elements that are not documents are skipped, so they are missing from the count that
            // insert reports.
            if (!BSON_ITER_HOLDS_DOCUMENT(&item)) continue;
            uint32_t len = 0;
            const uint8_t* data = nullptr;
            bson_iter_document(&item, &len, &data);
            docs.append(QByteArray(reinterpret_cast<const char*>(data), len));
        }
    }
    return docs;
}

// A view of raw bytes as a document, valid while `raw` lives.
bool view(const QByteArray& raw, bson_t* doc) {
    // Nothing is copied and nothing needs destroying. It fails when the length written in the
    // document disagrees with the size of `raw`.
    return bson_init_static(doc, reinterpret_cast<const uint8_t*>(raw.constData()),
                            static_cast<size_t>(raw.size()));
}

bool sub_document(const bson_t* parent, const char* key, bson_t* out) {
    bson_iter_t it;
    if (!bson_iter_init_find(&it, parent, key) || !BSON_ITER_HOLDS_DOCUMENT(&it)) return false;
    uint32_t len = 0;
    const uint8_t* data = nullptr;
    bson_iter_document(&it, &len, &data);
    // `out` points into the parent's bytes, so the buffer behind the parent must outlive it.
    return bson_init_static(out, data, len);
}

bool truthy(const bson_iter_t& it) {
    // Flags may arrive as true, 1 or 1.0. A value that is neither boolean nor number counts as
    // false.
    return BSON_ITER_HOLDS_BOOL(&it) ? bson_iter_bool(&it) : bson_iter_as_int64(&it) != 0;
}

// What a find with `projection` returns of `doc`: the named fields (and _id
// unless excluded) for an inclusion, everything but the named fields for an
// exclusion.
QByteArray projected(const bson_t* doc, const bson_t* projection) {
    bson_iter_t p;
    bool inclusion = false;
    bool keep_id = true;
    // The first pass settles the mode. _id does not take part, so {_id: 0} alone is an exclusion
    // that returns all the other fields.
    if (bson_iter_init(&p, projection)) {
        while (bson_iter_next(&p)) {
            if (strcmp(bson_iter_key(&p), "_id") == 0)
                keep_id = truthy(p);
            else if (truthy(p))
                inclusion = true;
        }
    }
    Doc out;
    bson_iter_t it;
    bson_iter_init(&it, doc);
    // The second pass walks the document, not the projection, so fields keep their stored order.
    // For {_id, name, mail}, {name: 1} gives _id and name, while {mail: 0} gives the same two by
    // leaving mail out.
    while (bson_iter_next(&it)) {
        const char* key = bson_iter_key(&it);
        bool keep = false;
        if (strcmp(key, "_id") == 0) {
            keep = keep_id;
        } else {
            bson_iter_t named;
            const bool listed = bson_iter_init_find(&named, projection, key);
            keep = inclusion ? listed && truthy(named) : !listed;
        }
        if (keep) bson_append_iter(out.get(), key, -1, &it);
    }
    return out.bytes();
}

// `doc` after an update document: $set and $unset on top-level fields, or a
// replacement that keeps _id. False with `error` for anything else.
bool updated(const bson_t* doc, const bson_t* update, QByteArray* out, QString* error) {
    bson_iter_t u;
    if (!bson_iter_init(&u, update)) return false;
    // The first key alone decides the kind of update. An empty update has none and counts as a
    // replacement, leaving just _id.
    const bool operators = bson_iter_next(&u) && bson_iter_key(&u)[0] == '$';
    Doc result;
    bson_iter_t it;
    if (!operators) {
        // The stored _id comes first, and any _id in the replacement is skipped below, so a
        // document's identity cannot change.
        if (bson_iter_init_find(&it, doc, "_id")) bson_append_iter(result.get(), "_id", -1, &it);
        bson_iter_init(&u, update);
        while (bson_iter_next(&u)) {
            if (strcmp(bson_iter_key(&u), "_id") != 0)
                bson_append_iter(result.get(), nullptr, 0, &u);
        }
        *out = result.bytes();
        return true;
    }
    // Both start as empty documents, so the lookups below simply find nothing when an update has
    // just one of the operators.
    bson_t set = BSON_INITIALIZER;
    bson_t unset = BSON_INITIALIZER;
    bson_iter_init(&u, update);
    while (bson_iter_next(&u)) {
        const QByteArray op = bson_iter_key(&u);
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        if ((op != "$set" && op != "$unset") || !BSON_ITER_HOLDS_DOCUMENT(&u)) {
            *error = QStringLiteral("Unknown modifier: %1").arg(QString::fromUtf8(op));
            return false;
        }
        bson_iter_document(&u, &len, &data);
        bson_init_static(op == "$set" ? &set : &unset, data, len);
    }
    bson_iter_t change;
    bson_iter_init(&it, doc);
    // Walks the old document first, so changed fields keep their place, then appends the $set
    // fields it lacked. {a: 1, b: 2} with $set {b: 3, c: 4} and $unset {a: ""} drops a, turns b
    // into 3 and adds c: {b: 3, c: 4}.
    while (bson_iter_next(&it)) {
        const char* key = bson_iter_key(&it);
        if (bson_iter_init_find(&change, &unset, key)) continue;
        if (bson_iter_init_find(&change, &set, key))
            bson_append_iter(result.get(), key, -1, &change);
        else
            bson_append_iter(result.get(), key, -1, &it);
    }
    bson_iter_init(&change, &set);
    while (bson_iter_next(&change)) {
        bson_iter_t present;
        if (!bson_iter_init_find(&present, doc, bson_iter_key(&change)))
            bson_append_iter(result.get(), nullptr, 0, &change);
    }
    *out = result.bytes();
    return true;
}

}  // namespace

struct FakeMongoServer::Impl {
    mutable QMutex mutex;  // guards everything below that both threads touch
    QList<QByteArray> documents;
    Behaviour behaviour = Behaviour::Answer;
    QList<MongoCommand> log;
    int connections = 0;
    // Touched on `thread` only, and not reset by clear_log(), so ids do not repeat during the
    // server's life.
    qint64 next_connection_id = 1;
    QByteArray user;  // empty: no authentication asked for
    QByteArray password;
    QByteArray set_name;  // empty: a standalone server
    QList<QByteArray> set_hosts;
    QByteArray set_primary;
    QHash<QTcpSocket*, Conversation> conversations;  // on `thread` only

    QThread thread;
    QObject* home = nullptr;  // lives on `thread`; parent of the listener and sockets
    TlsListener* listener = nullptr;
    // Input not yet cut into messages, on `thread` only. Its keys also serve as the list of open
    // sockets for drop_connections(), so even a silent socket needs an entry.
    QHash<QTcpSocket*, QByteArray> buffers;
    QSslCertificate certificate;
    QSslKey key;
    bool plain = false;
    quint16 port = 0;

    // Runs `f` on the server's thread and blocks until it is done, which is what lets callers
    // capture locals by reference. Calling it from that same thread would deadlock.
    template <typename F>
    void on_thread(F&& f) {
        QMetaObject::invokeMethod(home, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }

    bool listen_on(quint16 port);
    void accept(qintptr descriptor);
    void read(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const QByteArray& message);
    void answer(bson_t* reply, const QByteArray& name, const bson_t* body,
                const Sequences& sequences, Behaviour behaviour, QTcpSocket* socket);
    void find(bson_t* reply, const bson_t* body);
    void insert(bson_t* reply, const bson_t* body, const Sequences& sequences);
    void update(bson_t* reply, const bson_t* body, const Sequences& sequences);
    void remove(bson_t* reply, const bson_t* body, const Sequences& sequences);
    bool is_users(const bson_t* body, const char* command) const;
    void sasl_start(bson_t* reply, const bson_t* body, Conversation& c);
    void sasl_continue(bson_t* reply, const bson_t* body, Conversation& c);
    void drop_connections();
};

bool FakeMongoServer::Impl::listen_on(quint16 wanted) {
    // Runs on `thread`, because a QObject and its parent must live on the same one. The listener
    // is created once and reused when listening starts again.
    if (!listener) {
        listener = new TlsListener;
        listener->setParent(home);
        listener->on_incoming = [this](qintptr fd) { accept(fd); };
    }
    // Port 0 lets the system choose, and serverPort() then tells which it was. On failure `port`
    // keeps its earlier value.
    if (!listener->listen(QHostAddress::LocalHost, wanted)) return false;
    port = listener->serverPort();
    return true;
}

void FakeMongoServer::Impl::accept(qintptr descriptor) {
    Behaviour b;
    {
        // The lock covers just the counter and a copy of the setting, not the socket work that
        // follows.
        QMutexLocker lock(&mutex);
        ++connections;
        b = behaviour;
    }
    // The connection is taken but readyRead is never connected, so the client waits for a first
    // answer that does not come. The decision falls at accept time: a later change of behaviour
    // does not wake this socket.
    if (b == Behaviour::Silent) {
        auto* socket = new QTcpSocket(home);
        socket->setSocketDescriptor(descriptor);
        buffers.insert(socket, {});
        return;
    }
    QSslSocket* tls = plain ? nullptr : new QSslSocket(home);
    QTcpSocket* socket = tls ? tls : new QTcpSocket(home);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const qint64 connection_id = next_connection_id++;
    // Travels with the socket so that answer() can report it in the handshake.
    socket->setProperty("connection_id", connection_id);
    buffers.insert(socket, {});
    // `home` is the context of both connections, which lets drop_connections() cut them with a
    // single disconnect(home).
    QObject::connect(socket, &QTcpSocket::readyRead, home, [this, socket] { read(socket); });
    QObject::connect(socket, &QTcpSocket::disconnected, home, [this, socket] {
        buffers.remove(socket);
        conversations.remove(socket);
        socket->deleteLater();
    });
    if (!tls) return;
    tls->setLocalCertificate(certificate);
    tls->setPrivateKey(key);
    // The client is not asked for a certificate.
    tls->setPeerVerifyMode(QSslSocket::VerifyNone);
    // Comes last, since the handshake needs the certificate and key set above.
    tls->startServerEncryption();
}

void FakeMongoServer::Impl::read(QTcpSocket* socket) {
    QByteArray& buffer = buffers[socket];
    buffer += socket->readAll();
    // A message starts with a 16-byte header whose first field is the total length, header
    // included. One readyRead may bring part of a message or several, hence the loop.
    while (buffer.size() >= 16) {
        const qint32 length = le32(buffer, 0);
        // With a bad length there is no way to tell where the next message starts, so the
        // connection ends.
        if (length < 16 || length > kMaxMessage) {
            socket->abort();
            return;
        }
        // The rest comes with a later readyRead: a 100-byte message arriving as 60 and 40 bytes is
        // handled on the second call.
        if (buffer.size() < length) return;
        const QByteArray message = buffer.left(length);
        buffer.remove(0, length);
        handle(socket, message);
    }
}

void FakeMongoServer::Impl::handle(QTcpSocket* socket, const QByteArray& message) {
    // Header layout: total length at 0, request id at 4, the id being answered at 8, opcode at 12.
    const qint32 request_id = le32(message, 4);
    const qint32 op_code = le32(message, 12);
    MongoCommand cmd;
    cmd.op_code = op_code;

    bson_t body;
    bool have_body = false;
    quint32 flags = 0;
    Sequences sequences;
    if (op_code == kOpQuery && message.size() > 20) {
        const qsizetype ns_end = message.indexOf('\0', 20);
        // After the flags at 16 come the namespace as a C string at 20, two int32 (skip and number
        // to return) and then the document. For "mydb.$cmd" the string ends at 29 and the document
        // starts at 38.
        const qsizetype doc_at = ns_end + 1 + 8;
        if (ns_end > 0 && doc_at + 4 <= message.size()) {
            const QByteArray ns = message.mid(20, ns_end - 20);
            // Commands are addressed to the pseudo-collection "$cmd", so "mydb.$cmd" names the
            // database "mydb".
            cmd.database = ns.endsWith(".$cmd") ? ns.left(ns.size() - 5) : ns;
            const qint32 len = le32(message, doc_at);
            have_body =
                len >= 5 && doc_at + len <= message.size() &&
                bson_init_static(
                    &body, reinterpret_cast<const uint8_t*>(message.constData() + doc_at), len);
        }
    } else if (op_code == kOpMsg && message.size() > 21) {
        flags = static_cast<quint32>(le32(message, 16));
        // The optional checksum is the last four bytes and must not be read as another section.
        const qsizetype end = message.size() - ((flags & kChecksumPresent) ? 4 : 0);
        qsizetype at = 20;
        // Each section is a kind byte followed by data that opens with its own int32 size. `at`
        // stands on that size after the kind is read.
        while (at < end) {
            const char kind = message.at(at++);
            if (at + 4 > end) break;
            const qint32 len = le32(message, at);
            // Five bytes is the smallest BSON document. Just the first valid body counts, and
            // `body` points into `message`, which outlives its use here.
            if (kind == 0 && !have_body && len >= 5 && at + len <= end) {
                have_body = bson_init_static(
                    &body, reinterpret_cast<const uint8_t*>(message.constData() + at), len);
            }
            if (kind == 1 && len >= 5 && at + len <= end) {
                // size, a C-string identifier, then documents up to the size
                const qsizetype id_end = message.indexOf('\0', at + 4);
                if (id_end < 0 || id_end >= at + len) break;
                QList<QByteArray> docs;
                QList<QByteArray> docs_json;
                for (qsizetype d = id_end + 1; d + 4 <= at + len;) {
                    const qint32 doc_len = le32(message, d);
                    // A length that does not fit ends the walk and keeps the documents read before
                    // it.
                    if (doc_len < 5 || d + doc_len > at + len) break;
                    docs.append(message.mid(d, doc_len));
                    bson_t doc;
                    docs_json.append(view(docs.last(), &doc) ? json_of(&doc) : QByteArray());
                    d += doc_len;
                }
                const QByteArray id = message.mid(at + 4, id_end - at - 4);
                sequences.append({id, docs});
                cmd.sequences.append({id, docs_json});
            }
            // A size below 4 would not even cover its own field, and zero or less would keep the
            // loop from moving forward.
            if (len < 4) break;
            at += len;  // a kind-1 section's size covers its identifier and documents
        }
        // OP_MSG has no namespace in its framing; the database is a field of the body.
        if (have_body) cmd.database = utf8_field(&body, "$db");
    }
    if (have_body) {
        cmd.name = first_key(&body);
        cmd.json = json_of(&body);
    }

    Behaviour b;
    {
        QMutexLocker lock(&mutex);
        // Logged before it is answered, so a test also sees commands that get no reply and
        // messages whose body could not be read.
        log.append(cmd);
        b = behaviour;
    }
    if (!have_body || (op_code != kOpQuery && op_code != kOpMsg)) {
        socket->abort();
        return;
    }

    Doc reply;
    answer(reply.get(), cmd.name, &body, sequences, b, socket);
    // An empty document is a 4-byte length and a terminator, so 5 means that answer() appended
    // nothing.
    if (reply.get()->len <= 5) return;  // stalled: say nothing
    // The command has already run at this point; just its reply is dropped.
    if (flags & kMoreToCome) return;    // the client wants no answer

    QByteArray out;
    const QByteArray doc = reply.bytes();
    // Holds the place of the total length, filled in below once the size is known.
    put32(out, 0);
    put32(out, request_id + 1000000);
    // The client pairs a reply with its request by this id.
    put32(out, request_id);
    if (op_code == kOpQuery) {
        put32(out, kOpReply);
        put32(out, 0);  // response flags
        put64(out, 0);  // cursor id
        put32(out, 0);  // starting from
        put32(out, 1);  // number returned
    } else {
        put32(out, kOpMsg);
        put32(out, 0);  // flag bits
        // The kind byte of the body section.
        out.append('\0');
    }
    out += doc;
    // Counts the header as well: a reply of {ok: 1.0} is 17 bytes, so an OP_MSG is 16 + 4 + 1 + 17
    // = 38 bytes and an OP_REPLY 16 + 20 + 17 = 53.
    qToLittleEndian<qint32>(static_cast<qint32>(out.size()), out.data());
    socket->write(out);
}

void FakeMongoServer::Impl::answer(bson_t* reply, const QByteArray& name, const bson_t* body,
                                   const Sequences& sequences, Behaviour behaviour,
                                   QTcpSocket* socket) {
    const qint64 connection_id = socket->property("connection_id").toLongLong();
    QByteArray required_user;
    QByteArray replica_set, primary;
    QList<QByteArray> members;
    {
        // Settings are copied and the lock released before dispatch, because the handlers below
        // take the same non-recursive mutex themselves.
        QMutexLocker lock(&mutex);
        required_user = user;
        replica_set = set_name;
        members = set_hosts;
        primary = set_primary;
    }
    // Creates an unauthenticated conversation the first time a connection is seen.
    Conversation& conversation = conversations[socket];
    // Names are compared in lower case, so "isMaster" and "ismaster" reach the same branch.
    const QByteArray lower = name.toLower();
    if (lower == "hello" || lower == "ismaster") {
        // Once a replica set is announced, this server presents itself as a secondary and points
        // the client to `primary`.
        const bool writable = replica_set.isEmpty();
        if (lower == "ismaster")
            BSON_APPEND_BOOL(reply, "ismaster", writable);
        else
            BSON_APPEND_BOOL(reply, "isWritablePrimary", writable);
        if (!writable) {
            BSON_APPEND_BOOL(reply, "secondary", true);
            BSON_APPEND_UTF8(reply, "setName", replica_set.constData());
            bson_t list;
            BSON_APPEND_ARRAY_BEGIN(reply, "hosts", &list);
            for (qsizetype i = 0; i < members.size(); ++i) {
                // BSON arrays are documents whose keys are the positions "0", "1" and so on.
                const QByteArray key = QByteArray::number(i);
                bson_append_utf8(&list, key.constData(), -1, members.at(i).constData(), -1);
            }
            bson_append_array_end(reply, &list);
            BSON_APPEND_UTF8(reply, "primary", primary.constData());
            const QByteArray me = "127.0.0.1:" + QByteArray::number(port);
            BSON_APPEND_UTF8(reply, "me", me.constData());
        }
        bson_iter_t it;
        if (bson_iter_init_find(&it, body, "helloOk")) BSON_APPEND_BOOL(reply, "helloOk", true);
        BSON_APPEND_INT32(reply, "maxBsonObjectSize", 16 * 1024 * 1024);
        BSON_APPEND_INT32(reply, "maxMessageSizeBytes", kMaxMessage);
        BSON_APPEND_INT32(reply, "maxWriteBatchSize", 100000);
        BSON_APPEND_DATE_TIME(reply, "localTime", QDateTime::currentMSecsSinceEpoch());
        BSON_APPEND_INT32(reply, "logicalSessionTimeoutMinutes", 30);
        BSON_APPEND_INT64(reply, "connectionId", connection_id);
        BSON_APPEND_INT32(reply, "minWireVersion", 0);
        BSON_APPEND_INT32(reply, "maxWireVersion", 17);
        BSON_APPEND_BOOL(reply, "readOnly", false);
        // Offered for the user the client names; a speculative first step is
        // left unanswered, so the client runs the whole conversation.
        if (!required_user.isEmpty() && bson_iter_init_find(&it, body, "saslSupportedMechs")) {
            bson_t mechanisms;
            BSON_APPEND_ARRAY_BEGIN(reply, "saslSupportedMechs", &mechanisms);
            BSON_APPEND_UTF8(&mechanisms, "0", "SCRAM-SHA-256");
            bson_append_array_end(reply, &mechanisms);
        }
        BSON_APPEND_DOUBLE(reply, "ok", 1.0);
        return;
    }
    // Placed after the handshake branch: the client still connects and believes the server to be
    // up, but its next command gets an empty reply, which handle() turns into silence.
    if (behaviour == Behaviour::StallAfterHandshake) return;
    if (lower == "ping" || lower == "endsessions") {
        BSON_APPEND_DOUBLE(reply, "ok", 1.0);
    } else if (lower == "saslstart") {
        sasl_start(reply, body, conversation);
    } else if (lower == "saslcontinue") {
        // Must stay ahead of the plain find branch, which would otherwise answer a client that has
        // not authenticated.
        sasl_continue(reply, body, conversation);
    } else if (lower == "find" && !required_user.isEmpty() && !conversation.authenticated) {
        append_error(reply, 13, "Unauthorized",
                     QStringLiteral("command find requires authentication"));
    } else if (lower == "find") {
        find(reply, body);
    } else if (lower == "insert") {
        insert(reply, body, sequences);
    } else if (lower == "update") {
        update(reply, body, sequences);
    } else if (lower == "delete") {
        remove(reply, body, sequences);
    } else if (lower == "killcursors") {
        // Every cursor is exhausted in its first batch, so none is ever alive.
        bson_t ids;
        BSON_APPEND_ARRAY_BEGIN(reply, "cursorsKilled", &ids);
        bson_append_array_end(reply, &ids);
        bson_t found;
        BSON_APPEND_ARRAY_BEGIN(reply, "cursorsNotFound", &found);
        bson_iter_t it, id;
        uint32_t i = 0;
        if (bson_iter_init_find(&it, body, "cursors") && BSON_ITER_HOLDS_ARRAY(&it) &&
            bson_iter_recurse(&it, &id)) {
            // Each id the client sent is returned as not found.
            while (bson_iter_next(&id)) {
                const QByteArray key = QByteArray::number(i++);
                bson_append_int64(&found, key.constData(), -1, bson_iter_as_int64(&id));
            }
        }
        bson_append_array_end(reply, &found);
        BSON_APPEND_DOUBLE(reply, "ok", 1.0);
    } else {
        // An unknown command gets a regular error reply, and the connection stays open for the
        // next one.
        append_error(reply, 59, "CommandNotFound",
                     QStringLiteral("no such command: '%1'").arg(QString::fromUtf8(name)));
    }
}

void FakeMongoServer::Impl::sasl_start(bson_t* reply, const bson_t* body, Conversation& c) {
    QByteArray required_user;
    {
        QMutexLocker lock(&mutex);
        required_user = user;
    }
    // "n,,n=<user>,r=<client nonce>": no channel binding, then the bare message.
    const QByteArray first = binary_field(body, "payload");
    // In "n,,n=ann,r=abc" the second comma is at 2, so the bare message starts at 3:
    // "n=ann,r=abc". A different prefix or a missing second comma gives 0, which is refused below.
    const qsizetype bare_at = first.startsWith("n,") ? first.indexOf(',', 2) + 1 : 0;
    // A new start discards the earlier conversation, including a successful one.
    c = Conversation{};
    c.client_first_bare = first.mid(bare_at);
    const QByteArray named = scram_attribute(c.client_first_bare, 'n');
    const QByteArray client_nonce = scram_attribute(c.client_first_bare, 'r');
    // All causes get the same error. server_first is still empty here, so a following saslContinue
    // is refused as well.
    if (utf8_field(body, "mechanism") != "SCRAM-SHA-256" || bare_at == 0 ||
        client_nonce.isEmpty() || named.isEmpty() || named != required_user) {
        append_error(reply, 18, "AuthenticationFailed", QStringLiteral("Authentication failed."));
        return;
    }
    // Counts in 32-bit words because fillRange writes quint32 values; 6 words are 24 bytes, or 32
    // base64 characters.
    const auto random_bytes = [](int words) {
        QByteArray bytes(words * 4, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), words);
        return bytes;
    };
    const QByteArray random = random_bytes(6);
    c.salt = random_bytes(7);  // 28 bytes, as the server makes for SHA-256
    // The combined nonce has to begin with the client's own part, by which the client recognises
    // its conversation.
    c.nonce = client_nonce + random.toBase64();
    c.server_first =
        "r=" + c.nonce + ",s=" + c.salt.toBase64() + ",i=" + QByteArray::number(kScramIterations);
    append_sasl_step(reply, c.server_first, false);
}

void FakeMongoServer::Impl::sasl_continue(bson_t* reply, const bson_t* body, Conversation& c) {
    QByteArray secret;
    {
        QMutexLocker lock(&mutex);
        secret = password;
    }
    // "c=biws,r=<nonce>,p=<proof>"
    const QByteArray final_message = binary_field(body, "payload");
    // The proof is the last attribute, and all that precedes it belongs to the signed text, so the
    // split is made at the last ",p=".
    const qsizetype proof_at = final_message.lastIndexOf(",p=");
    // Refuses a continue without a successful start, and one whose nonce is not the one issued on
    // this connection.
    if (c.server_first.isEmpty() || proof_at < 0 ||
        scram_attribute(final_message, 'r') != c.nonce) {
        append_error(reply, 18, "AuthenticationFailed", QStringLiteral("Authentication failed."));
        return;
    }
    // Client and server each build this text from the three messages. A single differing byte
    // changes the signature and fails the proof.
    const QByteArray auth_message =
        c.client_first_bare + ',' + c.server_first + ',' + final_message.left(proof_at);
    const QByteArray salted = salted_password(secret, c.salt);
    const QByteArray client_key = hmac(salted, "Client Key");
    const QByteArray stored_key = QCryptographicHash::hash(client_key, QCryptographicHash::Sha256);
    const QByteArray signature = hmac(stored_key, auth_message);
    const QByteArray proof = QByteArray::fromBase64(final_message.mid(proof_at + 3));
    // The client sends its key XORed with the signature. The password is known here, so the same
    // value is computed and compared, instead of recovering the key from the proof.
    QByteArray expected = client_key;
    for (qsizetype j = 0; j < expected.size(); ++j) expected[j] = char(expected[j] ^ signature[j]);
    if (proof != expected) {
        append_error(reply, 18, "AuthenticationFailed", QStringLiteral("Authentication failed."));
        return;
    }
    c.authenticated = true;
    // Shows the client in turn that the server knows the password. `done` is true, so no further
    // step is expected.
    const QByteArray server_signature = hmac(hmac(salted, "Server Key"), auth_message);
    append_sasl_step(reply, "v=" + server_signature.toBase64(), true);
}

void FakeMongoServer::Impl::find(bson_t* reply, const bson_t* body) {
    const QByteArray db = utf8_field(body, "$db");
    const QByteArray collection = utf8_field(body, "find");
    // Stands in for a missing filter and matches every document.
    bson_t empty = BSON_INITIALIZER;
    bson_t filter;
    bool have_filter = false;
    bson_iter_t it;
    if (bson_iter_init_find(&it, body, "filter") && BSON_ITER_HOLDS_DOCUMENT(&it)) {
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        bson_iter_document(&it, &len, &data);
        have_filter = bson_init_static(&filter, data, len);
    }
    // A negative limit asks for a single batch of that size, so -1 and 1 are the same here; 0
    // means no limit.
    const qint64 limit = qAbs(number(body, "limit"));
    bson_t projection;
    const bool have_projection = sub_document(body, "projection", &projection);

    QList<QByteArray> docs;
    if (db == "mydb" && collection == "users") {
        // The list is copied under the lock and searched without it. Other namespaces leave it
        // empty and return an empty batch.
        QMutexLocker lock(&mutex);
        docs = documents;
    }
    bson_t batch;
    bson_t cursor;
    // While a nested document is open, its parent must not be appended to. The batch therefore
    // closes before the cursor, and the cursor before the reply.
    BSON_APPEND_DOCUMENT_BEGIN(reply, "cursor", &cursor);
    BSON_APPEND_ARRAY_BEGIN(&cursor, "firstBatch", &batch);
    uint32_t count = 0;
    QString error;
    for (const QByteArray& raw : docs) {
        if (limit > 0 && count >= limit) break;
        bson_t doc;
        if (!bson_init_static(&doc, reinterpret_cast<const uint8_t*>(raw.constData()),
                              static_cast<size_t>(raw.size())))
            continue;
        if (!matches(&doc, have_filter ? &filter : &empty, &error)) {
            // An error means that the filter itself is bad, so looking at further documents is
            // pointless.
            if (!error.isEmpty()) break;
            continue;
        }
        // `count` is both the array key and what the limit is compared with, so it grows for
        // matches only.
        const QByteArray key = QByteArray::number(count++);
        if (have_projection) {
            // `part` is just a view, so these bytes must live until the append is done.
            const QByteArray shown = projected(&doc, &projection);
            bson_t part;
            if (view(shown, &part)) bson_append_document(&batch, key.constData(), -1, &part);
        } else {
            bson_append_document(&batch, key.constData(), -1, &doc);
        }
    }
    bson_append_array_end(&cursor, &batch);
    // Cursor id 0 tells the client that there is nothing more to fetch, so no getMore follows.
    BSON_APPEND_INT64(&cursor, "id", 0);
    BSON_APPEND_UTF8(&cursor, "ns", (db + '.' + collection).constData());
    bson_append_document_end(reply, &cursor);
    if (!error.isEmpty()) {
        // The half-built cursor is thrown away so that the error reply holds nothing but the error
        // fields.
        bson_reinit(reply);
        append_error(reply, 2, "BadValue", error);
        return;
    }
    BSON_APPEND_DOUBLE(reply, "ok", 1.0);
}

bool FakeMongoServer::Impl::is_users(const bson_t* body, const char* command) const {
    // The one namespace with stored documents. It reads no shared state, so it may be called with
    // or without the lock.
    return utf8_field(body, "$db") == "mydb" && utf8_field(body, command) == "users";
}

// Other collections hold nothing and keep nothing, as if dropped at once.
void FakeMongoServer::Impl::insert(bson_t* reply, const bson_t* body, const Sequences& sequences) {
    const QList<QByteArray> docs = write_documents(body, sequences, "documents");
    if (is_users(body, "insert")) {
        QMutexLocker lock(&mutex);
        documents += docs;
    }
    // Counts the documents received, also when the collection keeps none of them.
    BSON_APPEND_INT32(reply, "n", static_cast<qint32>(docs.size()));
    BSON_APPEND_DOUBLE(reply, "ok", 1.0);
}

void FakeMongoServer::Impl::update(bson_t* reply, const bson_t* body, const Sequences& sequences) {
    const bool users = is_users(body, "update");
    qint32 matched = 0;
    qint32 modified = 0;
    QString error;
    // Held for the whole command, so another thread sees the documents before or after it, not
    // between two statements.
    QMutexLocker lock(&mutex);
    for (const QByteArray& raw : write_documents(body, sequences, "updates")) {
        bson_t statement, filter, change;
        // All three are views into `raw`, which lives for this round of the loop.
        if (!view(raw, &statement) || !sub_document(&statement, "q", &filter) ||
            !sub_document(&statement, "u", &change)) {
            error = QStringLiteral("each update needs q and u documents");
            break;
        }
        bson_iter_t it;
        const bool multi = bson_iter_init_find(&it, &statement, "multi") && truthy(it);
        // Refused outright, so a client does not take an ignored upsert for a successful one.
        if (bson_iter_init_find(&it, &statement, "upsert") && truthy(it)) {
            error = QStringLiteral("upsert is not supported by this server");
            break;
        }
        // With another collection the statements are still checked, but no document is visited. A
        // filter error ends the loop through its condition.
        for (qsizetype i = 0; users && i < documents.size() && error.isEmpty(); ++i) {
            bson_t doc;
            if (!view(documents.at(i), &doc) || !matches(&doc, &filter, &error)) continue;
            ++matched;
            QByteArray after;
            if (!updated(&doc, &change, &after, &error)) break;
            // Compared as bytes: setting a field to the value it already has counts in `n` but not
            // in `nModified`.
            if (after != documents.at(i)) {
                ++modified;
                documents[i] = after;
            }
            if (!multi) break;
        }
        if (!error.isEmpty()) break;
    }
    // Statements that ran before the failing one keep their effect.
    if (!error.isEmpty()) {
        append_error(reply, 9, "FailedToParse", error);
        return;
    }
    BSON_APPEND_INT32(reply, "n", matched);
    BSON_APPEND_INT32(reply, "nModified", modified);
    BSON_APPEND_DOUBLE(reply, "ok", 1.0);
}

void FakeMongoServer::Impl::remove(bson_t* reply, const bson_t* body, const Sequences& sequences) {
    const bool users = is_users(body, "delete");
    qint32 removed = 0;
    QString error;
    QMutexLocker lock(&mutex);
    for (const QByteArray& raw : write_documents(body, sequences, "deletes")) {
        bson_t statement, filter;
        if (!view(raw, &statement) || !sub_document(&statement, "q", &filter)) {
            error = QStringLiteral("each delete needs a q document");
            break;
        }
        const qint64 limit = number(&statement, "limit");
        // The index does not advance after a removal, because the next document moves into the
        // freed place: removing a from [a, b, c] puts b at 0.
        for (qsizetype i = 0; users && i < documents.size();) {
            bson_t doc;
            if (view(documents.at(i), &doc) && matches(&doc, &filter, &error)) {
                documents.removeAt(i);
                ++removed;
                // A limit of 1 removes the first match alone; 0 goes on to the end of the list.
                if (limit == 1) break;
                continue;
            }
            if (!error.isEmpty()) break;
            ++i;
        }
        if (!error.isEmpty()) break;
    }
    if (!error.isEmpty()) {
        append_error(reply, 2, "BadValue", error);
        return;
    }
    BSON_APPEND_INT32(reply, "n", removed);
    BSON_APPEND_DOUBLE(reply, "ok", 1.0);
}

void FakeMongoServer::Impl::drop_connections() {
    const QList<QTcpSocket*> sockets = buffers.keys();
    buffers.clear();
    for (QTcpSocket* s : sockets) {
        // Must come before abort(), which would otherwise run the disconnected handler for a
        // socket that is being cleaned up here.
        s->disconnect(home);
        s->abort();
        s->deleteLater();
    }
}

FakeMongoServer::FakeMongoServer() : d(std::make_unique<Impl>()) {
    d->home = new QObject;
    // Everything given this parent later must be created on the same thread. Starting the thread
    // runs the event loop that on_thread() needs.
    d->home->moveToThread(&d->thread);
    d->thread.start();
}

FakeMongoServer::~FakeMongoServer() {
    Impl* impl = d.get();
    // Sockets and listener have to be torn down on the thread they live on, while its event loop
    // still runs.
    d->on_thread([impl] {
        impl->drop_connections();
        delete impl->listener;
        impl->listener = nullptr;
        // An object can be moved away only from its own thread. Without one, `home` may be deleted
        // below by the calling thread.
        impl->home->moveToThread(nullptr);
    });
    d->thread.quit();
    d->thread.wait();
    // Sockets that deleteLater() has not removed yet are children of `home` and go with it.
    delete d->home;
}

bool FakeMongoServer::listen_plain(quint16 port) {
    bool ok = false;
    Impl* impl = d.get();
    d->on_thread([impl, port, &ok] {
        // Read by accept() for each connection, so it has to be set before the port opens.
        impl->plain = true;
        ok = impl->listen_on(port);
    });
    return ok;
}

bool FakeMongoServer::listen(const QString& cert_file, const QString& key_file, quint16 port) {
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(cert_file);
    QFile key_in(key_file);
    // Unreadable files are reported before the server's thread is involved, so an earlier
    // configuration stays in place.
    if (certs.isEmpty() || !key_in.open(QIODevice::ReadOnly)) return false;
    const QByteArray key_pem = key_in.readAll();
    // QSslKey must be told the algorithm, so EC is tried first and RSA if that gives a null key.
    QSslKey key(key_pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) key = QSslKey(key_pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) return false;

    bool ok = false;
    Impl* impl = d.get();
    d->on_thread([impl, &certs, &key, port, &ok] {
        impl->certificate = certs.first();
        impl->key = key;
        impl->plain = false;
        ok = impl->listen_on(port);
    });
    return ok;
}

void FakeMongoServer::stop_listening() {
    Impl* impl = d.get();
    d->on_thread([impl] {
        // close() just stops new connections; the open ones are dropped separately. The listener
        // object stays for a later listen call.
        if (impl->listener) impl->listener->close();
        impl->drop_connections();
    });
}

quint16 FakeMongoServer::port() const {
    // The port of the last successful listen, 0 before any. It stays after stop_listening(), so a
    // caller can listen on the same one again.
    return d->port;
}

QString FakeMongoServer::uri(const QString& ca_file) const {
    return QStringLiteral("mongodb://127.0.0.1:%1/mydb?tls=true&tlsCAFile=%2")
        .arg(d->port)
        .arg(ca_file);
}

QString FakeMongoServer::plain_uri() const {
    return QStringLiteral("mongodb://127.0.0.1:%1/mydb?tls=false").arg(d->port);
}

void FakeMongoServer::require_user(const QByteArray& user, const QByteArray& password) {
    QMutexLocker lock(&d->mutex);
    // Applies from the next command on, also to open connections. An empty user turns the
    // requirement off.
    d->user = user;
    d->password = password;
}

void FakeMongoServer::announce_replica_set(const QByteArray& set_name,
                                           const QList<QByteArray>& hosts,
                                           const QByteArray& primary) {
    QMutexLocker lock(&d->mutex);
    // Clients learn of it in their next handshake reply. An empty name makes this a writable
    // standalone server again.
    d->set_name = set_name;
    d->set_hosts = hosts;
    d->set_primary = primary;
}

void FakeMongoServer::set_behaviour(Behaviour behaviour) {
    QMutexLocker lock(&d->mutex);
    // Silent is checked when a connection is accepted, so open ones are unaffected.
    // StallAfterHandshake is checked per command and takes hold on open connections too.
    d->behaviour = behaviour;
}

bool FakeMongoServer::add_document(const QByteArray& json) {
    bson_error_t error;
    bson_t* doc =
        bson_new_from_json(reinterpret_cast<const uint8_t*>(json.constData()), json.size(), &error);
    // Text that does not parse as extended JSON leaves the stored documents as they were.
    if (!doc) return false;
    const QByteArray raw(reinterpret_cast<const char*>(bson_get_data(doc)),
                         static_cast<qsizetype>(doc->len));
    bson_destroy(doc);
    QMutexLocker lock(&d->mutex);
    d->documents.append(raw);
    return true;
}

void FakeMongoServer::clear_documents() {
    QMutexLocker lock(&d->mutex);
    d->documents.clear();
}

QList<QByteArray> FakeMongoServer::documents() const {
    QList<QByteArray> raws;
    {
        QMutexLocker lock(&d->mutex);
        // Copied under the lock, so the conversion to JSON does not hold up the server's thread.
        raws = d->documents;
    }
    QList<QByteArray> out;
    for (const QByteArray& raw : raws) {
        bson_t doc;
        if (view(raw, &doc)) out.append(json_of(&doc));
    }
    return out;
}

int FakeMongoServer::connection_count() const {
    QMutexLocker lock(&d->mutex);
    // Counts connections accepted since the last clear_log(), including silent and closed ones.
    return d->connections;
}

QList<MongoCommand> FakeMongoServer::commands() const {
    QMutexLocker lock(&d->mutex);
    return d->log;
}

QList<QByteArray> FakeMongoServer::command_names() const {
    QList<QByteArray> names;
    // commands() takes the mutex itself, so it must not be held here.
    for (const MongoCommand& c : commands()) names.append(c.name);
    return names;
}

void FakeMongoServer::clear_log() {
    QMutexLocker lock(&d->mutex);
    d->log.clear();
    // The connection count belongs to the log and starts over with it.
    d->connections = 0;
}
