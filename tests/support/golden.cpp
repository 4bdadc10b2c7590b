/*
 * Compares a test's output with a stored file, or saves the output over it when the environment
 * asks for that. matches() returns early on equal bytes, so an up-to-date file is not rewritten.
 * Otherwise it either saves, or builds a message from first_difference(), which passes the
 * differing lines through visible(). Nothing is kept between calls.
 */
#include "golden.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString path_of(const QString& name) {
    return QDir(QStringLiteral(TESS_GOLDEN_DIR)).filePath(name);
}

QString shown(const QString& name) {
    return QStringLiteral("tests/golden/") + name;
}

// A line as the failure message shows it: carriage returns, tabs and other
// control characters spelled out, so that a difference in them is seen.
QString visible(const QByteArray& line) {
    QString out;
    for (const QChar c : QString::fromUtf8(line)) {
        if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString first_difference(const QByteArray& expected, const QByteArray& actual) {
    const QList<QByteArray> want = expected.split('\n');
    const QList<QByteArray> got = actual.split('\n');
    qsizetype line = 0;
    while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
    const auto at = [line](const QList<QByteArray>& lines) {
        return line < lines.size() ? QLatin1Char('"') + visible(lines[line]) + QLatin1Char('"')
                                   : QStringLiteral("(end of text)");
    };
    // Both texts go into one arg() call, so a "%3" inside the expected line is not taken for a
    // place marker.
    return QStringLiteral("line %1\n  expected: %2\n  actual:   %3")
        .arg(line + 1)
        .arg(at(want), at(got));
}

}  // namespace

namespace golden {

bool updating() {
    return qEnvironmentVariable("TESSALINE_UPDATE_GOLDEN") == QLatin1String("1");
}

QByteArray input(const QString& name) {
    QFile f(path_of(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool matches(const QString& name, const QByteArray& actual, QString* why) {
    const QString path = path_of(name);
    QFile f(path);
    const bool present = f.open(QIODevice::ReadOnly);
    const QByteArray expected = present ? f.readAll() : QByteArray();
    f.close();
    // A missing file also reads as empty, so without the test of present it would match empty
    // output.
    if (present && expected == actual) return true;

    if (updating()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QSaveFile replaces the target only at commit(), so a failed write leaves the old golden
        // file whole.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(actual) != actual.size() ||
            !out.commit()) {
            *why = shown(name) + QStringLiteral(" cannot be written: ") + out.errorString();
            return false;
        }
        qInfo("%s written", qPrintable(shown(name)));
        return true;
    }
    const QString update = QStringLiteral(
        "\nIf the new output is right, scripts/update-golden writes it; review it with "
        "git diff tests/golden.");
    *why = present ? shown(name) + QStringLiteral(" differs at ") +
                         first_difference(expected, actual) + update
                   : shown(name) + QStringLiteral(" is missing.") + update;
    return false;
}

}  // namespace golden
