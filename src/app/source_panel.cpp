#include "app/source_panel.h"

#include "app/app_style.h"
#include "app/button_keys.h"

#include "base/fonts.h"
#include "base/theme.h"
#include "editor/file_drop_filter.h"
#include "editor/language_rules.h"
#include "editor/source_reader.h"
#include "editor/source_session.h"
#include "editor/source_text.h"
#include "editor/text_facts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

const char* const kSourceFilter = "Source (*.py *.c *.cpp *.cxx *.cc *.h *.hpp);;All (*)";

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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("📄  Source Code"), this);
    title->setStyleSheet(style::panel_title());
    head->addWidget(title);
    head->addStretch();
    lines_label = new QLabel(QStringLiteral("0 lines"), this);
    lines_label->setStyleSheet(style::quiet_label(11));
    head->addWidget(lines_label);
    auto* btn_clear = small_push_button(QStringLiteral("🗑  Clear"), this);
    connect(btn_clear, &QPushButton::clicked, this, &SourcePanel::_clear_code);
    head->addWidget(btn_clear);
    auto* btn_save_file = small_push_button(QStringLiteral("💾  Save File"), this);
    connect(btn_save_file, &QPushButton::clicked, this, &SourcePanel::_save_code);
    add_shortcut(btn_save_file, QStringLiteral("Save File"), QKeySequence(Qt::CTRL | Qt::Key_S));
    add_shortcut(btn_save_file, QStringLiteral("Save As"),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { _save_code_as(); });
    head->addWidget(btn_save_file);
    layout->addLayout(head);

    code_editor = new QTextEdit(this);
    code_editor->setAcceptRichText(false);
    code_editor->setPlaceholderText(
        QStringLiteral("Paste code or use 'Open File'...\n\nSupported: Python · C · C++"));
    code_editor->setFont(code_font(13));
    // Connected first: the document reports what changed before the editor
    // reports that something did, so the facts are current in the handler.
    _source = new SourceSession(code_editor->document(), this);
    connect(_source, &SourceSession::file_changed, this, &SourcePanel::_show_file);
    // Undoing back to the saved text clears the mark as well.
    connect(code_editor->document(), &QTextDocument::modificationChanged, this,
            &SourcePanel::_show_file);
    connect(_source, &SourceSession::unchanged_replace, this, &SourcePanel::_on_code_changed);
    connect(_source, &SourceSession::file_read, this, &SourcePanel::_on_file_read);
    connect(_source, &SourceSession::load_finished, this, &SourcePanel::_on_load_finished);
    code_editor->setAccessibleName(QStringLiteral("Source code"));
    connect(code_editor, &QTextEdit::textChanged, this, &SourcePanel::_on_code_changed);
    auto* drops = new FileDropFilter(code_editor);
    code_editor->viewport()->installEventFilter(drops);
    // Queued: an error box must not open inside the drop, which would hold
    // the application the file came from until the box is closed.
    connect(drops, &FileDropFilter::files_dropped, this, &SourcePanel::_open_dropped,
            Qt::QueuedConnection);
    layout->addWidget(code_editor);
}

Language SourcePanel::detect_lang(const QString& filename) const {
    // The content's language is kept up to date from each edit: no copy of
    // the whole text is made for it.
    const LanguageChoice named = language_of_name(_choice, filename);
    return named ? *named : _source->facts().language();
}

void SourcePanel::open_file() {
    if (!settle_unsaved_changes()) return;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), QString(),
                                                      QLatin1String(kSourceFilter));
    if (path.isEmpty()) return;
    _load_file(path);
}

// What Open File does once it has a path; a dropped file takes the same road.
// The file is read on a thread of its own (_on_file_read goes on); until its
// text is all in, the editor takes no typing. Returns whether a read started.
bool SourcePanel::_load_file(const QString& path, const QString& status_note) {
    _load_note = status_note;
    _source->load_file(path, _choice);
    code_editor->setReadOnly(true);
    emit load_state_changed();
    return true;
}

void SourcePanel::_on_file_read(const QString& path, const SourceRead& read) {
    if (!read.file.ok) {
        // Nothing was put in: the editor goes on with what it had.
        code_editor->setReadOnly(_source->loading());
        emit load_state_changed();
        QMessageBox::critical(this, QStringLiteral("Error"), read.file.error);
        return;
    }
    const Language lang = _source->open(path, read.file.text, _choice, read.language);
    _save_target = SaveTarget(path, read.file);
    // The caret where the view is, at the top: one at the end of the text
    // would have Qt lay out the whole document at its first blink, and
    // typing would change the last line.
    code_editor->moveCursor(QTextCursor::Start);
    lines_label->setText(QStringLiteral("%1 lines").arg(read.lines));
    // One arg() call: a "%1" inside the path must stay text.
    emit status_message(QStringLiteral("File: %1  ·  %2 lines  ·  %3")
                            .arg(path, QString::number(read.lines), language_key(lang).toUpper()) +
                        _load_note);
    if (!_source->loading()) _on_load_finished();
}

