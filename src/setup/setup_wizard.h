#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class ModelDownload;
class ModelDownloads;
class ModelServerClient;
class OllamaServerThread;
class QButtonGroup;
class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QThread;
class QVBoxLayout;

// How long a page shows before it acts: the server check, the start of the
// download, and the step from a finished download to the done page. The
// wizard keeps the defaults; tests shorten them.
struct WizardPacing {
    int check_delay_ms = 300;
    int download_delay_ms = 400;
    int done_delay_ms = 800;
};

// The five-page first-run dialog: welcome, server check, model choice,
// download, done. It hands the chosen model back through setup_complete.
class SetupWizard : public QDialog {
    Q_OBJECT
  public:
    // Every question to the server goes through `server`, off this thread.
    // Downloads go to `downloads`, which should outlive the wizard; without
    // one the wizard keeps its own, and its downloads end up abandoned with it.
    explicit SetupWizard(ModelServerClient* server, QWidget* parent = nullptr,
                         ModelDownloads* downloads = nullptr, const WizardPacing& pacing = {});
    // Threads still running are handed to ThreadKeeper, never destroyed.
    ~SetupWizard() override;

    // Closing ends the page on screen: its pending events do nothing, and its
    // download, if one runs, is no longer this wizard's to report.
    void done(int result) override;

    // Next on the model-choice page: skips the download for an installed family.
    void on_next_override();

    QString chosen_model;

  signals:
    // At most once per wizard, right before the dialog is accepted.
    void setup_complete(const QString& model);

  private:
    friend struct TestAccess;

    using PageBuilder = void (SetupWizard::*)(QVBoxLayout*);

    void _build();
    void _build_pages();
    void _show_page(int idx);
    void _go_next();
    void _go_back();
    void _set_next_action(void (SetupWizard::*action)());

    // Page events (timers, thread signals) act only while the showing that
    // started them is still the one on screen.
    bool _is_showing(int page, quint64 showing) const;

    // Drops the wizard's hold on a thread; a running one lives on until it ends.
    void _retire_thread(QThread* thread);

    void _page_welcome(QVBoxLayout* layout);
    void _page_ollama_check(QVBoxLayout* layout);
    void _do_ollama_check();
    void _take_ollama_check(bool running);
    void _ollama_ready();
    void _ollama_failed(const QString& msg);
    void _open_ollama_download();

    void _page_model_choice(QVBoxLayout* layout);
    void _fill_model_choice(QVBoxLayout* layout, const QStringList& installed);
    void _page_download(QVBoxLayout* layout);
    void _watch_download(ModelDownload* download);
    void _unwatch_download();
    void _on_pull_progress(const QStringList& lines, int percent);
    void _on_pull_done();
    void _on_pull_error(const QString& err);
    void _page_done(QVBoxLayout* layout);
    void _finish();

    ModelServerClient* _server = nullptr;
    const WizardPacing _pacing;
    QVBoxLayout* _layout = nullptr;
    QWidget* _content = nullptr;
    QPushButton* _btn_back = nullptr;
    QPushButton* _btn_next = nullptr;
    QList<PageBuilder> _pages;
    int _current_page = -1;
    quint64 _showing = 0;  // bumped by every _show_page
    bool _completed = false;

    // Valid only while their page is shown.
    QLabel* _check_status = nullptr;
    QProgressBar* _check_pb = nullptr;
    QLabel* _check_detail = nullptr;
    QPushButton* _btn_install_hint = nullptr;
    QPushButton* _btn_retry = nullptr;
    QButtonGroup* _radio_group = nullptr;
    QProgressBar* _dl_pb = nullptr;
    QLabel* _dl_status = nullptr;
    QTextEdit* _dl_log = nullptr;

    // Created without parent; see _retire_thread.
    OllamaServerThread* _srv_thread = nullptr;

    ModelDownloads* _downloads = nullptr;
    QPointer<ModelDownload> _download;  // the one page 3 shows
};
