#pragma once

#include "reactive/rx.h"
#include "ui/overlays/overlay_key_state.h"

#include <functional>

namespace lv {

class BlockableOverlay;
class FFI;

// The overlay key of a session page: the page's BlockableOverlay attaches itself to it, so the
// session's dialogs and chat window go into that overlay, and it adds the middle layer over the
// page that blocks every pointer press while the chat window is active.
class BlockableOverlayState : public OverlayKeyState
{
    Q_OBJECT
public:
    explicit BlockableOverlayState(WindowContext *context = nullptr, QObject *parent = nullptr);
    ~BlockableOverlayState() override;

    // False at creation.
    reactive::Rx<bool> &middleBlocked() { return m_middleBlocked; }
    const reactive::Rx<bool> &middleBlocked() const { return m_middleBlocked; }
    // Called on each press over the page while it is blocked; none at creation.
    std::function<void()> onMiddleBlocked;

    // Sets the flag when it differs.
    void setMiddleBlocked(bool blocked);
    // Makes this the overlay the session's dialogs go into; a press on the blocking layer
    // unblocks the page.
    void applyFfi(FFI &ffi);
    // Calls listener with the new value on each change, for as long as context lives.
    QMetaObject::Connection addMiddleBlockedListener(const QObject *context,
                                                     std::function<void(bool)> listener);

private:
    reactive::Rx<bool> m_middleBlocked{false};
};

} // namespace lv
