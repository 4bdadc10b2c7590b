// The first fenced code block of a model answer.
#include "analysis/blank_lines.h"
#include "analysis/code_block.h"
#include "fuzz_check.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Answers reach the rule as text decoded from UTF-8 JSON strings.
    const qsizetype half = qsizetype(size) / 2;
    const QString answer = QString::fromUtf8(reinterpret_cast<const char*>(data), half);
    const QString more =
        QString::fromUtf8(reinterpret_cast<const char*>(data) + half, qsizetype(size) - half);

    const QString block = first_code_block(answer);
    if (block.isNull()) {
        // No block: the answer holds no opening fence with a closing one after it.
        static const QRegularExpression opening(QStringLiteral("```(?:\\w+|c\\+\\+)?\\n"),
                                                QRegularExpression::UseUnicodePropertiesOption);
        for (auto it = opening.globalMatch(answer); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            FUZZ_CHECK(answer.indexOf(QLatin1String("```"), m.capturedEnd()) < 0);
        }
        return 0;
    }
    // The block is text of the answer, closed by a fence right after it, and
    // ends at the first closing fence.
    FUZZ_CHECK(answer.contains(QLatin1Char('\n') + block + QLatin1String("```")));
    FUZZ_CHECK(!block.contains(QLatin1String("```")));
    // What follows the answer cannot change its first block.
    FUZZ_CHECK(first_code_block(answer + more) == block);
    // A block put in a fence comes back whole, with or without a tag.
    FUZZ_CHECK(first_code_block(QLatin1String("```\n") + block + QLatin1String("```")) == block);
    FUZZ_CHECK(first_code_block(QLatin1String("```c++\n") + block + QLatin1String("```")) == block);
    // What Apply puts in: the block's own text with line feeds for its CRs,
    // less blank lines at either end, and nothing more to drop.
    QString lf = block;
    lf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lf.replace(u'\r', u'\n');
    const QString fix = corrected_code(block);
    FUZZ_CHECK(lf.contains(fix));
    FUZZ_CHECK(without_blank_end_lines(fix) == fix);
    FUZZ_CHECK(fix.isEmpty() == lf.trimmed().isEmpty());
    return 0;
}
