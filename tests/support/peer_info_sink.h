#pragma once

// A session's event sink for tests that need only the peer's description: "peer_info" goes to the
// session state, everything else is dropped.

#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/session_event_sink.h"

#include <QJsonObject>
#include <QPointer>

namespace lvtest {

class PeerInfoSink : public lv::SessionEventSink
{
public:
    explicit PeerInfoSink(lv::FFI *ffi)
        : m_ffi(ffi)
    {}
    QCoro::Task<void> handleEvent(QJsonObject e) override
    {
        QPointer<lv::FFI> ffi = m_ffi;
        if (ffi && e.value(QLatin1String("name")).toString() == QLatin1String("peer_info"))
            co_await ffi->ffiModel->handlePeerInfo(e, ffi->id, false);
    }
    QCoro::Task<bool> replayCachedData(QString, QString) override { co_return false; }

private:
    QPointer<lv::FFI> m_ffi;
};

} // namespace lvtest
