#include "app/source_panel.h"

#include "app/app_style.h"
#include "app/button_keys.h"
#include "app/code_editor.h"
#include "app/elided_label.h"
#include "app/language_box.h"

#include "base/fonts.h"
#include "base/palette.h"
#include "base/theme.h"
#include "editor/display_breaks.h"
#include "editor/file_drop_filter.h"
#include "editor/language_rules.h"
#include "editor/source_reader.h"
#include "editor/source_session.h"
#include "editor/source_text.h"
#include "editor/text_facts.h"

#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kSourceFilter =
    QT_TRANSLATE_NOOP("SourcePanel", "Source (*.py *.c *.cpp *.cxx *.cc *.h *.hpp);;All (*)");

QString snippet_extension(Language lang) {
    switch (lang) {
        case Language::Python:
            return QStringLiteral("py");
        case Language::C:
            return QStringLiteral("c");
        case Language::Cpp:
            return QStringLiteral("cpp");
    }
    return {};
}

}  // namespace

SourcePanel::SourcePanel(QWidget* parent) : QWidget(parent) {
    _open = make_command(tr("📂  Open File"), tr("Open File"),
                         standard_key(QKeySequence::Open, Qt::CTRL | Qt::Key_O), this);
    connect(_open, &QAction::triggered, this, &SourcePanel::open_file);
    const QKeySequence save_as_keys =
        standard_key(QKeySequence::SaveAs, Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    _save = make_command(tr("💾  Save File"), tr("Save File"),
                         standard_key(QKeySequence::Save, Qt::CTRL | Qt::Key_S), this);
    _save_as = make_command(tr("Save File As"), tr("Save As"), save_as_keys, this);
    // One button for both: its tool tip tells the second key on a line of its own.
    _save->setToolTip(_save->toolTip() + u'\n' + _save_as->toolTip());
    connect(_save, &QAction::triggered, this, &SourcePanel::_save_code);
    connect(_save_as, &QAction::triggered, this, &SourcePanel::_save_code_as);
    _clear = new QAction(tr("🗑  Clear"), this);
    connect(_clear, &QAction::triggered, this, &SourcePanel::_clear_code);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout();
    QPushButton* btn_open = small_command_button(_open, this);
    btn_open->setObjectName(QStringLiteral("btn_open"));
    head->addWidget(btn_open);
    file_label = new ElidedLabel(tr("No file loaded"), this);
    file_label->setTextFormat(Qt::PlainText);
    file_label->setStyleSheet(style::file_label());
    // A long name gives way before the buttons do, shortened in its middle so
    // that its extension and the unsaved mark stay in view.
    file_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    file_label->setMinimumWidth(60);
    head->addWidget(file_label, 1);
    auto* lang_label = new QLabel(tr("Lang:"), this);
    head->addWidget(lang_label);
    lang_combo = new LanguageBox(this);
    lang_combo->setAccessibleName(tr("Language"));
    // On Linux a combo box's accessible name is its current item; the label
    // it is tied to is what names it ("Language", not "Auto-detect").
    lang_label->setBuddy(lang_combo);
    lang_label->setAccessibleName(tr("Language"));
    head->addWidget(lang_combo);
    lines_label = new QLabel(tr("0 lines"), this);
    lines_label->setStyleSheet(style::quiet_label(11));
    // Room for the count while a file goes in and once it is in, so that the
    // row, and with it the editor, keeps its width as the text changes: each
    // change of the editor's width lays out every line of the text again.
    lines_label->ensurePolished();
    const QFontMetrics count_metrics(lines_label->font());
    lines_label->setMinimumWidth(
        std::max(count_metrics.horizontalAdvance(tr("Reading… %1 %").arg(100)),
                 count_metrics.horizontalAdvance(tr("%1 lines").arg(9999999))));
    head->addWidget(lines_label);
    QPushButton* btn_clear = small_command_button(_clear, this);
    head->addWidget(btn_clear);
    QPushButton* btn_save = small_command_button(_save, this);
    head->addWidget(btn_save);
    layout->addLayout(head);
    _title_row = {btn_open, lang_combo, btn_clear, btn_save};

    // Plain text, laid out only where it is shown: a rich-text editor lays
    // out the whole document, which for a large file costs seconds and
    // memory the size of the file many times over.
    code_editor = new CodeEditor(this);
    code_editor->setPlaceholderText(
        tr("Paste code or use 'Open File'...\n\nSupported: Python · C · C++"));
    code_editor->setFont(code_font(13));
    // Connected first: the document reports what changed before the editor
    // reports that something did, so the facts are current in the handler.
    _source = new SourceSession(code_editor->document(), this);
    code_editor->set_session(_source);
    connect(code_editor, &CodeEditor::typing_refused, this, [this] {
        if (_source->long_lines_shown_in_pieces())
            emit status_message(tr("Read-only: this file has lines over %L1 characters, which "
                                   "the editor only shows")
                                    .arg(LONG_LINE));
        else if (_source->loading())
            emit status_message(tr("⏳  The file is still being read: typing starts once it is in"));
    });
    // Undoing Clear of a file shown in pieces shows it in pieces again.
    connect(_source, &SourceSession::pieces_changed, this, [this] {
        if (!_source->loading()) _follow_pieces();
    });
    connect(lang_combo, &LanguageBox::choice_changed, _source, &SourceSession::set_language_choice);
    connect(_source, &SourceSession::file_changed, this, &SourcePanel::_show_file);
    // Undoing back to the saved text clears the mark as well.
    connect(code_editor->document(), &QTextDocument::modificationChanged, this,
            &SourcePanel::_show_file);
    connect(_source, &SourceSession::unchanged_replace, this, &SourcePanel::_on_code_changed);
    connect(_source, &SourceSession::file_read, this, &SourcePanel::_on_file_read);
    connect(_source, &SourceSession::load_finished, this, &SourcePanel::_on_load_finished);
    connect(_source, &SourceSession::change_marks_changed, this, &SourcePanel::_show_change_marks);
    code_editor->setAccessibleName(tr("Source code"));
    connect(code_editor, &QPlainTextEdit::textChanged, this, &SourcePanel::_on_code_changed);
    connect(code_editor, &QPlainTextEdit::selectionChanged, this,
            &SourcePanel::_on_selection_changed);
    // Colours are kept only where the editor looks: it says where that is
    // whenever it scrolls, resizes or repaints. Until its first paint, the
    // top of the text.
    _source->set_view(0, 100);
    connect(code_editor, &QPlainTextEdit::updateRequest, this, &SourcePanel::_follow_view);
    auto* drops = new FileDropFilter(code_editor);
    code_editor->viewport()->installEventFilter(drops);
    // Queued: an error box must not open inside the drop, which would hold
    // the application the file came from until the box is closed.
    connect(drops, &FileDropFilter::files_dropped, this, &SourcePanel::_open_dropped,
            Qt::QueuedConnection);
    layout->addWidget(code_editor);
}

QPlainTextEdit* SourcePanel::editor() const {
    return code_editor;
}

QList<QWidget*> SourcePanel::focus_order() const {
    return _title_row + QList<QWidget*>{code_editor};
}

LanguageChoice SourcePanel::_choice() const {
    return _source->language_choice();
}

void SourcePanel::open_file() {
    if (!settle_unsaved_changes()) return;
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open File"), QString(),
                                     QCoreApplication::translate("SourcePanel", kSourceFilter));
    if (path.isEmpty()) return;
    _load_file(path);
}

