#include "models/display/pixelbuffer_texture.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/display/pixelbuffer_texture_renderer.h"
#include "models/display/texture_model.h"
#include "models/session/ffi.h"
#include "models/session/session_records.h"
#include "reactive/tasks.h"

namespace lv {

PixelbufferTexture::PixelbufferTexture(PixelbufferTextureRenderer &renderer)
    : m_renderer(&renderer)
{}

void PixelbufferTexture::create(int d, QUuid sid, FFI &ffi)
{
    PlatformFFI &platform = ffi.context().platformFFI();
    display = d;
    textureKey = platform.ffiBind().getNextTextureKey();
    sessionId = sid;
    if (!m_renderer)
        return;
    textureId = m_renderer->createTexture(textureKey);
    if (textureId == -1)
        return;
    ffi.textureModel->setRgbaTextureId(d, textureId);
    const quintptr pointer = m_renderer->nativePointer(textureKey);
    PixelbufferTextureRenderer::registerWithCore(platform, sid, d, pointer);
    qCDebug(lcSession).noquote()
        << QStringLiteral("create pixelbuffer texture: peerId: %1 display:%2, textureId:%3, "
                          "texturePtr:%4")
               .arg(ffi.id)
               .arg(d)
               .arg(textureId)
               .arg(pointer);
}

QCoro::Task<void> PixelbufferTexture::destroy(bool closeSession, QPointer<FFI> ffi)
{
    if (destroying || textureKey == -1 || !sessionId)
        co_return;
    const std::shared_ptr<PixelbufferTexture> keep = shared_from_this();
    destroying = true;
    const QString peerId = ffi ? ffi->id : QString();
    const quintptr pointer = m_renderer ? m_renderer->nativePointer(textureKey) : 0;
    // A handed-over tab keeps the core session: the core is told only while it still holds this
    // sink (the new window has not registered its own yet), so its memory is never written after
    // it is freed and the new window's registration is never undone.
    const bool tellCore = closeSession || PixelbufferTextureRenderer::heldByCore(pointer);
    if (tellCore && ffi) {
        try {
            PixelbufferTextureRenderer::registerWithCore(ffi->context().platformFFI(), *sessionId,
                                                         display, 0);
        } catch (const std::exception &e) {
            qCWarning(lcSession) << "failed to stop the core drawing into a texture:" << e.what();
        }
        // The texture's memory goes with its renderer: once that is gone there is nothing to
        // wait for.
        co_await reactive::delay(std::chrono::milliseconds(100), m_renderer.data());
    }
    if (m_renderer)
        m_renderer->closeTexture(textureKey);
    textureKey = -1;
    destroying = false;
    qCDebug(lcSession).noquote()
        << QStringLiteral("destroy pixelbuffer texture: peerId: %1 display:%2, textureId:%3")
               .arg(peerId)
               .arg(display)
               .arg(textureId);
}

} // namespace lv
