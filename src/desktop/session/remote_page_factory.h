#pragma once

// The session pages of a remote-desktop window's tabs and of a camera window's, and those
// windows' root screens.

#include <QJsonObject>

class QWidget;

namespace lv {

struct SessionPageFactory;
class WindowContext;

// Makes a RemotePage per tab: the page's session object, its snapshot for a window that takes
// the tab over, and keeping the core's session open when the tab moves away.
SessionPageFactory remotePageFactory();
// The same with a ViewCameraPage per tab.
SessionPageFactory viewCameraPageFactory();

// The root of a remote-desktop window: its tab page of remote-control pages, made from the
// window's arguments.
QWidget *makeRemoteSessionScreen(WindowContext &context, const QJsonObject &arguments,
                                 QWidget *parent);
// The root of a camera window: its tab page of camera pages.
QWidget *makeViewCameraSessionScreen(WindowContext &context, const QJsonObject &arguments,
                                     QWidget *parent);

} // namespace lv
