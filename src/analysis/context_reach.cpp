#include "analysis/context_reach.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The prompt's own words around the code, in tokens, and the few tokens of
// its start that the server keeps when it cuts.
constexpr int kPromptOverhead = 120;
// Characters per token of typical code, for the estimate before a run.
constexpr int kCharsPerToken = 4;
// What estimate_tokens gives, in hundredths, for a hundred tokens of the
// Qwen tokenizer: its median over real code (bench/token_estimate).
constexpr long long kEstimatePercent = 116;

bool word_char(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

}  // namespace

int estimate_tokens(QStringView text) {
    // Calibrated on real code against the Qwen tokenizer, the default
    // model's family (bench/token_estimate), whose pre-tokenizer splits off
    // every digit, starts a piece at an underscore, and breaks runs of
    // capitals and of letters outside ASCII into short pieces.
    long long tokens = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        qsizetype j = i + 1;
        if (word_char(c)) {
            j = i;
            while (j < n && word_char(text[j])) {
                if (text[j].isNumber()) {
                    ++tokens;
                    ++j;
                    continue;
                }
                // A run of letters, with the underscore that starts it.
                bool upper = !text[j].isLower();
                bool ascii = text[j].unicode() < 0x80;
                int letters = text[j] == u'_' ? 0 : 1;
                qsizetype k = j + 1;
                for (; k < n && word_char(text[k]) && !text[k].isNumber() && text[k] != u'_'; ++k) {
                    upper &= !text[k].isLower();
                    ascii &= text[k].unicode() < 0x80;
                    ++letters;
                }
                const qsizetype per_token = !ascii ? 2 : upper && letters > 1 ? 3 : 6;
                tokens += 1 + (k - j - 1) / per_token;
                j = k;
            }
        } else if (c.isSpace()) {
            bool breaks = c == u'\n';
            while (j < n && text[j].isSpace()) breaks |= text[j++] == u'\n';
            // A single space joins the word after it; long runs take more.
            if (breaks || j - i > 1) ++tokens;
            tokens += (j - i) / 16;
        } else {
            // Pairs of ASCII marks; any other symbol (an emoji: one surrogate
            // pair) stands alone.
            qsizetype marks = 0;
            for (j = i; j < n && !word_char(text[j]) && !text[j].isSpace(); ++j) {
                if (text[j].unicode() < 0x80)
                    ++marks;
                else if (!text[j].isLowSurrogate())
                    ++tokens;
            }
            tokens += (marks + 1) / 2;
        }
        i = j;
    }
    return int(std::min<long long>(tokens, 1 << 30));
}

int lines_read_of(const QString& prompt, const QString& code, int tokens_read, int window) {
    if (tokens_read <= 0 || code.isEmpty()) return -1;
    // The estimate leans high on purpose, for sizing a context: the server's
    // count is put in its units before the two are compared.
    const long long read = (long long)tokens_read * kEstimatePercent / 100;
    const long long estimate = estimate_tokens(prompt);
    // Clearly more than was read; or, in a known context, filled to the
    // brim (older servers) or to half of it and two (newer ones cut a long
    // prompt to half the context), with the estimate still over.
    const bool well_over = estimate * 2 > read * 3;
    const bool filled =
        window > 0 && (tokens_read >= window - 16 || std::abs(tokens_read - (window / 2 + 2)) <= 2);
    if (!well_over && !(filled && estimate * 10 > read * 11)) return -1;

    const qsizetype code_at = prompt.lastIndexOf(code);
    const int after_code =
        code_at < 0 ? 0 : estimate_tokens(QStringView(prompt).mid(code_at + code.size()));
    long long budget = read - after_code - 5;
    int lines = 0;
    qsizetype end = code.size();
    if (end > 0 && code.at(end - 1) == u'\n') --end;
    while (end > 0) {
        const qsizetype start = code.lastIndexOf(u'\n', end - 1) + 1;
        budget -= estimate_tokens(QStringView(code).mid(start, end - start)) + 1;
        if (budget < 0) break;
        ++lines;
        end = start - 1;
    }
    return end > 0 ? lines : -1;
}

int lines_fitting(qsizetype chars, int lines, int window) {
    if (window <= 0 || lines <= 0) return -1;
    const qsizetype room = qsizetype(window - kPromptOverhead) * kCharsPerToken;
    if (chars <= room) return -1;
    const double per_line = double(chars) / lines;
    return std::max(0, int(double(std::max<qsizetype>(room, 0)) / per_line));
}
