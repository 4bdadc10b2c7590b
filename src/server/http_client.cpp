#include "server/http_client.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace {

std::atomic<bool> g_shutdown{false};

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Every transfer in progress, so that abort_all() can wake them.
std::mutex g_live_mutex;
QSet<CURLM*> g_live;

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using Clock = std::chrono::steady_clock;

qint64 ms_since(Clock::time_point t, Clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - t).count();
}

struct Transfer {
    CURL* handle = nullptr;
    const HttpClient::Limits* limits = nullptr;
    Clock::time_point last_activity = Clock::now();
    Clock::time_point last_bytes;  // the last body bytes of a stream, line or not

    // Streaming state.
    const HttpClient::LineHandler* on_line = nullptr;
    QByteArray pending;
    QByteArray* whole_body = nullptr;
    QByteArray error_body;  // of a reply whose status is not 200, up to max_error_body

    // Why a callback ended the transfer.
    bool non_200 = false;
    bool stopped_by_handler = false;
    bool head_complete = false;
    bool body_too_large = false;
    bool line_too_long = false;
};

long response_code(CURL* h) {
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// Returns false when the handler asked to stop. Only the bytes that just
// arrived are searched, so a long line costs linear time however it is cut.
bool deliver_lines(Transfer* t, qsizetype searched_from) {
    qsizetype start = 0;
    qsizetype from = searched_from;
    bool delivered = false;
    for (;;) {
        const qsizetype nl = t->pending.indexOf('\n', from);
        if (nl < 0) break;
        if (t->limits->max_line > 0 && nl - start > t->limits->max_line) {
            t->line_too_long = true;
            return false;
        }
        const QByteArray line = t->pending.mid(start, nl - start);
        start = nl + 1;
        from = start;
        delivered = true;
        if (!(*t->on_line)(line)) {
            t->pending.clear();
            return false;
        }
    }
    if (delivered) t->last_activity = Clock::now();
    t->pending.remove(0, start);
    return true;
}

size_t on_header(char* data, size_t size, size_t n, void* p) {
    auto* t = static_cast<Transfer*>(p);
    const size_t bytes = size * n;
    t->last_activity = Clock::now();
    const bool blank = bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n');
    const long code = response_code(t->handle);
    // The blank line after an interim (1xx) head is not the end of the reply head.
    if (blank && code >= 200 && t->limits->head_only) {
        t->head_complete = true;
        return 0;  // the body is not wanted: end the transfer here
    }
    return bytes;
}

size_t on_write(char* data, size_t size, size_t n, void* p) {
    auto* t = static_cast<Transfer*>(p);
    const size_t bytes = size * n;
    if (t->whole_body) {
        t->last_activity = Clock::now();
        const qint64 cap = t->limits->max_body;
        if (cap > 0 && t->whole_body->size() + qint64(bytes) > cap) {
            t->body_too_large = true;
            t->whole_body->clear();
            t->whole_body->squeeze();
            return 0;
        }
        t->whole_body->append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }
    if (response_code(t->handle) != 200) {
        t->non_200 = true;
        // The body of a failed request is read only as far as asked, for
        // the server's own word on the failure.
        const qint64 room = t->limits->max_error_body - t->error_body.size();
        if (room <= 0) return 0;
        t->last_activity = Clock::now();
        t->error_body.append(data, static_cast<qsizetype>(std::min<qint64>(room, qint64(bytes))));
        return qint64(bytes) <= room ? bytes : 0;
    }
    const qsizetype searched_from = t->pending.size();
    t->last_bytes = Clock::now();
    t->pending.append(data, static_cast<qsizetype>(bytes));
    if (!deliver_lines(t, searched_from)) {
        if (!t->line_too_long) t->stopped_by_handler = true;
        t->pending.clear();
        t->pending.squeeze();
        return 0;
    }
    const qint64 cap = t->limits->max_line;
    if (cap > 0 && t->pending.size() > cap) {
        t->line_too_long = true;
        t->pending.clear();
        t->pending.squeeze();
        return 0;
    }
    return bytes;
}

QString describe(CURLcode code, const char* errbuf) {
    if (errbuf && errbuf[0]) return QString::fromUtf8(errbuf);
    return QString::fromUtf8(curl_easy_strerror(code));
}

// libcurl is never given a secret inside the address, so its messages should
// not hold one; this makes sure, whatever a message quotes.
QString without_secrets(QString text, const HttpClient::Target& target) {
    for (const QString& secret : {target.password, target.bearer_token}) {
        if (secret.isEmpty()) continue;
        text.replace(secret, QStringLiteral("***"));
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret) text.replace(encoded, QStringLiteral("***"));
    }
    return text;
}

// Decimal megabytes, as every size on screen.
QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / 1e6, 'g', 4);
}

}  // namespace

