#pragma once

#include <QUrl>

#include <functional>

namespace lv::platform {

// Hands web addresses to the system browser. Only http and https addresses ever leave the
// program: anything else (file:, javascript:, a custom scheme) is refused here, whatever the
// caller checked. The opener is replaceable so that tests can observe what would be opened
// instead of starting a browser.
class UrlLauncher
{
public:
    using Opener = std::function<bool(const QUrl &)>;

    UrlLauncher() = delete;

    // Whether url is an absolute http or https address with a host.
    static bool isWebUrl(const QUrl &url);

    // Opens url in the browser; false when it is not a web address or the opener failed.
    static bool launch(const QUrl &url);
    static bool launch(const QString &url);

    // Installs opener and answers the one it replaces; an empty opener restores the system one.
    static Opener setOpener(Opener opener);
};

} // namespace lv::platform
