#include "server/stream_line.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUtf8StringView>

namespace {

StreamLine failed_line(const QString& description) {
    StreamLine l;
    l.kind = StreamLine::Kind::Failure;
    l.failure = description;
    return l;
}

}  // namespace

StreamLine StreamLine::read(const QByteArray& line) {
    if (line.trimmed().isEmpty()) return {};
    if (!QUtf8StringView(line).isValidUtf8())
        return failed_line(QCoreApplication::translate(
            "StreamLine", "the server sent a line that is not valid UTF-8"));
    // Wrapped in brackets, because a top-level scalar does not parse on its own:
    // this tells "valid JSON, not an object" apart from "not JSON".
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + line + ']', &err);
    if (err.error != QJsonParseError::NoError || doc.array().size() != 1) return {};
    const QJsonValue value = doc.array().at(0);
    if (!value.isObject())
        return failed_line(QCoreApplication::translate(
            "StreamLine", "the server sent a line that is not a JSON object"));

    // After status 200 the server can only report a failure in-band.
    const QJsonObject obj = value.toObject();
    const QJsonValue error = obj.value(QStringLiteral("error"));
    if (!error.isUndefined() && !error.isNull()) {
        if (!error.isString())
            return failed_line(QCoreApplication::translate(
                "StreamLine", "the server sent an error that is not text"));
        if (!error.toString().isEmpty()) return failed_line(error.toString());
    }
    StreamLine l;
    l.kind = Kind::Object;
    l.object = obj;
    return l;
}
