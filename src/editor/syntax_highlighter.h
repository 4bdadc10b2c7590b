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
    explicit SyntaxHighlighter(QTextDocument* document,
                               const QString& lang = QStringLiteral("python"));

    QString lang;          // lower-cased
    HighlightRules rules;  // built once, never changed

    // The character format a role is painted with (None: the empty format).
    const QTextCharFormat& format_for(FormatRole role) const {
        return _formats[static_cast<size_t>(role)];
    }

  protected:
    void highlightBlock(const QString& text) override;

  private:
    friend struct TestAccess;

    static QTextCharFormat _fmt(const QString& color, bool bold = false);
    void _build_rules();

    std::array<QTextCharFormat, 8> _formats;  // indexed by FormatRole
};
