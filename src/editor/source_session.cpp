#include "editor/source_session.h"

#include "base/thread_keeper.h"
#include "editor/display_breaks.h"
#include "editor/language_rules.h"
#include "editor/source_reader.h"
#include "editor/syntax_highlighter.h"
#include "editor/text_facts.h"

#include <QAbstractTextDocumentLayout>
#include <QAbstractUndoItem>
#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// What goes in at once: a few screenfuls, so that the top of the file shows
// coloured on the first paint.
constexpr qsizetype kFirstSlice = 16 * 1024;
// What goes in with one insertion afterwards, and how long one turn of the
// event loop may go on inserting; input and painting run between turns.
// Room for a whole piece of a long line with its line feed: an insertion
// that stays inside one block has Qt lay that block out at once, which for
// a piece costs up to 20 ms; one that adds blocks is laid out when shown.
constexpr qsizetype kSlice = LONG_LINE + 1;
// With pieces, more of them at once: the editor lays out the last lines of
// the text after each insertion, to know how far it scrolls, and that is a
// whole piece each time.
constexpr qsizetype kPiecesSlice = 4 * kSlice;
constexpr qint64 kTurnMs = 20;
// A file this large shows its first lines while the rest is read and
// decoded, which takes a fifth of a second or more at 16 MB on a slow
// machine; a smaller file is all in before a first paint would come.
constexpr qint64 kHeadFrom = 1024 * 1024;
// Those first lines: about as much as the first slice.
constexpr qint64 kHeadBytes = kFirstSlice;

// What one slice may hold in lines: each line is a block of the document,
// whose own cost outweighs its characters' when lines are short (a file of
// millions of empty lines).
constexpr int kSliceLines = 1000;

// Where a slice from `from` of at most `most` characters ends: after a line
// feed when there is one, so that no line is coloured twice, and never
// between the two halves of a surrogate pair; after `most_lines` lines at
// most, when given.
qsizetype slice_end(const QString& text, qsizetype from, qsizetype most, int most_lines = 0) {
    const qsizetype limit = std::min(from + most, text.size());
    if (most_lines > 0) {
        int lines = 0;
        for (qsizetype at = from; at < limit; ++at)
            if (text.at(at) == u'\n' && ++lines == most_lines) return at + 1;
    }
    if (limit == text.size()) return limit;
    const qsizetype feed = text.lastIndexOf(u'\n', limit - 1);
    if (feed >= from) return feed + 1;
    return text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
}

// Rides in an undo step, for what the session keeps beside the text: undoing
// Clear gives back the file that Clear let go of, redoing it lets go again.
class StateUndo : public QAbstractUndoItem {
  public:
    explicit StateUndo(std::function<void(bool back)> apply) : _apply(std::move(apply)) {}
    void undo() override { _apply(true); }
    void redo() override { _apply(false); }

  private:
    std::function<void(bool)> _apply;
};

}  // namespace

SourceSession::SourceSession(QTextDocument* document, QObject* parent)
    : QObject(parent),
      _document(document),
      _facts(new TextFacts(document, this)),
      _insert_timer(new QTimer(this)) {
    _insert_timer->setSingleShot(true);
    connect(_insert_timer, &QTimer::timeout, this, &SourceSession::_insert_more);
    connect(document, &QTextDocument::contentsChange, this, &SourceSession::_on_contents_change);
}

SourceSession::~SourceSession() {
    _drop_reader();
    // A document that outlives its session is not left half filled; nobody
    // listens to a session that is going.
    const QSignalBlocker quiet(this);
    if (_document) cancel_load();
}

void SourceSession::read_file(const QString& path, qint64 max_bytes) {
    _start(new SourceReader(path, max_bytes));
}

void SourceSession::load_file(const QString& path, LanguageChoice choice, qint64 max_bytes) {
    load(new SourceReader(path, max_bytes, kHeadBytes, kHeadFrom), choice);
}

void SourceSession::load(SourceReader* reader, LanguageChoice choice) {
    const quint64 id = _read_id + 1;
    // Queued from the reading thread; a reader let go may still have one on
    // its way, which the number turns away.
    connect(reader, &SourceReader::head_ready, this, [this, id, choice] {
        if (id == _read_id) _show_head(choice);
    });
    _start(reader);
}

void SourceSession::_start(SourceReader* reader) {
    _drop_reader();
    // First lines whose rest will never come do not stay.
    if (!_head.isNull()) _put_back();
    _reader = reader;
    const quint64 id = ++_read_id;
    connect(_reader, &QThread::finished, this, [this, id] {
        if (id == _read_id) _reader_done();
    });
    _reader->start();
}

