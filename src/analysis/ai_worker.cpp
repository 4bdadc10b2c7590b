#include "analysis/ai_worker.h"

#include "analysis/context_reach.h"
#include "analysis/prompts.h"
#include "server/stream_line.h"

#include <QJsonObject>

namespace {

const QString kUnreachable =
    QStringLiteral("❌ Ollama non raggiungibile.\nAssicurati che sia in esecuzione.");

QString failure(const QString& description) {
    return QStringLiteral("❌ Errore: ") + description;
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

void AIWorker::run() {
    const QString prompt =
        build_prompt(request.action, request.lang, request.filename, request.code);
    const QByteArray body = generate_request_body(request.model, prompt);

    QString line_failure;
    const auto on_line = [&](const QByteArray& line) -> bool {
        if (_stop.load()) return false;
        const StreamLine read = StreamLine::read(line);
        switch (read.kind) {
            case StreamLine::Kind::Skip:
                return true;
            case StreamLine::Kind::Failure:
                line_failure = failure(read.failure);
                return false;
            case StreamLine::Kind::Object:
                break;
        }
        const QString piece = read.object.value(QStringLiteral("response")).toString();
        if (!piece.isEmpty()) emit chunk_ready(piece);
        const bool done = read.object.value(QStringLiteral("done")).toBool();
        const int read_tokens = read.object.value(QStringLiteral("prompt_eval_count")).toInt();
        // Worked out here: the estimate scans the whole prompt.
        if (done && read_tokens > 0)
            emit prompt_read(read_tokens, lines_read_of(prompt, request.code, read_tokens,
                                                        request.context_window));
        return !done;
    };

    HttpClient::Limits limits(_server.generate_ms);
    limits.max_line = MAX_STREAM_LINE;
    const HttpClient::Response r = HttpClient::post_lines(
        _server.request(QStringLiteral("/api/generate")), body, limits, on_line, &_cancel);

    if (_abandon.load()) return;  // the owner is gone; nobody listens
    if (_stop.load() && line_failure.isEmpty()) {
        // A stop ends the run like a complete answer, whatever the transfer
        // was doing when its connection was closed.
        emit result_done();
        return;
    }
    switch (r.outcome) {
        case HttpClient::Outcome::Aborted:
            return;  // the process is shutting down
        case HttpClient::Outcome::Unreachable:
            emit error_occurred(kUnreachable);
            return;
        case HttpClient::Outcome::Failed:
            emit error_occurred(failure(r.error));
            return;
        case HttpClient::Outcome::Ok:
            break;
    }
    if (r.status != 200) {
        emit error_occurred(QStringLiteral("❌ Errore Ollama: HTTP %1").arg(r.status));
        return;
    }
    if (!line_failure.isEmpty()) {
        emit error_occurred(line_failure);
        return;
    }
    emit result_done();
}
