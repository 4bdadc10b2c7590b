/*
 * Words what the user is told about the model server, working from the endpoint's fields alone. An
 * address error is looked at before the remote flag and the base URL, so those two count only for
 * a readable address. The tool tip and the in-clear check share one https test, which keeps them
 * in agreement.
 */
#include "server/server_place.h"

#include <QCoreApplication>
#include <QUrl>

namespace {

bool encrypted(const ModelServerEndpoint& server) {
    return server.base.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

}  // namespace

QString server_tagline(const ModelServerEndpoint& server) {
    if (!server.address_error.isEmpty())
        return QCoreApplication::translate("ServerPlace", "Ollama address not readable");
    if (!server.remote)
        return QCoreApplication::translate("ServerPlace", "100% local · free · Ollama");
    const QUrl url(server.base);
    // QUrl::host() returns an IPv6 address without brackets; they are put back so that the port
    // stays distinct: "[fd00::2]:11434".
    const QString host = url.host().contains(u':') ? u'[' + url.host() + u']' : url.host();
    return QCoreApplication::translate("ServerPlace", "Ollama at %1:%2").arg(host).arg(url.port());
}

QString server_tool_tip(const ModelServerEndpoint& server) {
    if (!server.address_error.isEmpty()) return server.address_error;
    QString tip = QCoreApplication::translate("ServerPlace", "Ollama at ") + server.base;
    if (!server.remote) return tip + QCoreApplication::translate("ServerPlace", " (this machine)");
    if (encrypted(server))
        return tip + QCoreApplication::translate("ServerPlace", " (encrypted: https)");
    tip += QCoreApplication::translate(
        "ServerPlace", " — not encrypted: your code and prompts cross the network as they are");
    return tip;
}

bool server_crosses_network_in_clear(const ModelServerEndpoint& server) {
    return server.address_error.isEmpty() && server.remote && !encrypted(server);
}

QString server_in_clear_text() {
    return QCoreApplication::translate("ServerPlace", "not encrypted");
}
