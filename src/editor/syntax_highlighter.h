#pragma once

#include "editor/highlight_rules.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextLayout>

#include <array>
#include <vector>

class QTextDocument;
class QTimer;

// Colours one document's blocks with the rules of one language, carrying
// from each block to the next whether it ends inside a triple-quoted string
// or a block comment. The document owns the highlighter; a new language
// takes a new highlighter.
//
// Every block always has its state (an int the document keeps per block),
// so the colours of any block follow from its own text and the state before
// it. Character formats, which cost far more (a layout and a list of ranges
// per block), are kept only for the blocks in and near the view once the
// editor has said where that is (set_view): a block that comes into view is
// coloured then, one that goes far out of it gives its formats up. Without a
// view every block keeps its formats, as a bare document needs.
//
// An edit that changes what a block leaves open (typing """ at the top of a
// long file) changes the states of every later line. The edited lines are
// coloured at once, and the lines after them for a few milliseconds; the rest
// are recoloured from there on later turns of the event loop, a slice at a
// time, until the states settle. Nothing waits for the whole document.
//
// Not a QSyntaxHighlighter: that one gives every block it colours a layout
// and lays each out as it goes, which for a large file is most of the
// editor's memory and, for millions of short lines, minutes of work.
class SyntaxHighlighter : public QObject {
    Q_OBJECT
  public:
    explicit SyntaxHighlighter(QTextDocument* document, Language lang = Language::Python);
    ~SyntaxHighlighter() override;

    // Detaches `old` (may be null; it is deleted later) and puts a highlighter
    // for `lang` on `document`, colouring every block at once: states for
    // all, formats where the view is (`view_first` to `view_last`, block
    // numbers; all blocks when view_first < 0). The document's signals are
    // held meanwhile: formats change, not text, so no textChanged may reach
    // the editor's change handler.
    static SyntaxHighlighter* replace(QTextDocument* document, SyntaxHighlighter* old,
                                      Language lang, int view_first = -1, int view_last = -1);

    // Takes `old` (may be null) off its document, with its colours, and
    // deletes it later. Done before a whole new text goes in, it keeps rules
    // that are about to be replaced from colouring that text first.
    static void detach(SyntaxHighlighter* old);

    QTextDocument* document() const { return _doc; }
    // Takes the colours off the document it was on and goes onto `document`
    // (may be null), which it colours whole on the next turn of the event
    // loop unless rehighlight() comes first.
    void setDocument(QTextDocument* document);
    // Colours every block now.
    void rehighlight();

    // The blocks the editor shows, by number: these and a margin around them
    // keep formats; the others only their states. A block newly near is
    // coloured at once. first < 0: no view, every block keeps its formats.
    void set_view(int first, int last);
    // Gives `block` its formats now, wherever the view is; they stay until
    // the block is next coloured far from the view.
    void colour_block(const QTextBlock& block);

    Language lang;
    HighlightRules rules;  // built once, never changed

    // highlightBlock calls on non-empty blocks so far: what colouring has
    // cost (an empty block costs nothing).
    qint64 blocks_coloured = 0;
    // Of those, the ones coloured again only to show them: blocks that came
    // near the view, or were asked for, after their state was worked out.
    qint64 blocks_coloured_for_view = 0;

    // Lines whose states an edit made stale are still being recoloured.
    bool catching_up() const { return !_stale.empty(); }

    // The character format a role is painted with (None: the empty format).
    const QTextCharFormat& format_for(FormatRole role) const {
        return _formats[static_cast<size_t>(role)];
    }

  protected:
    // Colours the current block: sets its state, and its formats when it
    // keeps any. Called once per block coloured, with the block's text.
    virtual void highlightBlock(const QString& text);

    // As in QSyntaxHighlighter, valid inside highlightBlock.
    QTextBlock currentBlock() const { return _current; }
    int previousBlockState() const { return _previous_state; }
    void setCurrentBlockState(int state) { _current_state = state; }
    void setFormat(int start, int length, FormatRole role);

  private:
    static QTextCharFormat _fmt(const QString& color, bool bold = false);
    void _build_rules();

    // Whether block number `number` keeps formats.
    bool _near(int number) const;
    // Colours `block` from `state` (what the block before leaves open), with
    // formats or without; returns whether its visible formats changed.
    bool _colour(const QTextBlock& block, int state, bool formats);
    void _drop_formats(const QTextBlock& block);
    void _on_change(int position, int removed, int added);
    void _colour_all();
    void _catch_up();
    void _delayed_pass();
    static int _state_before(const QTextBlock& block);

    QPointer<QTextDocument> _doc;
    std::array<QTextCharFormat, 8> _formats;  // indexed by FormatRole

    // Inside highlightBlock.
    QTextBlock _current;
    int _previous_state = -1;
    int _current_state = -1;
    QList<FormatSpan> _spans;
    bool _collect = false;

    int _view_first = -1;
    int _view_last = -1;
    bool _pending_full = false;  // the delayed whole colouring is due
    qsizetype _marked = 0;       // blocks given formats and not yet let go of

    // The first block of each stretch whose states are stale, kept where it
    // is by the document across edits.
    std::vector<QTextCursor> _stale;
    QTimer* _catch_up_timer = nullptr;
};
