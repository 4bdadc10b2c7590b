#pragma once

#include "editor/save_target.h"
#include "server/model_context.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class AIWorker;
class AnalysisRun;
class ModelDownloads;
class ModelServerClient;
class ServerWatch;
class SourceSession;
class QCloseEvent;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTextEdit;
class QTimer;
class SyntaxHighlighter;
struct AnalysisRequest;
struct SourceRead;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Without a client the window makes its own for the production address.
    explicit MainWindow(const QVariantMap& user_data = {}, ModelServerClient* server = nullptr);
    ~MainWindow() override;

    // Language resolution: the combo's choice, else the file name's
    // extension, else the editor's text.
    QString _detect_lang(const QString& filename = QString()) const;

    // The editor's state, kept by its session.
    const QString& current_file() const;  // null when no file is loaded
    const QString& current_lang() const;
    SyntaxHighlighter* highlighter() const;
    // The running or last analysis worker, kept by the analysis run.
    AIWorker* worker() const;

    QString current_model;
    QVariantMap user_data;

    QPushButton* btn_login = nullptr;
    QLabel* ollama_badge = nullptr;
    QLabel* model_badge = nullptr;
    QLabel* file_label = nullptr;
    QComboBox* lang_combo = nullptr;
    QPushButton* btn_explain = nullptr;
    QPushButton* btn_fix = nullptr;
    QPushButton* btn_review = nullptr;
    QPushButton* btn_stop = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* lines_label = nullptr;
    QTextEdit* code_editor = nullptr;
    QLabel* status_badge = nullptr;
    QTextEdit* output_view = nullptr;
    QPushButton* btn_apply = nullptr;
    QStatusBar* status_bar = nullptr;

    ModelServerClient* model_server() const { return _server; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    friend struct TestAccess;  // tests reach the private handlers through it

    void _apply_theme();
    void _build_ui();
    void _update_status_bar_msg(const QString& text = QString());

    // Analysis run: the window shows what the run reports.
    void _run_ai(const QString& action);
    void _start_run(const AnalysisRequest& request);
    void _on_chunk(const QString& text);
    void _on_done();
    void _on_error(const QString& msg);
    void _stop_ai();
    void _offer_apply();
    void _update_buttons();
    void _apply_button_rule();
    void _set_status_badge(const QString& text, const QString& style);

    // How much of the code the model can read: asked of the server for the
    // current model, told in the action buttons' tool tips before a run and
    // in the status bar after one that the server cut.
    void _fetch_model_context();
    void _update_context_hint();
    void _note_context_limit();

    // Result actions.
    void _apply_fix();
    void _copy_output();
    void _save_output();

    // Source editor.
    void _open_file();
    bool _load_file(const QString& path, const QString& status_note = QString());
    void _on_file_read(const QString& path, const SourceRead& read);
    void _on_load_finished();
    void _open_dropped(const QStringList& paths);
    void _clear_code();
    void _on_code_changed();
    void _set_highlighter(const QString& lang);
    void _show_file(const QString& path);

    // Saving the code: back to its file, or under a name the user picks.
    bool _save_code();
    bool _save_code_as();
    bool _write_code(SaveTarget target);
    // Before the loaded file's unsaved changes would be lost: asks whether
    // to save them. False when the user keeps them (Cancel, or a failed or
    // cancelled save).
    bool _settle_unsaved_changes();

    // Server badge, model chooser, setup wizard.
    void _check_ollama_badge();
    void _show_server_state(bool running, const QStringList& models);
    void _open_model_dialog();
    void _set_current_model(const QString& model);
    void _maybe_run_wizard();
    void _take_startup_answer(bool running, const QStringList& models);
    void _run_wizard();
    void _on_setup_complete(const QString& model);
    void _show_download_state();

    // Window geometry and splitter position, kept between runs.
    void _restore_window_state();
    void _save_window_state() const;

    AnalysisRun* _run = nullptr;
    SourceSession* _source = nullptr;
    SaveTarget _save_target;  // where and how the loaded file is written back
    QTimer* _timer = nullptr;
    QSplitter* _splitter = nullptr;
    QTimer* _wizard_timer = nullptr;  // the one-shot start-up decision; tests may stop it

    // The server as the last answer gave it; every call of the button rule
    // asks for a fresh answer, folded so that one of each kind is in flight.
    ModelServerClient* _server = nullptr;
    ServerWatch* _watch = nullptr;
    bool _run_asked = false;  // a run waits for its server probe

    QString _load_note;  // added to the status of the file being read

    ModelContext _model_context;  // of current_model, once the server told
    QStringList _action_tips;     // the action buttons' own tool tips

    // The session's model downloads; each outlives the wizard that starts it.
    ModelDownloads* _downloads = nullptr;
    QPushButton* _btn_download = nullptr;  // tells of a download no wizard shows
};
