#pragma once

#include <QMainWindow>
#include <QString>
#include <QVariantMap>

class AIWorker;
class ModelDownloads;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTextEdit;
class QTimer;
class SyntaxHighlighter;

extern const char* const DEFAULT_MODEL;  // "qwen2.5-coder:1.5b"

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(const QVariantMap& user_data = {});
    ~MainWindow() override;

    // Language resolution: the combo's choice, else the file name's
    // extension, else the editor's text.
    QString _detect_lang(const QString& filename = QString()) const;

    QString current_file;  // null when no file is loaded
    AIWorker* worker = nullptr;
    QString current_model;
    QString current_lang;
    QVariantMap user_data;
    SyntaxHighlighter* highlighter = nullptr;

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

  private:
    friend struct TestAccess;  // tests reach the private handlers through it

    QString _detect_lang_in(const QString& text, const QString& filename) const;
    void _apply_theme();
    void _build_ui();
    void _update_status_bar_msg(const QString& text = QString());

    // Analysis run.
    void _run_ai(const QString& action);
    void _on_chunk(const QString& token);
    void _on_done();
    void _on_error(const QString& msg);
    void _stop_ai();
    void _update_buttons();
    void _update_buttons_for(const QString& text);
    void _set_status_badge(const QString& text, const char* style);

    // Result actions.
    void _apply_fix();
    void _copy_output();
    void _save_output();

    // Source editor.
    void _open_file();
    void _clear_code();
    void _on_code_changed();
    void _set_highlighter(const QString& lang);
    void _replace_code(const QString& text);

    // Server badge, model chooser, setup wizard.
    void _check_ollama_badge();
    void _open_model_dialog();
    void _set_current_model(const QString& model);
    void _maybe_run_wizard();
    void _run_wizard();
    void _on_setup_complete(const QString& model);

    QString _last_action;  // null until the first run
    QString _output_buffer;
    QTimer* _timer = nullptr;
    QTimer* _wizard_timer = nullptr;  // the one-shot start-up decision; tests may stop it

    // The session's model downloads; each outlives the wizard that starts it.
    ModelDownloads* _downloads = nullptr;
};
