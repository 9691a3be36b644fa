/*
 * Runs the openssl command line to make a two-day CA and a server certificate signed by it, then
 * loads both through Qt, with the steps sharing files in the caller's folder.
 */
#include "support/test_pki.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QStandardPaths>

namespace lvtest {

bool makeThrowAwayPki(const QString &folder, ThrowAwayPki *pki)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return false;
    const QDir dir(folder);
    // Commands run inside folder, so the bare file names below resolve there; a failed start, a
    // run over 60 seconds or a non-zero exit gives false.
    const auto step = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.start(openssl, args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    QFile ext(dir.filePath(QStringLiteral("ext.cnf")));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n");
    // Closing flushes the text before openssl, a separate process, reads it.
    ext.close();
    // -nodes leaves the keys unencrypted, so no passphrase is needed to use them.
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // Signing needs the CA pair and the request from the first two commands, so && stops at the
    // first failure.
    const bool made =
        step(QStringList{"req", "-x509"} + ec +
             QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                         "/CN=Throw-away update test CA", "-addext",
                         "basicConstraints=critical,CA:TRUE", "-addext",
                         "keyUsage=critical,keyCertSign"}) &&
        step(QStringList{"req"} + ec +
             QStringList{"-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=localhost"}) &&
        step({"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
              "-CAcreateserial", "-out", "srv.pem", "-days", "2", "-extfile", "ext.cnf"});
    if (!made)
        return false;
    pki->caFile = dir.filePath(QStringLiteral("ca.pem"));
    pki->ca = QSslCertificate::fromPath(pki->caFile);
    pki->server.certificate =
        QSslCertificate::fromPath(dir.filePath(QStringLiteral("srv.pem"))).value(0);
    QFile key(dir.filePath(QStringLiteral("srv.key")));
    if (!key.open(QIODevice::ReadOnly))
        return false;
    pki->server.key = QSslKey(key.readAll(), QSsl::Ec);
    // Certificates or a key that failed to load show up here as an empty list or null objects.
    return pki->ca.size() == 1 && !pki->server.certificate.isNull() && !pki->server.key.isNull();
}

} // namespace lvtest
