#pragma once

#include "setup/wizard_page.h"

class ModelServerClient;
class OllamaServerThread;
class QLabel;
class QProgressBar;
class QPushButton;

// Whether the model server answers; if not, starts it when its program is
// installed, or tells how to install it. A server on another machine is
// neither started nor installed from here: the page waits for it, probing
// at the launcher's interval for as long as it shows. Retry asks for a fresh
// page.
class ServerCheckPage : public WizardPage {
    Q_OBJECT
  public:
    ServerCheckPage(ModelServerClient* server, int check_delay_ms, QWidget* parent = nullptr);
    // A server start still running is handed to ThreadKeeper; it ends on its own.
    ~ServerCheckPage() override;

    // Opens the vendor's download page in the browser.
    void open_download();
    // Puts the install command on the clipboard.
    void copy_command();

  signals:
    void retry();

  private:
    friend struct WizardAccess;

    void _check();
    void _take_check(bool running);
    void _wait_for_remote();
    void _take_remote_probe(bool running);
    void _show_address_error();
    void _started();
    void _failed(const QString& msg);

    ModelServerClient* _server;
    QLabel* _address = nullptr;        // null when the address could not be read
    QLabel* _not_encrypted = nullptr;  // only for plain http to another machine
    QLabel* _status;
    QProgressBar* _bar;
    QLabel* _detail;
    QPushButton* _copy;
    QPushButton* _install_hint;
    QPushButton* _retry;
    OllamaServerThread* _launcher = nullptr;  // no parent; see the destructor
};
