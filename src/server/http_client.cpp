#include "server/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace {

std::atomic<bool> g_shutdown{false};

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL* handle = nullptr;
    int timeout_ms = 0;
    const std::atomic<bool>* cancel = nullptr;

    bool connected = false;
    curl_off_t last_down = -1;
    curl_off_t last_up = -1;
    Clock::time_point last_activity = Clock::now();
    bool stalled = false;
    bool cancelled = false;

    // Streaming state.
    const HttpClient::LineHandler* on_line = nullptr;
    QByteArray pending;
    QByteArray* whole_body = nullptr;
    bool non_200 = false;
    bool stopped_by_handler = false;
};

long response_code(CURL* h) {
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

int on_progress(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(p);
    if (g_shutdown.load() || (t->cancel && t->cancel->load())) {
        t->cancelled = true;
        return 1;
    }
    const auto now = Clock::now();
    if (!t->connected) {
        curl_off_t connect_us = 0;
        curl_easy_getinfo(t->handle, CURLINFO_CONNECT_TIME_T, &connect_us);
        if (connect_us <= 0) return 0;  // the connect time-out governs this phase
        t->connected = true;
        t->last_activity = now;
    }
    if (dlnow != t->last_down || ulnow != t->last_up) {
        t->last_down = dlnow;
        t->last_up = ulnow;
        t->last_activity = now;
        return 0;
    }
    const auto idle =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - t->last_activity).count();
    if (idle >= t->timeout_ms) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// Returns false when the handler asked to stop.
bool deliver_lines(Transfer* t) {
    int start = 0;
    for (;;) {
        const int nl = t->pending.indexOf('\n', start);
        if (nl < 0) break;
        const QByteArray line = t->pending.mid(start, nl - start);
        start = nl + 1;
        if (!(*t->on_line)(line)) {
            t->pending.clear();
            return false;
        }
    }
    t->pending.remove(0, start);
    return true;
}

size_t on_write(char* data, size_t size, size_t n, void* p) {
    auto* t = static_cast<Transfer*>(p);
    const size_t bytes = size * n;
    if (t->whole_body) {
        t->whole_body->append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }
    if (response_code(t->handle) != 200) {
        t->non_200 = true;
        return 0;  // the body of a failed request is not read
    }
    t->pending.append(data, static_cast<qsizetype>(bytes));
    if (!deliver_lines(t)) {
        t->stopped_by_handler = true;
        return 0;
    }
    return bytes;
}

QString describe(CURLcode code, const char* errbuf) {
    if (errbuf && errbuf[0]) return QString::fromUtf8(errbuf);
    return QString::fromUtf8(curl_easy_strerror(code));
}

HttpClient::Response perform(const QString& url, int timeout_ms, const QByteArray* post_body,
                             Transfer& t) {
    HttpClient::Response r;
    global_init();
    if (g_shutdown.load()) {
        r.outcome = HttpClient::Outcome::Aborted;
        r.error = QStringLiteral("Shutting down");
        return r;
    }
    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    if (!h) {
        r.error = QStringLiteral("Could not create an HTTP client");
        return r;
    }
    t.handle = h.get();
    t.timeout_ms = timeout_ms;

    char errbuf[CURL_ERROR_SIZE] = {0};
    const QByteArray url8 = url.toUtf8();
    std::unique_ptr<curl_slist, SlistDeleter> headers;

    curl_easy_setopt(h.get(), CURLOPT_URL, url8.constData());
    curl_easy_setopt(h.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_ms));
    curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h.get(), CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h.get(), CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    if (post_body) {
        curl_slist* l = curl_slist_append(nullptr, "Content-Type: application/json");
        l = curl_slist_append(l, "Expect:");  // no 100-continue round trip for large prompts
        headers.reset(l);
        curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, post_body->constData());
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(post_body->size()));
    }

    const CURLcode rc = curl_easy_perform(h.get());
    r.status = response_code(h.get());

    if (rc == CURLE_OK || t.non_200 || t.stopped_by_handler) {
        // A last line without a line feed still counts.
        if (rc == CURLE_OK && t.on_line && !t.pending.isEmpty()) {
            const QByteArray last = t.pending;
            t.pending.clear();
            (*t.on_line)(last);
        }
        r.outcome = HttpClient::Outcome::Ok;
        return r;
    }
    if (t.cancelled) {
        r.outcome = HttpClient::Outcome::Aborted;
        r.error = QStringLiteral("Cancelled");
        return r;
    }
    if (t.stalled) {
        r.outcome = HttpClient::Outcome::Failed;
        r.error = QStringLiteral("No data from the server for %1 s").arg(timeout_ms / 1000.0);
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

HttpClient::Response HttpClient::get(const QString& url, int timeout_ms,
                                     const std::atomic<bool>* cancel) {
    Transfer t;
    t.cancel = cancel;
    QByteArray body;
    t.whole_body = &body;
    Response r = perform(url, timeout_ms, nullptr, t);
    r.body = std::move(body);
    return r;
}

HttpClient::Response HttpClient::post_lines(const QString& url, const QByteArray& json,
                                            int timeout_ms, const LineHandler& on_line,
                                            const std::atomic<bool>* cancel) {
    Transfer t;
    t.cancel = cancel;
    t.on_line = &on_line;
    return perform(url, timeout_ms, &json, t);
}

void HttpClient::abort_all() {
    g_shutdown.store(true);
}

bool HttpClient::shutting_down() {
    return g_shutdown.load();
}
