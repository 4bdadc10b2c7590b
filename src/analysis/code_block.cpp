#include "analysis/code_block.h"

#include <QRegularExpression>

QString first_code_block(const QString& answer) {
    static const QRegularExpression re(QStringLiteral("```(?:\\w+|c\\+\\+)?\\n(.*?)```"),
                                       QRegularExpression::DotMatchesEverythingOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = re.match(answer);
    if (!m.hasMatch()) return {};
    QString block = m.captured(1);
    if (block.isNull()) block = QLatin1String("");  // an empty block is still a block
    return block;
}
