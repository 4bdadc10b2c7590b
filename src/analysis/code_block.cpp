#include "analysis/code_block.h"

#include "analysis/blank_lines.h"
#include "base/utf16_text.h"

#include <QRegularExpression>

QString first_code_block(const QString& answer) {
    // The opening of a block, tried only where three backquotes stand: one
    // regular expression with a lazy body would walk the whole answer a
    // character at a time, on the window's thread, as Apply is pressed.
    static const QRegularExpression open(QStringLiteral("```(?:\\w+|c\\+\\+)?\\n"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    // A lone surrogate would hide every block; the repaired copy keeps all
    // positions, so the block is taken from the answer as it came.
    const QString subject =
        QStringView(answer).isValidUtf16() ? answer : with_lone_surrogates_replaced(answer);
    const QLatin1String fence("```");
    for (qsizetype at = subject.indexOf(fence); at >= 0; at = subject.indexOf(fence, at + 1)) {
        const QRegularExpressionMatch m = open.match(subject, at, QRegularExpression::NormalMatch,
                                                     QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) continue;
        // An opening that matched ends before the next fence can start, so
        // without a fence after it no later opening closes either.
        const qsizetype start = m.capturedEnd();
        const qsizetype end = subject.indexOf(fence, start);
        if (end < 0) return {};
        QString block = answer.mid(start, end - start);
        if (block.isNull()) block = QLatin1String("");  // an empty block is still a block
        return block;
    }
    return {};
}

QString corrected_code(const QString& block) {
    QString code = block;
    code.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    code.replace(u'\r', u'\n');
    // Blank lines around the code go, but never the first line's indentation:
    // a fix of a method's body belongs at the body's depth.
    return without_blank_end_lines(code);
}
