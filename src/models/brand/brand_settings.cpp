/*
 * Holds one set of brand settings for the process, and builds and checks addresses against it. The
 * set is made from build constants on first use; brandUrl() and isAllowedBrandUrl() read the same
 * object, so a change through setBrandSettings() reaches both.
 */
#include "models/brand/brand_settings.h"

#include <brand_config.h>

#include <QFile>
#include <QUrlQuery>

namespace lv {

namespace {

BrandSettings &current()
{
    static BrandSettings settings = [] {
        BrandSettings s;
        s.webHost = QStringLiteral(LV_BRAND_WEB_HOST);
        s.updatePublicKey = QByteArrayLiteral(LV_BRAND_UPDATE_PUBLIC_KEY);
#if LV_BRAND_TEST_OVERRIDES
        // Builds made with their tests only: a test of the real program serves the brand host
        // itself ("host:port") with a certificate of its own authority (a PEM file). The
        // installer key is never replaced, so nothing unsigned can be started this way.
        const QString host = qEnvironmentVariable("LUMIVANE_TEST_BRAND_HOST");
        if (!host.isEmpty()) {
            const int colon = host.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            // "localhost:8443" gives host "localhost" and port 8443. Without a colon, or with no
            // number after the last one, the whole text is the host and the port stays -1, which
            // means the default.
            const int port = colon > 0 ? host.mid(colon + 1).toInt(&ok) : -1;
            s.webHost = ok ? host.left(colon) : host;
            s.webPort = ok ? port : -1;
        }
        const QString ca = qEnvironmentVariable("LUMIVANE_TEST_BRAND_CA");
        if (!ca.isEmpty())
            s.extraCaCertificates = QSslCertificate::fromPath(ca);
#endif
        return s;
    }();
    return settings;
}

} // namespace

const BrandSettings &brandSettings()
{
    return current();
}

// Hands back the replaced settings so that a caller can restore them later. References from
// brandSettings() point to the same object and see the new values.
BrandSettings setBrandSettings(BrandSettings settings)
{
    BrandSettings previous = std::move(current());
    current() = std::move(settings);
    return previous;
}

QUrl brandUrl(const QString &pathAndQuery)
{
    const BrandSettings &s = brandSettings();
    QString text = QStringLiteral("https://") + s.webHost;
    if (s.webPort > 0)
        text += QLatin1Char(':') + QString::number(s.webPort);
    return QUrl(text + pathAndQuery);
}

QUrl browserAddress(const QUrl &url)
{
    QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("embed")))
        return url;
    query.removeAllQueryItems(QStringLiteral("embed"));
    QUrl address = url;
    // A null string removes the question mark too: "?embed=1" disappears, while "?embed=1&a=2"
    // becomes "?a=2".
    address.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded),
                     QUrl::StrictMode);
    return address;
}

bool isAllowedBrandUrl(const QUrl &url)
{
    const BrandSettings &s = brandSettings();
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    if (url.host().compare(s.webHost, Qt::CaseInsensitive) != 0)
        return false;
    return url.port(443) == (s.webPort > 0 ? s.webPort : 443);
}

bool isAllowedBrandUrl(const QString &text)
{
    // Strict parsing makes a malformed text invalid, where the default mode would try to repair it
    // first.
    const QUrl url(text, QUrl::StrictMode);
    return isAllowedBrandUrl(url);
}

} // namespace lv
