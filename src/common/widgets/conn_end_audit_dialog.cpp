/*
 * Answers both end-of-connection questions with a fixed false, reading none of its arguments; the
 * coroutine finishes without awaiting anything.
 */
#include "common/widgets/peer_dialogs.h"

namespace lv {

bool allowAskForNoteAtEndOfConnection(FFI *, bool)
{
    return false;
}

QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI &, std::optional<QString>,
                                                      std::optional<QString>,
                                                      std::optional<QString>)
{
    co_return false;
}

} // namespace lv
