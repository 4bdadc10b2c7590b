#pragma once

#include <QObject>
#include <QString>

class QTextDocument;
class SyntaxHighlighter;
class TextFacts;

// The source editor's document and what follows from its text: the loaded
// file, the language and its highlighter, and the facts kept up to date from
// each edit. Widget-free: the window shows what it reports, the benchmark
// drives it on a bare document.
class SourceSession : public QObject {
    Q_OBJECT
  public:
    // The facts connect to the document first, so they are current whenever
    // a handler of the editor's textChanged asks for them.
    explicit SourceSession(QTextDocument* document, QObject* parent = nullptr);

    QTextDocument* document() const { return _document; }
    const TextFacts& facts() const { return *_facts; }
    const QString& file() const { return _file; }  // null when no file is loaded
    const QString& language() const { return _language; }
    SyntaxHighlighter* highlighter() const { return _highlighter; }

    // The change rule, run for every change of the text. With a file loaded
    // the language stays; without, it follows the choice or, on
    // "Auto-detect", the text. Costs what the edit changed, not the document.
    void text_changed(const QString& choice);

    // Puts a file's text in as the loaded file and installs the rules of its
    // language, which it returns. The text is replaced through setPlainText,
    // so the change rule runs with the file already set.
    QString open(const QString& path, const QString& text, const QString& choice);

    // Makes `path` the loaded file of the text in place, as once pasted code
    // is saved under a name, and installs the rules of its language, which
    // it returns; from then on the language stays, as for an opened file.
    QString adopt(const QString& path, const QString& choice);

    // Empties the document as one undoable step. Undoing it gives the file
    // back with its text; redoing lets go of it again.
    void clear();

    // Replaces the whole text as one undoable step.
    void replace_text(const QString& text);

    // Installs the rules of `lang`; nothing happens when they are in place.
    void set_language(const QString& lang);

  signals:
    // The loaded file changed: opened, cleared, or back through undo.
    void file_changed(const QString& path);
    // The text was emptied or replaced where the document reports no change
    // (emptying an empty editor); the change handling must run all the same.
    void unchanged_replace();

  private:
    QTextDocument* _document;
    TextFacts* _facts;
    SyntaxHighlighter* _highlighter = nullptr;
    QString _file;
    QString _language = QStringLiteral("python");
};
