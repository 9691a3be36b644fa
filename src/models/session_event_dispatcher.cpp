/*
 * Routes each JSON event of a session to the model that deals with it, chosen by the text under
 * "name". Every event starts by checking that the main model is alive and by copying the session's
 * table of optional targets; the branches then call the main model, a target from that table, or a
 * target of the window's global session object. An event whose target is absent is logged and
 * dropped, while a field of the wrong type throws and ends the event. Handlers that wait are
 * awaited in place, and objects needed after a wait are checked again. Switching sides and
 * replaying cached peer data follow the same pattern.
 */
#include "models/session_event_dispatcher.h"

#include "common/tab_closer.h"
#include "common/window_context.h"
#include "generated_bridge.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/native_model.h"
#include "models/quality_monitor_model.h"
#include "models/recording_model.h"
#include "models/state_model.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lv {

namespace {

// The text under key; absent gives fallback, any other type fails the event.
QString textOr(const QJsonObject &evt, const char *key, const QString &fallback = QString())
{
    // Only a missing key counts as undefined. An explicit JSON null is a value that is not a
    // string, so it throws instead of giving the fallback.
    const QJsonValue v = evt.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (!v.isString())
        throw SessionEventError(
            QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)).toStdString());
    return v.toString();
}

// Callers use this only when a session exists but the wanted target does not; without a session
// they stay silent.
void unconnected(const QString &name)
{
    qCDebug(lcSession).noquote() << QStringLiteral("no model takes %1 yet; dropped").arg(name);
}

} // namespace

SessionEventDispatcher::SessionEventDispatcher(FfiModel *model, QUuid sessionId, QString peerId)
    : m_model(model)
    , m_sessionId(sessionId)
    , m_peerId(std::move(peerId))
{}

// The names that handleEvent() has a branch for, including the two it ignores on purpose. The list
// and the branches are separate, so a new event has to be entered in both, with identical
// spelling. The list is built once, on the first call.
const QStringList &SessionEventDispatcher::eventNames()
{
    static const QStringList names{
        "msgbox",
        "toast",
        "set_multiple_windows_session",
        "peer_info",
        "sync_peer_info",
        "sync_platform_additions",
        "connection_ready",
        "switch_display",
        "cursor_data",
        "cursor_id",
        "cursor_position",
        "clipboard",
        "permission",
        "chat_client_mode",
        "chat_server_mode",
        "terminal_response",
        "file_dir",
        "empty_dirs",
        "job_progress",
        "job_done",
        "job_error",
        "override_file_confirm",
        "load_last_job",
        "update_folder_files",
        "add_connection",
        "on_client_remove",
        "update_quality_status",
        "update_block_input_state",
        "update_privacy_mode",
        "show_elevation",
        "cancel_msgbox",
        "switch_back",
        "portable_service_running",
        "on_url_scheme_received",
        "on_voice_call_waiting",
        "on_voice_call_started",
        "on_voice_call_closed",
        "on_voice_call_incoming",
        "update_voice_call_state",
        "fingerprint",
        "plugin_manager",
        "plugin_event",
        "plugin_reload",
        "plugin_option",
        "sync_peer_hash_password_to_personal_ab",
        "cm_file_transfer_log",
        "sync_peer_option",
        "follow_current_display",
        "use_texture_render",
        "selected_files",
        "send_emptry_dirs",
        "record_status",
        "printer_request",
        "screenshot",
        "exit_relative_mouse_mode",
    };
    return names;
}

