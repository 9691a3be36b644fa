#pragma once

// Hands a session's "screenshot" and "printer_request" events to their dialogs, in the session's
// own dialog manager.

#include "models/session/session_event_targets.h"

#include <QPointer>

namespace lv {

class FFI;

class SessionCaptureTarget : public CaptureEventTarget
{
public:
    explicit SessionCaptureTarget(FFI *ffi);

    void handlePrinterRequest(const QJsonObject &evt, const QUuid &sessionId) override;
    void handleScreenshot(const QJsonObject &evt, const QUuid &sessionId) override;

private:
    QPointer<FFI> m_ffi;
};

} // namespace lv
