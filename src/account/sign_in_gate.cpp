/*
 * Catches the account record through a signal while exec() blocks, since the dialog's result code
 * alone cannot carry it.
 */
#include "account/sign_in_gate.h"

#include "account/login_dialog.h"

std::optional<QVariantMap> run_sign_in_gate() {
    LoginDialog dialog;
    QVariantMap record;
    QObject::connect(&dialog, &LoginDialog::login_success, &dialog,
                     [&record](const QVariantMap& user_data) { record = user_data; });
    const int ending = dialog.exec();
    if (ending == QDialog::Accepted && !record.isEmpty()) return record;
    return std::nullopt;
}
