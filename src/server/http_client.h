#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// Lets another thread end a transfer at once: cancel() wakes the transfer's
// wait, which then closes its connection. A token only goes from live to
// cancelled; one token may serve several transfers, also at the same time.
class CancelToken {
  public:
    void cancel();
    bool cancelled() const { return _cancelled.load(); }

  private:
    friend class TransferWait;
    std::atomic<bool> _cancelled{false};
    std::mutex _mutex;
    std::vector<void*> _waiting;  // the multi handles of the transfers in progress
};

// A small blocking HTTP client for the model server, on libcurl's multi
// interface so that cancels, stalls and deadlines end a transfer within
// milliseconds rather than at libcurl's once-a-second progress tick. https is
// always verified against the system's certificate authorities.
class HttpClient {
  public:
    // Where a request goes and how it introduces itself. A bare address is a
    // server on this machine: no proxy, no credentials.
    struct Target {
        Target(const QString& address) : url(address) {}  // NOLINT: an address reads well
        QString url;
        // Through the proxy that the environment names (https_proxy,
        // http_proxy, all_proxy, no_proxy), as curl reads them. A server on
        // this machine is never reached through one.
        bool via_proxy = false;
        QString user;  // basic authentication when not empty
        QString password;
        QString bearer_token;  // "Authorization: Bearer ..." when not empty
        // When not empty the request is not sent: it fails with this text.
        QString refusal;
    };

    enum class Outcome {
        Ok,  // a reply head arrived; see status (body may be partial when streaming stopped early)
        Unreachable,  // refused, unresolvable, or no connection within the time-out
        Failed,       // any other transport failure; see error
        Aborted,      // cancelled through the token or by abort_all()
    };

    struct Limits {
        Limits(int wait) : connect_ms(wait), wait_ms(wait) {}  // NOLINT: a bare time-out reads well
        int connect_ms;                                        // the connection attempt
        int wait_ms;  // each wait for data; for post_lines, the wait for the next whole line
        int deadline_ms = 0;     // the whole exchange, 0 for none
        qint64 max_body = 0;     // get(): a longer body fails and is dropped; 0 for no cap
        qint64 max_line = 0;     // post_lines(): a longer line fails and is dropped; 0 for no cap
        bool head_only = false;  // get(): stop once the reply head is in; the body is never read
        // post_lines(): how much of the body of a reply whose status is not
        // 200 is read (into Response::body); 0 for none.
        qint64 max_error_body = 0;
    };

    struct Response {
        Outcome outcome = Outcome::Failed;
        long status = 0;
        QByteArray body;  // whole body for get(); empty for head-only gets, and for
                          // post_lines() but for an error body asked for
        QString error;    // description of a transport failure
    };

    // Called once per line of a streamed body, without the line feed. A last
    // line without a line feed is delivered too. Return false to stop reading.
    using LineHandler = std::function<bool(const QByteArray& line)>;

    // Error texts never hold the target's password or token.
    static Response get(const Target& target, const Limits& limits, CancelToken* cancel = nullptr);

    // POSTs `json` as application/json and feeds the reply body to on_line as
    // it arrives. When the status is not 200 on_line is never called, and the
    // body is read only up to Limits::max_error_body.
    static Response post_lines(const Target& target, const QByteArray& json, const Limits& limits,
                               const LineHandler& on_line, CancelToken* cancel = nullptr);

    // Sends `json` as application/json with `method` ("DELETE", "POST", ...)
    // and reads the whole reply body, whatever the status.
    static Response send_json(const char* method, const Target& target, const QByteArray& json,
                              const Limits& limits, CancelToken* cancel = nullptr);

    // Ends every transfer in progress at once and makes new ones fail. For
    // process shutdown only.
    static void abort_all();
    static bool shutting_down();
};
