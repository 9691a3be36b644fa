#pragma once

// The brand's build settings: its web host, which alone serves updates, the cabinet and the
// guide, and the public key that signs its installers. Tests point them at a loopback server.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace lv {

struct BrandSettings
{
    QString webHost;
    // -1: the https default.
    int webPort = -1;
    // The Ed25519 public key (32 bytes, base64) that every installer's detached signature must
    // verify against; an empty or malformed key verifies nothing.
    QByteArray updatePublicKey;
    // Certificate authorities trusted for the brand host on top of the system's (tests only).
    QList<QSslCertificate> extraCaCertificates;
    int feedTimeoutMs = 8000;
    int downloadTimeoutMs = 60000;
    qint64 maxFeedBytes = 1 << 20;
    qint64 maxInstallerBytes = qint64(512) << 20;
};

const BrandSettings &brandSettings();
// Answers the settings it replaces.
BrandSettings setBrandSettings(BrandSettings settings);

// "https://<host>[:port]" + path (the path may carry a query).
QUrl brandUrl(const QString &pathAndQuery);

// The address for the system browser: without the "embed" query item, which asks the site for a
// page to show inside the program.
QUrl browserAddress(const QUrl &url);

// Whether text is an https address on the brand web host (and port).
bool isAllowedBrandUrl(const QString &text);
bool isAllowedBrandUrl(const QUrl &url);

} // namespace lv
