#pragma once

#include "analysis/action.h"

#include <QMainWindow>
#include <QString>
#include <QVariantMap>

class AnalysisPanel;
class ModelDownloads;
class ModelServerClient;
class QAction;
class QCloseEvent;
class QPushButton;
class QSplitter;
class QStatusBar;
class SourcePanel;
class WindowHeader;
class Workbench;

// The header, the toolbar with the run commands, the run's progress strip,
// the source and analysis panels and the status bar: the window lays them
// out and binds them to the workbench, which decides what happens; it opens
// the model chooser and the setup wizard when asked.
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

    void _build_ui();
    QWidget* _build_toolbar(QWidget* central);
    void _build_panels(QWidget* central, class QVBoxLayout* root);
    // Every button named by its words, the keys that move between the
    // window's parts, and the caret where the user works first.
    void _set_up_keyboard();
    void _bind();
    void _update_status_bar_msg(const QString& text = QString());

    // The run commands' tool tips: each its own, and the context hint.
    void _update_action_tips();
    // Ctrl+Tab, from anywhere in the window, as Tab goes outside the editor.
    void _move_focus(bool forward);

    void _open_model_dialog();
    void _run_wizard();

    QVariantMap user_data;
    ModelServerClient* _server = nullptr;
    Workbench* _bench = nullptr;

    WindowHeader* _header = nullptr;
    QAction* _run_commands[3] = {};  // Explain, Fix Bugs, Code Review
    QString _run_tips[3];            // their own tool tips, naming their keys
    QAction* _stop = nullptr;
    QPushButton* btn_explain = nullptr;
    QPushButton* btn_fix = nullptr;
    QPushButton* btn_review = nullptr;
    QPushButton* btn_stop = nullptr;
    QStatusBar* status_bar = nullptr;
    SourcePanel* _source_panel = nullptr;
    AnalysisPanel* _analysis_panel = nullptr;
    QSplitter* _splitter = nullptr;

    // The session's model downloads; each outlives the wizard that starts it.
    ModelDownloads* _downloads = nullptr;
};
