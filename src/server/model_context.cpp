#include "server/model_context.h"

#include "server/http_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A reply without the tensors (no "verbose") is some kilobytes: the
// licence, the template, the model's metadata.
constexpr qint64 kMaxShowBody = 4 * 1000 * 1000;

}  // namespace

int ModelContext::window() const {
    if (!known()) return 0;
    const int asked = configured > 0 ? configured : OLLAMA_DEFAULT_CONTEXT;
    return trained > 0 ? std::min(asked, trained) : asked;
}

QByteArray show_request_body(const QString& model) {
    return QJsonDocument(QJsonObject{{QStringLiteral("model"), model}})
        .toJson(QJsonDocument::Compact);
}

ModelContext model_context_from_show(const QByteArray& body) {
    ModelContext c;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) return c;
    const QJsonObject reply = doc.object();
    const QJsonObject info = reply.value(QStringLiteral("model_info")).toObject();
    const QString arch = info.value(QStringLiteral("general.architecture")).toString();
    if (!arch.isEmpty())
        c.trained = std::max(0, info.value(arch + QStringLiteral(".context_length")).toInt());
    // "parameters" is the Modelfile's PARAMETER lines as text, one a line:
    // "num_ctx                        8192".
    static const QRegularExpression num_ctx(QStringLiteral("^\\s*num_ctx\\s+(\\d+)\\s*$"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m =
        num_ctx.match(reply.value(QStringLiteral("parameters")).toString());
    if (m.hasMatch()) c.configured = std::max(0, m.captured(1).toInt());
    return c;
}

ModelContext ollama_model_context(const ModelServerEndpoint& server, const QString& model,
                                  CancelToken* cancel) {
    HttpClient::Limits limits(server.models_ms);
    limits.deadline_ms = server.models_ms;
    limits.max_line = kMaxShowBody;
    // The reply is one JSON object; a body that is not one line is taken whole.
    QByteArray body;
    const auto r = HttpClient::post_lines(
        server.request(QStringLiteral("/api/show")), show_request_body(model), limits,
        [&body](const QByteArray& line) {
            if (!body.isEmpty()) body += '\n';
            body += line;
            return body.size() <= kMaxShowBody;
        },
        cancel);
    if (r.outcome != HttpClient::Outcome::Ok || r.status != 200) return {};
    return model_context_from_show(body);
}
