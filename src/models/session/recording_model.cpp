/*
 * Holds the session's recording flag and sends requests to change it. toggle only asks; the flag
 * moves when updateStatus is called with the peer's answer.
 */
#include "models/session/recording_model.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"

namespace lv {

RecordingModel::RecordingModel(FFI *parent)
    : m_parent(parent)
{}

void RecordingModel::updateStatus(bool recording)
{
    m_recording = recording;
    emit changed();
}

QCoro::Task<void> RecordingModel::toggle()
{
    QPointer<RecordingModel> self(this);
    QPointer<FFI> parent = m_parent;
    if (!parent || !parent->ffiModel->pi().isSet.value())
        co_return;
    // Fixed before the await, so a report arriving meanwhile cannot turn the request round.
    const bool wanted = !m_recording;
    const QUuid sessionId = parent->sessionId;
    if (wanted) {
        const PeerInfo &pi = parent->ffiModel->pi();
        co_await sessionRefreshVideo(parent->context(), sessionId, pi.currentDisplay,
                                     pi.displaysCount.value());
        // Either object may be destroyed during the refresh, so both are tested again.
        if (!self || !parent)
            co_return;
    }
    co_await parent->context().platformFFI().ffiBind().sessionRecordScreen(sessionId, wanted);
}

} // namespace lv
