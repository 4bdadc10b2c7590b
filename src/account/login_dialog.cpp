#include "account/login_dialog.h"

#include "account/account_driver_scope.h"
#include "account/account_lookup.h"
#include "account/account_style.h"
#include "account/password_check.h"
#include "base/fonts.h"
#include "base/settings.h"
#include "base/theme.h"
#include "base/thread_keeper.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

const char* const kInvalid = QT_TRANSLATE_NOOP("LoginDialog", "Invalid email or password.");

constexpr int kWidth = 360;
constexpr int kHeight = 290;

}  // namespace

LoginDialog::LoginDialog(QWidget* parent, const StoreTimeouts& timeouts)
    : QDialog(parent), _timeouts(timeouts) {
    setWindowTitle(tr("🔓 Login - Tessaline AI"));
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QString::fromUtf8(WIZARD_STYLE));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* heading = new QLabel(tr("Sign in to your account"), this);
    heading->setFont(ui_font(14, true));
    layout->addWidget(heading);

    txt_email = new QLineEdit(this);
    txt_email->setPlaceholderText(tr("Email address"));
    // A placeholder is no name for a screen reader.
    txt_email->setAccessibleName(tr("Email address"));
    txt_email->setStyleSheet(style::sign_in_field());
    layout->addWidget(txt_email);

    txt_password = new QLineEdit(this);
    txt_password->setPlaceholderText(tr("Password"));
    txt_password->setAccessibleName(tr("Password"));
    txt_password->setStyleSheet(style::sign_in_field());
    txt_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(txt_password);

    lbl_error = new QLabel(this);
    lbl_error->setTextFormat(Qt::PlainText);  // messages from the driver and the store
    // A message names the setting or the failure the user has to act on: it
    // is shown whole, on as many lines as it takes.
    lbl_error->setWordWrap(true);
    lbl_error->setStyleSheet(style::sign_in_error());
    layout->addWidget(lbl_error);

    layout->addStretch();

    btn_submit = new QPushButton(tr("Login"), this);
    btn_submit->setObjectName(QStringLiteral("btn_primary"));
    btn_submit->setFixedHeight(36);
    connect(btn_submit, &QPushButton::clicked, this, &LoginDialog::_do_login);
    layout->addWidget(btn_submit);

    btn_register_link = new QPushButton(tr("Don't have an account? Register here"), this);
    btn_register_link->setStyleSheet(style::sign_in_link());
    btn_register_link->setCursor(Qt::CursorShape::PointingHandCursor);
    connect(btn_register_link, &QPushButton::clicked, this, &LoginDialog::_open_register);
    layout->addWidget(btn_register_link);

    // Esc or the close control during a lookup is a cancel: whatever the
    // lookup finds afterwards is dropped.
    connect(this, &QDialog::finished, this, [this] { ++_attempt; });
}

LoginDialog::~LoginDialog() {
    if (_lookup) {
        _lookup->disconnect(this);
        ThreadKeeper::adopt(_lookup);
    }
}

int LoginDialog::lookups_in_flight() {
    return AccountDriverScope::uses();
}

void LoginDialog::_do_login() {
    const QString email = txt_email->text().trimmed();
    const QString password = txt_password->text().trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        _show_message(tr("Please fill in all fields."));
        _select_for_retyping(email.isEmpty() ? txt_email : txt_password);
        return;
    }

    // The lookup runs on its own thread; the dialog stays live and shows that
    // it is connecting. The button is disabled, so a second click does nothing.
    btn_submit->setEnabled(false);
    _show_message(tr("Connecting to database..."));

    const quint64 attempt = ++_attempt;
    // The bcrypt check is slow by design; it runs there too.
    auto outcome = std::make_shared<std::pair<AccountLookup::Result, PasswordCheck::Result>>();
    auto use = std::make_shared<AccountDriverScope::Use>();
    QThread* lookup =
        QThread::create([email, password, outcome, timeouts = _timeouts, use]() mutable {
            outcome->first = AccountLookup::find_by_email(email, timeouts);
            if (outcome->first.outcome == AccountLookup::Outcome::Found)
                outcome->second = PasswordCheck::verify(password, outcome->first.record);
            use.reset();
        });
    _lookup = lookup;
    connect(lookup, &QThread::finished, this, [this, lookup, attempt, outcome] {
        if (_lookup == lookup) _lookup = nullptr;
        lookup->deleteLater();
        if (attempt == _attempt) _take_lookup(outcome->first, outcome->second);
    });
    lookup->start();
}

void LoginDialog::_take_lookup(const AccountLookup::Result& found,
                               const PasswordCheck::Result& check) {
    switch (found.outcome) {
        case AccountLookup::Outcome::Unreachable:
        case AccountLookup::Outcome::Failed:
            _show_message(found.message);
            btn_submit->setEnabled(true);
            return;
        case AccountLookup::Outcome::NotFound:
            _show_message(QCoreApplication::translate("LoginDialog", kInvalid));
            btn_submit->setEnabled(true);
            // Told as a wrong password (the answer gives no account away),
            // and the password is the likelier slip.
            _select_for_retyping(txt_password);
            return;
        case AccountLookup::Outcome::Found:
            break;
    }

    if (!check.verified) {
        _show_message(check.error.isEmpty() ? QCoreApplication::translate("LoginDialog", kInvalid)
                                            : check.error);
        btn_submit->setEnabled(true);
        _select_for_retyping(txt_password);
        return;
    }
    emit login_success(found.record);
    accept();
}

void LoginDialog::_select_for_retyping(QLineEdit* field) {
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void LoginDialog::_show_message(const QString& text) {
    lbl_error->setText(text);
    // The width stays; the dialog grows downwards as far as the message
    // needs, the free room above Login taken first, and shrinks back to its
    // own size for a short one.
    ensurePolished();  // measured in the style sheet's font
    setFixedHeight(std::max(kHeight, layout()->totalHeightForWidth(kWidth)));
}

void LoginDialog::_open_register() {
    const SettingValue setting = Settings::get(QStringLiteral("REGISTER_URL"));  // notr
    if (!setting.present) {
        _show_message(tr("Error: ") +
                      Settings::missing_message(QStringLiteral("REGISTER_URL")));  // notr
        return;
    }
    // Without xdg-open or a known browser nothing opens: the address then
    // stands where the user can read it.
    if (!QDesktopServices::openUrl(QUrl(setting.value)))
        _show_message(tr("No web browser could be opened. The sign-up page is at ") +
                      setting.value);
}