// What Open File does once it has a path; a dropped file takes the same road.
// The file is read on a thread of its own (_on_file_read goes on); until its
// text is all in, the editor takes no typing. Returns whether a read started.
bool SourcePanel::_load_file(const QString& path, const QString& status_note) {
    _load_note = status_note;
    _source->load_file(path, _choice());
    code_editor->setReadOnly(true);
    emit load_state_changed();
    return true;
}

void SourcePanel::_on_file_read(const QString& path, const SourceRead& read) {
    if (!read.file.ok) {
        // Nothing was put in: the editor goes on with what it had.
        code_editor->setReadOnly(_source->loading() || _source->long_lines_shown_in_pieces());
        emit load_state_changed();
        QMessageBox::critical(this, tr("Error"), read.file.error);
        return;
    }
    const Language lang =
        _source->open(path, read.file.text, _choice(), read.language, &read.shown);
    // The rest of a large file goes in behind whatever is typed meanwhile.
    _follow_pieces();
    _source->set_save_target(read.target);
    // The caret where the view is, at the top: one at the end of the text
    // would have Qt lay out the whole document at its first blink, and
    // typing would change the last line.
    code_editor->moveCursor(QTextCursor::Start);
    lines_label->setText(tr("%1 lines").arg(read.lines));
    // One arg() call: a "%1" inside the path must stay text.
    emit status_message(tr("File: %1  ·  %2 lines  ·  %3")
                            .arg(path, QString::number(read.lines), language_key(lang).toUpper()) +
                        _load_note + _pieces_note());
    // The progress in place of the count, until all is in; load_finished,
    // which always follows, handles the change once.
    if (_source->inserting()) _on_code_changed();
}