// Ties a transfer's wait to its token and to abort_all() for as long as the
// transfer runs.
class TransferWait {
  public:
    TransferWait(CURLM* multi, CancelToken* token) : _multi(multi), _token(token) {
        {
            std::lock_guard<std::mutex> lock(g_live_mutex);
            g_live.insert(multi);
        }
        if (_token) {
            std::lock_guard<std::mutex> lock(_token->_mutex);
            _token->_waiting.push_back(multi);
        }
    }
    ~TransferWait() {
        if (_token) {
            std::lock_guard<std::mutex> lock(_token->_mutex);
            auto& w = _token->_waiting;
            w.erase(std::remove(w.begin(), w.end(), static_cast<void*>(_multi)), w.end());
        }
        std::lock_guard<std::mutex> lock(g_live_mutex);
        g_live.remove(_multi);
    }
    TransferWait(const TransferWait&) = delete;
    TransferWait& operator=(const TransferWait&) = delete;

    bool cancelled() const { return g_shutdown.load() || (_token && _token->cancelled()); }

  private:
    CURLM* _multi;
    CancelToken* _token;
};

void CancelToken::cancel() {
    _cancelled.store(true);
    std::lock_guard<std::mutex> lock(_mutex);
    for (void* m : _waiting) curl_multi_wakeup(static_cast<CURLM*>(m));
}

namespace {

HttpClient::Response perform(const HttpClient::Target& target, const HttpClient::Limits& limits,
                             const QByteArray* post_body, Transfer& t, CancelToken* cancel,
                             const char* method = nullptr) {
    HttpClient::Response r;
    global_init();
    if (g_shutdown.load() || (cancel && cancel->cancelled())) {
        r.outcome = HttpClient::Outcome::Aborted;
        r.error = QCoreApplication::translate("HttpClient", "Cancelled");
        return r;
    }
    if (!target.refusal.isEmpty()) {
        r.error = target.refusal;
        return r;
    }
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    if (!h || !multi) {
        r.error = QCoreApplication::translate("HttpClient", "Could not create an HTTP client");
        return r;
    }
    t.handle = h.get();
    t.limits = &limits;

    char errbuf[CURL_ERROR_SIZE] = {0};
    const QByteArray url8 = target.url.toUtf8();
    const QByteArray user8 = target.user.toUtf8();
    const QByteArray password8 = target.password.toUtf8();
    std::unique_ptr<curl_slist, SlistDeleter> headers;

    curl_easy_setopt(h.get(), CURLOPT_URL, url8.constData());
    // Without this a user whose desktop names a proxy would send requests
    // for this machine's own server to it; with via_proxy libcurl reads the
    // proxy variables itself, no_proxy included.
    if (!target.via_proxy) curl_easy_setopt(h.get(), CURLOPT_NOPROXY, "*");
    // Stated, not assumed: a far server is only ever reached with its
    // certificate and name checked.
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    // A server that vanished from the network without closing the
    // connection is noticed within minutes, not only at the long wait for a
    // first token.
    curl_easy_setopt(h.get(), CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h.get(), CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(h.get(), CURLOPT_TCP_KEEPINTVL, 15L);
    if (!target.user.isEmpty()) {
        curl_easy_setopt(h.get(), CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h.get(), CURLOPT_USERNAME, user8.constData());
        curl_easy_setopt(h.get(), CURLOPT_PASSWORD, password8.constData());
    }
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    // A name still being looked up when the transfer ends (a cancel, a
    // time-out, the process closing) is left to its resolver thread, which
    // ends on its own, instead of being waited for: a slow DNS server must
    // not hold a cancel, or the window closing, for its own time-out.
    curl_easy_setopt(h.get(), CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_ms));
    curl_easy_setopt(h.get(), CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h.get(), CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // Every request gets a connection of its own, closed when it ends: that is
    // how an abandoned generate request makes the server stop working.
    curl_easy_setopt(h.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_slist* header_list = nullptr;
    if (!target.bearer_token.isEmpty()) {
        const QByteArray bearer = "Authorization: Bearer " + target.bearer_token.toUtf8();
        header_list = curl_slist_append(header_list, bearer.constData());  // copies the line
    }
    if (post_body) {
        header_list = curl_slist_append(header_list, "Content-Type: application/json");
        // No 100-continue round trip for large prompts.
        header_list = curl_slist_append(header_list, "Expect:");
    }
    headers.reset(header_list);
    if (header_list) curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    if (post_body) {
        curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, post_body->constData());
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(post_body->size()));
    }
    if (method) curl_easy_setopt(h.get(), CURLOPT_CUSTOMREQUEST, method);

    curl_multi_add_handle(multi.get(), h.get());
    const TransferWait wait(multi.get(), cancel);

    enum class Cut { None, Cancelled, Stalled, Overdue };
    Cut cut = Cut::None;
    CURLcode rc = CURLE_OK;
    const auto started = Clock::now();
    bool connected = false;
    curl_off_t last_up = 0;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi.get(), &running);
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
                if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
            break;
        }
        if (wait.cancelled()) {
            cut = Cut::Cancelled;
            break;
        }
        const auto now = Clock::now();
        if (!connected) {
            curl_off_t connect_us = 0;
            curl_easy_getinfo(h.get(), CURLINFO_CONNECT_TIME_T, &connect_us);
            if (connect_us > 0) {  // until then the connect time-out governs
                connected = true;
                t.last_activity = now;
            }
        }
        curl_off_t up = 0;
        curl_easy_getinfo(h.get(), CURLINFO_SIZE_UPLOAD_T, &up);
        if (up != last_up) {
            last_up = up;
            t.last_activity = now;
        }
        qint64 next_check = 1000;
        if (connected) {
            const qint64 idle = ms_since(t.last_activity, now);
            if (idle >= limits.wait_ms) {
                cut = Cut::Stalled;
                break;
            }
            next_check = std::min(next_check, limits.wait_ms - idle);
        }
        if (limits.deadline_ms > 0) {
            const qint64 elapsed = ms_since(started, now);
            if (elapsed >= limits.deadline_ms) {
                cut = Cut::Overdue;
                break;
            }
            next_check = std::min(next_check, limits.deadline_ms - elapsed);
        }
        curl_multi_poll(multi.get(), nullptr, 0, int(std::max<qint64>(1, next_check)), nullptr);
    }
    curl_multi_remove_handle(multi.get(), h.get());
    r.status = response_code(h.get());

    // A failed request's status is its answer, however its body ended.
    if (cut == Cut::Stalled && t.non_200) cut = Cut::None;
    switch (cut) {
        case Cut::Cancelled:
            r.outcome = HttpClient::Outcome::Aborted;
            r.error = QCoreApplication::translate("HttpClient", "Cancelled");
            return r;
        case Cut::Stalled:
            r.outcome = HttpClient::Outcome::Failed;
            // A stream that kept trickling bytes without ever ending a line
            // is not a silent one: say which it was.
            r.error = (t.on_line && t.last_bytes > t.last_activity
                           ? QCoreApplication::translate(
                                 "HttpClient", "No complete line from the server for %1 s")
                           : QCoreApplication::translate("HttpClient",
                                                         "No data from the server for %1 s"))
                          .arg(limits.wait_ms / 1000.0);
            return r;
        case Cut::Overdue:
            r.outcome = HttpClient::Outcome::Failed;
            r.error = QCoreApplication::translate("HttpClient",
                                                  "The server did not finish its reply within %1 s")
                          .arg(limits.deadline_ms / 1000.0);
            return r;
        case Cut::None:
            break;
    }
    if (t.body_too_large) {
        r.outcome = HttpClient::Outcome::Failed;
        r.error =
            QCoreApplication::translate("HttpClient", "The server's reply is larger than %1 MB")
                .arg(megabytes(limits.max_body));
        return r;
    }
    if (t.line_too_long) {
        r.outcome = HttpClient::Outcome::Failed;
        r.error =
            QCoreApplication::translate("HttpClient", "The server sent a line longer than %1 MB")
                .arg(megabytes(limits.max_line));
        return r;
    }
    if (rc == CURLE_OK || t.non_200 || t.stopped_by_handler || t.head_complete) {
        // A last line without a line feed still counts.
        if (rc == CURLE_OK && t.on_line && !t.pending.isEmpty()) {
            const QByteArray last = t.pending;
            t.pending.clear();
            (*t.on_line)(last);
        }
        r.outcome = HttpClient::Outcome::Ok;
        return r;
    }
    switch (rc) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_OPERATION_TIMEDOUT:  // only the connect time-out is set
            r.outcome = HttpClient::Outcome::Unreachable;
            break;
        default:
            r.outcome = HttpClient::Outcome::Failed;
            break;
    }
    r.error = describe(rc, errbuf);
    return r;
}

}  // namespace

