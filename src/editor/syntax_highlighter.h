#pragma once

#include "editor/highlight_rules.h"

#include <QElapsedTimer>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextCursor>

#include <array>
#include <vector>

class QTextBlock;
class QTextDocument;
class QTimer;

// Colours one document's blocks with the rules of one language, carrying
// from each block to the next whether it ends inside a triple-quoted string
// or a block comment. The document owns the highlighter; a new language
// takes a new highlighter.
//
// An edit that changes what a block leaves open (typing """ at the top of a
// long file) changes the colours of every later line. The edited lines are
// coloured at once, and the lines after them for a few milliseconds; the rest
// keep their colours for now and are recoloured from there on later turns of
// the event loop, a slice at a time, until the states settle. Nothing waits
// for the whole document.
class SyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    explicit SyntaxHighlighter(QTextDocument* document, Language lang = Language::Python);

    // Detaches `old` (may be null; it is deleted later) and puts a highlighter
    // for `lang` on `document`, colouring every block at once with the
    // document's layout off: re-colouring a laid-out document block by block
    // relays out the rest of it each time, which is quadratic. The base class's
    // own delayed pass then finds nothing to do. The document's signals are
    // held meanwhile: formats change, not text, so no textChanged may reach
    // the editor's change handler.
    static SyntaxHighlighter* replace(QTextDocument* document, SyntaxHighlighter* old,
                                      Language lang);

    // Takes `old` (may be null) off its document, with its colours, and
    // deletes it later. Done before a whole new text goes in, it keeps rules
    // that are about to be replaced from colouring that text first.
    static void detach(SyntaxHighlighter* old);

    Language lang;
    HighlightRules rules;  // built once, never changed

    // highlightBlock calls on non-empty blocks so far: what colouring has
    // cost (an empty block costs nothing).
    qint64 blocks_coloured = 0;

    // Lines whose colours an edit made stale are still being recoloured.
    bool catching_up() const { return !_stale.empty(); }

    // The character format a role is painted with (None: the empty format).
    const QTextCharFormat& format_for(FormatRole role) const {
        return _formats[static_cast<size_t>(role)];
    }

  protected:
    void highlightBlock(const QString& text) override;

  private:
    static QTextCharFormat _fmt(const QString& color, bool bold = false);
    void _build_rules();

    void _change_begins(int position, int added);
    void _change_ends();
    void _leave_for_later(const QTextBlock& block);
    void _catch_up();
    bool _recolour(QTextBlock& block, int state);

    std::array<QTextCharFormat, 8> _formats;  // indexed by FormatRole

    // While the document reports a change: where the changed text ends; a
    // block past it is coloured only because the state before it changed,
    // and may wait once the pass is over its time.
    int _change_depth = 0;
    int _changed_to = -1;
    QElapsedTimer _pass;
    // The first block of each stretch whose colours and state are stale,
    // kept where it is by the document across edits.
    std::vector<QTextCursor> _stale;
    QTimer* _catch_up_timer = nullptr;
};
