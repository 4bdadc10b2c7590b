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
// Blocks this far beyond either edge of the view keep their formats too, so
// that scrolling by a page shows colours at once; at least this many.
constexpr int kLeastMargin = 50;

// Marks a block whose formats a highlighter set; the owner, so that a
// highlighter that replaced another does not take the old one's formats for
// its own.
struct Coloured : QTextBlockUserData {
    explicit Coloured(const SyntaxHighlighter* by) : by(by) {}
    const SyntaxHighlighter* by;
};

}  // namespace

SyntaxHighlighter::SyntaxHighlighter(QTextDocument* document, Language lang)
    : QObject(document), lang(lang), _catch_up_timer(new QTimer(this)) {
    _build_rules();
    _catch_up_timer->setSingleShot(true);
    connect(_catch_up_timer, &QTimer::timeout, this, &SyntaxHighlighter::_catch_up);
    setDocument(document);
}

SyntaxHighlighter::~SyntaxHighlighter() {
    if (_doc) setDocument(nullptr);
}

SyntaxHighlighter* SyntaxHighlighter::replace(QTextDocument* document, SyntaxHighlighter* old,
                                              Language lang, int view_first, int view_last) {
    const QSignalBlocker quiet(document);
    detach(old);
    auto* h = new SyntaxHighlighter(document, lang);
    h->_view_first = view_first;
    h->_view_last = view_last;
    h->rehighlight();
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

void SyntaxHighlighter::setDocument(QTextDocument* document) {
    _catch_up_timer->stop();
    _stale.clear();
    if (_doc) {
        disconnect(_doc, nullptr, this, nullptr);
        // Only the blocks it marked hold its formats: the others have no
        // layout to look at, and asking for one would make it.
        int from = -1;
        int to = -1;
        // Counted as marked, possibly too many: a block deleted by an edit
        // takes its mark with it.
        for (QTextBlock b = _doc->begin(); _marked > 0 && b.isValid(); b = b.next()) {
            const auto* mark = static_cast<const Coloured*>(b.userData());
            if (!mark || mark->by != this) continue;
            _drop_formats(b);
            if (from < 0) from = b.position();
            to = b.position() + b.length();
        }
        if (from >= 0) _doc->markContentsDirty(from, to - from);
    }
    _marked = 0;
    _doc = document;
    _pending_full = false;
    if (!document) return;
    connect(document, &QTextDocument::contentsChange, this, &SyntaxHighlighter::_on_change);
    _pending_full = true;
    QTimer::singleShot(0, this, &SyntaxHighlighter::_delayed_pass);
}

void SyntaxHighlighter::_delayed_pass() {
    if (_pending_full && _doc) rehighlight();
}

QTextCharFormat SyntaxHighlighter::_fmt(const QString& color, bool bold) {
    QTextCharFormat f;
    f.setForeground(QColor(color));
    if (bold) f.setFontWeight(700);
    return f;
}

void SyntaxHighlighter::_build_rules() {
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
    if (!text.isEmpty()) ++blocks_coloured;
    const int state = rules.for_each_block_span(
        text, qMax(previousBlockState(), 0),
        [this](int start, int length, FormatRole role) { setFormat(start, length, role); });
    setCurrentBlockState(state);
}

void SyntaxHighlighter::setFormat(int start, int length, FormatRole role) {
    if (_collect) _spans.append(FormatSpan{start, length, role});
}

int SyntaxHighlighter::_state_before(const QTextBlock& block) {
    const QTextBlock previous = block.previous();
    return previous.isValid() ? previous.userState() : -1;
}

bool SyntaxHighlighter::_near(int number) const {
    if (_view_first < 0) return true;
    const int margin = std::max(kLeastMargin, _view_last - _view_first + 1);
    return number >= _view_first - margin && number <= _view_last + margin;
}

void SyntaxHighlighter::_drop_formats(const QTextBlock& block) {
    // The block's layout exists: it was given formats.
    block.layout()->clearFormats();
    QTextBlock(block).setUserData(nullptr);
    --_marked;
}

// What QSyntaxHighlighter does for one block, without telling the document:
// the same ranges (runs of one format; none for the editor's own).
bool SyntaxHighlighter::_colour(const QTextBlock& block, int state, bool formats) {
    QTextBlock b = block;
    _current = block;
    _previous_state = state;
    _current_state = -1;
    _spans.clear();
    _collect = formats;
    const QString text = block.text();
    highlightBlock(text);
    _collect = false;
    _current = QTextBlock();
    b.setUserState(_current_state);
    const auto* mark = static_cast<const Coloured*>(block.userData());
    const bool mine = mark && mark->by == this;
    if (!formats) {
        if (mine) _drop_formats(block);
        return false;
    }
    QList<QTextLayout::FormatRange> ranges;
    if (!_spans.isEmpty()) {
        const QList<FormatRole> roles = HighlightRules::resolve(_spans, text.size());
        for (qsizetype i = 0; i < roles.size();) {
            const FormatRole role = roles[i];
            qsizetype end = i + 1;
            while (end < roles.size() && roles[end] == role) ++end;
            if (role != FormatRole::None)
                ranges.append(QTextLayout::FormatRange{int(i), int(end - i), format_for(role)});
            i = end;
        }
    }
    _spans.clear();
    if (!mine) {
        b.setUserData(new Coloured(this));
        ++_marked;
    }
    QTextLayout* layout = block.layout();
    if (layout->formats() == ranges) return false;
    layout->setFormats(ranges);
    return true;
}

void SyntaxHighlighter::rehighlight() {
    _pending_full = false;
    _catch_up_timer->stop();
    _stale.clear();
    if (!_doc) return;
    int dirty_from = -1;
    int dirty_to = -1;
    int state = -1;
    int n = 0;
    for (QTextBlock block = _doc->begin(); block.isValid(); block = block.next(), ++n) {
        if (_colour(block, state, _near(n))) {
            if (dirty_from < 0) dirty_from = block.position();
            dirty_to = block.position() + block.length();
        }
        state = block.userState();
    }
    if (dirty_from >= 0) _doc->markContentsDirty(dirty_from, dirty_to - dirty_from);
}

void SyntaxHighlighter::set_view(int first, int last) {
    if (first == _view_first && last == _view_last) return;
    const int old_first = _view_first;
    const int old_last = _view_last;
    _view_first = first;
    _view_last = last;
    if (!_doc || first < 0) return;
    // What the old view kept and the new one does not, let go; wider than
    // the old margin, as edits since may have moved those blocks a little.
    if (old_first >= 0) {
        const int reach = 2 * std::max(kLeastMargin, old_last - old_first + 1);
        QTextBlock b = _doc->findBlockByNumber(std::max(0, old_first - reach));
        for (; b.isValid() && b.blockNumber() <= old_last + reach; b = b.next()) {
            const auto* mark = static_cast<const Coloured*>(b.userData());
            if (mark && mark->by == this && !_near(b.blockNumber())) _drop_formats(b);
        }
    }
    const int margin = std::max(kLeastMargin, last - first + 1);
    int dirty_from = -1;
    int dirty_to = -1;
    QTextBlock b = _doc->findBlockByNumber(std::max(0, first - margin));
    for (int n = b.blockNumber(); b.isValid() && n <= last + margin; b = b.next(), ++n) {
        const auto* mark = static_cast<const Coloured*>(b.userData());
        if (mark && mark->by == this) continue;
        // Its state is right, or on its way from a catch-up that owns it:
        // the formats follow the state before it, the state stays.
        const int keep = b.userState();
        if (b.length() > 1) ++blocks_coloured_for_view;
        const bool changed = _colour(b, _state_before(b), true);
        b.setUserState(keep);
        if (changed) {
            if (dirty_from < 0) dirty_from = b.position();
            dirty_to = b.position() + b.length();
        }
    }
    if (dirty_from >= 0) _doc->markContentsDirty(dirty_from, dirty_to - dirty_from);
}

void SyntaxHighlighter::colour_block(const QTextBlock& block) {
    if (!_doc || !block.isValid() || block.document() != _doc) return;
    QTextBlock b = block;
    const int keep = b.userState();
    if (b.length() > 1) ++blocks_coloured_for_view;
    if (_colour(b, _state_before(b), true)) _doc->markContentsDirty(b.position(), b.length());
    b.setUserState(keep);
}

// As QSyntaxHighlighter after an edit: the changed blocks, then on while the
// state a block leaves changes. Past the changed text and over its time, the
// rest is left for later turns.
void SyntaxHighlighter::_on_change(int position, int removed, int added) {
    if (!_doc || _pending_full) return;
    QElapsedTimer pass;
    pass.start();
    QTextBlock block = _doc->findBlock(position);
    if (!block.isValid()) return;
    const QTextBlock last = _doc->findBlock(position + added + (removed > 0 ? 1 : 0));
    const int end = last.isValid() ? last.position() + last.length() : _doc->characterCount();
    bool force = false;
    int n = block.blockNumber();
    for (; block.isValid() && (block.position() < end || force); ++n) {
        if (block.position() >= end && pass.nsecsElapsed() > kInEditNs) {
            const int at = block.position();
            const bool known =
                std::any_of(_stale.begin(), _stale.end(),
                            [at](const QTextCursor& c) { return c.position() == at; });
            if (!known) _stale.emplace_back(block);
            if (!_catch_up_timer->isActive()) _catch_up_timer->start(0);
            break;
        }
        const int before = block.userState();
        // Inside the document's change: the range only widens what it
        // reports to the layout when the change ends.
        if (_colour(block, _state_before(block), _near(n)))
            _doc->markContentsDirty(block.position(), block.length());
        force = block.userState() != before;
        block = block.next();
    }
}

// From the earliest stale block on, as after an edit: each block from the
// state the one before leaves, on to where the states settle, for one slice
// of time. Blocks far from the view get their states alone; the document
// hears once per slice of the formats that changed.
void SyntaxHighlighter::_catch_up() {
    if (!_doc) {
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
        QTextBlock block = _doc->findBlock(first->position());
        _stale.erase(first);
        int n = block.blockNumber();
        while (block.isValid()) {
            if (slice.nsecsElapsed() >= kSliceNs) {
                _stale.emplace_back(block);
                break;
            }
            const int before = block.userState();
            if (_colour(block, _state_before(block), _near(n))) {
                if (dirty_from < 0) dirty_from = block.position();
                dirty_from = qMin(dirty_from, block.position());
                dirty_to = qMax(dirty_to, block.position() + block.length());
            }
            const bool settled = block.userState() == before;
            block = block.next();
            ++n;
            if (settled) break;
        }
    }
    if (dirty_from >= 0) _doc->markContentsDirty(dirty_from, dirty_to - dirty_from);
    if (!_stale.empty()) _catch_up_timer->start(0);
}
