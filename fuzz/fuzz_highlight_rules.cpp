// The highlighting rule engine, for the Python list and the C/C++ list, on
// one block of editor text.
#include "editor/highlight_rules.h"
#include "fuzz_check.h"

#include <cstring>

namespace {

// Every rule on every block, without the engine's shortcuts: the cheap tests
// that skip a rule and the single validity check of the block.
QList<FormatSpan> reference_spans(const HighlightRules& rules, const QString& block) {
    QString subject = block;
    for (qsizetype i = 0; i < subject.size(); ++i) {
        const bool pair = subject.at(i).isHighSurrogate() && i + 1 < subject.size() &&
                          subject.at(i + 1).isLowSurrogate();
        if (pair)
            ++i;
        else if (subject.at(i).isSurrogate())
            subject[i] = QChar::ReplacementCharacter;
    }
    QList<FormatSpan> out;
    for (const HighlightRule& rule : rules.rules()) {
        for (auto it = rule.pattern.globalMatch(subject); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int group = m.lastCapturedIndex() >= 1 ? 1 : 0;
            const int start = int(m.capturedStart(group));
            const int length = int(m.capturedEnd(group)) - start;
            if (length > 0) out.append(FormatSpan{start, length, rule.role});
        }
    }
    return out;
}

void check(const HighlightRules& rules, const QString& block) {
    const QList<FormatSpan> spans = rules.spans(block);
    for (const FormatSpan& s : spans) {
        // Inside the block, and never between the halves of a surrogate pair.
        FUZZ_CHECK(s.start >= 0 && s.length > 0 && s.start + s.length <= block.size());
        FUZZ_CHECK(s.role != FormatRole::None);
        FUZZ_CHECK(!block.at(s.start).isLowSurrogate() || s.start == 0 ||
                   !block.at(s.start - 1).isHighSurrogate());
        const qsizetype end = s.start + s.length;
        FUZZ_CHECK(end == block.size() || !block.at(end).isLowSurrogate() ||
                   !block.at(end - 1).isHighSurrogate());
    }
    FUZZ_CHECK(spans == reference_spans(rules, block));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const HighlightRules python(Language::Python);
    static const HighlightRules c_family(Language::Cpp);
    if (size == 0) return 0;
    // The first byte chooses how the rest is read: as UTF-8, or as raw UTF-16
    // code units, which lets lone surrogates in as pasting can.
    const char* rest = reinterpret_cast<const char*>(data) + 1;
    const qsizetype n = qsizetype(size) - 1;
    QString block;
    if (data[0] & 1) {
        block.resize(n / 2);
        std::memcpy(block.data(), rest, size_t(n / 2) * 2);
    } else {
        block = QString::fromUtf8(rest, n);
    }
    check(python, block);
    check(c_family, block);
    return 0;
}
