/*
 * Puts an icon with a one-entry menu into the system tray; a click on the icon and the menu entry
 * both end in bringWindowBack(), which starts the window manager's coroutine for raising the main
 * window.
 */
#include "desktop/home/main_tray_icon.h"

#include "context/window_context.h"
#include "models/windows/multi_window_manager.h"
#include "reactive/tasks.h"
#include "ui/widgets/app_images.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>

namespace lv {

Q_LOGGING_CATEGORY(lcTray, "lumivane.tray")

MainTrayIcon::MainTrayIcon(WindowContext &context)
    : QObject(&context)
    , m_context(context)
    , m_icon(new QSystemTrayIcon(this))
{
    setObjectName(QStringLiteral("mainTrayIcon"));
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(loadIcon(size));
    m_icon->setIcon(icon);
    m_icon->setToolTip(QStringLiteral("QuillMark"));
    // The menu has no parent widget: the icon owns it through this object.
    auto *menu = new QMenu;
    // QSystemTrayIcon::setContextMenu() takes no ownership, so without this connection the menu
    // would leak.
    connect(this, &QObject::destroyed, menu, [menu] { delete menu; });
    menu->addAction(QStringLiteral("Открыть QuillMark"), this, [this] { bringWindowBack(); });
    m_icon->setContextMenu(menu);
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as the right click that opens the menu, must not raise the
                // window.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    bringWindowBack();
            });
    m_icon->show();
}

MainTrayIcon *MainTrayIcon::install(WindowContext &context)
{
    // The constructor makes the icon a direct child of the context, so a second call finds it
    // here.
    if (auto *existing = context.findChild<MainTrayIcon *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCDebug(lcTray) << "no system tray: the main window has no tray icon";
        return nullptr;
    }
    return new MainTrayIcon(context);
}

void MainTrayIcon::bringWindowBack()
{
    reactive::spawn(m_context.lumiVaneWinManager().windowOnTop(), "main window from the tray");
}

} // namespace lv
