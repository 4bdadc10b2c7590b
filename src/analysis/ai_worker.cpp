#include "analysis/ai_worker.h"

#include "analysis/prompts.h"
#include "server/http_client.h"
#include "server/ollama_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUtf8StringView>

namespace {

constexpr int kGenerateTimeoutMs = 180000;

const QString kUnreachable =
    QStringLiteral("❌ Ollama non raggiungibile.\nAssicurati che sia in esecuzione.");

QString failure(const QString& description) {
    return QStringLiteral("❌ Errore: ") + description;
}

}  // namespace

AIWorker::AIWorker(const QString& code, const QString& filename, const QString& lang,
                   const QString& action, const QString& model)
    : code(code), filename(filename), lang(lang), action(action), model(model) {}

AIWorker::~AIWorker() {
    // The owner is going away: end even a read that is still waiting for data.
    _stop.store(true);
    _abandon.store(true);
    wait();
}

void AIWorker::stop() {
    _stop.store(true);
}

void AIWorker::run() {
    const QByteArray body =
        generate_request_body(model, build_prompt(action, lang, filename, code));

    QString line_failure;
    const auto on_line = [&](const QByteArray& line) -> bool {
        if (_stop.load()) return false;
        if (line.trimmed().isEmpty()) return true;
        if (!QUtf8StringView(line).isValidUtf8()) {
            line_failure =
                failure(QStringLiteral("the server sent a line that is not valid UTF-8"));
            return false;
        }
        // Wrapped in brackets, because a top-level scalar does not parse on its own.
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson("[" + line + "]", &err);
        if (err.error != QJsonParseError::NoError || doc.array().size() != 1) return true;
        const QJsonValue value = doc.array().at(0);
        if (!value.isObject()) {
            line_failure =
                failure(QStringLiteral("the server sent a line that is not a JSON object"));
            return false;
        }
        const QJsonObject obj = value.toObject();
        // After the first token the server can only report a failure in-band.
        const QString error = obj.value(QStringLiteral("error")).toString();
        if (!error.isEmpty()) {
            line_failure = failure(error);
            return false;
        }
        const QString piece = obj.value(QStringLiteral("response")).toString();
        if (!piece.isEmpty()) emit chunk_ready(piece);
        return !obj.value(QStringLiteral("done")).toBool();
    };

    const HttpClient::Response r = HttpClient::post_lines(
        ollama_url(QStringLiteral("/api/generate")), body, kGenerateTimeoutMs, on_line, &_abandon);

    switch (r.outcome) {
        case HttpClient::Outcome::Aborted:
            return;  // the owner is gone; nobody listens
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
