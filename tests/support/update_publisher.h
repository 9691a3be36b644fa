#pragma once

// The update publisher's side of a test: a signing key pair made for the test (its public half
// goes into the brand settings), the detached signatures of the files it offers, and the
// program's launchers recorded instead of run.

#include "platform/process_launcher.h"
#include "platform/url_launcher.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <sodium.h>

namespace lvtest {

// A fresh Ed25519 key pair.
inline void makeSigningKeys(QByteArray &publicKey, QByteArray &secretKey)
{
    publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                        reinterpret_cast<unsigned char *>(secretKey.data()));
}

// The detached signature of data with secretKey.
inline QByteArray signDetached(const QByteArray &secretKey, const QByteArray &data)
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

// Every address the program opens goes to opened, every program it starts to started; both
// launchers answer success. The lists must outlive the recording (until resetLaunchers).
inline void recordLaunchers(QList<QUrl> &opened, QStringList &started)
{
    lv::platform::UrlLauncher::setOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });
    lv::platform::ProcessLauncher::setStarter([&started](const QString &program) {
        started << program;
        return true;
    });
}

inline void resetLaunchers()
{
    lv::platform::ProcessLauncher::setStarter({});
    lv::platform::UrlLauncher::setOpener({});
}

} // namespace lvtest
