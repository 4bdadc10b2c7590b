/*
 * Runs the wizard as one dialog with a fixed footer and a single page above it. _show_page() is
 * the one way to change pages: it leaves the old page, builds the next and ties its signals to the
 * footer, and a page moves on by emitting go. chosen_model carries the choice between pages, so it
 * must be set before the download or done page is built. Closing by any result passes through
 * done(), which stops the page first.
 */
#include "setup/setup_wizard.h"

#include "base/model_catalogue.h"
#include "base/theme.h"
#include "server/model_server_client.h"
#include "setup/done_page.h"
#include "setup/download_page.h"
#include "setup/model_choice_page.h"
#include "setup/model_download.h"
#include "setup/model_downloads.h"
#include "setup/server_check_page.h"
#include "setup/welcome_page.h"
#include "setup/wizard_footer.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

SetupWizard::SetupWizard(ModelServerClient* server, QWidget* parent, ModelDownloads* downloads,
                         const WizardPacing& pacing)
    : QDialog(parent),
      _server(server),
      _pacing(pacing),
      _downloads(downloads ? downloads : new ModelDownloads(server->endpoint(), this)) {
    setWindowTitle(tr("⚙️  Tessaline AI Setup"));
    setFixedSize(600, 500);
    setStyleSheet(QString::fromUtf8(WIZARD_STYLE));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    chosen_model = QString::fromUtf8(DEFAULT_MODEL);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _footer = new WizardFooter(this);
    layout->addWidget(_footer);
    connect(_footer->back(), &QPushButton::clicked, this, &SetupWizard::_go_back);
    // Looks _page up at click time, so this one connection serves every page in turn, and a
    // stopped page gets no click.
    connect(_footer->next(), &QPushButton::clicked, this, [this] {
        if (_page && !_page->stopped()) _page->next();
    });
    // A download that went on after its wizard closed is what the user
    // comes back for.
    if (ModelDownload* running = _downloads->unseen()) {
        // Set before the page is made, since _make_page() hands chosen_model to the download page.
        // A wizard with its own, still empty ModelDownloads always takes the other branch.
        chosen_model = running->model;
        _show_page(WizardPage::Download);
    } else {
        _show_page(WizardPage::Welcome);
    }
}

void SetupWizard::keyPressEvent(QKeyEvent* event) {
    // Only a plain Esc is offered to the page. When escape() returns false the key falls through
    // to QDialog, which rejects the dialog and so ends in done().
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && _page &&
        !_page->stopped() && _page->escape()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The pages go with the dialog; their destructors let go of what they watch.
SetupWizard::~SetupWizard() = default;

void SetupWizard::done(int result) {
    if (_page) _page->stop();
    QDialog::done(result);
}

void SetupWizard::_show_page(WizardPage::Index index) {
    _leave_page();
    _current_page = index;
    _page = _make_page(index);
    // Position 0 keeps the page above the footer, and stretch 1 gives it the spare height.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, _page, 1);

    // The footer takes the page's present state first, because signals emitted while the page was
    // being constructed had no connection yet.
    _footer->back()->setVisible(_page->back_ready());
    _footer->set_next(_page->next_text(), _page->next_ready());
    connect(_page, &WizardPage::next_enabled, _footer->next(), &QPushButton::setEnabled);
    connect(_page, &WizardPage::back_visible, _footer->back(), &QPushButton::setVisible);
    connect(_page, &WizardPage::go, this, &SetupWizard::_show_page);
    if (_footer->next()->isEnabled()) _footer->next()->setFocus();
}

WizardPage* SetupWizard::_make_page(WizardPage::Index index) {
    switch (index) {
        case WizardPage::Welcome:
            return new WelcomePage(this);
        case WizardPage::ServerCheck: {
            auto* page = new ServerCheckPage(_server, _pacing.check_delay_ms, this);
            connect(page, &ServerCheckPage::retry, this,
                    [this] { _show_page(WizardPage::ServerCheck); });
            return page;
        }
        case WizardPage::ModelChoice: {
            auto* page = new ModelChoicePage(_server, this);
            connect(page, &ModelChoicePage::chosen, this,
                    [this](const QString& model) { chosen_model = model; });
            return page;
        }
        case WizardPage::Download:
            return new DownloadPage(chosen_model, _downloads, _pacing.download_delay_ms,
                                    _pacing.done_delay_ms, this);
        case WizardPage::Done: {
            auto* page = new DonePage(chosen_model, this);
            connect(page, &DonePage::finished, this, &SetupWizard::_finish);
            return page;
        }
    }
    return nullptr;
}

void SetupWizard::_leave_page() {
    if (!_page) return;
    _page->leave();
    _page = nullptr;
}

void SetupWizard::_go_back() {
    // Going back is plain arithmetic on the index, so the Index values must stay consecutive and
    // in page order.
    if (_page && _current_page > WizardPage::Welcome)
        _show_page(WizardPage::Index(_current_page - 1));
}

void SetupWizard::on_next_override() {
    // The cast gives null for another page or for none, so the call then does nothing.
    auto* page = qobject_cast<ModelChoicePage*>(_page);
    if (page && !page->stopped()) page->choose();
}

void SetupWizard::_finish() {
    // The flag is set before the signal, so a slot that leads back here cannot emit setup_complete
    // twice.
    if (_completed) return;
    _completed = true;
    emit setup_complete(chosen_model);
    accept();
}
