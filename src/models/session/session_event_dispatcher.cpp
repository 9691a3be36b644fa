/*
 * Routes each event of a session, by its name, to the model or target that handles it. handleEvent
 * gathers the event, the session object, its targets and the ids into one Event, finds the name in
 * a fixed table, and either calls the handler or awaits it. Handlers reach the session model
 * directly, or an optional target through targetOr, which logs the event as dropped when the
 * target is missing. Errors thrown by a handler pass to whoever awaits handleEvent.
 * replayCachedData is the second way in and rebuilds a moved tab from cached text.
 */
#include "models/session/session_event_dispatcher.h"

#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/log_redaction.h"
#include "models/display/cursor_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/quality_monitor_model.h"
#include "models/session/recording_model.h"
#include "models/session/state_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>

namespace lv {

namespace {

// The text under key; absent gives fallback, any other type fails the event.
QString textOr(const QJsonObject &evt, const char *key, const QString &fallback = QString())
{
    const QJsonValue v = evt.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (!v.isString())
        throw SessionEventError(
            QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)).toStdString());
    return v.toString();
}

// Only the event's name is logged, never its content, which may hold a password hash or chat text.
void unconnected(const QString &name)
{
    qCDebug(lcSession).noquote() << QStringLiteral("no model takes %1 yet; dropped").arg(name);
}

// ---- the handlers, one per event name ----

// What a handler has of the event it handles. The session model was there when the event came;
// the session object and its targets may be missing (a window's global session object, or a
// session that is closing).
struct Event
{
    QJsonObject evt;
    QString name;
    // Guarded because the model may be destroyed while a handler awaits; test it again after an
    // await.
    QPointer<FfiModel> model;
    // A plain pointer, taken when the event is dispatched. It is good only until a handler's first
    // await; jobDone, which needs the session afterwards, asks the model for it again.
    FFI *ffi = nullptr;
    // A copy of the session's targets, whose shared pointers keep them alive for as long as the
    // event is handled.
    SessionEventTargets targets;
    QUuid sessionId;
    QString peerId;
};

// The target when there is one; a session without it logs the event as dropped.
template <typename Target> Target *targetOr(const std::shared_ptr<Target> &target, const Event &e)
{
    // Without a session object nothing is logged, since a missing target is then expected.
    if (!target && e.ffi)
        unconnected(e.name);
    return target.get();
}

// An event handled at once, or one whose handling awaits (exactly one of the two is set).
struct EventHandler
{
    void (*now)(const Event &) = nullptr;
    // Takes the event by value, so the coroutine's frame owns it across suspensions. A handler
    // called at once only borrows the dispatcher's.
    QCoro::Task<void> (*awaited)(Event) = nullptr;
};

QCoro::Task<void> peerInfo(Event e)
{
    co_await e.model->handlePeerInfo(e.evt, e.peerId, false);
}

QCoro::Task<void> syncPeerInfo(Event e)
{
    co_await e.model->handleSyncPeerInfo(e.evt, e.sessionId, e.peerId);
}

QCoro::Task<void> syncPlatformAdditions(Event e)
{
    co_await e.model->handlePlatformAdditions(e.evt);
}

QCoro::Task<void> switchDisplay(Event e)
{
    co_await e.model->handleSwitchDisplay(e.evt, e.sessionId, e.peerId);
}

// The id goes to the cursor model first, so it is in place when the cursor target takes the shape.
QCoro::Task<void> cursorData(Event e)
{
    e.model->updateLastCursorId(e.evt);
    co_await e.model->handleCursorData(e.evt);
}

QCoro::Task<void> jobDone(Event e)
{
    const std::shared_ptr<JobEventTarget> jobs = e.targets.jobs;
    if (!targetOr(jobs, e))
        co_return;
    const bool refresh = co_await jobs->jobDone(e.evt);
    // The model and session are looked up anew because either may have gone while the job was
    // being finished.
    if (refresh && e.model && e.model->session()) {
        if (const auto file = e.model->session()->eventTargets.file)
            file->refreshAll();
    }
}

