#include "editor/highlight_rules.h"

namespace {

using Needs = HighlightRule::Needs;

HighlightRule rule(const char* pattern, FormatRole role, Needs needs = Needs::Anything,
                   const char* literal = nullptr, bool dot_all = false) {
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (dot_all) options |= QRegularExpression::DotMatchesEverythingOption;
    HighlightRule r;
    r.pattern = QRegularExpression(QString::fromLatin1(pattern), options);
    r.pattern.optimize();  // compile (and JIT) now rather than on the first block
    r.role = role;
    r.needs = needs;
    if (literal) r.literal = QString::fromLatin1(literal);
    return r;
}

constexpr bool kDotAll = true;

QList<HighlightRule> python_rules() {
    return {
        rule(
            R"re(\b(False|None|True|and|as|assert|async|await|break|class|continue|def|del|elif|else|except|finally|for|from|global|if|import|in|is|lambda|nonlocal|not|or|pass|raise|return|try|while|with|yield)\b)re",
            FormatRole::Keyword),
        rule(
            R"re(\b(print|len|range|int|str|float|list|dict|set|tuple|bool|type|open|input|super|self|cls)\b)re",
            FormatRole::Type),
        rule(R"re(\bdef\s+(\w+))re", FormatRole::Function, Needs::Literal, "def"),
        rule(R"re(""".*?""")re", FormatRole::String, Needs::Literal, R"(""")", kDotAll),
        rule(R"re('''.*?''')re", FormatRole::String, Needs::Literal, "'''", kDotAll),
        rule(R"re("[^"\n]*")re", FormatRole::String, Needs::Literal, "\""),
        rule(R"re('[^'\n]*')re", FormatRole::String, Needs::Literal, "'"),
        rule(R"re(\b\d+(\.\d+)?\b)re", FormatRole::Number, Needs::Digit),
        rule(R"re(#[^\n]*)re", FormatRole::Comment, Needs::Literal, "#"),
        rule(R"re(@\w+)re", FormatRole::Preprocessor, Needs::Literal, "@"),
    };
}

QList<HighlightRule> c_family_rules() {
    return {
        rule(
            R"re(\b(auto|break|case|char|const|continue|default|do|double|else|enum|extern|float|for|goto|if|inline|int|long|register|return|short|signed|sizeof|static|struct|switch|typedef|union|unsigned|void|volatile|while|bool|class|namespace|new|delete|public|private|protected|virtual|override|template|typename|nullptr|true|false|try|catch|throw|using|explicit|constexpr|noexcept|this|operator)\b)re",
            FormatRole::Keyword),
        rule(
            R"re(\b(int|char|float|double|void|bool|long|short|unsigned|size_t|string|vector|map|auto)\b)re",
            FormatRole::Type),
        rule(R"re(\b\w+(?=\s*\())re", FormatRole::Function, Needs::Literal, "("),
        rule(R"re("[^"\n]*")re", FormatRole::String, Needs::Literal, "\""),
        rule(R"re('[^'\n]')re", FormatRole::String, Needs::Literal, "'"),
        rule(R"re(\b\d+(\.\d+)?[uUlLfF]?\b)re", FormatRole::Number, Needs::Digit),
        rule(R"re(//[^\n]*)re", FormatRole::Comment, Needs::Literal, "//"),
        rule(R"re(/\*.*?\*/)re", FormatRole::Comment, Needs::Literal, "/*", kDotAll),
        rule(R"re(#\s*(include|define|ifdef|ifndef|endif|pragma|undef)\b)re",
             FormatRole::Preprocessor, Needs::Literal, "#"),
        rule(R"re(<[a-zA-Z_/][a-zA-Z0-9_./]*>)re", FormatRole::String, Needs::Literal, "<"),
    };
}

}  // namespace

HighlightRules::HighlightRules(Language lang)
    : _python(lang == Language::Python), _rules(_python ? python_rules() : c_family_rules()) {}

QList<FormatSpan> HighlightRules::spans(const QString& block) const {
    QList<FormatSpan> out;
    for_each_span(block, [&out](int start, int length, FormatRole role) {
        out.append(FormatSpan{start, length, role});
    });
    return out;
}

QList<FormatRole> HighlightRules::resolve(const QList<FormatSpan>& spans, qsizetype length) {
    QList<FormatRole> roles(length, FormatRole::None);
    for (const FormatSpan& s : spans) {
        const qsizetype end = qMin<qsizetype>(s.start + s.length, length);
        for (qsizetype i = qMax(0, s.start); i < end; ++i) roles[i] = s.role;
    }
    return roles;
}

// \d with Unicode properties is any decimal digit of any script, so only a
// block of ASCII without 0-9 is known to hold none.
bool HighlightRules::_may_hold_digit(QStringView block) {
    for (const QChar c : block) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || (u >= u'0' && u <= u'9')) return true;
    }
    return false;
}

bool HighlightRules::_may_match(const HighlightRule& rule, QStringView block, bool may_hold_digit) {
    switch (rule.needs) {
        case Needs::Anything:
            return true;
        case Needs::Digit:
            return may_hold_digit;
        case Needs::Literal:
            return rule.literal.size() == 1 ? block.contains(rule.literal.front())
                                            : block.contains(rule.literal);
    }
    return true;
}
