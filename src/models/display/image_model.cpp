#include "models/display/image_model.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/display/canvas_model.h"
#include "models/display/frame_decoder.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/session_records.h"
#include "reactive/tasks.h"

namespace lv {

ImageModel::ImageModel(FFI *parent)
    : sessionId(parent->sessionId)
    , m_parent(parent)
{}

std::optional<QImage> ImageModel::image() const
{
    if (!m_hasImage)
        return std::nullopt;
    const auto it = m_buffers.constFind(m_lastDisplay);
    if (it == m_buffers.cend() || it->isNull())
        return std::nullopt;
    return *it;
}

const QImage *ImageModel::imageOf(int display) const
{
    const auto it = m_buffers.constFind(display);
    return m_hasImage && it != m_buffers.cend() && !it->isNull() ? &*it : nullptr;
}

void ImageModel::addCallbackOnFirstImage(FirstImageCallback callback)
{
    callbacksOnFirstImage.append(std::move(callback));
}

void ImageModel::onRgba(int display, FrameLease frame)
{
    FrameDecodeError error = FrameDecodeError::noPixels;
    if (m_parent) {
        const std::optional<Display> shown =
            m_parent->ffiModel->pi().tryGetDisplayIfNotAllDisplay(display);
        const qint64 width = shown ? shown->width : 0;
        const qint64 height = shown ? shown->height : 0;
        if (width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide) {
            error = FrameDecodeError::badSize;
        } else {
            // Decoded in place: the picture of a bad frame stays as it was.
            const bool fresh = !m_buffers.contains(display);
            QImage &buffer = m_buffers[display];
            error = decodeRgbaFrame(frame.data(), frame.size(), int(width), int(height), width * 4,
                                    buffer);
            if (error != FrameDecodeError::none && fresh)
                m_buffers.remove(display);
        }
    }
    // The core may make the next frame while this one is shown.
    frame.release();

    if (error != FrameDecodeError::none) {
        ++m_framesRefused;
        qCWarning(lcSession).noquote()
            << QStringLiteral("onRgba error: display %1: %2").arg(display).arg(toString(error));
        return;
    }
    ++m_framesDecoded;
    m_lastDisplay = display;
    if (!m_hasImage) {
        m_hasImage = true;
        reactive::spawn(runFirstFrameSteps(), "first frame steps");
        return;
    }
    emit changed();
}

QCoro::Task<void> ImageModel::runFirstFrameSteps()
{
    QPointer<ImageModel> self(this);
    // Steps of a picture dropped meanwhile (the session closed) stop: they would place the
    // cursor and the canvas again after the close reset them.
    const quint64 picture = m_picture;
    const auto current = [&] {
        return self && m_parent && m_hasImage && m_picture == picture;
    };
    if (!current())
        co_return;
    const std::function<bool()> wanted = current;
    const bool placed = co_await m_parent->canvasModel->placeFirstFrame(wanted);
    if (!placed || !current())
        co_return;
    initializeCursorAndCanvas(*m_parent);
    m_placedPicture = picture;
    emit changed();
}

QCoro::Task<void> ImageModel::update(std::optional<QImage> next)
{
    QPointer<ImageModel> self(this);
    if (!next || next->isNull()) {
        // Dropped without painting the old picture again; the next frame is a first one.
        dropPicture();
        co_return;
    }
    const bool first = !m_hasImage;
    m_buffers.insert(m_lastDisplay, *next);
    m_hasImage = true;
    if (first) {
        co_await runFirstFrameSteps();
        co_return;
    }
    emit changed();
}

void ImageModel::disposeImage()
{
    dropPicture();
}

void ImageModel::dropPicture()
{
    m_buffers.clear();
    m_hasImage = false;
    ++m_picture;
}

void ImageModel::updateUserTextureRender()
{
    if (!m_parent)
        return;
    // What the core cannot say leaves the way frames are drawn as it is.
    const bool value = coreReadOr(useTextureRender, "main_get_use_texture_render", [this] {
        return m_parent->context().platformFFI().ffiBind().mainGetUseTextureRender();
    });
    if (value == useTextureRender)
        return;
    useTextureRender = value;
    emit changed();
}

void ImageModel::setUseTextureRender(bool use)
{
    useTextureRender = use;
    emit changed();
}

} // namespace lv
