#pragma once

// The remote-control pages of a remote-desktop window's tabs, and that window's root screen.

#include <QJsonObject>

class QWidget;

namespace lv {

struct SessionPageFactory;
class WindowContext;

// Makes a RemotePage per tab: the page's session object, its snapshot for a window that takes
// the tab over, and keeping the core's session open when the tab moves away.
SessionPageFactory remotePageFactory();

// The root of a remote-desktop window: its tab page of remote-control pages, made from the
// window's arguments.
QWidget *makeRemoteSessionScreen(WindowContext &context, const QJsonObject &arguments,
                                 QWidget *parent);

} // namespace lv
