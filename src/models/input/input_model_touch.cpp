/*
 * Sends one pinch step to the core as a touch message, and finishes without sending when there is
 * no session.
 */
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/input/input_model.h"
#include "models/input/pointer_event_to_core.h"
#include "models/session/ffi.h"

namespace lv {

QCoro::Task<void> InputModel::sendTouchScale(int v)
{
    FFI *ffi = session();
    if (!ffi)
        co_return;
    // With v = 5 the text is {"k":"touch","v":{"t":"scale","v":5}}.
    const QString text =
        PointerEventToCore{QStringLiteral("touch"), QStringLiteral("scale"), QJsonValue(v)}
            .toJson();
    co_await ffi->context().platformFFI().ffiBind().sessionSendPointer(m_sessionId, text);
}

} // namespace lv
