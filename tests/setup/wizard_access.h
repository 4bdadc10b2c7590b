/*
 * Static accessors through which tests read the setup wizard's private state and run its private
 * steps. The getters return the wizard's own pointers, so a test that clicks a button or reads a
 * label acts on the live dialog. Such pointers must not be used once the wizard is deleted, which
 * can happen as soon as its modal run ends.
 */
#pragma once

#include "server/ollama_server_thread.h"
#include "server/pull_model_thread.h"
#include "setup/model_download.h"
#include "setup/setup_wizard.h"

#include <QButtonGroup>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

// The wizard's private parts, for its tests.
struct TestAccess {
    static int page(const SetupWizard& w) { return w._current_page; }
    static QPushButton* next(const SetupWizard& w) { return w._btn_next; }
    static QPushButton* back(const SetupWizard& w) { return w._btn_back; }
    static QWidget* content(const SetupWizard& w) { return w._content; }
    static QLabel* check_status(const SetupWizard& w) { return w._check_status; }
    static QProgressBar* check_pb(const SetupWizard& w) { return w._check_pb; }
    static QLabel* check_detail(const SetupWizard& w) { return w._check_detail; }
    static QPushButton* install_hint(const SetupWizard& w) { return w._btn_install_hint; }
    static QPushButton* retry(const SetupWizard& w) { return w._btn_retry; }
    static QButtonGroup* radios(const SetupWizard& w) { return w._radio_group; }
    static QProgressBar* dl_pb(const SetupWizard& w) { return w._dl_pb; }
    static QLabel* dl_status(const SetupWizard& w) { return w._dl_status; }
    static QTextEdit* dl_log(const SetupWizard& w) { return w._dl_log; }
    // Typed as the base QThread, enough for a test to watch it run and finish.
    static QThread* srv_thread(const SetupWizard& w) { return w._srv_thread; }
    static const WizardPacing& pacing(const SetupWizard& w) { return w._pacing; }
    // The download page 3 shows, once it has one (a moment after it is shown,
    // at once when joining a running download); null after it has ended.
    static ModelDownload* download(const SetupWizard& w) { return w._download; }
    // Null while there is no download, so a test may ask on any page.
    static PullModelThread* pull_thread(const SetupWizard& w) {
        return w._download ? w._download->worker() : nullptr;
    }
    // Jumps straight to a page, without the clicks on the next button that normally lead there.
    static void show_page(SetupWizard& w, int idx) { w._show_page(idx); }
    static void go_back(SetupWizard& w) { w._go_back(); }
    static void open_download(SetupWizard& w) { w._open_ollama_download(); }
};
