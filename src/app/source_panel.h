#pragma once

#include "base/language.h"
#include "editor/save_target.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QTextEdit;
class SourceSession;
class SyntaxHighlighter;
struct SourceRead;

// The left pane: the title row with the line count, Clear and Save File; the
// editor, which takes dropped files; and the session behind it. It loads
// files into the editor and saves the editor's text back. The window lays
// it out, tells it the language box's choice and shows what it reports.
class SourcePanel : public QWidget {
    Q_OBJECT
  public:
    explicit SourcePanel(QWidget* parent = nullptr);

    QTextEdit* editor() const { return code_editor; }
    SourceSession* session() const { return _source; }

    // The language box's choice; it takes effect at the next text change,
    // file load or analysis.
    void set_language_choice(LanguageChoice choice) { _choice = choice; }
    // Language resolution: the choice, else the file name's extension, else
    // the editor's text.
    Language detect_lang(const QString& filename = QString()) const;

    // Asks for a file and loads it (after settling unsaved changes).
    void open_file();
    // Before the loaded file's unsaved changes would be lost: asks whether
    // to save them. False when the user keeps them (Cancel, or a failed or
    // cancelled save).
    bool settle_unsaved_changes();
    // A file still being read or put in is of no use to a closed window.
    void cancel_load();

  signals:
    void status_message(const QString& text);
    // The loaded file, null when none, and whether its text has unsaved edits.
    void file_shown(const QString& path, bool modified);
    // The text changed (or was cleared): the action buttons follow it.
    void code_changed();
    // A load started or a read failed: whether actions may run changed.
    void load_state_changed();

  private:
    friend struct SourcePanelAccess;  // tests reach the handlers through it

    bool _load_file(const QString& path, const QString& status_note = QString());
    void _on_file_read(const QString& path, const SourceRead& read);
    void _on_load_finished();
    void _open_dropped(const QStringList& paths);
    void _clear_code();
    void _on_code_changed();
    void _show_file();
    // The lines a fix just changed: marked, and the first of them in view.
    void _show_change_marks();

    // Saving the code: back to its file, or under a name the user picks.
    bool _save_code();
    bool _save_code_as();
    bool _write_code(SaveTarget target);

    QLabel* lines_label = nullptr;
    QTextEdit* code_editor = nullptr;
    SourceSession* _source = nullptr;
    SaveTarget _save_target;  // where and how the loaded file is written back
    LanguageChoice _choice;   // none: "Auto-detect"
    QString _load_note;       // added to the status of the file being read
};
