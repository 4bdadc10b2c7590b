#include "app/answer_view.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

// What ended a block in the text handed in, kept as the block's user state:
// a line feed (the state of a new block), nothing (a break made for the
// screen), a CR LF pair, or one other character that Qt turns into a block
// break, kept as itself.
constexpr int kLineFeed = -1;
constexpr int kDisplayBreak = 1;
constexpr int kCrLf = 2;
constexpr int kOneChar = 0x10000;

// The characters QTextCursor::insertText() turns into block breaks.
bool breaks_block(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
           c == QChar(0xFDD1);
}

QString separator(int state) {
    switch (state) {
        case kDisplayBreak:
            return {};
        case kCrLf:
            return QStringLiteral("\r\n");
        default:
            if (state >= kOneChar) return QString(QChar(char16_t(state - kOneChar)));
            return QStringLiteral("\n");
    }
}

}  // namespace

AnswerView::AnswerView(QWidget* parent) : QTextEdit(parent) {
    // Nobody undoes a read-only pane: a long answer is not kept twice.
    document()->setUndoRedoEnabled(false);
    _next_frame.setSingleShot(true);
    _next_frame.setInterval(16);
    connect(&_next_frame, &QTimer::timeout, this, &AnswerView::_put_in_more);
    connect(&_reflow, &QTimer::timeout, this, &AnswerView::_reflow_some);
    connect(document(), &QTextDocument::contentsChange, this, [this] {
        if (!_own_edit) _on_outside_change();
    });
}

void AnswerView::add_text(const QString& text) {
    _text += text;
    if (!_next_frame.isActive()) _put_in_more();
}

void AnswerView::show_text(const QString& text) {
    _next_frame.stop();
    _reflow.stop();
    _flow_width = -1;
    _own_edit = true;
    clear();
    _own_edit = false;
    _text = text;
    _shown = 0;
    _cr_open = false;
    _put_in_more();
}

void AnswerView::_put_in_more() {
    if (_shown >= _text.size()) return;
    qsizetype n = std::min(kMaxInsert, _text.size() - _shown);
    // A surrogate pair goes in whole.
    if (_shown + n < _text.size() && _text.at(_shown + n - 1).isHighSurrogate()) --n;

    // The end stays in view while the user reads there; one who has scrolled
    // up to read is left where they are.
    QScrollBar* bar = verticalScrollBar();
    // Within a line of the end counts as there: the cursor's line shown
    // whole may leave the bar a few pixels short of its end.
    const bool follow = bar->maximum() - bar->value() <= fontMetrics().lineSpacing();
    _own_edit = true;
    _insert(QStringView(_text).mid(_shown, n));
    _own_edit = false;
    _shown += n;
    if (follow) {
        // At the very end, not at the user's cursor; a selection in the pane
        // is dropped so that the end of the answer stays in view.
        QTextCursor c(document());
        c.movePosition(QTextCursor::End);
        setTextCursor(c);
        ensureCursorVisible();
        bar->setValue(bar->maximum());
    }
    if (_shown < _text.size()) _next_frame.start();
}

void AnswerView::_insert(QStringView text) {
    QTextDocument* doc = document();
    // Where the long last paragraph is to end on screen, read from the layout
    // the last insert left; the break and the new text then go in as one
    // edit, so that Qt lays the changed lines out once.
    const int split_at = _tail_split_point();
    QTextCursor c(doc);
    c.beginEditBlock();
    if (split_at > 0) {
        c.setPosition(split_at);
        _end_block(c, kDisplayBreak);
        if (_flow_width < 0) _flow_width = viewport()->width();
    }
    c.movePosition(QTextCursor::End);
    qsizetype run = 0;
    const auto put_run = [&](qsizetype end) {
        if (end <= run) return;
        c.insertText(text.mid(run, end - run).toString());
        _cr_open = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (!breaks_block(ch)) continue;
        put_run(i);
        if (ch == u'\n' && _cr_open) {
            // The LF of a CR LF pair whose CR came in an earlier piece.
            doc->lastBlock().previous().setUserState(kCrLf);
            _cr_open = false;
        } else if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            _end_block(c, kCrLf);
            ++i;
        } else {
            _end_block(c, ch == u'\n' ? kLineFeed : kOneChar + ch.unicode());
            _cr_open = ch == u'\r';
        }
        run = i + 1;
    }
    put_run(text.size());
    c.endEditBlock();
}

