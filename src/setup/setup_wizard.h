#pragma once

#include "setup/wizard_page.h"

#include <QDialog>
#include <QString>

class ModelDownloads;
class ModelServerClient;
class WizardFooter;

// How long a page shows before it acts: the server check, the start of the
// download, and the step from a finished download to the done page. The
// wizard keeps the defaults; tests shorten them.
struct WizardPacing {
    int check_delay_ms = 300;
    int download_delay_ms = 400;
    int done_delay_ms = 800;
};

// The five-page first-run dialog: welcome, server check, model choice,
// download, done. The wizard is the frame and the order of the pages; each
// page is an object of its own, made when it shows and let go when it is
// left. It opens on the welcome page, or on the page of a download that runs
// with no page showing it. It hands the chosen model back through
// setup_complete.
class SetupWizard : public QDialog {
    Q_OBJECT
  public:
    // Every question to the server goes through `server`, off this thread.
    // Downloads go to `downloads`, which should outlive the wizard; without
    // one the wizard keeps its own, and its downloads end up abandoned with it.
    explicit SetupWizard(ModelServerClient* server, QWidget* parent = nullptr,
                         ModelDownloads* downloads = nullptr, const WizardPacing& pacing = {});
    ~SetupWizard() override;

    // Closing stops the page on screen: its pending events do nothing, and
    // its download, if one runs, is no longer this wizard's to report.
    void done(int result) override;

    // Next on the model-choice page: skips the download for an installed family.
    void on_next_override();

    QString chosen_model;

  signals:
    // At most once per wizard, right before the dialog is accepted.
    void setup_complete(const QString& model);

  protected:
    // Esc goes to the page first: the download page asks before it cancels.
    // The close control is not Esc: it closes, and a download goes on.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend struct WizardAccess;

    void _show_page(WizardPage::Index index);
    WizardPage* _make_page(WizardPage::Index index);
    void _leave_page();
    void _go_back();
    void _finish();

    ModelServerClient* _server = nullptr;
    const WizardPacing _pacing;
    WizardFooter* _footer = nullptr;
    WizardPage* _page = nullptr;  // the page on screen, stopped once closed
    WizardPage::Index _current_page = WizardPage::Welcome;
    bool _completed = false;
    ModelDownloads* _downloads = nullptr;
};