// Takes the event by value so that the coroutine owns it across its waits; a reference could
// outlive the caller's object. The comparisons run from top to bottom and only one branch is
// taken.
QCoro::Task<void> SessionEventDispatcher::handleEvent(QJsonObject evt)
{
    // A guarded pointer becomes null when the model is destroyed, which lets the code after a wait
    // test it again.
    const QPointer<FfiModel> model = m_model;
    if (!model)
        co_return;
    // A missing name, or one that is not a string, gives an empty text, which matches no branch
    // and ends in the log line at the bottom.
    const QString name = evt.value(QLatin1String("name")).toString();
    // Branches through the session object do nothing once it is gone.
    FFI *ffi = model->session();
    // This is a copy taken before any wait. With no session every target must read as absent,
    // which is what the default-constructed table is for.
    const SessionEventTargets targets = ffi ? ffi->eventTargets : SessionEventTargets();
    const auto n = [&name](const char *candidate) {
        return name == QLatin1String(candidate);
    };

    if (n("msgbox")) {
        model->handleMsgBox(evt, m_sessionId);
    } else if (n("toast")) {
        model->handleToast(evt);
    } else if (n("set_multiple_windows_session")) {
        model->handleMultipleWindowsSession(evt, m_sessionId);
    } else if (n("peer_info")) {
        co_await model->handlePeerInfo(evt, m_peerId, false);
    } else if (n("sync_peer_info")) {
        co_await model->handleSyncPeerInfo(evt, m_sessionId, m_peerId);
    } else if (n("sync_platform_additions")) {
        co_await model->handlePlatformAdditions(evt);
    } else if (n("connection_ready")) {
        // Flags arrive as text, and only the exact "true" counts: "True", "1" or a missing key all
        // give false. A missing stream type is passed on as an empty string.
        model->setConnectionType(m_peerId, textOr(evt, "secure") == QLatin1String("true"),
                                 textOr(evt, "direct") == QLatin1String("true"),
                                 textOr(evt, "stream_type"));
    } else if (n("switch_display")) {
        co_await model->handleSwitchDisplay(evt, m_sessionId, m_peerId);
    } else if (n("cursor_data")) {
        // The last cursor ID is recorded before the awaited call, so it is already current while
        // the cursor data is still being handled.
        model->updateLastCursorId(evt);
        co_await model->handleCursorData(evt);
    } else if (n("cursor_id")) {
        model->updateLastCursorId(evt);
        model->handleCursorId(evt);
    } else if (n("cursor_position")) {
        if (targets.cursor)
            targets.cursor->updateCursorPosition(evt, m_peerId);
        else if (ffi)
            unconnected(name);
    } else if (n("clipboard")) {
        // The text is fetched before the clipboard is looked up, so the field is checked even when
        // there is no clipboard to fill.
        const QString content = requiredEventText(evt, "content");
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(content);
    } else if (n("permission")) {
        model->updatePermission(evt, m_peerId);
    } else if (n("chat_client_mode")) {
        // Read ahead of the target test, so a text field of the wrong type fails the event even
        // when no chat target is present.
        const QString text = textOr(evt, "text");
        if (targets.chat)
            targets.chat->receive(targets.chat->clientModeID(), text);
        else if (ffi)
            unconnected(name);
    } else if (n("chat_server_mode")) {
        bool ok = false;
        // The ID travels as text and is parsed in base 10: "12" gives 12, while "" or "0x0c"
        // clears ok and throws. This happens whether or not a chat target exists.
        const int id = requiredEventText(evt, "id").toInt(&ok, 10);
        if (!ok)
            throw SessionEventError("\"id\" is not a decimal text");
        const QString text = textOr(evt, "text");
        if (targets.chat)
            targets.chat->receive(id, text);
        else if (ffi)
            unconnected(name);
    } else if (n("terminal_response")) {
        if (ffi)
            ffi->routeTerminalResponse(evt);
    } else if (n("file_dir") || n("empty_dirs") || n("job_error") || n("override_file_confirm")) {
        if (!targets.file) {
            if (ffi)
                unconnected(name);
        } else if (n("file_dir")) {
            targets.file->receiveFileDir(evt);
        } else if (n("empty_dirs")) {
            targets.file->receiveEmptyDirs(evt);
        } else if (n("job_error")) {
            targets.file->handleJobError(evt);
        } else {
            targets.file->postOverrideFileConfirm(evt);
        }
    } else if (n("job_progress") || n("job_done") || n("load_last_job") ||
               n("update_folder_files")) {
        if (!targets.jobs) {
            if (ffi)
                unconnected(name);
        } else if (n("job_progress")) {
            targets.jobs->tryUpdateJobProgress(evt);
        } else if (n("job_done")) {
            // Progress and completion go to the jobs target, but the refresh after a finished job
            // belongs to the file target, so this branch needs both.
            const auto jobs = targets.jobs;
            const bool refresh = co_await jobs->jobDone(evt);
            // The model or its session may have gone while jobDone() was waiting, so both are
            // tested again. The file target is read afresh from the session instead of from the
            // copy made before the wait.
            if (refresh && model && model->session()) {
                if (const auto file = model->session()->eventTargets.file)
                    file->refreshAll();
            }
        } else if (n("load_last_job")) {
            targets.jobs->loadLastJob(evt);
        } else {
            targets.jobs->updateFolderFiles(evt);
        }
    } else if (n("add_connection") || n("on_client_remove") || n("show_elevation") ||
               n("update_voice_call_state")) {
        if (!targets.server) {
            if (ffi)
                unconnected(name);
        } else if (n("add_connection")) {
            targets.server->addConnection(evt);
        } else if (n("on_client_remove")) {
            targets.server->onClientRemove(evt);
        } else if (n("show_elevation")) {
            // Any text other than the exact "true" hides the elevation state, so "false" and
            // "True" have the same effect.
            targets.server->setShowElevation(requiredEventText(evt, "show") ==
                                             QLatin1String("true"));
        } else {
            targets.server->updateVoiceCallState(evt);
        }
    } else if (n("update_quality_status")) {
        if (ffi)
            ffi->qualityMonitorModel->updateQualityStatus(evt);
    } else if (n("update_block_input_state")) {
        model->updateBlockInputState(evt, m_peerId);
    } else if (n("update_privacy_mode")) {
        // Only the session and peer IDs are handed on; nothing from the event body is used here.
        co_await model->updatePrivacyMode(m_sessionId, m_peerId);
    } else if (n("cancel_msgbox")) {
        model->cancelMsgBox(evt, m_sessionId);
    } else if (n("switch_back")) {
        co_await switchBack(evt);
    } else if (n("portable_service_running")) {
        model->handlePortableServiceRunning(evt);
    } else if (n("on_url_scheme_received")) {
        model->onUrlSchemeReceived(evt);
    } else if (n("on_voice_call_waiting") || n("on_voice_call_started") ||
               n("on_voice_call_closed") || n("on_voice_call_incoming")) {
        if (!targets.chat) {
            if (ffi)
                unconnected(name);
        } else if (n("on_voice_call_waiting")) {
            targets.chat->onVoiceCallWaiting();
        } else if (n("on_voice_call_started")) {
            targets.chat->onVoiceCallStarted();
        } else if (n("on_voice_call_closed")) {
            targets.chat->onVoiceCallClosed();
        } else {
            targets.chat->onVoiceCallIncoming();
        }
    } else if (n("fingerprint")) {
        // The field is type-checked even without a session. With one, tryFind() is used so that a
        // fingerprint for a peer whose state is not registered is dropped silently, without
        // creating an entry.
        const QString fingerprint = textOr(evt, "fingerprint");
        if (ffi) {
            if (auto state = FingerprintState::tryFind(ffi->context().registry(), m_peerId))
                state->set(fingerprint);
        }
    } else if (n("plugin_manager") || n("plugin_event") || n("plugin_reload") ||
               n("plugin_option")) {
        // One plug-in manager serves the window: the global session object's.
        const auto plugins = ffi ? ffi->context().globalFFI().eventTargets.plugins : nullptr;
        if (!plugins) {
            if (ffi)
                unconnected(name);
        } else if (n("plugin_manager")) {
            plugins->handleManagerEvent(evt);
        } else if (n("plugin_event")) {
            // The callback may be called after this coroutine has ended, so it captures a guarded
            // model pointer and a copy of the session ID instead of this. If the model is gone by
            // then, the message box is skipped.
            const QPointer<FfiModel> target = model;
            const QUuid sessionId = m_sessionId;
            plugins->handlePluginEvent(evt, [target, sessionId](const QJsonObject &box) {
                if (target)
                    target->handleMsgBox(box, sessionId);
            });
        } else if (n("plugin_reload")) {
            plugins->handleReloading(evt);
        } else {
            plugins->handleOption(evt);
        }
    } else if (n("sync_peer_hash_password_to_personal_ab")) {
        // Acts only in the main window and only when both keys are present; otherwise the event is
        // ignored without a log line. The presence test comes first so that an incomplete event
        // does not reach the required reads.
        if (ffi && ffi->context().currentDesktopType == DesktopType::main &&
            evt.contains(QLatin1String("id")) && evt.contains(QLatin1String("hash"))) {
            const QString id = requiredEventText(evt, "id");
            const QString hash = requiredEventText(evt, "hash");
            if (const auto ab = ffi->context().globalFFI().eventTargets.ab)
                ab->changePersonalHashPassword(id, hash);
            else
                unconnected(name);
        }
    } else if (n("cm_file_transfer_log")) {
        // The target is taken from the global session object, not from this session's own table,
        // so the log reaches the same receiver whichever session of the window delivers it.
        const auto cmFile = ffi ? ffi->context().globalFFI().eventTargets.cmFile : nullptr;
        if (cmFile)
            cmFile->onFileTransferLog(evt);
        else if (ffi)
            unconnected(name);
    } else if (n("sync_peer_option")) {
        model->handleSyncPeerOption(evt, m_peerId);
    } else if (n("follow_current_display")) {
        co_await model->handleFollowCurrentDisplay(evt, m_sessionId, m_peerId);
    } else if (n("use_texture_render")) {
        model->handleUseTextureRender(evt, m_sessionId);
    } else if (n("selected_files") || n("send_emptry_dirs")) {
        // Known and deliberately ignored.
    } else if (n("record_status")) {
        // Other window types ignore the status silently. A missing "start" reads as empty text and
        // therefore as false.
        if (ffi && (ffi->context().currentDesktopType == DesktopType::remote ||
                    ffi->context().currentDesktopType == DesktopType::viewCamera))
            ffi->recordingModel->updateStatus(textOr(evt, "start") == QLatin1String("true"));
    } else if (n("printer_request") || n("screenshot")) {
        // The timer is stopped before the capture target is looked up, so a screenshot reply ends
        // the timer even if nothing can take the picture.
        if (n("screenshot"))
            model->stopScreenshotTimer();
        if (!targets.capture) {
            if (ffi)
                unconnected(name);
        } else if (n("printer_request")) {
            targets.capture->handlePrinterRequest(evt, m_sessionId);
        } else {
            targets.capture->handleScreenshot(evt, m_sessionId);
        }
    } else if (n("exit_relative_mouse_mode")) {
        if (targets.input)
            targets.input->exitRelativeMouseModeWithKeyRelease();
        else if (ffi)
            unconnected(name);
    } else {
        // An unknown name is no error: it is logged and the coroutine finishes normally.
        qCDebug(lcSession).noquote() << "Event is not handled in the fixed branch: " + name;
    }
}

