// The line reader that both newline-delimited JSON streams of the model server
// (generate and pull) go through, fed one line at a time as the transport
// hands them over.
#include "fuzz_check.h"
#include "server/stream_line.h"

#include <QJsonDocument>
#include <QUtf8StringView>

namespace {

void check_line(const QByteArray& line) {
    const StreamLine r = StreamLine::read(line);

    // The same bytes always read the same way.
    const StreamLine again = StreamLine::read(line);
    FUZZ_CHECK(again.kind == r.kind && again.object == r.object && again.failure == r.failure);

    switch (r.kind) {
        case StreamLine::Kind::Skip:
            FUZZ_CHECK(r.object.isEmpty() && r.failure.isEmpty());
            break;
        case StreamLine::Kind::Failure:
            // A failure always has words for the user.
            FUZZ_CHECK(!r.failure.isEmpty() && r.object.isEmpty());
            break;
        case StreamLine::Kind::Object: {
            // Only valid UTF-8 holding one JSON object gets through, and what
            // gets through is that object, without an error in it.
            FUZZ_CHECK(QUtf8StringView(line).isValidUtf8());
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            FUZZ_CHECK(doc.isObject() && doc.object() == r.object);
            const QJsonValue error = r.object.value(QStringLiteral("error"));
            FUZZ_CHECK(error.isUndefined() || error.isNull() ||
                       (error.isString() && error.toString().isEmpty()));
            break;
        }
    }

    // Space around a line changes nothing; a blank line is always skipped.
    const StreamLine padded = StreamLine::read(" \t" + line + "\r");
    FUZZ_CHECK(padded.kind == r.kind && padded.object == r.object);
    if (line.trimmed().isEmpty()) FUZZ_CHECK(r.kind == StreamLine::Kind::Skip);

    // A line that is not UTF-8 never passes as data.
    if (!QUtf8StringView(line).isValidUtf8()) FUZZ_CHECK(r.kind != StreamLine::Kind::Object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is a body: every line of it, as the transport splits it.
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : body.split('\n')) check_line(line);
    return 0;
}
