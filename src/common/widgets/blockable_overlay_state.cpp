/*
 * Keeps an observable blocked flag on top of the overlay key state it inherits. applyFfi hands the
 * state to a session's dialog manager and installs the callback that clears the flag; listeners
 * follow the flag through a subscription.
 */
#include "common/widgets/blockable_overlay_state.h"
#include "common/widgets/session_dialogs.h"

#include "common/widgets/overlay_dialog_manager.h"
#include "models/ffi.h"

namespace lv {

BlockableOverlayState::BlockableOverlayState(WindowContext *context, QObject *parent)
    : OverlayKeyState(context, parent)
{}

BlockableOverlayState::~BlockableOverlayState() = default;

void BlockableOverlayState::setMiddleBlocked(bool blocked)
{
    m_middleBlocked.set(blocked);
}

void BlockableOverlayState::applyFfi(FFI &ffi)
{
    sessionDialogManager(ffi).setOverlayKeyState(this);
    // The callback holds a bare this, so it may run only while this state is alive.
    onMiddleBlocked = [this] {
        setMiddleBlocked(false);
    };
}

QMetaObject::Connection
BlockableOverlayState::addMiddleBlockedListener(const QObject *context,
                                                std::function<void(bool)> listener)
{
    return m_middleBlocked.subscribe(
        context, [listener = std::move(listener)](bool value) { listener(value); });
}

} // namespace lv