void SourceSession::_reader_done() {
    SourceReader* reader = _reader;
    if (!reader) return;
    _reader = nullptr;
    reader->disconnect(this);
    const QString path = reader->path;
    const SourceRead read = reader->take();
    ThreadKeeper::adopt(reader);
    if (!read.file.ok && !_head.isNull()) _put_back();
    emit file_read(path, read);
}

void SourceSession::_show_head(LanguageChoice choice) {
    if (!_reader || !_document) return;
    QString head = _reader->take_head();
    // A file still going in goes on; the open that follows this read ends it.
    if (head.isNull() || inserting()) return;
    // As many lines as a slice, at most: still the first screenfuls.
    head.truncate(slice_end(head, 0, head.size(), kSliceLines));
    const QString path = _reader->path;
    _before = {text(), _file, _language, _document->isModified()};
    _head = head;
    _insert_at = 0;
    DisplayText shown = break_long_lines(head);
    _soft = std::move(shown.soft);
    _put_first(path, shown.text, resolve_language(choice, path, head));
    _insert_at = shown.text.size();
}

void SourceSession::_put_back() {
    const Before before = std::exchange(_before, Before());
    _head = QString();
    _end_insert();
    _modified_after = before.modified;
    _open(before.file, before.text, before.language);
}

void SourceSession::_drop_reader() {
    if (!_reader) return;
    _reader->disconnect(this);
    _reader->abandon();
    ThreadKeeper::adopt(_reader);
    _reader = nullptr;
}

void SourceSession::cancel_load() {
    _drop_reader();
    _finishing = false;
    if (!inserting()) return;
    _head = QString();
    _before = Before();
    _end_insert();
    // The part that went in is no file: empty, as before any text was there.
    _file = QString();
    _soft.clear();
    _document->setUndoRedoEnabled(false);
    _document->setPlainText(QString());
    _document->setUndoRedoEnabled(true);
    _document->setModified(false);
    emit file_changed(_file);
}

void SourceSession::set_selected_lines(int first, int count) {
    if (count <= 0) first = -1, count = 0;
    if (first == _selected_first && count == _selected_count) return;
    _selected_first = first;
    _selected_count = count;
    emit selection_changed();
}

QString SourceSession::lines_text(int first, int count) const {
    const QString all = text();
    qsizetype from = 0;
    for (int line = 0; line < first && from >= 0; ++line) {
        from = all.indexOf(u'\n', from);
        if (from >= 0) ++from;
    }
    if (from < 0) return QString();
    qsizetype to = from;
    for (int line = 0; line < count && to >= 0; ++line) {
        to = all.indexOf(u'\n', to);
        if (to >= 0 && line + 1 < count) ++to;
    }
    return to < 0 ? all.mid(from) : all.mid(from, to - from);
}

SaveTarget SourceSession::save_target() const {
    if (_file.isNull()) return SaveTarget();
    return _save_target.path() == _file ? _save_target : SaveTarget::new_file(_file);
}

Language SourceSession::language_for(const QString& filename) const {
    // The content's language is kept up to date from each edit: no copy of
    // the whole text is made for it.
    const LanguageChoice named = language_of_name(_choice, filename);
    return named ? *named : _facts->language();
}

