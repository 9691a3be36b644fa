#pragma once

#include <QJsonObject>
#include <QWidget>

namespace lv {

class WindowContext;

// The root of a port-forward window: the window's own session object exists for the components
// outside the tabs, and the tab page shows one port-forward page per peer.
class DesktopPortForwardScreen : public QWidget
{
    Q_OBJECT
public:
    DesktopPortForwardScreen(WindowContext &context, const QJsonObject &params,
                             QWidget *parent = nullptr);
};

// The window's root, made from the window's arguments (a session screen builder).
QWidget *makePortForwardScreen(WindowContext &context, const QJsonObject &arguments,
                               QWidget *parent);

} // namespace lv
