/*
 * Writes openssl configuration files into the temporary folder and runs the openssl command there
 * to turn them into keys and certificates. Each step returns false on failure and leaves its
 * reason in _error, which later successes do not clear, so the bool results decide and the text
 * only explains. A CA has to be made before a server certificate that names it, because signing
 * reads the CA's .pem and .key from the same folder.
 */
#include "test_certificates.h"

#include <QFile>
#include <QProcess>

TestCertificates::TestCertificates() {
    // A constructor cannot return a result, so a missing folder is only recorded here.
    if (!_dir.isValid()) _error = QStringLiteral("no temporary folder: ") + _dir.errorString();
}

QString TestCertificates::pem(const QString& name) const {
    return _dir.filePath(name + ".pem");
}
QString TestCertificates::key(const QString& name) const {
    return _dir.filePath(name + ".key");
}

// A short write counts as a failure too, so openssl is not run on a truncated configuration.
bool TestCertificates::_write(const QString& file, const QByteArray& text) {
    QFile f(_dir.filePath(file));
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        _error = QStringLiteral("cannot write ") + f.fileName();
        return false;
    }
    return true;
}

// Runs in the temporary folder, which lets the callers pass bare file names. Output and errors are
// merged so that the failure text holds whatever openssl printed.
bool TestCertificates::_openssl(const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(_dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A developer's own openssl configuration must not change what is made.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("OPENSSL_CONF"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("openssl"), args);
    // The wait also fails when openssl cannot be started or runs longer than 60 seconds; a crash
    // and a non-zero exit code are checked separately.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        _error = QStringLiteral("openssl %1 failed: %2 %3")
                     .arg(args.join(' '), p.errorString(), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool TestCertificates::make_ca(const QString& name) {
    const QByteArray config =
        "[req]\ndistinguished_name = dn\nprompt = no\n"
        "[dn]\nCN = " +
        name.toUtf8() +
        " test CA\n"
        "[ext]\nbasicConstraints = critical,CA:TRUE\n"
        "keyUsage = critical,keyCertSign,cRLSign\n"
        "subjectKeyIdentifier = hash\n";
    // The serial number is shared by all certificates of this object: a CA made first gets 1, the
    // server certificate after it 2.
    return _write(name + ".cnf", config) &&
           _openssl({"req", "-x509", "-config", name + ".cnf", "-extensions", "ext", "-newkey",
                     "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     name + ".key", "-out", name + ".pem", "-days", "2", "-set_serial",
                     QString::number(_serial++)});
}

bool TestCertificates::make_server(const QString& name, const QString& ca,
                                   const QStringList& alt_names) {
    const QByteArray config =
        "[req]\ndistinguished_name = dn\nprompt = no\n"
        "[dn]\nCN = " +
        name.toUtf8() +
        "\n"
        "[ext]\nbasicConstraints = critical,CA:FALSE\n"
        "keyUsage = critical,digitalSignature\n"
        "extendedKeyUsage = serverAuth\n"
        "subjectKeyIdentifier = hash\n"
        "authorityKeyIdentifier = keyid\n"
        "subjectAltName = " +
        alt_names.join(',').toUtf8() + "\n";
    // Two steps: a new key with a signing request, then the CA's signature on it. The extensions
    // are given at the signing step, from the same .cnf. The name must differ from the CA's, as
    // the first step writes name.key before the CA's key is read.
    return _write(name + ".cnf", config) &&
           _openssl({"req", "-new", "-config", name + ".cnf", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key", "-out",
                     name + ".csr"}) &&
           _openssl({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey",
                     ca + ".key", "-set_serial", QString::number(_serial++), "-days", "2",
                     "-extfile", name + ".cnf", "-extensions", "ext", "-out", name + ".pem"});
}
