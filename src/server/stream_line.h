#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One line of a newline-delimited JSON reply, read by the rules that the
// analysis stream and the model download share: an empty line or one that is
// not JSON is skipped; bytes that are not UTF-8, a JSON value that is not an
// object, and an object carrying an `error` member are failures.
struct StreamLine {
    enum class Kind { Skip, Object, Failure };

    Kind kind = Kind::Skip;
    QJsonObject object;  // for Object
    QString failure;     // for Failure: the description for the user

    static StreamLine read(const QByteArray& line);
};
