#include "server/model_server_setting.h"

#include "base/settings.h"
#include "server/server_address.h"

#include <QCoreApplication>

namespace {

const QString kHost = QStringLiteral("OLLAMA_HOST");
const QString kApiKey = QStringLiteral("OLLAMA_API_KEY");

// A server across a network answers later than one on this machine: a
// handshake over a VPN, a shared server busy with someone else's request, a
// large model loading before its first token.
void fit_for_network(ModelServerEndpoint* e) {
    e->running_ms = 10000;
    e->models_ms = 15000;
    e->generate_ms = 600000;
}

}  // namespace

ModelServerEndpoint model_server_from_settings() {
    ModelServerEndpoint e;
    e.max_context = Settings::max_context();
    const SettingValue host = Settings::get_shared(kHost);
    const QString api_key = Settings::get_shared(kApiKey).value;
    if (!host.present) {
        e.api_key = api_key;
        return e;
    }
    const ServerAddress address = parse_server_address(host.value);
    if (!address.ok()) {
        e.base.clear();
        e.address_error =
            QCoreApplication::translate("ModelServerSetting",
                                        "Cannot read the model server's address from %1: %2.")
                .arg(Settings::origin(kHost, host), address.error);
        return e;
    }
    e.base = address.base();
    e.remote = !address.local;
    e.user = address.user;
    e.password = address.password;
    // A request carries one Authorization header: the address's own
    // credentials are the more particular choice.
    if (e.user.isEmpty() && (address.local || address.encrypted())) e.api_key = api_key;
    e.serve_address = address.host_port();
    if (e.remote) fit_for_network(&e);
    return e;
}