void SourcePanel::_on_load_finished() {
    _follow_pieces();
    _on_code_changed();
}

void SourcePanel::_follow_pieces() {
    const bool pieces = _source->long_lines_shown_in_pieces();
    code_editor->setReadOnly(pieces);
    lines_label->setToolTip(pieces ? tr("Lines over %L1 characters are shown in pieces of that "
                                        "length. The file can be read, run and saved as it is, "
                                        "but not edited here.")
                                         .arg(LONG_LINE)
                                   : QString());
    if (!_source->loading()) _show_line_count();
}

QString SourcePanel::_pieces_note() const {
    if (!_source->long_lines_shown_in_pieces()) return QString();
    return tr("  ·  read-only: lines over %L1 characters").arg(LONG_LINE);
}

void SourcePanel::_open_dropped(const QStringList& paths) {
    if (paths.isEmpty() || !settle_unsaved_changes()) return;
    const QString note =
        paths.size() > 1 ? tr("  ·  first of %1 dropped files").arg(paths.size()) : QString();
    _load_file(paths.first(), note);
}

void SourcePanel::_show_file() {
    const QString& path = _source->file();
    if (path.isNull()) {
        file_label->setText(tr("No file loaded"));
        return;
    }
    file_label->setText(
        QStringLiteral("📄  ") + QFileInfo(path).fileName() +
        (code_editor->document()->isModified() ? QStringLiteral("  ●") : QString()));
}

bool SourcePanel::_save_code() {
    // A file half in is not the user's text yet: nothing to write.
    if (_source->inserting()) return false;
    const QString path = _source->file();
    if (path.isNull()) return _save_code_as();
    // Clear and its undo give the same file back, with its form.
    const SaveTarget target = _source->save_target();
    if (target.deleted_on_disk() && !_confirm_write_deleted(path)) return false;
    if (target.changed_on_disk()) {
        QMessageBox box(QMessageBox::Warning, tr("File Changed on Disk"),
                        tr("“%1” was changed by another program since it was "
                           "loaded. Overwrite it with the editor's text?")
                            .arg(QFileInfo(path).fileName()),
                        QMessageBox::NoButton, this);
        QPushButton* overwrite = box.addButton(tr("Overwrite"), QMessageBox::DestructiveRole);
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        if (box.clickedButton() != overwrite) return false;
    }
    return _write_code(target);
}

// Another program (or the user, in a file manager) removed the file on
// purpose, perhaps: writing it back is the user's call.
bool SourcePanel::_confirm_write_deleted(const QString& path) {
    QMessageBox box(QMessageBox::Warning, tr("File Deleted on Disk"),
                    tr("“%1” was deleted by another program since it was loaded. "
                       "Save the editor's text as a new file there?")
                        .arg(QFileInfo(path).fileName()),
                    QMessageBox::NoButton, this);
    QPushButton* save = box.addButton(tr("Save"), QMessageBox::AcceptRole);
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    return box.clickedButton() == save;
}

bool SourcePanel::_save_code_as() {
    if (_source->inserting()) return false;
    const QString file = _source->file();
    QString suggested = file;
    if (file.isNull())
        suggested = QStringLiteral("snippet.") + snippet_extension(_source->language_for({}));
    const QString path = QFileDialog::getSaveFileName(
        this, file.isNull() ? tr("Save File") : tr("Save File As"), suggested,
        QCoreApplication::translate("SourcePanel", kSourceFilter));
    if (path.isEmpty()) return false;
    // A loaded file's form goes with its text to the new name.
    return _write_code(file.isNull() ? SaveTarget::new_file(path)
                                     : _source->save_target().moved_to(path));
}

bool SourcePanel::_write_code(SaveTarget target) {
    const QString name = QFileInfo(target.path()).fileName();
    if (target.lossy()) {
        const auto answer = QMessageBox::warning(
            this, tr("Save File"),
            tr("“%1” held bytes that are not UTF-8; the editor shows them as �. "
               "Saving writes � in their place. Save anyway?")
                .arg(name),
            QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Save) return false;
    }
    const QString error = target.write(_source->text());
    if (!error.isNull()) {
        QMessageBox::critical(this, tr("Error"), tr("Could not save “%1”: %2").arg(name, error));
        return false;
    }
    _source->set_save_target(target);
    if (target.path() != _source->file()) _source->adopt(target.path(), _choice());
    code_editor->document()->setModified(false);
    emit status_message(tr("💾  Saved: ") + target.path());
    return true;
}