void SourcePanel::_on_load_finished() {
    code_editor->setReadOnly(false);
    _on_code_changed();
}

void SourcePanel::_open_dropped(const QStringList& paths) {
    if (paths.isEmpty() || !settle_unsaved_changes()) return;
    const QString note = paths.size() > 1
                             ? QStringLiteral("  ·  first of %1 dropped files").arg(paths.size())
                             : QString();
    _load_file(paths.first(), note);
}

void SourcePanel::_show_file() {
    emit file_shown(_source->file(), code_editor->document()->isModified());
}

bool SourcePanel::_save_code() {
    // A file half in is not the user's text yet: nothing to write.
    if (_source->inserting()) return false;
    const QString path = _source->file();
    if (path.isNull()) return _save_code_as();
    // Clear and its undo give the same file back, with its form.
    if (_save_target.path() != path) _save_target = SaveTarget::new_file(path);
    if (_save_target.changed_on_disk()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("File Changed on Disk"),
                        QStringLiteral("“%1” was changed by another program since it was "
                                       "loaded. Overwrite it with the editor's text?")
                            .arg(QFileInfo(path).fileName()),
                        QMessageBox::NoButton, this);
        QPushButton* overwrite =
            box.addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        if (box.clickedButton() != overwrite) return false;
    }
    return _write_code(_save_target);
}

bool SourcePanel::_save_code_as() {
    if (_source->inserting()) return false;
    const QString file = _source->file();
    QString suggested = file;
    if (file.isNull()) suggested = QStringLiteral("snippet.") + snippet_extension(detect_lang());
    const QString path = QFileDialog::getSaveFileName(
        this, file.isNull() ? QStringLiteral("Save File") : QStringLiteral("Save File As"),
        suggested, QLatin1String(kSourceFilter));
    if (path.isEmpty()) return false;
    // A loaded file's form goes with its text to the new name.
    return _write_code(file.isNull() || _save_target.path() != file ? SaveTarget::new_file(path)
                                                                    : _save_target.moved_to(path));
}

bool SourcePanel::_write_code(SaveTarget target) {
    const QString name = QFileInfo(target.path()).fileName();
    if (target.lossy()) {
        const auto answer = QMessageBox::warning(
            this, QStringLiteral("Save File"),
            QStringLiteral("“%1” held bytes that are not UTF-8; the editor shows them as �. "
                           "Saving writes � in their place. Save anyway?")
                .arg(name),
            QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Save) return false;
    }
    const QString error = target.write(code_editor->toPlainText());
    if (!error.isNull()) {
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("Could not save “%1”: %2").arg(name, error));
        return false;
    }
    _save_target = target;
    if (target.path() != _source->file()) _source->adopt(target.path(), _choice);
    code_editor->document()->setModified(false);
    emit status_message(QStringLiteral("💾  Saved: ") + target.path());
    return true;
}

bool SourcePanel::settle_unsaved_changes() {
    const QString file = _source->file();
    // A file going in holds no edits of the user's yet.
    if (_source->inserting() || file.isNull() || !code_editor->document()->isModified())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved Changes"),
                    QStringLiteral("Save the changes to “%1”?").arg(QFileInfo(file).fileName()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(QStringLiteral("Your changes are lost if you don't save them."));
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
    code_editor->setReadOnly(false);
    lines_label->setText(QStringLiteral("0 lines"));
    emit code_changed();
}

void SourcePanel::_on_code_changed() {
    // A file's text going in slice by slice is one change, handled once it
    // is all in.
    if (_source->inserting()) {
        // A large file's first lines show while the rest is still being read:
        // its count is not known yet, and the one shown is another text's.
        if (_source->reading()) lines_label->setText(QStringLiteral("Reading…"));
        return;
    }
    // Runs on every keystroke: the facts were brought up to date from the
    // edit alone, so nothing here reads the whole text.
    lines_label->setText(QStringLiteral("%1 lines").arg(_source->facts().line_count()));
    emit code_changed();
    _source->text_changed(_choice);
}
