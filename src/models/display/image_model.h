#pragma once

// The session's remote picture as images: one reused buffer per display that each frame is
// copied into exactly once, the frame handed back right after; the work that waits for the first
// frame; and whether the page paints render textures instead.

#include "reactive/coro_task.h"

#include <QHash>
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

    // The picture of the display whose frame came last; none before the first frame and after
    // the model was emptied. Painters should not keep copies past a paint: a held copy makes the
    // next frame allocate a new buffer instead of reusing this one.
    std::optional<QImage> image() const;
    // The picture of one display, or null.
    const QImage *imageOf(int display) const;
    // Displays shown so far, latest last.
    int lastDisplay() const { return m_lastDisplay; }

    QUuid sessionId;
    bool useTextureRender = false;
    QList<FirstImageCallback> callbacksOnFirstImage;

    void addCallbackOnFirstImage(FirstImageCallback callback);
    // Copies the frame into the display's buffer and hands it back to the core at once, on every
    // path exactly once. A frame that cannot be decoded (no such display, a view shorter than
    // width x height x 4) keeps the last good picture and is logged as "onRgba error: ...";
    // the first frame after the model was emptied runs the first-frame steps.
    void onRgba(int display, FrameLease frame);
    // Sets the picture of the last display (or empties the model with none); the first picture
    // after an empty model runs the first-frame steps.
    QCoro::Task<void> update(std::optional<QImage> image);
    // Releases every held picture (the pages going away).
    void disposeImage();
    // Reads the core's choice of texture rendering; notifies when it changed.
    void updateUserTextureRender();
    // Stores whether the page paints render textures; notifies.
    void setUseTextureRender(bool use);

    // Frames copied and frames refused since the model was made (statistics and tests).
    quint64 framesDecoded() const { return m_framesDecoded; }
    quint64 framesRefused() const { return m_framesRefused; }
    // Whether the first-frame steps of the picture shown have placed the canvas and the cursor:
    // until then the canvas may still move under later frames.
    bool firstFrameStepsDone() const { return m_hasImage && m_placedPicture == m_picture; }

signals:
    void changed();

private:
    QCoro::Task<void> runFirstFrameSteps();
    void dropPicture();

    QPointer<FFI> m_parent;
    QHash<int, QImage> m_buffers;
    int m_lastDisplay = 0;
    bool m_hasImage = false;
    // Counts the pictures dropped, so that the first-frame steps of one know it went.
    quint64 m_picture = 0;
    // The picture whose first-frame steps ended.
    std::optional<quint64> m_placedPicture;
    quint64 m_framesDecoded = 0;
    quint64 m_framesRefused = 0;
};

} // namespace lv