QCoro::Task<void> updatePrivacyMode(Event e)
{
    co_await e.model->updatePrivacyMode(e.sessionId, e.peerId);
}

// Asks the core to switch sides, then closes the connection of the peer named in the event, which
// is not taken from the dispatcher's own peer id.
QCoro::Task<void> switchBack(Event e)
{
    const QString peerId = requiredEventText(e.evt, "peer_id");
    FFI *ffi = e.model ? e.model->session() : nullptr;
    if (!ffi)
        co_return;
    const QPointer<WindowContext> context(&ffi->context());
    co_await context->platformFFI().ffiBind().sessionSwitchSides(e.sessionId);
    // The window may have closed during the await, so its context is tested before use.
    if (context)
        closeConnection(*context, peerId);
}

QCoro::Task<void> followCurrentDisplay(Event e)
{
    co_await e.model->handleFollowCurrentDisplay(e.evt, e.sessionId, e.peerId);
}

// One plug-in manager serves the window: the global session object's.
PluginEventTarget *plugins(const Event &e)
{
    // The pointer returned is kept alive by the global session object, not by the event's own
    // targets.
    return targetOr(e.ffi ? e.ffi->context().globalFFI().eventTargets.plugins : nullptr, e);
}

void pluginEvent(const Event &e)
{
    if (PluginEventTarget *target = plugins(e)) {
        // The callback gets its own guarded model and session id because the event is only
        // borrowed here; if the plug-in calls back after the model is gone, nothing happens.
        const QPointer<FfiModel> model = e.model;
        const QUuid sessionId = e.sessionId;
        target->handlePluginEvent(e.evt, [model, sessionId](const QJsonObject &box) {
            if (model)
                model->handleMsgBox(box, sessionId);
        });
    }
}

// Acts only in the main window and only when both fields are present; otherwise the event is
// passed over without an error.
void syncPeerHashPassword(const Event &e)
{
    if (e.ffi && e.ffi->context().currentDesktopType == DesktopType::main &&
        e.evt.contains(QLatin1String("id")) && e.evt.contains(QLatin1String("hash"))) {
        const QString id = requiredEventText(e.evt, "id");
        const QString hash = requiredEventText(e.evt, "hash");
        if (const auto ab = e.ffi->context().globalFFI().eventTargets.ab)
            ab->changePersonalHashPassword(id, hash);
        else
            unconnected(e.name);
    }
}

// The answer to RecordingModel::toggle arrives here. Windows of other types ignore it, and a
// missing "start" counts as stopped.
void recordStatus(const Event &e)
{
    if (e.ffi && (e.ffi->context().currentDesktopType == DesktopType::remote ||
                  e.ffi->context().currentDesktopType == DesktopType::viewCamera))
        e.ffi->recordingModel->updateStatus(textOr(e.evt, "start") == QLatin1String("true"));
}

void chatServerMode(const Event &e)
{
    bool ok = false;
    const int id = requiredEventText(e.evt, "id").toInt(&ok, 10);
    // "12" is accepted, while an empty text or "0x1f" fails the event. This is checked before the
    // target is looked up, so a bad id is reported even in a session without chat.
    if (!ok)
        throw SessionEventError("\"id\" is not a decimal text");
    const QString text = textOr(e.evt, "text");
    if (ChatEventTarget *chat = targetOr(e.targets.chat, e))
        chat->receive(id, text);
}

EventHandler atOnce(void (*handler)(const Event &))
{
    return {handler, nullptr};
}

EventHandler overAwaits(QCoro::Task<void> (*handler)(Event))
{
    return {nullptr, handler};
}

