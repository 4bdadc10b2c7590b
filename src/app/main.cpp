#include "account/account_lookup.h"
#include "account/login_dialog.h"
#include "account/sign_in_gate.h"
#include "app/main_window.h"
#include "base/thread_keeper.h"
#include "server/http_client.h"
#include "server/model_server_client.h"

#include <QApplication>
#include <QStyleFactory>
#include <QVariantMap>

#include <optional>

namespace {

// The database driver is set up once for the process and torn down after the
// last window is gone.
struct AccountDriverScope {
    AccountDriverScope() { AccountLookup::init_driver(); }
    // A lookup cancelled moments ago may still run: the process ends without
    // tearing the driver down under it.
    ~AccountDriverScope() {
        if (LoginDialog::lookups_in_flight() == 0) AccountLookup::cleanup_driver();
    }
    AccountDriverScope(const AccountDriverScope&) = delete;
    AccountDriverScope& operator=(const AccountDriverScope&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Names the configuration folder that holds tessaline.ini, whatever the
    // executable is called.
    QApplication::setApplicationName(QStringLiteral("tessaline"));
    // Lets the desktop match the window to its launcher entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ai.tessaline.Tessaline"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const AccountDriverScope account_driver;
    int rc = 0;
    if (const std::optional<QVariantMap> user_data = run_sign_in_gate()) {
        ModelServerClient server;
        MainWindow window{*user_data, &server};
        window.show();
        rc = QApplication::exec();
    }
    // A server start or a download may still run; end their transfers and
    // give them a moment, never destroying a running thread.
    HttpClient::abort_all();
    ThreadKeeper::shutdown(3000);
    return rc;
}