bool SourcePanel::settle_unsaved_changes() {
    const QString file = _source->file();
    // A file going in is marked modified only by what was typed into it.
    if (file.isNull() || !code_editor->document()->isModified()) return true;
    if (_source->inserting() && !_source->edited_while_inserting()) return true;
    QMessageBox box(QMessageBox::Warning, tr("Unsaved Changes"),
                    tr("Save the changes to “%1”?").arg(QFileInfo(file).fileName()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(tr("Your changes are lost if you don't save them."));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (answer == QMessageBox::Discard) return true;
    if (answer == QMessageBox::Save) return _save_code();
    return false;
}

void SourcePanel::cancel_load() {
    _source->cancel_load();
}

void SourcePanel::_clear_code() {
    _source->clear();  // also ends a load in progress
    _follow_pieces();
    lines_label->setText(tr("0 lines"));
    emit code_changed();
}

void SourcePanel::_on_code_changed() {
    // A file's text going in slice by slice is one change, handled once it
    // is all in.
    if (_source->inserting()) {
        // A large file's first lines show while the rest is still being read:
        // its count is not known yet, and the one shown is another text's.
        // Then the count waits for the rest, which shows how far it is.
        lines_label->setText(_source->reading()
                                 ? tr("Reading…")
                                 : tr("Reading… %1 %").arg(_source->inserted_percent()));
        return;
    }
    if (_source->loading()) return;  // all in; load_finished handles it next
    // Runs on every keystroke: the facts were brought up to date from the
    // edit alone, so nothing here reads the whole text.
    _show_line_count();
    emit code_changed();
    _source->text_changed(_choice());
}

// The whole lines the selection touches; a selection that ends at the very
// start of a line does not take that line.
void SourcePanel::_on_selection_changed() {
    const QTextCursor cursor = code_editor->textCursor();
    if (!cursor.hasSelection()) {
        _source->set_selected_lines(-1, 0);
    } else {
        const QTextDocument* doc = code_editor->document();
        const QTextBlock first = doc->findBlock(cursor.selectionStart());
        const QTextBlock last = doc->findBlock(cursor.selectionEnd());
        int end = last.blockNumber();
        if (cursor.selectionEnd() == last.position() && end > first.blockNumber()) --end;
        // In lines of the text: the pieces of a long line are one line.
        const int first_line = _source->line_of_block(first.blockNumber());
        _source->set_selected_lines(first_line, _source->line_of_block(end) - first_line + 1);
    }
    if (!_source->loading()) _show_line_count();
}

void SourcePanel::_follow_view() {
    // The colouring it sets off repaints, which asks again.
    if (_following) return;
    const QScopedValueRollback<bool> once(_following, true);
    const int first = code_editor->cursorForPosition(QPoint(0, 0)).blockNumber();
    const int last =
        code_editor->cursorForPosition(QPoint(0, code_editor->viewport()->height())).blockNumber();
    _source->set_view(first, std::max(first, last));
}

void SourcePanel::_show_line_count() {
    QString text = tr("%1 lines").arg(_source->line_count());
    if (_source->selected_count() > 0)
        text += QStringLiteral(" · ") + tr("%1 selected").arg(_source->selected_count());
    if (_source->long_lines_shown_in_pieces()) text += QStringLiteral(" · ") + tr("read-only");
    lines_label->setText(text);
}

void SourcePanel::_show_change_marks() {
    const QList<QTextCursor>& marks = _source->change_marks();
    QTextCharFormat look;
    look.setBackground(QColor(QLatin1String(palette::GREEN_FILL)));
    look.setProperty(QTextFormat::FullWidthSelection, true);
    QList<QTextEdit::ExtraSelection> shown;
    for (const QTextCursor& mark : marks)
        if (mark.hasSelection()) shown.append({mark, look});
    code_editor->setExtraSelections(shown);
    if (marks.isEmpty()) return;
    // The first changed line a third of the way down, with what is above it
    // for context and as much of the change below it as fits; the cursor
    // at its start.
    QTextCursor at(code_editor->document());
    at.setPosition(marks.first().selectionStart());
    at.movePosition(QTextCursor::StartOfBlock);
    code_editor->setTextCursor(at);
    // The plain editor's scroll bar counts lines, not pixels.
    QScrollBar* bar = code_editor->verticalScrollBar();
    const int line = std::max(1, code_editor->fontMetrics().lineSpacing());
    bar->setValue(bar->value() +
                  (code_editor->cursorRect().top() - code_editor->viewport()->height() / 3) / line);
    code_editor->ensureCursorVisible();
    code_editor->setFocus();
}