QString SourceSession::text() const {
    // The raw text holds each block boundary as U+2029, and no U+2029 of the
    // text's own: the document made a boundary of each when it went in.
    QString text = _document->toRawText();
    if (!_soft.empty()) return join_soft_breaks(text, 0, _soft);
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

QString SourceSession::text_between(int from, int to) const {
    QTextCursor c(_document);
    c.setPosition(std::min(from, to));
    c.setPosition(std::max(from, to), QTextCursor::KeepAnchor);
    return join_soft_breaks(c.selectedText(),
                            _document->findBlock(c.selectionStart()).blockNumber(), _soft);
}

int SourceSession::line_of_block(int block) const {
    return block - int(std::upper_bound(_soft.begin(), _soft.end(), block) - _soft.begin());
}

int SourceSession::line_count() const {
    return std::max(0, _facts->line_count() - int(_soft.size()));
}

void SourceSession::text_changed(LanguageChoice choice) {
    if (!_file.isNull()) return;
    const Language lang = choice ? *choice : _facts->language();
    if (lang != _language || !_highlighter) set_language(lang);
}

Language SourceSession::open(const QString& path, const QString& text, LanguageChoice choice,
                             LanguageChoice content_lang, const DisplayText* shown) {
    const LanguageChoice named = language_of_name(choice, path);
    const Language lang = named ? *named : content_lang ? *content_lang : language_of_text(text);
    const QString head = std::exchange(_head, QString());
    _before = Before();
    if (!head.isNull() && inserting() && path == _file && QStringView(text).startsWith(head)) {
        // Its first lines are in already, shown as they are shown in the
        // whole: on from there.
        DisplayText pieces = shown ? *shown : break_long_lines(text);
        _soft = std::move(pieces.soft);
        set_language(lang);
        _go_on(pieces.text);
        return lang;
    }
    _open(path, text, lang, shown);
    return lang;
}

void SourceSession::_open(const QString& path, const QString& text, Language lang,
                          const DisplayText* given) {
    if (inserting()) {
        const bool modified_after = _modified_after;
        _end_insert();
        _modified_after = modified_after;
    }
    DisplayText shown = given ? *given : break_long_lines(text);
    // Before the text goes in: the count shown once it is in reads them.
    _soft = std::move(shown.soft);
    const QString& all = shown.text;
    // A large text's first slice is held to as many lines as a later one:
    // a screenful is far fewer, and a file of short lines has many per slice.
    const qsizetype first =
        slice_end(all, 0, kFirstSlice, all.size() >= kHeadFrom ? kSliceLines : 0);
    // Inserting from the first slice on, so the change handling of the
    // window waits for the last one.
    if (first < all.size()) _insert_at = 0;
    _put_first(path, first == all.size() ? all : all.left(first), lang);
    _insert_at = first == all.size() ? -1 : first;
    _go_on(all);
}

void SourceSession::_put_first(const QString& path, const QString& first, Language lang) {
    // Rules about to be replaced would colour the whole new text, only for
    // the switch below to colour it again: take them off first.
    if (_highlighter && lang != _language) {
        SyntaxHighlighter::detach(_highlighter);
        _highlighter = nullptr;
    }
    _file = path;
    // Undo stays off until the last slice is in: a load is not an edit, and
    // turning it off once keeps the slices from compacting the document each.
    _document->setUndoRedoEnabled(false);
    _document->setPlainText(first);
    _document->setModified(false);
    emit file_changed(_file);
    set_language(lang);
}

// Puts in the rest of `text` from where the part in ends, in slices.
void SourceSession::_go_on(const QString& text) {
    if (!inserting() || _insert_at >= text.size()) {
        _end_insert();
        _finish_soon();
        return;
    }
    // Laid out as each slice goes in, within the slice's turn: left to
    // itself, a rich-text layout would lay the whole text out lazily in steps
    // of up to 200,000 characters, each a stall of some 100 ms. The editor's
    // plain-text layout lays out only what it shows, and this costs it
    // nothing.
    _document->documentLayout()->documentSize();
    _pending = text;
    // A cursor, so that the document keeps it behind whatever the user types
    // or deletes before it, or right at it, while the rest goes in.
    _insert_point = QTextCursor(_document);
    _insert_point.movePosition(QTextCursor::End);
    _edited_meanwhile = false;
    _revision_after = _document->revision();
    _insert_timer->start(0);
}

// Emitted from open() itself, the handlers of the text change that the
// same open() caused would run a second time, inside the caller's.
void SourceSession::_finish_soon() {
    _finishing = true;
    QMetaObject::invokeMethod(
        this,
        [this, id = ++_finish_id] {
            if (!_finishing || id != _finish_id) return;
            _finishing = false;
            emit load_finished();
        },
        Qt::QueuedConnection);
}

bool SourceSession::edited_while_inserting() const {
    return inserting() && (_edited_meanwhile || _document->revision() != _revision_after);
}

int SourceSession::inserted_percent() const {
    if (!inserting() || _pending.isEmpty()) return 0;
    return int(_insert_at * 100 / _pending.size());
}

Language SourceSession::adopt(const QString& path, LanguageChoice choice) {
    const Language lang = resolve_language(choice, path, _document->toPlainText());
    _file = path;
    emit file_changed(_file);
    set_language(lang);
    return lang;
}

void SourceSession::_insert_more() {
    if (!_document || !inserting()) return;
    QElapsedTimer turn;
    turn.start();
    // Undo is off while the text goes in: an edit since the last slice shows
    // as a new revision (colours and the modified mark do not make one).
    if (_document->revision() != _revision_after) _edited_meanwhile = true;
    // A slice that would take the turn past its time waits for the next:
    // the next one costs about what the last one did.
    qint64 last_ns = 0;
    while (_insert_at < _pending.size() && turn.nsecsElapsed() + last_ns < kTurnMs * 1000000) {
        const qint64 before = turn.nsecsElapsed();
        const qsizetype to =
            slice_end(_pending, _insert_at, _soft.empty() ? kSlice : kPiecesSlice, kSliceLines);
        _insert_point.insertText(_pending.mid(_insert_at, to - _insert_at));
        _insert_at = to;
        last_ns = turn.nsecsElapsed() - before;
    }
    _revision_after = _document->revision();
    // The file's own text, not an edit: no unsaved mark for it.
    _document->setModified(_edited_meanwhile);
    if (_insert_at < _pending.size()) {
        _insert_timer->start(0);
        return;
    }
    _end_insert();
    emit load_finished();
}

void SourceSession::_end_insert() {
    _insert_timer->stop();
    _insert_at = -1;
    _pending = QString();
    _insert_point = QTextCursor();
    const bool modified = std::exchange(_modified_after, false) || _edited_meanwhile;
    _edited_meanwhile = false;
    if (!_document) return;
    _document->setUndoRedoEnabled(true);
    _document->setModified(modified);
}

void SourceSession::clear() {
    if (loading()) {
        const bool half_in = inserting();
        cancel_load();
        if (half_in) return;
    }
    QTextCursor step(_document);
    step.beginEditBlock();
    if (!_file.isNull()) {
        // An undo of Clear brings back the file's text, so it brings back the
        // file too: its label, its name in the next analysis, its rules.
        const QString path = _file;
        const Language lang = _language;
        _document->appendUndoItem(new StateUndo([this, path, lang](bool file_back) {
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
    // The pieces go with the text they cut, and come back with it.
    const std::vector<int> soft = std::exchange(_soft, {});
    c.select(QTextCursor::Document);
    if (text.isEmpty())
        c.removeSelectedText();
    else
        c.insertText(text);
    if (!soft.empty())
        _document->appendUndoItem(new StateUndo([this, soft](bool back) {
            _soft = back ? soft : std::vector<int>();
            emit pieces_changed();
        }));
    c.endEditBlock();
    if (stays_empty) emit unchanged_replace();
}

void SourceSession::replace_parts(const QList<TextSplice>& splices) {
    clear_change_marks();
    if (splices.isEmpty() || !_document) return;
    const qsizetype length = _document->characterCount() - 1;
    const auto at = [length](qsizetype p) { return int(std::clamp<qsizetype>(p, 0, length)); };
    // Each edit of the document, and each mark, has its own cost, high
    // enough that tens of thousands take seconds and slow every paint: past
    // kMostEdits, neighbours go in together, with the unchanged text between
    // them, and share a mark.
    constexpr qsizetype kMostEdits = 256;
    QList<TextSplice> edits;
    if (splices.size() <= kMostEdits) {
        edits = splices;
    } else {
        const QString text = _document->toPlainText();
        const qsizetype per = (splices.size() + kMostEdits - 1) / kMostEdits;
        for (qsizetype first = 0; first < splices.size(); first += per) {
            const qsizetype last = std::min(first + per, splices.size()) - 1;
            TextSplice joined{at(splices[first].from), at(splices[first].from), QString()};
            for (qsizetype k = first; k <= last; ++k) {
                joined.text += QStringView(text).mid(joined.to, at(splices[k].from) - joined.to);
                joined.text += splices[k].text;
                joined.to = std::max<qsizetype>(joined.to, at(splices[k].to));
            }
            edits.append(joined);
        }
    }
    {
        const QScopedValueRollback<bool> own(_splicing, true);
        QTextCursor c(_document);
        c.beginEditBlock();
        // From the last to the first, so each position still means the text
        // as it was.
        for (auto s = edits.crbegin(); s != edits.crend(); ++s) {
            c.setPosition(at(s->from));
            c.setPosition(at(s->to), QTextCursor::KeepAnchor);
            if (s->text.isEmpty())
                c.removeSelectedText();
            else
                c.insertText(s->text);
        }
        // Made before the step ends: a cursor placed outside an edit works
        // out its line's layout, which for thousands of marks takes seconds.
        qsizetype shift = 0;
        const qsizetype now = _document->characterCount() - 1;
        for (const TextSplice& s : std::as_const(edits)) {
            const qsizetype from = std::clamp<qsizetype>(s.from + shift, 0, now);
            QTextCursor mark(_document);
            mark.setPosition(int(from));
            mark.setPosition(int(std::min(from + s.text.size(), now)), QTextCursor::KeepAnchor);
            _marks.append(mark);
            shift += s.text.size() - (at(s.to) - at(s.from));
        }
        c.endEditBlock();
    }
    emit change_marks_changed();
}

void SourceSession::clear_change_marks() {
    if (_marks.isEmpty()) return;
    _marks.clear();
    emit change_marks_changed();
}

void SourceSession::_on_contents_change() {
    if (!_splicing) clear_change_marks();
}

void SourceSession::set_language(Language lang) {
    if (_highlighter && lang == _language) return;
    _language = lang;
    // The document's signals held: format changes must not count as text
    // changes.
    _highlighter =
        SyntaxHighlighter::replace(_document, _highlighter, lang, _view_first, _view_last);
}

void SourceSession::set_view(int first, int last) {
    _view_first = first;
    _view_last = last;
    if (_highlighter) _highlighter->set_view(first, last);
}
