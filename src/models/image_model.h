#pragma once

// The session's latest frame image and the work that waits for the first one. The decoding path
// here is the plain one: the frame is copied once into an image of the display's size and handed
// back; a faster path may replace onRgba() without changing what it promises.

#include "common/coro_task.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

namespace lv {

class FFI;
class FrameLease;

class ImageModel : public QObject
{
    Q_OBJECT
public:
    using FirstImageCallback = std::function<void(const QString &peerId)>;

    explicit ImageModel(FFI *parent);

    const std::optional<QImage> &image() const { return m_image; }
    QUuid sessionId;
    bool useTextureRender = false;
    QList<FirstImageCallback> callbacksOnFirstImage;

    void addCallbackOnFirstImage(FirstImageCallback callback);
    // Decodes the frame of a display and hands it back to the core, on every path exactly once.
    void onRgba(int display, FrameLease frame);
    // Sets or drops the image; dropping it does not paint the old picture again.
    QCoro::Task<void> update(std::optional<QImage> image);

signals:
    void changed();

private:
    QPointer<FFI> m_parent;
    std::optional<QImage> m_image;
};

} // namespace lv
