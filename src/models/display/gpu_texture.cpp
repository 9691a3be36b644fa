#include "models/display/gpu_texture.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/session/ffi.h"
#include "models/session/session_records.h"
#include "reactive/tasks.h"

namespace lv {

GpuTexture::GpuTexture(bool supported_)
    : supported(supported_)
{}

void GpuTexture::create(int d, QUuid sid, FFI &ffi)
{
    Q_UNUSED(ffi);
    if (!supported)
        return;
    sessionId = sid;
    display = d;
    // Without a GPU renderer the registration answers nothing: the texture keeps id -1 and the
    // core is never given an output for it.
    registrationAnswer.reset();
}

QCoro::Task<void> GpuTexture::destroy(bool closeSession, QPointer<FFI> ffi)
{
    if (destroying || !supported || !sessionId || textureId == -1)
        co_return;
    // Its owner lets go of it as the release starts; the fields are written after the wait.
    const std::shared_ptr<GpuTexture> keep = shared_from_this();
    destroying = true;
    if (closeSession && ffi) {
        try {
            ffi->context().platformFFI().registerGpuTexture(*sessionId, display, 0);
        } catch (const std::exception &e) {
            qCWarning(lcSession) << "failed to stop the core drawing into a GPU texture:"
                                 << e.what();
        }
        co_await reactive::delay(std::chrono::milliseconds(100), ffi.data());
    }
    textureId = -1;
    destroying = false;
    qCDebug(lcSession).noquote()
        << QStringLiteral("destroy gpu texture: peerId: %1 display:%2, textureId:%3, output:%4")
               .arg(ffi ? ffi->id : QString())
               .arg(display)
               .arg(registrationAnswer ? QString::number(*registrationAnswer)
                                       : QStringLiteral("null"))
               .arg(output ? QString::number(*output) : QStringLiteral("null"));
}

} // namespace lv
