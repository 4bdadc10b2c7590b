#pragma once

#include <QDialog>
#include "account/account_lookup.h"
#include "account/password_check.h"

#include <QVariantMap>

class QLabel;
class QThread;
class QLineEdit;
class QPushButton;

// The modal sign-in dialog in front of the main window. It ends accepted only
// after a verified sign-in, right after handing on the account record.
class LoginDialog : public QDialog {
    Q_OBJECT
  public:
    // `timeouts` bound each talk with the account store; sign-in keeps the
    // defaults.
    explicit LoginDialog(QWidget* parent = nullptr, const StoreTimeouts& timeouts = {});
    // A lookup still running is left to finish on its own thread.
    ~LoginDialog() override;

    // Lookups of any dialog that may still use the database driver, which
    // must not be torn down under them.
    static int lookups_in_flight();

    QLineEdit* txt_email = nullptr;
    QLineEdit* txt_password = nullptr;
    QLabel* lbl_error = nullptr;
    QPushButton* btn_submit = nullptr;
    QPushButton* btn_register_link = nullptr;

  signals:
    void login_success(const QVariantMap& user_data);

  private:
    friend struct LoginDialogAccess;

    void _do_login();
    void _take_lookup(const AccountLookup::Result& found, const PasswordCheck::Result& check);
    void _open_register();
    void _show_message(const QString& text);
    // Focuses the field with its text selected: what is typed next replaces it.
    void _select_for_retyping(QLineEdit* field);

    const StoreTimeouts _timeouts;
    QThread* _lookup = nullptr;  // the attempt in progress, without parent
    quint64 _attempt = 0;        // bumped by every attempt and by the dialog's ending
};
