#pragma once

// A certificate authority made for one test alone (by openssl, at test time) and a server
// certificate it signed for localhost and 127.0.0.1: the program trusts it only where a test
// says so.

#include "support/http_test_server.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace lvtest {

struct ThrowAwayPki
{
    QList<QSslCertificate> ca;
    // The authority's certificate as a PEM file in the folder.
    QString caFile;
    HttpTestTls server;
};

// Makes the authority and the server's key and certificate in folder; false when openssl is
// missing or failed.
bool makeThrowAwayPki(const QString &folder, ThrowAwayPki *pki);

} // namespace lvtest
