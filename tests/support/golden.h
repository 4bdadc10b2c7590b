#pragma once

#include <QByteArray>
#include <QString>
#include <QtTest>

// Golden files: a test's expected output kept as a file under tests/golden/,
// compared byte for byte, so that a long output reads as itself rather than
// as escaped literals. With TESSALINE_UPDATE_GOLDEN=1 in the environment
// (scripts/update-golden sets it) a file that differs or is missing is
// written from the output instead, and the comparison passes: review what
// changed with `git diff tests/golden` before committing it.
namespace golden {

// Whether the files are being rewritten rather than compared.
bool updating();

// The bytes of tests/golden/<name>, an input kept beside the outputs; empty
// when the file cannot be read.
QByteArray input(const QString& name);

// Whether `actual` is what tests/golden/<name> holds; otherwise `why` names
// the file and the first line where they part. When updating, writes the file
// (only if it differs) and matches.
bool matches(const QString& name, const QByteArray& actual, QString* why);

}  // namespace golden

#define QCOMPARE_GOLDEN(actual, name)                                                       \
    do {                                                                                    \
        QString golden_why_;                                                                \
        QVERIFY2(golden::matches((name), (actual), &golden_why_), qPrintable(golden_why_)); \
    } while (false)
