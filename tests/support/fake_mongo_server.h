#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

// One message as the account-store double received it.
struct MongoCommand {
    int op_code = 0;      // 2004 OP_QUERY, 2013 OP_MSG, or whatever else arrived
    QByteArray name;      // the command: the first key of the body
    QByteArray database;  // "$db", or the namespace before ".$cmd" for OP_QUERY
    QByteArray json;      // the body as relaxed extended JSON
    // OP_MSG document sequences (payload type 1): identifier, then each
    // document as relaxed extended JSON.
    QList<QPair<QByteArray, QList<QByteArray>>> sequences;
};

// A stand-in for the MongoDB account store: a TLS (or plain) server on
// 127.0.0.1 on its own thread that speaks the wire protocol as libmongoc sends
// it (the OP_QUERY handshake, then OP_MSG), holding one collection, mydb.users,
// seeded from JSON. It answers find (with inclusion or exclusion projections),
// insert, update ($set, $unset or a replacement) and delete as a standalone
// server does. Filters are evaluated with PCRE semantics, as the real server
// does.
class FakeMongoServer {
  public:
    enum class Behaviour {
        Answer,               // a working server
        Silent,               // accept connections, never answer (not even TLS)
        StallAfterHandshake,  // answer the handshake, then nothing
    };

    FakeMongoServer();
    ~FakeMongoServer();

    // Listens on 127.0.0.1:port (0: a free port) with the given PEM server
    // certificate and key.
    bool listen(const QString& cert_file, const QString& key_file, quint16 port = 0);
    // Listens on 127.0.0.1:port without TLS, as a developer's local store does.
    bool listen_plain(quint16 port = 0);
    // Refuses new connections and drops the open ones.
    void stop_listening();
    quint16 port() const;
    // mongodb://127.0.0.1:<port>/mydb?tls=true&tlsCAFile=<ca_file>
    QString uri(const QString& ca_file) const;
    // mongodb://127.0.0.1:<port>/mydb?tls=false
    QString plain_uri() const;

    void set_behaviour(Behaviour behaviour);
    // Asks every connection to sign in as `user` with `password` over
    // SCRAM-SHA-256 before it may query, as a server run with --auth does.
    // An empty user turns that off.
    void require_user(const QByteArray& user, const QByteArray& password);

    // Answers hello as a secondary of replica set `set_name` whose members
    // are `hosts` ("host:port") and whose primary is `primary`, as a seed of a
    // real set does; a client that follows it goes to the primary. An empty
    // name makes it a standalone server again.
    void announce_replica_set(const QByteArray& set_name, const QList<QByteArray>& hosts,
                              const QByteArray& primary);

    // Appends one document (extended JSON) to mydb.users; false when it does
    // not parse.
    bool add_document(const QByteArray& json);
    void clear_documents();
    // mydb.users as it stands, each document as relaxed extended JSON.
    QList<QByteArray> documents() const;

    int connection_count() const;  // connections accepted since the last clear_log()
    QList<MongoCommand> commands() const;
    QList<QByteArray> command_names() const;
    void clear_log();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
