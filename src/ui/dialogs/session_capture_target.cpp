/*
 * Passes a session's printer and screenshot events on to the free functions that show their
 * dialogs, and does nothing once the session is gone.
 */
#include "ui/dialogs/session_capture_target.h"

#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "ui/dialogs/print_job_dialog.h"
#include "ui/dialogs/screenshot_dialog.h"
#include "ui/dialogs/session_dialogs.h"

namespace lv {

SessionCaptureTarget::SessionCaptureTarget(FFI *ffi)
    : m_ffi(ffi)
{}

void SessionCaptureTarget::handlePrinterRequest(const QJsonObject &evt, const QUuid &sessionId)
{
    // The lv:: prefix is needed: the bare name would find this method, not the free function.
    if (m_ffi)
        lv::handlePrinterRequest(evt, sessionId, sessionDialogManager(*m_ffi));
}

void SessionCaptureTarget::handleScreenshot(const QJsonObject &evt, const QUuid &sessionId)
{
    if (!m_ffi)
        return;
    // The screenshot came: the toolbar's wait for it ends.
    m_ffi->ffiModel->stopScreenshotTimer();
    lv::handleScreenshot(evt, sessionId, sessionDialogManager(*m_ffi));
}

} // namespace lv
