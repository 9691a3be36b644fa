/*
 * Ties a session's dialogs and chat window to one page overlay. applyFfi gives the dialog manager
 * this key state and the chat model two window callbacks, and the model shares its blocked flag
 * with the handler for presses on the mask.
 */
#include "ui/overlays/blockable_overlay_state.h"
#include "ui/dialogs/session_dialogs.h"

#include "models/cm/chat_model.h"
#include "models/session/ffi.h"
#include "ui/overlays/draggable_chat_window.h"
#include "ui/overlays/overlay_dialog_manager.h"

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
    // The session's chat window goes into this overlay too, and blocks the page while active.
    ChatOverlay chat;
    chat.middleBlocked = &m_middleBlocked;
    // The chat model may call the insert callback later, so it holds guarded pointers and returns
    // null once either object is gone.
    const QPointer<BlockableOverlayState> self(this);
    const QPointer<ChatModel> model(ffi.chatModel());
    chat.insertChatWindow = [self, model](QPointF position) -> QObject * {
        if (!self || !model || !self->context())
            return nullptr;
        return openChatWindow(*self->context(), *model, self->state(), position);
    };
    chat.removeChatWindow = [](QObject *window) {
        // deleteLater destroys the window only when control is back in the event loop; hiding it
        // first takes it off the overlay at once.
        if (auto *widget = qobject_cast<QWidget *>(window))
            widget->hide();
        if (window)
            window->deleteLater();
    };
    ffi.chatModel()->setOverlayState(std::move(chat));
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
