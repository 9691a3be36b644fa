// The smaller pieces of session state kept in step with the core's events: permissions, privacy
// mode, input blocking, the waiting-for-image box, the render path, following the peer's display,
// synchronised options, links handed over by the core, cancelled boxes, reconnecting, the cursor
// snapshot and the replay of a moved tab.

#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/display/cursor_model.h"
#include "models/display/image_model.h"
#include "models/session/elevation_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/uri_links.h"
#include "platform/window_controller.h"
#include "reactive/clock.h"
#include "reactive/tasks.h"

#include <QDebug>

namespace lv {

namespace {

// The text has the same shape that cancelMsgBox builds, so an event whose tag is
// "waiting-for-image" dismisses this box. The two must keep matching.
QString waitingForImageTag(const QUuid &sessionId)
{
    return sessionId.toString(QUuid::WithoutBraces) + QStringLiteral("-waiting-for-image");
}

// Closes every session window, then the window that was told to.
QCoro::Task<void> closeAllInstances(QPointer<WindowContext> context)
{
    co_await context->lumiVaneWinManager().closeAllSubWindows();
    // The window may go away while the others close, so the guarded pointer is tested again after
    // the await.
    if (context && context->window())
        context->controller().close();
}

QCoro::Task<void> bringMainWindowToFront(QPointer<WindowContext> context)
{
    co_await context->lumiVaneWinManager().windowOnTop();
}

} // namespace

// A session that has been told nothing about the keyboard counts as allowed, and clearPermissions
// brings that default back.
bool FfiModel::keyboard() const
{
    return m_permissions->value(QStringLiteral("keyboard"), true);
}

void FfiModel::clearPermissions()
{
    m_permissions->clear();
}

// Merges every field except "name" into the permissions; those the event does not mention keep
// their value. Only the text "true" grants: keyboard "false" and audio "true" store false and
// true, while a JSON bool would be stored as false.
void FfiModel::updatePermission(const QJsonObject &evt, const QString &peerId)
{
    // Taken before the loop overwrites it, because the loss of the keyboard shows only by
    // comparing the old and new answers.
    const bool hadKeyboard = keyboard();
    for (auto it = evt.begin(); it != evt.end(); ++it) {
        if (it.key().isEmpty() || it.key() == QLatin1String("name"))
            continue;
        m_permissions->insert(it.key(), it.value() == QJsonValue(QStringLiteral("true")));
    }
    if (m_parent && m_parent->connType == ConnType::defaultConn)
        KeyboardEnabledState::find(m_parent->context().registry(), peerId)->set(keyboard());
    // Only the step from allowed to denied ends relative mouse mode. A repeated "false" finds
    // hadKeyboard already false, so the toast is not shown twice.
    if (hadKeyboard && !keyboard() && m_parent) {
        const auto input = m_parent->eventTargets.input;
        if (input && input->isRelativeMouseMode()) {
            input->setRelativeMouseMode(false);
            m_parent->prompts().toast(
                {.text = translate(m_parent->context(),
                                   QStringLiteral("rel-mouse-permission-lost-tip"))});
        }
    }
    qCDebug(lcSession).noquote().nospace() << "updatePermission: " << *m_permissions;
    emit changed();
}

// Leaves the peer's state holding the name of the privacy implementation while the switch is on,
// and an empty text while it is off.
QCoro::Task<void> FfiModel::updatePrivacyMode(QUuid sessionId, QString peerId)
{
    emit changed();
    QPointer<FFI> parent = m_parent;
    if (!parent)
        co_return;
    auto &bind = parent->context().platformFFI().ffiBind();
    QString impl;
    // A switch the core cannot read is off, its default.
    if (coreReadOr(lcSession(), false, "session_get_toggle_option_sync", [&bind, &sessionId] {
            return bind.sessionGetToggleOptionSync(sessionId, QStringLiteral("privacy-mode"));
        })) {
        const std::optional<QString> key =
            co_await bind.sessionGetOption(sessionId, QStringLiteral("privacy-mode-impl-key"));
        // The session object may be destroyed during the await. From here on only the local
        // guarded pointer is used, never a member, so the model itself may be gone too.
        if (!parent)
            co_return;
        // Empty means off in this state, so a switch that is on without a stored key still needs a
        // name here.
        impl = key && !key->isEmpty() ? *key : QStringLiteral("privacy_mode_impl_mag");
    }
    if (auto state = PrivacyModeState::tryFind(parent->context().registry(), peerId))
        state->set(impl);
}

// Only the text "on" counts as blocked; a missing or different value sets the state to false.
void FfiModel::updateBlockInputState(const QJsonObject &evt, const QString &peerId)
{
    emit changed();
    if (!m_parent)
        return;
    if (auto state = BlockInputState::tryFind(m_parent->context().registry(), peerId))
        state->set(evt.value(QLatin1String("input_state")) == QJsonValue(QStringLiteral("on")));
}

// Does nothing once the first image has come. Otherwise it shows the box, starts a one-shot timer
// that may nudge the peer, and tells the core that the box is up.
void FfiModel::showConnectedWaitingForImage(QUuid sessionId, QString type, QString title,
                                            QString text)
{
    if (!m_waitForFirstImage.value() || !m_parent)
        return;
    // The box's callback holds a guarded context and its own copy of the peer id rather than this
    // model, so it does not depend on the model still being there.
    const QPointer<WindowContext> context(&m_parent->context());
    m_parent->prompts().waitingForImage(waitingForImageTag(sessionId), type, title, text,
                                        [context, peerId = m_parent->id] {
                                            if (context)
                                                closeSessionTab(*context, peerId);
                                        });
    m_waitForImageDialogShow.set(true);

    // A second call while the box is up, as after a renderer switch, replaces the earlier timer,
    // so two nudges are never pending together.
    if (m_waitForImageTimer) {
        m_waitForImageTimer->stop();
        m_waitForImageTimer->deleteLater();
    }
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // One and a half of the clock's seconds: a secondMs() of 1000 gives 1500 ms.
    timer->setInterval(Clock::current().secondMs() * 3 / 2);
    QPointer<FFI> parent = m_parent;
    // The flags are read when the timer fires, not when it starts, so an image or a refresh that
    // comes in between still holds the nudge back.
    connect(timer, &QTimer::timeout, this, [this, parent, sessionId] {
        // No frame yet: an empty OS password nudges a peer that waits at its sign-in screen.
        if (parent && m_waitForFirstImage.value() && !m_rendererSwitched && !m_isRefreshing)
            reactive::spawn(reactive::awaitCall(
                                parent->context().platformFFI().ffiBind().sessionInputOsPassword(
                                    sessionId, QString())),
                            "empty OS password");
    });
    // deleteLater waits for the event loop, so the timer outlives the slots that its own timeout
    // is still running.
    connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
    m_waitForImageTimer = timer;
    timer->start();
    if (m_parent)
        reactive::spawn(
            reactive::awaitCall(
                m_parent->context().platformFFI().ffiBind().sessionOnWaitingForImageDialogShow(
                    sessionId)),
            "waiting-for-image box shown");
}

void FfiModel::handleUseTextureRender(const QJsonObject &evt, QUuid sessionId)
{
    if (m_parent)
        m_parent->imageModel->setUseTextureRender(evt.value(QLatin1String("v")) ==
                                                  QJsonValue(QStringLiteral("Y")));
    // Both flags must be set before the call below: it returns at once unless a first image is
    // awaited, and its timer sends no empty password after a renderer switch.
    m_waitForFirstImage.set(true);
    m_rendererSwitched = true;
    if (m_parent)
        showConnectedWaitingForImage(sessionId, QStringLiteral("success"),
                                     QStringLiteral("Successful"),
                                     QStringLiteral("Connected, waiting for image..."));
}

// Moves this session to the display the peer reports. An event without "display_idx" changes no
// state and only notifies.
QCoro::Task<void> FfiModel::handleFollowCurrentDisplay(QJsonObject evt, QUuid sessionId,
                                                       QString peerId)
{
    if (!evt.contains(QLatin1String("display_idx"))) {
        emit changed();
        co_return;
    }
    // With -1 the quality monitor lists a figure for each display, so there is no single display
    // to move; the event is ignored.
    if (m_pi->currentDisplay == -1)
        co_return;
    bool ok = false;
    const int display = requiredEventText(evt, "display_idx").toInt(&ok, 10);
    // Thrown before any state is touched, so an unreadable index leaves the current display as it
    // was.
    if (!ok)
        throw SessionEventError("\"display_idx\" is not a decimal text");
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    // Stored before the await, so code that runs while the core switches already sees the new
    // display; changed() follows once the switch call is over.
    m_pi->currentDisplay = display;
    setCurrentDisplayState(peerId, display);
    if (parent) {
        const QList<qint32> displays{display};
        co_await parent->context().platformFFI().ffiBind().sessionSwitchDisplay(true, sessionId,
                                                                                displays);
        if (!self)
            co_return;
    }
    emit changed();
}

// Unlike the events that carry "true" as a text, view-only must be a JSON bool, and anything else
// fails the event. Keys not listed here are ignored.
void FfiModel::handleSyncPeerOption(const QJsonObject &evt, const QString &peerId)
{
    const QString key = evt.value(QLatin1String("k")).toString();
    if (key == QLatin1String("view-only")) {
        const QJsonValue v = evt.value(QLatin1String("v"));
        if (!v.isBool())
            throw SessionEventError("\"v\" of view-only is not a bool");
        setViewOnly(peerId, v.toBool());
    } else if (key == QLatin1String("keyboard_mode")) {
        if (!m_parent)
            return;
        if (const auto input = m_parent->eventTargets.input)
            reactive::spawn(input->updateKeyboardMode(), "keyboard mode");
        else
            qCDebug(lcSession) << "no input model for keyboard_mode";
    } else if (key == QLatin1String("input_source")) {
        if (m_parent)
            m_parent->context().stateGlobal().getInputSource(true);
    }
}

// Tries three readings in turn: a product link, the word "close", and otherwise a request to bring
// the main window to the front. A link that handleUriLink declines falls through to the later two.
void FfiModel::onUrlSchemeReceived(const QJsonObject &evt)
{
    const QString url = requiredEventText(evt, "url").trimmed();
    if (!m_parent)
        return;
    WindowContext &context = m_parent->context();
    const QString prefix = productLinkPrefix(context);
    // Every text starts with an empty prefix, so without the first test an unset prefix would pass
    // all input, "close" included, to handleUriLink.
    if (!prefix.isEmpty() && url.startsWith(prefix) &&
        handleUriLink(context, UriLinkRequest{.uriString = url}))
        return;
    if (url == QLatin1String("close")) {
        qCDebug(lcSession) << "closing all instances";
        reactive::spawn(closeAllInstances(QPointer<WindowContext>(&context)),
                        "close all instances");
        return;
    }
    reactive::spawn(bringMainWindowToFront(QPointer<WindowContext>(&context)),
                    "main window on top");
}

// Any value other than the text "true", a missing one included, marks the service as not running.
void FfiModel::handlePortableServiceRunning(const QJsonObject &evt)
{
    if (m_parent)
        m_parent->elevationModel->running =
            evt.value(QLatin1String("running")) == QJsonValue(QStringLiteral("true"));
}

// Rebuilds the box's tag from the session id and the event's tag, so a box of another session with
// the same tag stays open.
void FfiModel::cancelMsgBox(const QJsonObject &evt, QUuid sessionId)
{
    if (!m_parent)
        return;
    m_parent->prompts().dismiss(sessionId.toString(QUuid::WithoutBraces) + QLatin1Char('-') +
                                evt.value(QLatin1String("tag")).toString());
}

// Clears what belongs to the old connection, shows the "Connecting..." box, then either restarts
// the session or asks the core to reconnect it.
void FfiModel::reconnect(QUuid sessionId, bool forceRelay)
{
    if (!m_parent)
        return;
    WindowContext &context = m_parent->context();
    if (const auto input = m_parent->eventTargets.input)
        input->setRelativeMouseMode(false);
    // Denials of the old connection must not outlast it: keyboard() answers true again until the
    // new one sends its permissions.
    clearPermissions();
    SessionPrompts &prompts = m_parent->prompts();
    // Has to come before the loading box, which it would otherwise dismiss as well.
    prompts.dismissAll();
    const QPointer<WindowContext> contextRef(&context);
    prompts.loading(QStringLiteral("Connecting..."), [contextRef, peerId = m_parent->id] {
        if (contextRef)
            closeSessionTab(*contextRef, peerId);
    });
    // After "Connecting...": a start the core refuses again at once shows its box over it.
    // A session whose start the core refused has nothing to reconnect: it is started again.
    if (m_parent->startFailed())
        m_parent->restartSession();
    else
        reactive::spawn(reactive::awaitCall(context.platformFFI().ffiBind().sessionReconnect(
                            sessionId, forceRelay)),
                        "reconnect");
}

// The dispatcher runs this ahead of handleCursorData and handleCursorId, so the cursor model
// already has the new id when the cursor target is told to update.
void FfiModel::updateLastCursorId(const QJsonObject &evt)
{
    const QString id = requiredEventText(evt, "id");
    if (m_parent)
        m_parent->cursorModel->setId(id);
}

QCoro::Task<void> FfiModel::handleCursorData(QJsonObject evt)
{
    // Kept for a moved tab's replay only once read: a shape that fails here would fail the
    // replay too, and with it everything the replay does after it.
    if (m_parent) {
        if (const auto cursor = m_parent->eventTargets.cursor)
            cursor->updateCursorData(evt);
    }
    // The replay passes through here as well, so the window that receives a moved tab fills its
    // own cache and the tab can be moved again.
    m_cachedPeerData.cursorDataList.append(evt);
    co_return;
}

void FfiModel::handleCursorId(const QJsonObject &evt)
{
    // The whole event is kept, even without a session object, because the replay hands it back to
    // this method.
    m_cachedPeerData.lastCursorId = evt;
    if (!m_parent)
        return;
    if (const auto cursor = m_parent->eventTargets.cursor)
        cursor->updateCursorId();
}

// Rebuilds a moved tab in the order of a live connection: box, connection type, peer info, cursor
// shapes, current cursor. The data is taken by value, so the loop does not walk the list that
// handleCursorData appends to.
QCoro::Task<void> FfiModel::handleCachedPeerData(CachedPeerData data, QString peerId)
{
    QPointer<FfiModel> self(this);
    handleMsgBox(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("success")},
                    {QStringLiteral("title"), QStringLiteral("Successful")},
                    {QStringLiteral("text"), QStringLiteral("Connected, waiting for image...")},
                    {QStringLiteral("link"), QString()}},
        m_sessionId);
    // Not awaited: the replay goes on while the core is asked for the privacy mode.
    reactive::spawn(updatePrivacyMode(m_sessionId, peerId), "privacy mode");
    setConnectionType(peerId, data.secure.value_or(false), data.direct.value_or(false),
                      data.streamType);
    // The last argument tells a replay from a live "peer_info" event, for which the dispatcher
    // passes false.
    co_await handlePeerInfo(data.peerInfo, peerId, true);
    if (!self)
        co_return;
    for (const QJsonObject &map : std::as_const(data.cursorDataList)) {
        if (m_parent)
            m_parent->cursorModel->setId(map.value(QLatin1String("id")).toString());
        co_await handleCursorData(map);
        if (!self)
            co_return;
    }
    // Must come after the loop, which leaves the id on the last shape. With shapes 1, 2 and 3
    // cached and 1 as the last cursor id, the loop ends on 3 and this step returns to 1.
    if (data.lastCursorId && !data.lastCursorId->isEmpty()) {
        if (m_parent)
            m_parent->cursorModel->setId(data.lastCursorId->value(QLatin1String("id")).toString());
        handleCursorId(*data.lastCursorId);
    }
}

} // namespace lv
