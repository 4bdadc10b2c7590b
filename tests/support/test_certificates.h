#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Certificate authorities and server certificates made with the openssl
// command in a temporary folder that lives as long as the object.
class TestCertificates {
  public:
    TestCertificates();

    // <name>.pem and <name>.key: a self-signed CA.
    bool make_ca(const QString& name);
    // <name>.pem and <name>.key: a server certificate signed by the CA `ca`,
    // valid for `alt_names` ("IP:127.0.0.1", "DNS:localhost", ...).
    bool make_server(const QString& name, const QString& ca, const QStringList& alt_names);

    QString pem(const QString& name) const;
    QString key(const QString& name) const;
    QString error() const { return _error; }

  private:
    bool _openssl(const QStringList& args);
    bool _write(const QString& file, const QByteArray& text);

    QTemporaryDir _dir;
    QString _error;
    int _serial = 1;
};
