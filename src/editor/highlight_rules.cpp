/*
 * Turns a block of code into coloured spans in two steps: _scan finds how much of the block
 * continues an earlier string or comment and what it leaves open, then the regular expressions
 * colour the rest. List order matters, since a later span paints over an earlier one. The state
 * that comes out of one block has to go into the next, so blocks are read from the top down.
 */
#include "editor/highlight_rules.h"

namespace {

using Needs = HighlightRule::Needs;

// `literal` has to occur in every text the pattern can match: a block without it skips the
// pattern, and a match there would be lost silently. Pattern and literal are both read as Latin-1.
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

// Lets `.` match a line feed too, so a construct that spans lines is matched when the text holds
// several.
constexpr bool kDotAll = true;

// Keywords come before strings and comments, so the `if` in `# if x` is painted Keyword first and
// ends as Comment. In `def run(x)` the Function rule paints just its group, `run`, and `def` keeps
// its keyword colour.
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

// `int`, `char`, `auto` and some others stand in both word lists; Type comes second, so they end
// with that role.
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

// _rules is chosen by reading _python, which works because the class declares _python first;
// swapping the two members would read it before it is set.
HighlightRules::HighlightRules(Language lang)
    : _python(lang == Language::Python), _rules(_python ? python_rules() : c_family_rules()) {}

// Knows nothing of earlier blocks and does not stop at COLOUR_LIMIT; block_spans does both.
QList<FormatSpan> HighlightRules::spans(const QString& block) const {
    QList<FormatSpan> out;
    for_each_span(block, [&out](int start, int length, FormatRole role) {
        out.append(FormatSpan{start, length, role});
    });
    return out;
}

// With length 6, a Keyword span (0, 5) followed by a String span (3, 4) gives three Keywords and
// three Strings: the later span wins the overlap, and its end, 7, is clipped to 6.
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
    // Any non-ASCII character counts as a possible digit. A needless true costs one fruitless
    // pattern run, while a wrong false would leave a number uncoloured.
    for (const QChar c : block) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || (u >= u'0' && u <= u'9')) return true;
    }
    return false;
}

// `may_hold_digit` is worked out once per block by for_each_span and handed in, so the digit test
// is not repeated for each rule.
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

// For Python, `x = """a` entered in Code ends with a String span (4, 4) laid over what the rules
// gave, and `state_out` receives InTripleDouble. A null `state_out` drops the state.
QList<FormatSpan> HighlightRules::block_spans(const QString& block, int state,
                                              int* state_out) const {
    QList<FormatSpan> out;
    const int after =
        for_each_block_span(block, state, [&out](int start, int length, FormatRole role) {
            out.append(FormatSpan{start, length, role});
        });
    if (state_out) *state_out = after;
    return out;
}

// Reads the block as the language does, as far as strings and comments go:
// a construct inside a string or after a line comment opens nothing. Quotes
// are matched as the string rules match them, without escapes. Linear in the
// block: a quote that finds no partner rules out every later one of its kind.
HighlightRules::Scan HighlightRules::_scan(QStringView block, int state) const {
    Scan scan;
    const qsizetype n = block.size();
    const auto closer = [this](int s) -> QStringView {
        if (!_python) return u"*/";
        return s == InTripleSingle ? QStringView(u"'''") : QStringView(u"\"\"\"");
    };
    // A state that belongs to the other language, or the -1 that QSyntaxHighlighter reports before
    // the first block, counts as plain code.
    const bool carried =
        _python ? (state == InTripleDouble || state == InTripleSingle) : state == InBlockComment;
    qsizetype i = 0;
    if (carried) {
        const qsizetype close = block.indexOf(closer(state));
        // No closer: the whole block is carried, so the caller runs no rules on it and the state
        // passes on unchanged. An empty line inside a docstring comes this way too and keeps it
        // open.
        if (close < 0) {
            scan.carried_end = n;
            scan.state_out = state;
            return scan;
        }
        // For `ab""" + x` entered in InTripleDouble, the closer is found at 2, so carried_end is 5
        // and both this scan and the rules go on from there.
        i = scan.carried_end = close + closer(state).size();
    }
    bool unpaired_double = false;  // a " with no " after it
    bool unpaired_single = false;
    // Reads as 0 past the end, so the lookaheads below need no bounds checks of their own and find
    // no quote or slash there.
    const auto at = [&block, n](qsizetype k) -> char16_t {
        return k < n ? block.at(k).unicode() : char16_t(0);
    };
    while (i < n) {
        const char16_t c = block.at(i).unicode();
        if (_python) {
            // The rest of the block is a line comment, which ends with the block: state_out keeps
            // its default, Code.
            if (c == u'#') break;
            if (c != u'"' && c != u'\'') {
                ++i;
                continue;
            }
            // Has to come before the single-quote case, which would take the first two quotes of
            // `"""` for an empty string and miss the opening.
            if (at(i + 1) == c && at(i + 2) == c) {
                const int opened = c == u'"' ? InTripleDouble : InTripleSingle;
                // The search starts past the opening quotes, so they cannot serve as their own
                // closer: `""""""` opens at 0 and closes at 3.
                const qsizetype close = block.indexOf(closer(opened), i + 3);
                if (close < 0) {
                    scan.open_at = i;
                    scan.state_out = opened;
                    return scan;
                }
                i = close + 3;
                continue;
            }
            bool& unpaired = c == u'"' ? unpaired_double : unpaired_single;
            qsizetype close = -1;
            if (!unpaired) {
                close = block.indexOf(QChar(c), i + 1);
                unpaired = close < 0;
            }
            // A quote without a partner is stepped over alone, so a `#` later in the block still
            // starts a comment.
            i = close < 0 ? i + 1 : close + 1;
            continue;
        }
        if (c == u'/' && at(i + 1) == u'/') break;
        if (c == u'/' && at(i + 1) == u'*') {
            const qsizetype close = block.indexOf(closer(InBlockComment), i + 2);
            if (close < 0) {
                scan.open_at = i;
                scan.state_out = InBlockComment;
                return scan;
            }
            i = close + 2;
            continue;
        }
        if (c == u'"') {
            qsizetype close = -1;
            if (!unpaired_double) {
                close = block.indexOf(u'"', i + 1);
                unpaired_double = close < 0;
            }
            i = close < 0 ? i + 1 : close + 1;
            continue;
        }
        // A character literal is one character between single quotes.
        if (c == u'\'' && at(i + 2) == u'\'' && at(i + 1) != u'\'') {
            // Skipping all three characters of `'"'` keeps the double quote inside from starting a
            // string.
            i += 3;
            continue;
        }
        ++i;
    }
    // Reached at the end of the block or at a line comment, with nothing open: open_at is still -1
    // and state_out still Code, even if a carried construct was closed on the way.
    return scan;
}
