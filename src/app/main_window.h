#pragma once

#include "analysis/action.h"
#include "base/language.h"
#include "server/model_context.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class AIWorker;
class AnalysisPanel;
class AnalysisRun;
class ModelDownloads;
class ModelServerClient;
class ServerWatch;
class SourcePanel;
class QCloseEvent;
class QHBoxLayout;
class LanguageBox;
class QLabel;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;
class QVBoxLayout;
class SyntaxHighlighter;
struct AnalysisRequest;

// The header, the toolbar and the status bar, with the source and analysis
// panels between them; the window wires them to the analysis run, the
// server watch and the setup wizard, and keeps the action-button rule.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Without a client the window makes its own for the address the settings
    // name.
    explicit MainWindow(const QVariantMap& user_data = {}, ModelServerClient* server = nullptr);
    ~MainWindow() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    friend struct WindowAccess;  // tests reach the private parts through it

    void _apply_theme();
    void _build_ui();
    QHBoxLayout* _build_header(QWidget* central);
    QHBoxLayout* _build_toolbar(QWidget* central);
    void _build_panels(QWidget* central, QVBoxLayout* root);
    // Every button named by its words, the keys that leave the text panes,
    // and the caret where the user works first.
    void _set_up_keyboard();
    void _update_status_bar_msg(const QString& text = QString());

    // Language resolution: the combo's choice, else the file name's
    // extension, else the editor's text.
    Language _detect_lang(const QString& filename = QString()) const;

    // The editor's state, kept by its session.
    const QString& current_file() const;  // null when no file is loaded
    Language current_lang() const;
    SyntaxHighlighter* highlighter() const;
    // The running or last analysis worker, kept by the analysis run.
    AIWorker* worker() const;

    // Analysis run: the window starts it and shows what it reports.
    void _run_ai(Action action);
    void _start_run(const AnalysisRequest& request);
    void _on_done();
    void _on_error(const QString& msg);
    void _stop_ai();
    void _offer_apply();
    void _update_buttons();
    void _apply_button_rule();

    // How much of the code the model can read: asked of the server for the
    // current model, told in the action buttons' tool tips before a run and
    // in the status bar after one that the server cut.
    void _fetch_model_context();
    void _update_context_hint();
    void _note_context_limit();

    void _show_file(const QString& path, bool modified);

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

    QString current_model;
    QVariantMap user_data;

    QPushButton* btn_login = nullptr;
    QLabel* ollama_badge = nullptr;
    QLabel* model_badge = nullptr;
    QLabel* file_label = nullptr;
    LanguageBox* lang_combo = nullptr;
    QPushButton* btn_explain = nullptr;
    QPushButton* btn_fix = nullptr;
    QPushButton* btn_review = nullptr;
    QPushButton* btn_stop = nullptr;
    QStatusBar* status_bar = nullptr;
    SourcePanel* _source_panel = nullptr;
    AnalysisPanel* _analysis_panel = nullptr;

    AnalysisRun* _run = nullptr;
    QTimer* _timer = nullptr;
    QSplitter* _splitter = nullptr;
    QTimer* _wizard_timer = nullptr;  // the one-shot start-up decision; tests may stop it

    // The server as the last answer gave it; every update of the buttons
    // asks for a fresh answer, folded so that one of each kind is in flight.
    ModelServerClient* _server = nullptr;
    ServerWatch* _watch = nullptr;
    bool _run_asked = false;  // a run waits for its server probe

    ModelContext _model_context;  // of current_model, once the server told
    QStringList _action_tips;     // the action buttons' own tool tips

    // The session's model downloads; each outlives the wizard that starts it.
    ModelDownloads* _downloads = nullptr;
    QPushButton* _btn_download = nullptr;  // tells of a download no wizard shows
};
