#include "account/account_driver_scope.h"
#include "account/sign_in_gate.h"
#include "app/main_window.h"
#include "base/thread_keeper.h"
#include "server/http_client.h"
#include "server/model_server_client.h"
#include "server/model_server_setting.h"

#include <QApplication>
#include <QStyleFactory>
#include <QVariantMap>

#include <optional>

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
        ModelServerClient server(model_server_from_settings());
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
