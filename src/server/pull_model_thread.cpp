#include "server/pull_model_thread.h"

#include "server/http_client.h"
#include "server/stream_line.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

// Whole (decimal) megabytes, as every size on screen; an exact half goes to
// the even neighbour (the default floating-point rounding mode).
QString megabytes(double bytes) {
    double whole = std::nearbyint(bytes / 1e6);
    if (whole == 0) whole = 0;  // no "-0"
    return QString::number(whole, 'f', 0);
}

int truncated_percent(double completed, double total) {
    const double pct = std::trunc(completed / total * 100.0);
    if (std::isnan(pct)) return 0;
    // Not clamped to 0..100, only kept inside int for absurd counts.
    if (pct >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (pct <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(pct);
}

// Reads a byte count: absent or null is 0, any other non-number is an error.
// Counts beyond 2^32 (the larger models) are exact in a double.
bool read_count(const QJsonObject& obj, const QString& key, double* out, QString* error) {
    const QJsonValue v = obj.value(key);
    if (v.isUndefined() || v.isNull()) {
        *out = 0;
        return true;
    }
    if (!v.isDouble()) {
        *error = QCoreApplication::translate("PullModelThread",
                                             "Unexpected progress line: '%1' is not a number")
                     .arg(key);
        return false;
    }
    *out = v.toDouble();
    return true;
}

}  // namespace

PullModelThread::PullModelThread(const QString& model_name, const ModelServerEndpoint& server)
    : model_name(model_name), _server(server) {}

void PullModelThread::run() {
    emit progress_msg(tr("Connecting to Ollama to download '%1'...").arg(model_name));

    const QJsonObject request{{QStringLiteral("name"), model_name},
                              {QStringLiteral("stream"), true}};
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);

    enum class End { None, Done, Error };
    End end = End::None;
    QString error;

    // Returns false to stop reading the body.
    const auto on_line = [&](const QByteArray& line) -> bool {
        const StreamLine read = StreamLine::read(line);
        switch (read.kind) {
            case StreamLine::Kind::Skip:
                return true;
            case StreamLine::Kind::Failure:
                // The server reports a failed pull (unknown model, network,
                // disk) as a line with an error member, usually after status 200.
                error = read.failure;
                end = End::Error;
                return false;
            case StreamLine::Kind::Object:
                break;
        }
        const QJsonObject& obj = read.object;

        const QJsonValue status_value = obj.value(QStringLiteral("status"));
        QString status;
        if (status_value.isString()) {
            status = status_value.toString();
        } else if (!status_value.isUndefined() && !status_value.isNull()) {
            error = tr("Unexpected progress line: 'status' is not text");
            end = End::Error;
            return false;
        }
        double total = 0;
        double completed = 0;
        if (!read_count(obj, QStringLiteral("total"), &total, &error) ||
            !read_count(obj, QStringLiteral("completed"), &completed, &error)) {
            end = End::Error;
            return false;
        }

        emit progress_line(status, qint64(completed), qint64(total));
        if (total != 0 && completed != 0) {
            emit progress_msg(
                tr("%1  —  %2 / %3 MB").arg(status, megabytes(completed), megabytes(total)));
            emit progress_pct(truncated_percent(completed, total));
        } else {
            emit progress_msg(status);
        }

        if (status == QLatin1String("success")) {
            emit progress_pct(100);
            end = End::Done;
            return false;
        }
        return true;
    };

    HttpClient::Limits limits(_server.pull_ms);
    limits.max_line = MAX_STREAM_LINE;
    const HttpClient::Response r = HttpClient::post_lines(
        _server.request(QStringLiteral("/api/pull")), body, limits, on_line, &_cancel);

    // A cancel wins over whatever the cut-off stream still said.
    if (_cancel.cancelled() && end != End::Done) {
        emit pull_cancelled();
        return;
    }
    switch (end) {
        case End::Done:
            emit pull_done();
            return;
        case End::Error:
            emit pull_error(error);
            return;
        case End::None:
            break;
    }
    switch (r.outcome) {
        case HttpClient::Outcome::Ok:
            if (r.status != 200)
                emit pull_error(tr("HTTP Error %1").arg(r.status));
            else
                emit pull_done();  // the body ended without "success"
            return;
        case HttpClient::Outcome::Unreachable:
            emit pull_error(tr("Ollama unreachable. Make sure it is running."));
            return;
        case HttpClient::Outcome::Failed:
        case HttpClient::Outcome::Aborted:
            emit pull_error(r.error);
            return;
    }
}
