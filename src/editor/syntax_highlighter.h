#pragma once

#include "editor/highlight_rules.h"

#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <array>

class QTextDocument;

// Colours one document's blocks with the rules of one language. The document
// owns the highlighter; a new language takes a new highlighter.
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

    // The character format a role is painted with (None: the empty format).
    const QTextCharFormat& format_for(FormatRole role) const {
        return _formats[static_cast<size_t>(role)];
    }

  protected:
    void highlightBlock(const QString& text) override;

  private:
    static QTextCharFormat _fmt(const QString& color, bool bold = false);
    void _build_rules();

    std::array<QTextCharFormat, 8> _formats;  // indexed by FormatRole
};
