/*
 * Finds a free loopback port by listening on port 0, then closes the listener before returning the
 * address.
 */
#include "refused_address.h"

#include <QHostAddress>
#include <QTcpServer>

QString refused_base_url() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return QStringLiteral("http://127.0.0.1:9");
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}