QCoro::Task<void> SessionEventDispatcher::switchBack(QJsonObject evt)
{
    // The connection to close is named by the event itself, not by m_peerId. The field is read
    // before the session test, so it is checked even when there is nothing to switch.
    const QString peerId = requiredEventText(evt, "peer_id");
    QPointer<FfiModel> model = m_model;
    FFI *ffi = model ? model->session() : nullptr;
    if (!ffi)
        co_return;
    // Only the window context is needed after the wait, so it is held through a guarded pointer,
    // and the raw session pointer is not used again. If the window closes during the switch, the
    // close step is skipped.
    const QPointer<WindowContext> context(&ffi->context());
    co_await context->platformFFI().ffiBind().sessionSwitchSides(m_sessionId);
    if (context)
        closeConnection(*context, peerId);
}

// Returns false when the text cannot be parsed or the model is gone, and true once the cached data
// has been handled. Both strings are taken by value so that they last through the wait.
QCoro::Task<bool> SessionEventDispatcher::replayCachedData(QString text, QString peerId)
{
    std::optional<CachedPeerData> data = CachedPeerData::fromString(text);
    QPointer<FfiModel> model = m_model;
    if (!data || !model)
        co_return false;
    // The permissions have to be read before the next line moves the data away; they are also in
    // place before the cached peer data is handled.
    model->setPermissions(*data->permissions);
    co_await model->handleCachedPeerData(std::move(*data), peerId);
    co_return true;
}

} // namespace lv
