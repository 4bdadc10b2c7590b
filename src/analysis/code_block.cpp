#include "analysis/code_block.h"

#include "base/utf16_text.h"

#include <QRegularExpression>

QString first_code_block(const QString& answer) {
    static const QRegularExpression re(QStringLiteral("```(?:\\w+|c\\+\\+)?\\n(.*?)```"),
                                       QRegularExpression::DotMatchesEverythingOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    // A lone surrogate would hide every block; the repaired copy keeps all
    // positions, so the block is taken from the answer as it came.
    const QString subject =
        QStringView(answer).isValidUtf16() ? answer : with_lone_surrogates_replaced(answer);
    const QRegularExpressionMatch m = re.match(subject);
    if (!m.hasMatch()) return {};
    QString block = answer.mid(m.capturedStart(1), m.capturedLength(1));
    if (block.isNull()) block = QLatin1String("");  // an empty block is still a block
    return block;
}

QString corrected_code(const QString& block) {
    QString code = block.trimmed();
    code.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    code.replace(u'\r', u'\n');
    return code;
}
