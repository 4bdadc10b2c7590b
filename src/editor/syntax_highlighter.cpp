#include "editor/syntax_highlighter.h"

#include "base/palette.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QSignalBlocker>
#include <QTextDocument>

SyntaxHighlighter::SyntaxHighlighter(QTextDocument* document, Language lang)
    : QSyntaxHighlighter(document), lang(lang) {
    _build_rules();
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
    if (!text.isEmpty()) ++blocks_coloured;
    rules.for_each_span(text, [this](int start, int length, FormatRole role) {
        setFormat(start, length, format_for(role));
    });
}
