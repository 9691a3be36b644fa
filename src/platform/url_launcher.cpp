/*
 * Passes web addresses to the opener held in one process-wide slot, or to QDesktopServices when
 * that slot is empty. Both launch() overloads go through the same check first.
 */
#include "platform/url_launcher.h"

#include <QDesktopServices>
#include <QLoggingCategory>

namespace lv::platform {

namespace {

Q_LOGGING_CATEGORY(lcUrlLauncher, "lumivane.platform.url")

UrlLauncher::Opener &currentOpener()
{
    static UrlLauncher::Opener opener;
    return opener;
}

} // namespace

bool UrlLauncher::isWebUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool UrlLauncher::launch(const QUrl &url)
{
    if (!isWebUrl(url)) {
        // The address may carry a token in its query: log only that it was refused.
        qCWarning(lcUrlLauncher) << "Refusing to open a link that is not a web address";
        return false;
    }
    if (const Opener &opener = currentOpener())
        return opener(url);
    return QDesktopServices::openUrl(url);
}

bool UrlLauncher::launch(const QString &url)
{
    // Text without a scheme, such as "example.com", parses as a relative path with no host, so it
    // is refused.
    return launch(QUrl(url));
}

UrlLauncher::Opener UrlLauncher::setOpener(Opener opener)
{
    // A moved-from std::function has an unspecified value; the next assignment makes it definite.
    Opener previous = std::move(currentOpener());
    currentOpener() = std::move(opener);
    return previous;
}

} // namespace lv::platform
