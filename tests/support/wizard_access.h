/*
 * Gives tests a way to the wizard's footer, current page and page widgets without changing the
 * wizard's public interface. The page accessors hand a pointer to a private field to get(), which
 * casts the page on show to the type that owns the field and reads it. The lookup is made anew at
 * each call, so a test should ask again after the wizard has moved to another page. A few
 * functions also drive the wizard: they open the download, show a chosen page or go back.
 */
#pragma once

#include "server/ollama_server_thread.h"
#include "server/pull_model_thread.h"
#include "setup/download_page.h"
#include "setup/model_choice_page.h"
#include "setup/model_download.h"
#include "setup/server_check_page.h"
#include "setup/setup_wizard.h"
#include "setup/wizard_footer.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

// The private parts of the setup wizard and its pages, for tests. A page's
// widgets are found on the page on show; another page, or none, gives null.
struct WizardAccess {
    static int page(const SetupWizard& w) { return w._current_page; }
    static QPushButton* next(const SetupWizard& w) { return w._footer->next(); }
    static QPushButton* back(const SetupWizard& w) { return w._footer->back(); }
    // The widget of the page on show, whichever type it has; page() gives its index instead.
    static QWidget* content(const SetupWizard& w) { return w._page; }

    static QLabel* check_status(const SetupWizard& w) { return get(w, &ServerCheckPage::_status); }
    static QProgressBar* check_pb(const SetupWizard& w) { return get(w, &ServerCheckPage::_bar); }
    static QLabel* check_detail(const SetupWizard& w) { return get(w, &ServerCheckPage::_detail); }
    static QLabel* check_address(const SetupWizard& w) {
        return get(w, &ServerCheckPage::_address);
    }
    static QLabel* check_not_encrypted(const SetupWizard& w) {
        return get(w, &ServerCheckPage::_not_encrypted);
    }
    static QPushButton* check_copy(const SetupWizard& w) { return get(w, &ServerCheckPage::_copy); }
    static QPushButton* install_hint(const SetupWizard& w) {
        return get(w, &ServerCheckPage::_install_hint);
    }
    static QPushButton* retry(const SetupWizard& w) { return get(w, &ServerCheckPage::_retry); }
    static QThread* srv_thread(const SetupWizard& w) { return get(w, &ServerCheckPage::_launcher); }
    // Does nothing unless the server check page is on show.
    static void open_download(SetupWizard& w) {
        if (auto* p = qobject_cast<ServerCheckPage*>(w._page)) p->open_download();
    }

    static QButtonGroup* radios(const SetupWizard& w) { return get(w, &ModelChoicePage::_group); }

    static QProgressBar* dl_pb(const SetupWizard& w) { return get(w, &DownloadPage::_bar); }
    static QLabel* dl_size(const SetupWizard& w) { return get(w, &DownloadPage::_size); }
    static QLabel* dl_status(const SetupWizard& w) { return get(w, &DownloadPage::_status); }
    static QTextEdit* dl_log(const SetupWizard& w) { return get(w, &DownloadPage::_log); }
    static QLabel* dl_pct(const SetupWizard& w) { return get(w, &DownloadPage::_pct); }
    static QLabel* dl_rate(const SetupWizard& w) { return get(w, &DownloadPage::_rate); }
    static QPushButton* dl_cancel(const SetupWizard& w) {
        return get(w, &DownloadPage::_cancel_button);
    }
    static QPushButton* dl_retry(const SetupWizard& w) {
        return get(w, &DownloadPage::_retry_button);
    }
    // These two belong to the model choice page, unlike the accessors above them, so they give
    // null while the download page is on show.
    static QLineEdit* other_model(const SetupWizard& w) { return get(w, &ModelChoicePage::_other); }
    static QLabel* other_error(const SetupWizard& w) {
        return get(w, &ModelChoicePage::_other_error);
    }
    // The download the page shows, once it has one (a moment after it is
    // shown, at once when joining a running download); null after it has
    // ended.
    static ModelDownload* download(const SetupWizard& w) {
        // Not done through get(), because the field is a smart pointer and callers want the plain
        // one.
        auto* p = qobject_cast<DownloadPage*>(w._page);
        return p ? p->_download.data() : nullptr;
    }
    // Null in two more cases than a missing thread: another page is on show, or the page has no
    // download.
    static PullModelThread* pull_thread(const SetupWizard& w) {
        ModelDownload* d = download(w);
        return d ? d->worker() : nullptr;
    }

    static const WizardPacing& pacing(const SetupWizard& w) { return w._pacing; }
    // An index outside Welcome to Done, both included, is ignored without a word, so that only
    // real pages are cast to the enum. A test that passes a wrong index sees the page unchanged.
    static void show_page(SetupWizard& w, int idx) {
        if (idx >= WizardPage::Welcome && idx <= WizardPage::Done)
            w._show_page(WizardPage::Index(idx));
    }
    static void go_back(SetupWizard& w) { w._go_back(); }

  private:
    // Page and Field are both deduced from the member pointer. With the server check page on show,
    // dl_pb() asks for a DownloadPage, the cast gives null and so does the call; check_pb() finds
    // its bar. The cast also takes a null page, so a wizard without one needs no check of its own.
    template <typename Page, typename Field>
    static Field get(const SetupWizard& w, Field Page::*field) {
        auto* p = qobject_cast<Page*>(w._page);
        return p ? p->*field : nullptr;
    }
};