// The table is built on the first call and never changes afterwards, so iterators into it stay
// valid across awaits. Handlers are plain function pointers, so a lambda here cannot capture and
// must take all it needs from the Event. A name listed twice would keep only its later entry.
const QHash<QString, EventHandler> &eventHandlers()
{
    static const QHash<QString, EventHandler> handlers{
        {"msgbox", atOnce([](const Event &e) { e.model->handleMsgBox(e.evt, e.sessionId); })},
        {"toast", atOnce([](const Event &e) { e.model->handleToast(e.evt); })},
        {"set_multiple_windows_session",
         atOnce([](const Event &e) { e.model->handleMultipleWindowsSession(e.evt, e.sessionId); })},
        {"peer_info", overAwaits(peerInfo)},
        {"sync_peer_info", overAwaits(syncPeerInfo)},
        {"sync_platform_additions", overAwaits(syncPlatformAdditions)},
        {"connection_ready", atOnce([](const Event &e) {
             // A missing "secure" or "direct" counts as false and a missing stream type as an
             // empty text; a field of another type fails the event.
             e.model->setConnectionType(e.peerId, textOr(e.evt, "secure") == QLatin1String("true"),
                                        textOr(e.evt, "direct") == QLatin1String("true"),
                                        textOr(e.evt, "stream_type"));
         })},
        {"switch_display", overAwaits(switchDisplay)},
        {"cursor_data", overAwaits(cursorData)},
        {"cursor_id", atOnce([](const Event &e) {
             // updateCursorId takes no id of its own, so the cursor model must have the new one
             // before handleCursorId calls it.
             e.model->updateLastCursorId(e.evt);
             e.model->handleCursorId(e.evt);
         })},
        {"cursor_position", atOnce([](const Event &e) {
             if (CursorEventTarget *cursor = targetOr(e.targets.cursor, e))
                 cursor->updateCursorPosition(e.evt, e.peerId);
         })},
        {"clipboard", atOnce([](const Event &e) {
             // Read before the clipboard is fetched, so a malformed event fails whether or not
             // there is a clipboard.
             const QString content = requiredEventText(e.evt, "content");
             if (QClipboard *clipboard = QGuiApplication::clipboard())
                 clipboard->setText(content);
         })},
        {"permission", atOnce([](const Event &e) { e.model->updatePermission(e.evt, e.peerId); })},
        {"chat_client_mode", atOnce([](const Event &e) {
             const QString text = textOr(e.evt, "text");
             // The event names no sender, so the message is filed under the chat target's own
             // client-mode id.
             if (ChatEventTarget *chat = targetOr(e.targets.chat, e))
                 chat->receive(chat->clientModeID(), text);
         })},
        {"chat_server_mode", atOnce(chatServerMode)},
        {"terminal_response", atOnce([](const Event &e) {
             // The session object routes this itself, so it bypasses the targets; without a
             // session the response is dropped unlogged.
             if (e.ffi)
                 e.ffi->routeTerminalResponse(e.evt);
         })},
        {"file_dir", atOnce([](const Event &e) {
             if (FileEventTarget *file = targetOr(e.targets.file, e))
                 file->receiveFileDir(e.evt);
         })},
        {"empty_dirs", atOnce([](const Event &e) {
             if (FileEventTarget *file = targetOr(e.targets.file, e))
                 file->receiveEmptyDirs(e.evt);
         })},
        {"job_progress", atOnce([](const Event &e) {
             if (JobEventTarget *jobs = targetOr(e.targets.jobs, e))
                 jobs->tryUpdateJobProgress(e.evt);
         })},
        {"job_done", overAwaits(jobDone)},
        {"job_error", atOnce([](const Event &e) {
             if (FileEventTarget *file = targetOr(e.targets.file, e))
                 file->handleJobError(e.evt);
         })},
        {"override_file_confirm", atOnce([](const Event &e) {
             if (FileEventTarget *file = targetOr(e.targets.file, e))
                 file->postOverrideFileConfirm(e.evt);
         })},
        {"load_last_job", atOnce([](const Event &e) {
             if (JobEventTarget *jobs = targetOr(e.targets.jobs, e))
                 jobs->loadLastJob(e.evt);
         })},
        {"update_folder_files", atOnce([](const Event &e) {
             if (JobEventTarget *jobs = targetOr(e.targets.jobs, e))
                 jobs->updateFolderFiles(e.evt);
         })},
        {"add_connection", atOnce([](const Event &e) {
             if (ServerEventTarget *server = targetOr(e.targets.server, e))
                 server->addConnection(e.evt);
         })},
        {"on_client_remove", atOnce([](const Event &e) {
             if (ServerEventTarget *server = targetOr(e.targets.server, e))
                 server->onClientRemove(e.evt);
         })},
        {"update_quality_status", atOnce([](const Event &e) {
             if (e.ffi)
                 e.ffi->qualityMonitorModel->updateQualityStatus(e.evt);
         })},
        {"update_block_input_state",
         atOnce([](const Event &e) { e.model->updateBlockInputState(e.evt, e.peerId); })},
        {"update_privacy_mode", overAwaits(updatePrivacyMode)},
        {"show_elevation", atOnce([](const Event &e) {
             // "show" is read only when there is a server target; without one the field is not
             // checked.
             if (ServerEventTarget *server = targetOr(e.targets.server, e))
                 server->setShowElevation(requiredEventText(e.evt, "show") ==
                                          QLatin1String("true"));
         })},
        {"cancel_msgbox",
         atOnce([](const Event &e) { e.model->cancelMsgBox(e.evt, e.sessionId); })},
        {"switch_back", overAwaits(switchBack)},
        {"portable_service_running",
         atOnce([](const Event &e) { e.model->handlePortableServiceRunning(e.evt); })},
        {"on_url_scheme_received",
         atOnce([](const Event &e) { e.model->onUrlSchemeReceived(e.evt); })},
        {"on_voice_call_waiting", atOnce([](const Event &e) {
             if (ChatEventTarget *chat = targetOr(e.targets.chat, e))
                 chat->onVoiceCallWaiting();
         })},
        {"on_voice_call_started", atOnce([](const Event &e) {
             if (ChatEventTarget *chat = targetOr(e.targets.chat, e))
                 chat->onVoiceCallStarted();
         })},
        {"on_voice_call_closed", atOnce([](const Event &e) {
             if (ChatEventTarget *chat = targetOr(e.targets.chat, e))
                 chat->onVoiceCallClosed();
         })},
        {"on_voice_call_incoming", atOnce([](const Event &e) {
             if (ChatEventTarget *chat = targetOr(e.targets.chat, e))
                 chat->onVoiceCallIncoming();
         })},
        {"update_voice_call_state", atOnce([](const Event &e) {
             if (ServerEventTarget *server = targetOr(e.targets.server, e))
                 server->updateVoiceCallState(e.evt);
         })},
        {"fingerprint", atOnce([](const Event &e) {
             // Read before the session test, so a fingerprint of the wrong type fails the event
             // even when there is no session to store it for.
             const QString fingerprint = textOr(e.evt, "fingerprint");
             if (!e.ffi)
                 return;
             if (auto state = FingerprintState::tryFind(e.ffi->context().registry(), e.peerId))
                 state->set(fingerprint);
         })},
        {"plugin_manager", atOnce([](const Event &e) {
             if (PluginEventTarget *target = plugins(e))
                 target->handleManagerEvent(e.evt);
         })},
        {"plugin_event", atOnce(pluginEvent)},
        {"plugin_reload", atOnce([](const Event &e) {
             if (PluginEventTarget *target = plugins(e))
                 target->handleReloading(e.evt);
         })},
        {"plugin_option", atOnce([](const Event &e) {
             if (PluginEventTarget *target = plugins(e))
                 target->handleOption(e.evt);
         })},
        {"sync_peer_hash_password_to_personal_ab", atOnce(syncPeerHashPassword)},
        {"cm_file_transfer_log", atOnce([](const Event &e) {
             // Like the plug-in target, this one comes from the global session object rather than
             // from the event's session.
             const auto cmFile = e.ffi ? e.ffi->context().globalFFI().eventTargets.cmFile : nullptr;
             if (CmFileEventTarget *target = targetOr(cmFile, e))
                 target->onFileTransferLog(e.evt);
         })},
        {"sync_peer_option",
         atOnce([](const Event &e) { e.model->handleSyncPeerOption(e.evt, e.peerId); })},
        {"follow_current_display", overAwaits(followCurrentDisplay)},
        {"use_texture_render",
         atOnce([](const Event &e) { e.model->handleUseTextureRender(e.evt, e.sessionId); })},
        // Known and deliberately ignored.
        {"selected_files", atOnce([](const Event &) {})},
        {"send_emptry_dirs", atOnce([](const Event &) {})},
        {"record_status", atOnce(recordStatus)},
        {"printer_request", atOnce([](const Event &e) {
             if (CaptureEventTarget *capture = targetOr(e.targets.capture, e))
                 capture->handlePrinterRequest(e.evt, e.sessionId);
         })},
        {"screenshot", atOnce([](const Event &e) {
             // Stopped first and regardless of a capture target, since the awaited answer has come
             // either way.
             e.model->stopScreenshotTimer();
             if (CaptureEventTarget *capture = targetOr(e.targets.capture, e))
                 capture->handleScreenshot(e.evt, e.sessionId);
         })},
        {"exit_relative_mouse_mode", atOnce([](const Event &e) {
             if (InputEventTarget *input = targetOr(e.targets.input, e))
                 input->exitRelativeMouseModeWithKeyRelease();
         })},
    };
    return handlers;
}

} // namespace

