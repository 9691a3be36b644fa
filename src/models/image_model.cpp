/*
 * Turns raw RGBA frames into the session's current picture. onRgba() checks a frame against its
 * display's size, copies it and hands the lease back, while update() replaces or clears the
 * picture directly; both end in changed().
 */
#include "models/image_model.h"

#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/native_model.h"
#include "models/session_records.h"

namespace lv {

ImageModel::ImageModel(FFI *parent)
    : sessionId(parent->sessionId)
    , m_parent(parent)
{}

void ImageModel::addCallbackOnFirstImage(FirstImageCallback callback)
{
    callbacksOnFirstImage.append(std::move(callback));
}

void ImageModel::onRgba(int display, FrameLease frame)
{
    if (!m_parent) {
        frame.release();
        return;
    }
    const PeerInfo &pi = m_parent->ffiModel->pi();
    // Without a single matching display both sizes stay 0, so the check below rejects the frame.
    const auto shown = pi.tryGetDisplayIfNotAllDisplay(display);
    const qint64 width = shown ? shown->width : 0;
    const qint64 height = shown ? shown->height : 0;
    // Never read a view shorter than the picture it claims to be.
    if (width <= 0 || height <= 0 || frame.size() < width * height * 4) {
        qCWarning(lcSession) << "onRgba error: frame of" << frame.size() << "bytes for display"
                             << display << "of" << width << "x" << height;
        frame.release();
        return;
    }
    QImage image(int(width), int(height), QImage::Format_RGBA8888);
    // One copy is enough because four-byte pixels leave no padding between rows; 1920 x 1080 takes
    // 8294400 bytes.
    memcpy(image.bits(), frame.data(), size_t(width * height * 4));
    frame.release();
    m_image = std::move(image);
    emit changed();
}

QCoro::Task<void> ImageModel::update(std::optional<QImage> image)
{
    m_image = std::move(image);
    emit changed();
    co_return;
}

} // namespace lv
