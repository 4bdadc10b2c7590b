#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A scriptable HTTP/1.1 stand-in for the local model server, listening on
// 127.0.0.1 on its own thread. Tests script each route; the real libcurl
// client talks to it over a real socket.
struct FakeReply {
    int status = 200;
    QByteArray content_type = "application/json; charset=utf-8";
    // Body pieces, each sent with its own write (and its own chunk when chunked),
    // so tests decide where network reads break: inside a line, inside a
    // multi-byte UTF-8 character, anywhere.
    QList<QByteArray> pieces;
    bool chunked = false;  // Transfer-Encoding: chunked instead of Content-Length
    int delay_before_head_ms = 0;
    int delay_between_pieces_ms = 0;
    bool never_answer = false;    // read the request, then stay silent until the client leaves
    bool close_mid_body = false;  // close the socket after the pieces, without ending the body
    // Called on the server's thread right before piece `index` goes to a
    // client still connected (what a line reports is so by the time the
    // client reads it); a client that left gets no more pieces, and no call.
    std::function<void(int index)> on_send;

    // An ndjson stream as Ollama sends it: 200, application/x-ndjson, chunked,
    // one piece per line with its trailing '\n'.
    static FakeReply ndjson(const QList<QByteArray>& lines);
    // A JSON reply with Content-Length; no trailing newline is added.
    static FakeReply json(int status, const QByteArray& body);

    // One line of a generate stream, as the server writes it, with its '\n'.
    // `text` is escaped for JSON; the done line carries done_reason and context.
    static QByteArray generate_line(const QByteArray& text, bool done = false);
    // The last line of a generate stream with the counts the server reports:
    // how many tokens of the prompt it read and how many it wrote.
    static QByteArray generate_done_line(const QByteArray& text, int prompt_eval_count,
                                         int eval_count = 17);
    // A /api/show reply as the server writes it for a model of architecture
    // `arch` made for `context_length` tokens (0: not told), with `num_ctx`
    // among its parameters when above 0.
    static FakeReply show(const QByteArray& arch, int context_length, int num_ctx = 0);
};

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;                       // exact bytes
};

class FakeOllamaServer {
  public:
    FakeOllamaServer();
    ~FakeOllamaServer();  // stops the thread and closes every connection

    // Listens on 127.0.0.1:port (0 picks a free port). Returns false when the
    // port cannot be bound.
    bool listen(quint16 port = 0);
    void close();  // stop listening and drop open connections; listen() again to come back
    quint16 port() const;
    QString base_url() const;  // "http://127.0.0.1:<port>"

    // Scripts the reply for a method and path. A route stays in force until
    // replaced. Unscripted routes answer 404 {"error":"not found"}.
    void set_reply(const QByteArray& method, const QByteArray& path, const FakeReply& reply);
    // Queue of replies for a route: each request takes the next one; the last
    // one stays in force once the queue is down to it.
    void set_replies(const QByteArray& method, const QByteArray& path,
                     const QList<FakeReply>& replies);

    // A route that works its reply out from each request, on the server's
    // thread, as a stateful server does. Takes precedence over set_reply.
    using Handler = std::function<FakeReply(const RecordedRequest& request)>;
    void set_handler(const QByteArray& method, const QByteArray& path, Handler handler);

    // GET /api/tags answering 200 with {"models":[{"name":...,"model":...,"size":...,
    // "digest":...,"details":{...}},...]} as the real server does.
    void set_models(const QStringList& names);

    QList<RecordedRequest> requests() const;
    int request_count(const QByteArray& path) const;
    void clear_requests();
    // Blocks until at least `count` requests for `path` have been read whole,
    // or the time is up. For tests whose client runs on another thread.
    bool wait_for_requests(const QByteArray& path, int count, int timeout_ms);
    // Blocks until the clients of at least `count` requests for `path` have
    // closed their connections before the reply ended, or the time is up.
    bool wait_for_client_close(const QByteArray& path, int count, int timeout_ms);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
