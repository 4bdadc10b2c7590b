#pragma once

#include "base/language.h"
#include "base/text_splice.h"
#include "editor/save_target.h"
#include "editor/source_reader.h"
#include "editor/source_text.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCursor>

#include <vector>

class QTextDocument;
class QTimer;
class SourceReader;
class SyntaxHighlighter;
class TextFacts;

// The source editor's document and what follows from its text: the loaded
// file, the language and its highlighter, and the facts kept up to date from
// each edit. Widget-free: the source panel shows what it reports, the
// benchmark drives it on a bare document.
class SourceSession : public QObject {
    Q_OBJECT
  public:
    // The facts connect to the document first, so they are current whenever
    // a handler of the editor's textChanged asks for them.
    explicit SourceSession(QTextDocument* document, QObject* parent = nullptr);
    // A read still running is left to finish on its own (ThreadKeeper keeps
    // the thread); nothing is inserted any more.
    ~SourceSession() override;

    QTextDocument* document() const { return _document; }
    const TextFacts& facts() const { return *_facts; }
    const QString& file() const { return _file; }  // null when no file is loaded
    Language language() const { return _language; }
    SyntaxHighlighter* highlighter() const { return _highlighter; }
    // The document's text exactly, each line break as a LF: what a save
    // writes (SaveTarget puts each break back as the file wrote it). Unlike
    // QTextDocument::toPlainText(), it keeps U+00A0 and U+2028.
    QString text() const;
    // The same for the document's positions `from` to `to`, as a copy of
    // that stretch gives it.
    QString text_between(int from, int to) const;

    // Whether the text holds a line too long to lay out at once, shown in
    // pieces (see LONG_LINE). The editor then only shows it: the pieces'
    // boundaries are not the file's, and an edit could not tell them apart.
    bool long_lines_shown_in_pieces() const { return !_soft.empty(); }
    // The number of the line that block `block` shows (part of).
    int line_of_block(int block) const;
    // The lines of text(), as count_lines gives them.
    int line_count() const;

    // Where and how the loaded file is written back: the form it was read
    // or last saved in; a new file's for a file the session holds no form
    // of (one given back by Clear's undo). Null with no file loaded.
    SaveTarget save_target() const;
    // The file was read, or written, in this form.
    void set_save_target(const SaveTarget& target) { _save_target = target; }

    // The whole lines the user selected: the first and how many; none when
    // nothing is selected. Runs take these lines alone.
    int selected_first() const { return _selected_first; }
    int selected_count() const { return _selected_count; }
    void set_selected_lines(int first, int count);
    // Lines `first` to `first + count` of text(), each with its line break
    // but the last.
    QString lines_text(int first, int count) const;

    // The language box's choice (none: "Auto-detect"); it takes effect at
    // the next change of the text, load or analysis.
    LanguageChoice language_choice() const { return _choice; }
    void set_language_choice(LanguageChoice choice) { _choice = choice; }
    // The language the code is taken to be in: the choice, else the loaded
    // file's name, else the text.
    Language resolved_language() const { return language_for(_file); }
    // The same for the code under another file name (none: the text alone).
    Language language_for(const QString& filename) const;

    // The change rule, run for every change of the text. With a file loaded
    // the language stays; without, it follows the choice or, with none, the
    // text. Costs what the edit changed, not the document.
    void text_changed(LanguageChoice choice);

    // Reads `path` on a thread of its own, refusing a file over `max_bytes`
    // before reading it, and reports with file_read. The document is not
    // touched: the caller decides what to do with the text. A read still
    // running is dropped; only the latest one reports.
    void read_file(const QString& path, qint64 max_bytes = MAX_SOURCE_BYTES);

    // As read_file, but a large file's first lines show as soon as they are
    // read, coloured by `choice` or the head's own text, and the editor
    // counts as loading (inserting()) from then on. The caller follows a
    // file_read that went well with open(), which goes on from those lines;
    // one that failed finds the document put back as it was.
    void load_file(const QString& path, LanguageChoice choice, qint64 max_bytes = MAX_SOURCE_BYTES);
    // The same with a reader of the caller's, not yet started; the session
    // takes it over.
    void load(SourceReader* reader, LanguageChoice choice);

    // Puts a file's text in as the loaded file and installs the rules of its
    // language, which it returns; `content_lang` is language_of_text of
    // `text` when already known, `shown` its break_long_lines. The first screenfuls go in at once,
    // the rest in slices on later turns of the event loop, each coloured as it goes in;
    // load_finished follows the last. The text may be edited meanwhile: the rest goes in behind the
    // edits, which mark the document modified and cannot be undone (undo starts once all is in).
    // Without edits the end state is what setPlainText gives: the same text and colours, nothing to
    // undo, and the document not modified.
    Language open(const QString& path, const QString& text, LanguageChoice choice,
                  LanguageChoice content_lang = std::nullopt, const DisplayText* shown = nullptr);

