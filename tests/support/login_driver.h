#pragma once

#include "account/login_dialog.h"
#include "modal_driver.h"

#include <QPushButton>

#include <functional>

// Calls `act` with the sign-in dialog once it runs modally. A sign-in that
// is refused leaves the dialog open once the attempt is over: it is ended
// then, so the test reports that instead of hanging.
inline ModalDriver drive_login_dialog(std::function<void(LoginDialog*)> act,
                                      int timeout_ms = 20000) {
    return ModalDriver::stepping<LoginDialog>(
        [act, acted = false](LoginDialog* dialog) mutable {
            if (!acted) {
                acted = true;
                act(dialog);
                return false;
            }
            if (!dialog->btn_submit->isEnabled() || dialog->result() == QDialog::Accepted)
                return false;
            dialog->reject();
            return true;
        },
        timeout_ms);
}
