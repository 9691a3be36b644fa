#include "desktop/forward/desktop_port_forward_screen.h"

#include "context/window_context.h"
#include "desktop/forward/port_forward_tab_page.h"

#include <QVBoxLayout>

namespace lv {

DesktopPortForwardScreen::DesktopPortForwardScreen(WindowContext &context,
                                                   const QJsonObject &params, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopPortForwardScreen"));
    // The window's own session object (and its state model) exists before the tabs ask for it.
    context.globalFFI();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PortForwardTabPage(context, params, this));
}

QWidget *makePortForwardScreen(WindowContext &context, const QJsonObject &arguments,
                               QWidget *parent)
{
    return new DesktopPortForwardScreen(context, arguments, parent);
}

} // namespace lv