SessionEventDispatcher::SessionEventDispatcher(FfiModel *model, QUuid sessionId, QString peerId)
    : m_model(model)
    , m_sessionId(sessionId)
    , m_peerId(std::move(peerId))
{}

// The names come straight from the handler table, so the two cannot drift apart. A QHash has no
// fixed order, so callers must not rely on one.
const QStringList &SessionEventDispatcher::eventNames()
{
    static const QStringList names = eventHandlers().keys();
    return names;
}

// Does nothing once the model is gone. An event with no name is looked up as an empty text,
// matches no handler and ends in the log line.
QCoro::Task<void> SessionEventDispatcher::handleEvent(QJsonObject evt)
{
    if (!m_model)
        co_return;
    Event event;
    // Must be read before the next line moves the object away.
    event.name = evt.value(QLatin1String("name")).toString();
    event.evt = std::move(evt);
    event.model = m_model;
    // Handlers through the session object do nothing once it is gone.
    event.ffi = m_model->session();
    if (event.ffi)
        event.targets = event.ffi->eventTargets;
    event.sessionId = m_sessionId;
    event.peerId = m_peerId;
    const auto handler = eventHandlers().constFind(event.name);
    if (handler == eventHandlers().constEnd()) {
        qCDebug(lcSession).noquote()
            << "Event is not handled in the fixed branch: " + peerTextForLog(event.name);
        co_return;
    }
    // A handler called at once runs inside this task, so what it throws reaches the awaiting
    // caller just as it does from an awaited one.
    if (handler->now)
        handler->now(event);
    else
        co_await handler->awaited(std::move(event));
}

// Gives false when the text cannot be read or the model is gone, in which case nothing has been
// replayed.
QCoro::Task<bool> SessionEventDispatcher::replayCachedData(QString text, QString peerId)
{
    std::optional<CachedPeerData> data = CachedPeerData::fromString(text);
    QPointer<FfiModel> model = m_model;
    if (!data || !model)
        co_return false;
    // handleCachedPeerData does not restore permissions, so they are set here, ahead of everything
    // it shows. The order also matters because the next line moves the data away.
    model->setPermissions(*data->permissions);
    co_await model->handleCachedPeerData(std::move(*data), peerId);
    // True means that the replay ran, even if it stopped early because the model was destroyed
    // during an await.
    co_return true;
}

} // namespace lv
