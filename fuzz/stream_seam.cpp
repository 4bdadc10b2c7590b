/*
 * Defines HttpClient's methods over a body held in memory, so line handlers run without a network.
 * set_stream_body() must come before each run, because the body, the count and the stop flag are
 * globals that outlast a call.
 */
#include "stream_seam.h"

#include "server/http_client.h"

namespace {

QByteArray g_body;
int g_taken = 0;
bool g_stopped = false;

}  // namespace

void set_stream_body(const QByteArray& body) {
    g_body = body;
    g_taken = 0;
    g_stopped = false;
}

int stream_lines_taken() {
    return g_taken;
}

bool stream_stopped() {
    return g_stopped;
}

HttpClient::Response HttpClient::get(const QString&, int, const std::atomic<bool>*) {
    Response r;
    r.outcome = Outcome::Unreachable;
    return r;
}

HttpClient::Response HttpClient::post_lines(const QString&, const QByteArray&, int,
                                            const LineHandler& on_line, const std::atomic<bool>*) {
    Response r;
    r.outcome = Outcome::Ok;
    r.status = 200;
    qsizetype start = 0;
    while (start < g_body.size()) {
        // The body "a\n\nb\n" gives "a", "" and "b": blank lines are handed over, but nothing
        // follows the final line feed.
        qsizetype nl = g_body.indexOf('\n', start);
        if (nl < 0) nl = g_body.size();
        ++g_taken;
        if (!on_line(g_body.mid(start, nl - start))) {
            g_stopped = true;
            break;
        }
        start = nl + 1;
    }
    return r;
}

void HttpClient::abort_all() {}

bool HttpClient::shutting_down() {
    return false;
}
