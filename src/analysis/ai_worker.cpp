#include "analysis/ai_worker.h"

#include "analysis/context_reach.h"
#include "analysis/context_size.h"
#include "analysis/prompts.h"
#include "server/stream_line.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

const char* const kUnreachable =
    QT_TRANSLATE_NOOP("AIWorker", "❌ Ollama non raggiungibile.\nAssicurati che sia in esecuzione.");

// An error reply is a short JSON object; more is not needed to read it.
constexpr qint64 kMaxErrorBody = 64 * 1024;

QString failure(const QString& description) {
    return QCoreApplication::translate("AIWorker", "❌ Errore: ") + description;
}

// The server could not load the model with the context asked for: "model
// requires more system memory (9.1 GiB) than is available (6.3 GiB)", or the
// runner's own "cudaMalloc failed: out of memory", "unable to allocate CUDA0
// buffer".
bool speaks_of_memory(const QString& message) {
    static const QRegularExpression memory(
        QStringLiteral("memory|\\ballocat(?:e|ion|ing)\\b|\\boom\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return memory.match(message).hasMatch();
}

QString error_of_body(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toString();
}

}  // namespace

AIWorker::AIWorker(const AnalysisRequest& request, const ModelServerEndpoint& server)
    : request(request), _server(server) {}

AIWorker::~AIWorker() {
    // The owner is going away: end even a read that is still waiting for data.
    _abandon.store(true);
    stop();
    wait();
}

void AIWorker::stop() {
    _stop.store(true);
    _cancel.cancel();
}

AIWorker::Attempt AIWorker::_generate(const QString& prompt, std::optional<int> num_ctx) {
    Attempt a;
    const int window = num_ctx.value_or(request.context_window);
    const auto on_line = [&](const QByteArray& line) -> bool {
        if (_stop.load()) return false;
        const StreamLine read = StreamLine::read(line);
        switch (read.kind) {
            case StreamLine::Kind::Skip:
                return true;
            case StreamLine::Kind::Failure:
                a.line_failure = read.failure;
                return false;
            case StreamLine::Kind::Object:
                break;
        }
        const QString piece = read.object.value(QStringLiteral("response")).toString();
        if (!piece.isEmpty()) {
            a.answered = true;
            emit chunk_ready(piece);
        }
        const bool done = read.object.value(QStringLiteral("done")).toBool();
        const int read_tokens = read.object.value(QStringLiteral("prompt_eval_count")).toInt();
        // Worked out here: the estimate scans the whole prompt.
        if (done && read_tokens > 0) {
            a.told = true;
            emit prompt_read(read_tokens, lines_read_of(prompt, request.code, read_tokens, window));
        }
        return !done;
    };

    HttpClient::Limits limits(_server.generate_ms);
    limits.max_line = MAX_STREAM_LINE;
    limits.max_error_body = kMaxErrorBody;
    a.response = HttpClient::post_lines(_server.request(QStringLiteral("/api/generate")),
                                        generate_request_body(request.model, prompt, num_ctx),
                                        limits, on_line, &_cancel);
    return a;
}

bool AIWorker::_refused_for_memory(const Attempt& a) const {
    if (_stop.load() || a.answered || a.response.outcome != HttpClient::Outcome::Ok) return false;
    if (a.response.status != 200) return speaks_of_memory(error_of_body(a.response.body));
    return !a.line_failure.isEmpty() && speaks_of_memory(a.line_failure);
}

void AIWorker::run() {
    const QString prompt =
        build_prompt(request.action, request.lang, request.filename, request.code);
    // Sized here, off the user-interface thread: the estimate reads the whole code.
    const std::optional<int> num_ctx =
        context_size(estimate_tokens(prompt), estimate_tokens(request.code), request.action,
                     request.context_window, request.trained_context, _server.max_context);

    Attempt a = _generate(prompt, num_ctx);
    const bool retry = num_ctx && _refused_for_memory(a);
    if (retry) {
        // Once, in the context the server gives by default: the model then
        // reads the end of the code, and the owner says so.
        emit context_refused(*num_ctx);
        a = _generate(prompt, std::nullopt);
    }
    const HttpClient::Response& r = a.response;

    if (_abandon.load()) return;  // the owner is gone; nobody listens
    if (_stop.load() && a.line_failure.isEmpty()) {
        // A stop ends the run like a complete answer, whatever the transfer
        // was doing when its connection was closed.
        emit result_done();
        return;
    }
    switch (r.outcome) {
        case HttpClient::Outcome::Aborted:
            return;  // the process is shutting down
        case HttpClient::Outcome::Unreachable:
            emit error_occurred(QCoreApplication::translate("AIWorker", kUnreachable));
            return;
        case HttpClient::Outcome::Failed:
            emit error_occurred(failure(r.error));
            return;
        case HttpClient::Outcome::Ok:
            break;
    }
    if (r.status != 200) {
        emit error_occurred(tr("❌ Errore Ollama: HTTP %1").arg(r.status));
        return;
    }
    if (!a.line_failure.isEmpty()) {
        emit error_occurred(failure(a.line_failure));
        return;
    }
    if (retry && !a.told) {
        // The server did not say how much it read: the estimate tells, in
        // the window it gives (or is assumed to give).
        const int window = request.context_window > 0 ? request.context_window : ASSUMED_WINDOW;
        emit prompt_read(0, lines_read_of(prompt, request.code, window, window));
    }
    emit result_done();
}
