#include "editor/syntax_highlighter.h"

#include "base/palette.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace {

// How long the recolouring that an edit sets off may run inside the edit
// itself, and then in each later turn of the event loop.
constexpr qint64 kInEditNs = 4'000'000;
constexpr qint64 kSliceNs = 8'000'000;

}  // namespace

// Attached by hand, not by the base's constructor, so that the highlighter
// hears of each change before the base colours it.
SyntaxHighlighter::SyntaxHighlighter(QTextDocument* document, Language lang)
    : QSyntaxHighlighter(static_cast<QObject*>(document)),
      lang(lang),
      _catch_up_timer(new QTimer(this)) {
    _build_rules();
    _catch_up_timer->setSingleShot(true);
    connect(_catch_up_timer, &QTimer::timeout, this, &SyntaxHighlighter::_catch_up);
    if (!document) return;
    connect(document, &QTextDocument::contentsChange, this,
            [this, document](int position, int, int added) {
                if (this->document() == document) _change_begins(position, added);
            });
    setDocument(document);
    connect(document, &QTextDocument::contentsChange, this, [this, document](int, int, int) {
        if (this->document() == document) _change_ends();
    });
}

// Colouring a block changes its formats, which the document reports as a
// change too: only the outermost change counts.
void SyntaxHighlighter::_change_begins(int position, int added) {
    if (_change_depth++ > 0) return;
    _changed_to = position + added;
    _pass.start();
}

void SyntaxHighlighter::_change_ends() {
    if (_change_depth > 0 && --_change_depth == 0) _changed_to = -1;
}

SyntaxHighlighter* SyntaxHighlighter::replace(QTextDocument* document, SyntaxHighlighter* old,
                                              Language lang) {
    const bool layout_was_enabled = document->isLayoutEnabled();
    document->setLayoutEnabled(false);
    SyntaxHighlighter* h = nullptr;
    {
        const QSignalBlocker quiet(document);
        detach(old);
        h = new SyntaxHighlighter(document, lang);
        h->rehighlight();
    }
    document->setLayoutEnabled(layout_was_enabled);
    return h;
}

void SyntaxHighlighter::detach(SyntaxHighlighter* old) {
    if (!old) return;
    if (QTextDocument* document = old->document()) {
        const QSignalBlocker quiet(document);  // formats go, the text stays
        old->setDocument(nullptr);
    }
    old->deleteLater();
}

QTextCharFormat SyntaxHighlighter::_fmt(const QString& color, bool bold) {
    QTextCharFormat f;
    f.setForeground(QColor(color));
    if (bold) f.setFontWeight(700);
    return f;
}

void SyntaxHighlighter::_build_rules() {
    rules = HighlightRules();
    auto at = [this](FormatRole role) -> QTextCharFormat& {
        return _formats[static_cast<size_t>(role)];
    };
    at(FormatRole::Keyword) = _fmt(QLatin1String(palette::SYNTAX_KEYWORD), true);
    at(FormatRole::Type) = _fmt(QLatin1String(palette::SYNTAX_TYPE));
    at(FormatRole::Function) = _fmt(QLatin1String(palette::SYNTAX_FUNCTION));
    at(FormatRole::String) = _fmt(QLatin1String(palette::SYNTAX_STRING));
    at(FormatRole::Number) = _fmt(QLatin1String(palette::SYNTAX_NUMBER));
    at(FormatRole::Comment) = _fmt(QLatin1String(palette::SYNTAX_COMMENT));
    at(FormatRole::Preprocessor) = _fmt(QLatin1String(palette::SYNTAX_PREPROCESSOR));
    rules = HighlightRules(lang);
}

void SyntaxHighlighter::highlightBlock(const QString& text) {
    const QTextBlock block = currentBlock();
    if (_changed_to >= 0 && block.position() > _changed_to && _pass.nsecsElapsed() > kInEditNs) {
        _leave_for_later(block);
        return;
    }
    if (!text.isEmpty()) ++blocks_coloured;
    const int state = rules.for_each_block_span(text, qMax(previousBlockState(), 0),
                                                [this](int start, int length, FormatRole role) {
                                                    setFormat(start, length, format_for(role));
                                                });
    setCurrentBlockState(state);
}

// The block keeps what it shows and the state it had, so the base goes no
// further; the recolouring goes on from here on a later turn.
void SyntaxHighlighter::_leave_for_later(const QTextBlock& block) {
    if (const QTextLayout* layout = block.layout())
        for (const QTextLayout::FormatRange& r : layout->formats())
            setFormat(r.start, r.length, r.format);
    const int position = block.position();
    const bool known = std::any_of(_stale.begin(), _stale.end(), [position](const QTextCursor& c) {
        return c.position() == position;
    });
    if (!known) _stale.emplace_back(block);
    if (!_catch_up_timer->isActive()) _catch_up_timer->start(0);
}

// From the earliest stale block on, as the base colours after an edit: each
// block from the state the one before leaves, on to where the states settle,
// for one slice of time. Done here rather than through the base, which would
// have the document lay itself out again after every block; here the
// document hears once per slice.
void SyntaxHighlighter::_catch_up() {
    QTextDocument* doc = document();
    if (!doc) {
        _stale.clear();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    int dirty_from = -1;
    int dirty_to = -1;
    while (!_stale.empty() && slice.nsecsElapsed() < kSliceNs) {
        const auto first = std::min_element(
            _stale.begin(), _stale.end(),
            [](const QTextCursor& a, const QTextCursor& b) { return a.position() < b.position(); });
        QTextBlock block = doc->findBlock(first->position());
        _stale.erase(first);
        while (block.isValid()) {
            if (slice.nsecsElapsed() >= kSliceNs) {
                _stale.emplace_back(block);
                break;
            }
            const QTextBlock previous = block.previous();
            const int before = block.userState();
            if (_recolour(block, previous.isValid() ? qMax(previous.userState(), 0) : 0)) {
                if (dirty_from < 0) dirty_from = block.position();
                dirty_from = qMin(dirty_from, block.position());
                dirty_to = qMax(dirty_to, block.position() + block.length());
            }
            const bool settled = block.userState() == before;
            block = block.next();
            if (settled) break;
        }
    }
    if (dirty_from >= 0) doc->markContentsDirty(dirty_from, dirty_to - dirty_from);
    if (!_stale.empty()) _catch_up_timer->start(0);
}

// What the base does for one block, without telling the document: the same
// ranges (runs of one format; none for the editor's own), the state set.
// Returns whether the formats changed.
bool SyntaxHighlighter::_recolour(QTextBlock& block, int state) {
    const QString text = block.text();
    if (!text.isEmpty()) ++blocks_coloured;
    QList<FormatSpan> spans;
    const int out =
        rules.for_each_block_span(text, state, [&spans](int start, int length, FormatRole role) {
            spans.append(FormatSpan{start, length, role});
        });
    block.setUserState(out);
    QList<QTextLayout::FormatRange> ranges;
    if (!spans.isEmpty()) {
        const QList<FormatRole> roles = HighlightRules::resolve(spans, text.size());
        for (qsizetype i = 0; i < roles.size();) {
            const FormatRole role = roles[i];
            qsizetype end = i + 1;
            while (end < roles.size() && roles[end] == role) ++end;
            if (role != FormatRole::None)
                ranges.append(QTextLayout::FormatRange{int(i), int(end - i), format_for(role)});
            i = end;
        }
    }
    QTextLayout* layout = block.layout();
    if (!layout || layout->formats() == ranges) return false;
    layout->setFormats(ranges);
    return true;
}