    bool reading() const { return _reader != nullptr; }
    bool inserting() const { return _insert_at >= 0; }
    // While a file goes in: whether the user has edited its text meanwhile.
    bool edited_while_inserting() const;
    // Until load_finished has been emitted: a text that went in whole in
    // open() still waits for its turn of the event loop.
    bool loading() const { return reading() || inserting() || _finishing; }
    // How much of the file's text is in, in percent, while inserting().
    int inserted_percent() const;

    // Drops a read in progress. A text still going in is taken out again,
    // and its file let go: what was half opened never stays.
    void cancel_load();

    // Makes `path` the loaded file of the text in place, as once pasted code
    // is saved under a name, and installs the rules of its language, which
    // it returns; from then on the language stays, as for an opened file.
    Language adopt(const QString& path, LanguageChoice choice);

    // Empties the document as one undoable step. Undoing it gives the file
    // back with its text; redoing lets go of it again. During a load it
    // cancels the load instead (see cancel_load), and the document it
    // empties keeps nothing to undo.
    void clear();

    // Replaces the whole text as one undoable step.
    void replace_text(const QString& text);

    // Makes `splices` (positions in the plain text as it is now, in order,
    // none overlapping) as one undoable step, leaving the text around them
    // as it was, and marks where each one put its text. The marks stay
    // until the next change of the text, or clear_change_marks().
    void replace_parts(const QList<TextSplice>& splices);
    // One cursor per splice of the last replace_parts, selecting the text it
    // put in (selecting nothing where it only removed); past a few hundred
    // splices, neighbours share one. Empty when unmarked.
    const QList<QTextCursor>& change_marks() const { return _marks; }
    void clear_change_marks();

    // Installs the rules of `lang`; nothing happens when they are in place.
    void set_language(Language lang);

    // The blocks the editor shows, by number: only these and those near
    // them keep their colours' formats (see SyntaxHighlighter::set_view).
    void set_view(int first, int last);

  signals:
    // The selected lines changed.
    void selection_changed();
    // The loaded file changed: opened, cleared, or back through undo.
    void file_changed(const QString& path);
    // The text was emptied or replaced where the document reports no change
    // (emptying an empty editor); the change handling must run all the same.
    void unchanged_replace();
    // The read that read_file started ended, well or not.
    void file_read(const QString& path, const SourceRead& read);
    // The last slice of an opened file's text is in.
    void load_finished();
    // Changes were marked by replace_parts, or the marks were cleared.
    void change_marks_changed();
    // long_lines_shown_in_pieces() changed through an undo or redo.
    void pieces_changed();

  private:
    // What the document held before a file's first lines went in ahead of
    // the rest: what a read that then fails puts back.
    struct Before {
        QString text;
        QString file;
        Language language = Language::Python;
        bool modified = false;
    };

    void _start(SourceReader* reader);
    void _show_head(LanguageChoice choice);
    void _put_back();
    void _open(const QString& path, const QString& text, Language lang,
               const DisplayText* shown = nullptr);
    void _put_first(const QString& path, const QString& first, Language lang);
    void _go_on(const QString& text);
    void _reader_done();
    void _drop_reader();
    void _insert_more();
    void _end_insert();
    // load_finished, on the next turn of the event loop, once.
    void _finish_soon();
    void _on_contents_change();

    QPointer<QTextDocument> _document;
    TextFacts* _facts;
    SyntaxHighlighter* _highlighter = nullptr;
    QString _file;
    Language _language = Language::Python;
    LanguageChoice _choice;
    int _selected_first = -1;
    int _selected_count = 0;
    SaveTarget _save_target;

    SourceReader* _reader = nullptr;
    QString _pending;                // the text of the file going in
    qsizetype _insert_at = -1;       // how much of it is in; -1 when nothing is going in
    QTextCursor _insert_point;       // where the rest goes: after the text in, behind any edit
    bool _edited_meanwhile = false;  // the user edited the text while it went in
    int _revision_after = 0;         // the document's revision after the last slice
    QTimer* _insert_timer = nullptr;
    QString _head;  // the first lines shown ahead of the rest; null when none
    Before _before;
    quint64 _read_id = 0;          // the number of the latest read
    bool _finishing = false;       // load_finished is due
    quint64 _finish_id = 0;        // the number of the latest load_finished due
    bool _modified_after = false;  // the document's modified flag once all is in
    QList<QTextCursor> _marks;     // see change_marks
    std::vector<int> _soft;        // the blocks that continue a long line; see DisplayText
    bool _splicing = false;        // replace_parts's own edit is going in
    int _view_first = -1;          // see set_view; -1: no editor shows the document
    int _view_last = -1;
};
