#pragma once

#include <QDialog>
#include <QVariantMap>

class QLabel;
class QLineEdit;
class QPushButton;

// The modal sign-in dialog in front of the main window. It ends accepted only
// after a verified sign-in, right after handing on the account record.
class LoginDialog : public QDialog {
    Q_OBJECT
  public:
    explicit LoginDialog(QWidget* parent = nullptr);

    QLineEdit* txt_email = nullptr;
    QLineEdit* txt_password = nullptr;
    QLabel* lbl_error = nullptr;
    QPushButton* btn_submit = nullptr;
    QPushButton* btn_register_link = nullptr;

  signals:
    void login_success(const QVariantMap& user_data);

  private:
    friend struct TestAccess;

    void _do_login();
    void _open_register();
};