HttpClient::Response HttpClient::get(const Target& target, const Limits& limits,
                                     CancelToken* cancel) {
    Transfer t;
    QByteArray body;
    t.whole_body = &body;
    Response r = perform(target, limits, nullptr, t, cancel);
    if (!limits.head_only) r.body = std::move(body);
    r.error = without_secrets(r.error, target);
    return r;
}

HttpClient::Response HttpClient::post_lines(const Target& target, const QByteArray& json,
                                            const Limits& limits, const LineHandler& on_line,
                                            CancelToken* cancel) {
    Transfer t;
    t.on_line = &on_line;
    Response r = perform(target, limits, &json, t, cancel);
    if (r.status != 200) r.body = std::move(t.error_body);
    r.error = without_secrets(r.error, target);
    return r;
}

HttpClient::Response HttpClient::send_json(const char* method, const Target& target,
                                           const QByteArray& json, const Limits& limits,
                                           CancelToken* cancel) {
    Transfer t;
    QByteArray body;
    t.whole_body = &body;
    Response r = perform(target, limits, &json, t, cancel, method);
    r.body = std::move(body);
    r.error = without_secrets(r.error, target);
    return r;
}

void HttpClient::abort_all() {
    g_shutdown.store(true);
    std::lock_guard<std::mutex> lock(g_live_mutex);
    for (CURLM* m : std::as_const(g_live)) curl_multi_wakeup(m);
}

bool HttpClient::shutting_down() {
    return g_shutdown.load();
}
