#pragma once

#include "base/language.h"
#include "editor/save_target.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class CodeEditor;
class ElidedLabel;
class LanguageBox;
class QAction;
class QLabel;
class QPlainTextEdit;
class SourceSession;
class SyntaxHighlighter;
struct SourceRead;

// The left pane: the title row with Open File, the loaded file's name, the
// language box, the line count, Clear and Save File; the editor, which takes
// dropped files; and the session behind it, which owns which file, which
// language and which form on disk. It loads files into the editor and saves
// the editor's text back; its commands carry their keys.
class SourcePanel : public QWidget {
    Q_OBJECT
  public:
    explicit SourcePanel(QWidget* parent = nullptr);

    QPlainTextEdit* editor() const;
    SourceSession* session() const { return _source; }

    // Open, Save, Save As and Clear.
    QAction* open_command() const { return _open; }
    QAction* save_command() const { return _save; }
    QAction* save_as_command() const { return _save_as; }
    QAction* clear_command() const { return _clear; }
    // Its controls in the order Tab visits them, the editor last.
    QList<QWidget*> focus_order() const;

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
    void _on_selection_changed();
    // "812 lines", and " · 49 selected" while lines are selected.
    void _show_line_count();
    // A text with lines shown in pieces is only shown: the editor takes no
    // typing, and the count and its tip say why.
    void _follow_pieces();
    // What the status adds about that for an opened file.
    QString _pieces_note() const;
    // Tells the session which blocks the editor shows.
    void _follow_view();
    void _show_file();
    // The lines a fix just changed: marked, and the first of them in view.
    void _show_change_marks();

    // Saving the code: back to its file, or under a name the user picks.
    bool _save_code();
    bool _save_code_as();
    bool _write_code(SaveTarget target);
    bool _confirm_write_deleted(const QString& path);

    LanguageChoice _choice() const;

    QList<QWidget*> _title_row;  // the title row's controls, left to right
    ElidedLabel* file_label = nullptr;
    LanguageBox* lang_combo = nullptr;
    QLabel* lines_label = nullptr;
    CodeEditor* code_editor = nullptr;
    SourceSession* _source = nullptr;
    bool _following = false;  // _follow_view is running
    QString _load_note;       // added to the status of the file being read
    QAction* _open = nullptr;
    QAction* _save = nullptr;
    QAction* _save_as = nullptr;
    QAction* _clear = nullptr;
};
