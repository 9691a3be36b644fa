/*
 * Builds the two menu entries that send a command to a remote session. Both public functions go
 * through remoteEntry(), differing in text and action; a click spawns sendRemoteAction() and then
 * dismisses the menu without waiting for the command to finish.
 */
#include "desktop/toolbar/remote_menu_entry.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "reactive/tasks.h"

#include <QLabel>
#include <QPointer>

namespace lv {

namespace {

enum class RemoteAction { ctrlAltDel, lockScreen };

QCoro::Task<void> sendRemoteAction(QPointer<WindowContext> context, QUuid sessionId,
                                   RemoteAction action)
{
    // The task may start after the window's context is gone or while no bridge is present; the
    // command is then dropped silently.
    if (!context || !context->platformFFI().hasBridge())
        co_return;
    auto &bridge = context->platformFFI().ffiBind();
    if (action == RemoteAction::ctrlAltDel)
        co_await bridge.sessionCtrlAltDel(sessionId);
    else
        co_await bridge.sessionLockScreen(sessionId);
}

std::shared_ptr<MenuEntryButton> remoteEntry(WindowContext &context, QUuid sessionId,
                                             std::function<void()> dismiss, const char *text,
                                             RemoteAction action)
{
    // The entry can outlive the context, so the click handler keeps a guarded pointer, with the
    // session ID and action copied.
    QPointer<WindowContext> guard(&context);
    const QString label = QString::fromLatin1(text);
    auto proc = [guard, sessionId, dismiss = std::move(dismiss), action] {
        reactive::spawn(sendRemoteAction(guard, sessionId, action), "remote menu action");
        // An empty dismiss is allowed; the command is still sent.
        if (dismiss)
            dismiss();
    };
    // The label is looked up when the entry is built, not when it is clicked.
    return std::make_shared<MenuEntryButton>(menuEntryText(context, label), std::move(proc),
                                             RemoteMenuEntry::padding(), true);
}

} // namespace

std::shared_ptr<MenuEntryButton> RemoteMenuEntry::insertCtrlAltDel(WindowContext &context,
                                                                   QUuid sessionId,
                                                                   std::function<void()> dismiss)
{
    return remoteEntry(context, sessionId, std::move(dismiss), "Insert Ctrl + Alt + Del",
                       RemoteAction::ctrlAltDel);
}

std::shared_ptr<MenuEntryButton>
RemoteMenuEntry::insertLock(WindowContext &context, QUuid sessionId, std::function<void()> dismiss)
{
    return remoteEntry(context, sessionId, std::move(dismiss), "Insert Lock",
                       RemoteAction::lockScreen);
}

} // namespace lv
