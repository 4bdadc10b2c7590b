#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// A small blocking HTTP client for the local model server, on libcurl.
// Time-outs bound the connection attempt and every single wait for data,
// never the whole exchange. Proxies from the environment are bypassed: the
// model server is always on the loopback interface.
class HttpClient {
  public:
    enum class Outcome {
        Ok,  // a reply head arrived; see status (body may be partial when streaming stopped early)
        Unreachable,  // refused, unresolvable, or no connection within the time-out
        Failed,       // any other transport failure; see error
        Aborted,      // cancelled by the caller's flag or by abort_all()
    };

    struct Response {
        Outcome outcome = Outcome::Failed;
        long status = 0;
        QByteArray body;  // whole body for get(); empty for post_lines()
        QString error;    // description of a transport failure
    };

    // Called once per line of a streamed body, without the line feed. A last
    // line without a line feed is delivered too. Return false to stop reading.
    using LineHandler = std::function<bool(const QByteArray& line)>;

    static Response get(const QString& url, int timeout_ms,
                        const std::atomic<bool>* cancel = nullptr);

    // POSTs `json` as application/json and feeds the reply body to on_line as
    // it arrives. When the status is not 200 the body is not read and on_line
    // is never called.
    static Response post_lines(const QString& url, const QByteArray& json, int timeout_ms,
                               const LineHandler& on_line,
                               const std::atomic<bool>* cancel = nullptr);

    // Ends every transfer in progress (within about a second) and makes new
    // ones fail at once. For process shutdown only.
    static void abort_all();
    static bool shutting_down();
};
