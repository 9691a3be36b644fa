/*
 * Packs a touch scale value into a JSON pointer event and passes it to the bridge for this
 * session; without an FFI session the value is dropped.
 */
#include "common/window_context.h"
#include "generated_bridge.h"
#include "models/ffi.h"
#include "models/input_model.h"
#include "models/native_model.h"
#include "models/pointer_event_to_core.h"

namespace lv {

QCoro::Task<void> InputModel::sendTouchScale(int v)
{
    FFI *ffi = session();
    if (!ffi)
        co_return;
    const QString text =
        PointerEventToCore{QStringLiteral("touch"), QStringLiteral("scale"), QJsonValue(v)}
            .toJson();
    co_await ffi->context().platformFFI().ffiBind().sessionSendPointer(m_sessionId, text);
}

} // namespace lv
