#include "sim_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cstring>

namespace lvsim {

std::string copyImageToClipboard(const std::vector<uint8_t> &rgba, int width, int height)
{
    if (width < 1 || height < 1 || rgba.size() != size_t(width) * size_t(height) * 4)
        return "Cannot copy the screenshot: the picture is incomplete";
    // A process without a graphical interface has no clipboard of its own.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return "Cannot copy the screenshot: there is no clipboard";
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return "Cannot copy the screenshot: out of memory";
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), rgba.data() + size_t(y) * row, row);
    // Posted to the application object, whose thread is the interface's: the clipboard may only
    // be touched there.
    QMetaObject::invokeMethod(
        app, [image = std::move(image)] { QGuiApplication::clipboard()->setImage(image); },
        Qt::QueuedConnection);
    return {};
}

} // namespace lvsim
