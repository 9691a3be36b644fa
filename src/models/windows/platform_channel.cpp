/*
 * Shifts the pointer from where it is now, on a fixed list of Qt platform plugins; the answer is
 * ready when the call returns.
 */
#include "models/windows/platform_channel.h"

#include <QCursor>
#include <QGuiApplication>

namespace lv {

reactive::Future<bool> LvPlatformChannel::bumpMouse(int dx, int dy)
{
    const QString platform = QGuiApplication::platformName();
    const bool canWarp = platform == QLatin1String("xcb") || platform == QLatin1String("windows") ||
                         platform == QLatin1String("cocoa");
    if (!canWarp)
        return reactive::Future<bool>::ready(false);
    QCursor::setPos(QCursor::pos() + QPoint(dx, dy));
    return reactive::Future<bool>::ready(true);
}

} // namespace lv
