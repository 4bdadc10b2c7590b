#pragma once

#include "base/language.h"
#include "base/utf16_text.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

// What a span of text is coloured as. The highlighter keeps one character
// format per role (SyntaxHighlighter::format_for).
enum class FormatRole : unsigned char {
    None,  // no format: the editor's own colour
    Keyword,
    Type,
    Function,
    String,
    Number,
    Comment,
    Preprocessor,
};

// One setFormat call: apply `role` to [start, start + length) of the block.
struct FormatSpan {
    int start = 0;
    int length = 0;
    FormatRole role = FormatRole::None;

    bool operator==(const FormatSpan& o) const {
        return start == o.start && length == o.length && role == o.role;
    }
};

// A pattern and the role it paints. `needs` says which cheap test a block
// must pass before the pattern can possibly match it; a block that fails it
// cannot hold a match, so skipping the pattern there changes nothing.
struct HighlightRule {
    enum class Needs : unsigned char { Anything, Literal, Digit };

    QRegularExpression pattern;
    FormatRole role = FormatRole::None;
    Needs needs = Needs::Anything;
    QString literal;  // with Needs::Literal: a substring every match contains
};

// The rule engine, free of widgets so it can be tested and measured alone.
class HighlightRules {
  public:
    // What a block leaves open for the next one: the state a highlighter
    // carries from block to block (QSyntaxHighlighter's block state).
    enum BlockState : int {
        Code = 0,
        InTripleDouble = 1,  // Python, inside """ … """
        InTripleSingle = 2,  // Python, inside ''' … '''
        InBlockComment = 3,  // C and C++, inside /* … */
    };
    // A line longer than this is read as its first this many characters:
    // past them it keeps the editor's colour, and nothing there opens or
    // closes a string or comment for the next lines. A line that long is
    // data, not code a person reads, and reading it whole on every edit would
    // cost in proportion to its length.
    static constexpr int COLOUR_LIMIT = 20000;

    HighlightRules() = default;  // no rules: colours nothing
    // Python has a list of its own; C and C++ share one. The patterns are
    // compiled here, once.
    explicit HighlightRules(Language lang);

    bool is_python() const { return _python; }
    const QList<HighlightRule>& rules() const { return _rules; }

    // The spans to apply to one block, in order; applied one after another,
    // later spans overwrite earlier ones, so later rules win.
    QList<FormatSpan> spans(const QString& block) const;

    // Calls `apply(start, length, role)` for every span, in order, without
    // building a list. The rules alone, each block on its own, from
    // character `from` on.
    template <typename Apply>
    void for_each_span(const QString& block, Apply&& apply, qsizetype from = 0) const;

    // A block as the editor colours it: it begins in `state` (what the block
    // before left open) and the result is the state it leaves. The part that
    // continues a triple-quoted string or block comment takes the string or
    // comment colour, the rest the rules; one opened and not closed takes
    // that colour to the end of the block, over what the rules gave.
    template <typename Apply>
    int for_each_block_span(const QString& block, int state, Apply&& apply) const;
    QList<FormatSpan> block_spans(const QString& block, int state = Code,
                                  int* state_out = nullptr) const;

    // The role each character of a block of `length` characters ends with
    // once `spans` are applied in order.
    static QList<FormatRole> resolve(const QList<FormatSpan>& spans, qsizetype length);

  private:
    // Where the carried construct ends, where a new one opens and is left
    // open (-1: none), and the state the block leaves.
    struct Scan {
        qsizetype carried_end = 0;
        qsizetype open_at = -1;
        int state_out = Code;
    };
    Scan _scan(QStringView block, int state) const;
    FormatRole _carried_role() const { return _python ? FormatRole::String : FormatRole::Comment; }

    static bool _may_match(const HighlightRule& rule, QStringView block, bool may_hold_digit);
    static bool _may_hold_digit(QStringView block);

    bool _python = true;
    QList<HighlightRule> _rules;
};

template <typename Apply>
void HighlightRules::for_each_span(const QString& block, Apply&& apply, qsizetype from) const {
    if (from >= block.size()) return;  // no pattern matches empty text
    // The engine finds nothing at all in text that is not valid UTF-16 (a
    // lone surrogate, pasted in). Matching a copy where each lone surrogate
    // reads as U+FFFD keeps every position and colours the rest as usual.
    const QString repaired =
        QStringView(block).isValidUtf16() ? QString() : with_lone_surrogates_replaced(block);
    const QString& subject = repaired.isNull() ? block : repaired;
    const bool may_hold_digit = _may_hold_digit(subject);
    // Checked once above, so the engine need not check it for each pattern.
    constexpr auto options = QRegularExpression::DontCheckSubjectStringMatchOption;
    for (const HighlightRule& rule : _rules) {
        if (!_may_match(rule, subject, may_hold_digit)) continue;
        QRegularExpressionMatchIterator it =
            rule.pattern.globalMatch(subject, from, QRegularExpression::NormalMatch, options);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Group 1 when the pattern has one and it took part (the function
            // name after "def", the fraction of a number, a directive word).
            const int group = m.lastCapturedIndex() >= 1 ? 1 : 0;
            const int start = int(m.capturedStart(group));
            const int length = int(m.capturedEnd(group)) - start;
            if (length > 0) apply(start, length, rule.role);
        }
    }
}

template <typename Apply>
int HighlightRules::for_each_block_span(const QString& block, int state, Apply&& apply) const {
    if (block.size() > COLOUR_LIMIT) {
        // Cut between the halves of a pair, the high one would read as a
        // lone surrogate: one less keeps the pair out whole.
        const qsizetype cut =
            block.at(COLOUR_LIMIT - 1).isHighSurrogate() ? COLOUR_LIMIT - 1 : COLOUR_LIMIT;
        return for_each_block_span(block.left(cut), state, apply);
    }
    const Scan scan = _scan(block, state);
    if (scan.carried_end > 0) apply(0, int(scan.carried_end), _carried_role());
    if (scan.carried_end < block.size()) for_each_span(block, apply, scan.carried_end);
    if (scan.open_at >= 0)
        apply(int(scan.open_at), int(block.size() - scan.open_at), _carried_role());
    return scan.state_out;
}
