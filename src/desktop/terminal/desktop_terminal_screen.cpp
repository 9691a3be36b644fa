#include "desktop/terminal/desktop_terminal_screen.h"

#include "context/window_context.h"
#include "desktop/terminal/terminal_tab_page.h"

#include <QVBoxLayout>

namespace lv {

QWidget *makeTerminalSessionScreen(WindowContext &context, const QJsonObject &arguments,
                                   QWidget *parent)
{
    auto *screen = new QWidget(parent);
    screen->setObjectName(QStringLiteral("DesktopTerminalScreen"));
    // The window's own session object holds the window's state before the tabs ask for it.
    context.globalFFI();
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TerminalTabPage(context, arguments, screen));
    return screen;
}

} // namespace lv
