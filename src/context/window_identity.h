#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace lv {

// The kind of a window. The index is the "type" of session-window arguments and the
// "window_type" of monitor requests; the name is used in frame keys and tab moves.
enum class WindowType {
    Main = 0,
    RemoteDesktop,
    FileTransfer,
    ViewCamera,
    PortForward,
    Terminal,
    Unknown
};

// The mode of a program instance.
enum class DesktopType { main, cm, remote, fileTransfer, viewCamera, portForward, terminal };

// Version classes of the Windows releases, oldest first.
enum class WindowsTarget { xp, vista, w7, w8, w8_1, w10, w11 };

WindowType windowTypeFromIndex(int index);
QString windowTypeName(WindowType type);
// The method that opens a session in an existing window of the kind; empty when there is none.
QString windowTypeNewSessionMethod(WindowType type);

WindowsTarget getWindowsTarget(int buildNumber);

// The operating system's build number: the Windows build where there is one, 0 elsewhere. Tests
// replace the provider.
int getWindowsTargetBuildNumber();
void setWindowsBuildNumberProvider(std::function<int()> provider);

} // namespace lv
