/*
 * Maps window kinds to and from the indexes and names used outside the enum, and sorts Windows
 * build numbers into version classes. The build number comes from one replaceable function shared
 * by the whole process.
 */
#include "context/window_identity.h"

namespace lv {

namespace {

// Returns a reference to the static, so that the setter can assign through it; the static is made
// on the first call.
std::function<int()> &buildNumberProvider()
{
    // No Windows version query exists on this platform: the build number is 0.
    static std::function<int()> provider = [] {
        return 0;
    };
    return provider;
}

} // namespace

WindowType windowTypeFromIndex(int index)
{
    // Range check before the cast: 5 gives Terminal, while -1, 6 and above give Unknown.
    if (index >= int(WindowType::Main) && index < int(WindowType::Unknown))
        return WindowType(index);
    return WindowType::Unknown;
}

QString windowTypeName(WindowType type)
{
    switch (type) {
    case WindowType::Main:
        return QStringLiteral("Main");
    case WindowType::RemoteDesktop:
        return QStringLiteral("RemoteDesktop");
    case WindowType::FileTransfer:
        return QStringLiteral("FileTransfer");
    case WindowType::ViewCamera:
        return QStringLiteral("ViewCamera");
    case WindowType::PortForward:
        return QStringLiteral("PortForward");
    case WindowType::Terminal:
        return QStringLiteral("Terminal");
    case WindowType::Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

QString windowTypeNewSessionMethod(WindowType type)
{
    switch (type) {
    case WindowType::RemoteDesktop:
        return QStringLiteral("new_remote_desktop");
    case WindowType::FileTransfer:
        return QStringLiteral("new_file_transfer");
    case WindowType::ViewCamera:
        return QStringLiteral("new_view_camera");
    case WindowType::PortForward:
        return QStringLiteral("new_port_forward");
    // Main, Terminal and Unknown end here with a null string, which isEmpty() reports as empty.
    default:
        return {};
    }
}

WindowsTarget getWindowsTarget(int buildNumber)
{
    // The limits are tested from the highest down and the first match wins, so their order
    // matters: 19045 fails 22000, passes 10240 and gives w10. The default build number 0 passes
    // none of the lower limits and ends as xp.
    if (buildNumber >= 22000)
        return WindowsTarget::w11;
    if (buildNumber >= 10240)
        return WindowsTarget::w10;
    if (buildNumber >= 9600)
        return WindowsTarget::w8_1;
    if (buildNumber >= 9200)
        return WindowsTarget::w8;
    if (buildNumber >= 7601)
        return WindowsTarget::w7;
    if (buildNumber < 6002)
        return WindowsTarget::xp;
    return WindowsTarget::vista;
}

int getWindowsTargetBuildNumber()
{
    return buildNumberProvider()();
}

void setWindowsBuildNumberProvider(std::function<int()> provider)
{
    // An empty function is replaced by one that answers 0, because calling an empty std::function
    // throws.
    buildNumberProvider() = provider ? std::move(provider) : [] {
        return 0;
    };
}

} // namespace lv