void AnswerView::_end_block(QTextCursor& c, int separator) {
    c.insertBlock();
    QTextBlock after = c.block();
    after.previous().setUserState(separator);
    after.setUserState(kLineFeed);
}

// Where the last paragraph is to end on screen: where its last wrapped line
// starts, once it is long. Wrapping is greedy, so the lines above it break
// where they did; 0 when it stays whole.
int AnswerView::_tail_split_point() const {
    const QTextBlock last = document()->lastBlock();
    return last.length() > kSplitAt ? _last_line_start(last) : 0;
}

int AnswerView::_last_line_start(const QTextBlock& block) const {
    document()->documentLayout()->blockBoundingRect(block);  // lays it out if it is not yet
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() < 2) return 0;
    return block.position() + layout->lineAt(layout->lineCount() - 1).textStart();
}

void AnswerView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    if (_flow_width < 0 || viewport()->width() == _flow_width) return;
    // The breaks made for the screen stood where the lines wrapped at the
    // old width: they are made again, a few blocks a turn, from the top.
    _flow_width = viewport()->width();
    _reflow_block = 0;
    _reflow.start();
}

// Joins a block broken for the screen with the next one and breaks the
// whole again where its last line starts, until the last block: each step
// lays out two blocks at most, and the steps of one turn take a few
// milliseconds.
void AnswerView::_reflow_some() {
    QElapsedTimer spent;
    spent.start();
    QTextDocument* doc = document();
    _own_edit = true;
    while (spent.elapsed() < 4) {
        QTextBlock b = doc->findBlockByNumber(_reflow_block);
        while (b.isValid() && b.userState() != kDisplayBreak) b = b.next();
        if (!b.isValid() || !b.next().isValid()) {
            _reflow.stop();
            break;
        }
        const int state = b.next().userState();
        const int joint = b.position() + b.length() - 1;
        QTextCursor c(doc);
        c.setPosition(joint);
        c.deleteChar();
        QTextBlock joined = doc->findBlock(joint);
        joined.setUserState(state);
        _reflow_block = joined.blockNumber();
        if (!joined.next().isValid() || joined.length() <= kSplitAt) continue;
        const int split_at = _last_line_start(joined);
        if (split_at <= 0) continue;
        c.setPosition(split_at);
        _end_block(c, kDisplayBreak);
        c.block().setUserState(state);
        _reflow_block = c.block().blockNumber();
    }
    _own_edit = false;
}

QString AnswerView::_source_text(int from, int to) const {
    QString out;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to;
         b = b.next()) {
        const int start = b.position();
        const QString t = b.text();
        const int a = std::max(from, start) - start;
        const int e = std::min<int>(to, start + int(t.size())) - start;
        if (e > a) out += QStringView(t).mid(a, e - a);
        const int end = start + int(t.size());  // where the block's break stands
        if (end >= from && end < to && b.next().isValid()) out += separator(b.userState());
    }
    return out;
}

QMimeData* AnswerView::createMimeDataFromSelection() const {
    const QTextCursor c = textCursor();
    auto* data = new QMimeData;
    data->setText(_source_text(c.selectionStart(), c.selectionEnd()));
    return data;
}

// Text put in by other means (setPlainText, clear) is taken as it shows.
void AnswerView::_on_outside_change() {
    _next_frame.stop();
    _reflow.stop();
    _flow_width = -1;
    _cr_open = false;
    _text = _source_text(0, document()->characterCount() - 1);
    _shown = _text.size();
}
