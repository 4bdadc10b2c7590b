#include "editor/source_session.h"

#include "editor/language_rules.h"
#include "editor/syntax_highlighter.h"
#include "editor/text_facts.h"

#include <QAbstractUndoItem>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <functional>

namespace {

// Rides in Clear's undo step: undoing Clear gives back the file that Clear
// let go of, redoing it lets go again.
class FileStateUndo : public QAbstractUndoItem {
  public:
    explicit FileStateUndo(std::function<void(bool file_back)> apply) : _apply(std::move(apply)) {}
    void undo() override { _apply(true); }
    void redo() override { _apply(false); }

  private:
    std::function<void(bool)> _apply;
};

}  // namespace

SourceSession::SourceSession(QTextDocument* document, QObject* parent)
    : QObject(parent), _document(document), _facts(new TextFacts(document, this)) {}

void SourceSession::text_changed(const QString& choice) {
    if (!_file.isNull()) return;
    const QString lang = choice != QLatin1String("Auto-detect")
                             ? resolve_language(choice, QString(), QString())
                             : _facts->language();
    if (lang != _language || !_highlighter) set_language(lang);
}

QString SourceSession::open(const QString& path, const QString& text, const QString& choice) {
    const QString lang = resolve_language(choice, path, text);
    // Rules about to be replaced would colour the whole new text, only for
    // the switch below to colour it again: take them off first.
    if (_highlighter && lang != _language) {
        SyntaxHighlighter::detach(_highlighter);
        _highlighter = nullptr;
    }
    _file = path;
    _document->setPlainText(text);
    // The text is the file's: nothing to save until it is edited.
    _document->setModified(false);
    emit file_changed(_file);
    set_language(lang);
    return lang;
}

QString SourceSession::adopt(const QString& path, const QString& choice) {
    const QString lang = resolve_language(choice, path, _document->toPlainText());
    _file = path;
    emit file_changed(_file);
    set_language(lang);
    return lang;
}

void SourceSession::clear() {
    QTextCursor step(_document);
    step.beginEditBlock();
    if (!_file.isNull()) {
        // An undo of Clear brings back the file's text, so it brings back the
        // file too: its label, its name in the next analysis, its rules.
        const QString path = _file;
        const QString lang = _language;
        _document->appendUndoItem(new FileStateUndo([this, path, lang](bool file_back) {
            _file = file_back ? path : QString();
            emit file_changed(_file);
            // Not from inside the document's undo: a new highlighter colours
            // the whole document.
            if (file_back)
                QTimer::singleShot(0, this, [this, path, lang] {
                    if (_file == path) set_language(lang);
                });
        }));
    }
    replace_text(QString());
    step.endEditBlock();
    _file = QString();
    emit file_changed(_file);
}

void SourceSession::replace_text(const QString& text) {
    const bool stays_empty = text.isEmpty() && _document->isEmpty();
    QTextCursor c(_document);
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    if (text.isEmpty())
        c.removeSelectedText();
    else
        c.insertText(text);
    c.endEditBlock();
    if (stays_empty) emit unchanged_replace();
}

void SourceSession::set_language(const QString& lang) {
    if (_highlighter && lang == _language) return;
    _language = lang;
    // Layout off and the document's signals held: re-colouring a laid-out
    // document block by block would re-lay out the rest of it each time, and
    // format changes must not count as text changes.
    _highlighter = SyntaxHighlighter::replace(_document, _highlighter, lang);
}
