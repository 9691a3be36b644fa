/*
 * Keeps the state of one session and answers questions about the peer and its displays. Simple
 * setters such as setTouchMode compare first and emit changed() only for a real difference, while
 * the timer helpers stay silent and leave any signal to their caller. Permissions live in one map
 * shared with the snapshot in m_cachedPeerData, so they are emptied and refilled in place. Code
 * that reaches the window context goes through m_parent, a guarded pointer tested first because
 * the session object can go away before this model does.
 */
#include "models/session/ffi_model.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "models/session/session_event_dispatcher.h"
#include "models/session/state_model.h"

namespace lv {

// The parent must not be null, as its session ID is read here. m_cachedPeerData is declared before
// m_permissions in the class and so already exists when the shared map is taken from it; swapping
// the two declarations would break this.
FfiModel::FfiModel(FFI *parent)
    : m_parent(parent)
    , m_pi(std::make_shared<PeerInfo>())
    , m_permissions(m_cachedPeerData.permissions)
    , m_sessionId(parent->sessionId)
{
    clear();
}

FfiModel::~FfiModel() = default;

void FfiModel::clear()
{
    // A fresh record replaces the old one instead of being emptied, so a coroutine still holding
    // the old pointer, as handleSwitchDisplay does, keeps a valid object.
    m_pi = std::make_shared<PeerInfo>();
    m_secure.reset();
    m_direct.reset();
    dropReconnectTimer();
    // Empties the map itself, so the snapshot's permissions are gone as well.
    m_permissions->clear();
    if (m_waitForImageTimer)
        m_waitForImageTimer->stop();
    m_waitForImageTimer = nullptr;
    if (m_screenshotTimer)
        m_screenshotTimer->stop();
    m_screenshotTimer = nullptr;
}

void FfiModel::setRect(const std::optional<QRectF> &rect)
{
    // Exact: QRectF's own == forgives differences a placed canvas would show.
    const bool same =
        rect.has_value() == m_rect.has_value() &&
        (!rect || (rect->x() == m_rect->x() && rect->y() == m_rect->y() &&
                   rect->width() == m_rect->width() && rect->height() == m_rect->height()));
    // Stored in either case. The comparison above reads m_rect's sides only once both are known to
    // hold a rectangle, and two empty values count as the same.
    m_rect = rect;
    if (!same)
        emit changed();
}

void FfiModel::setTouchMode(bool value)
{
    if (value == m_touchMode)
        return;
    m_touchMode = value;
    emit changed();
}

void FfiModel::setReconnectDelay(int seconds)
{
    if (seconds == m_reconnectDelay)
        return;
    m_reconnectDelay = seconds;
    emit changed();
}

void FfiModel::dropReconnectTimer()
{
    if (!m_reconnectTimer)
        return;
    m_reconnectTimer->stop();
    // Deletion waits for the event loop, so the timer may be dropped from within its own timeout
    // handler.
    m_reconnectTimer->deleteLater();
    m_reconnectTimer = nullptr;
}

void FfiModel::stopAutoReconnect()
{
    // Must be read before the drop, which sets the pointer to null.
    const bool pending = m_reconnectTimer;
    dropReconnectTimer();
    // With nothing pending, the delay at 1 and no offline run there is nothing to reset and no
    // signal. A delay of 4 without a timer still goes on to the reset.
    if (!pending && m_reconnectDelay == 1 && !m_offlineRetryStart)
        return;
    m_reconnectDelay = 1;
    m_offlineRetryStart.reset();
    emit changed();
}

void FfiModel::stopWaitForImageTimer()
{
    // Only stops the timer: the pointer stays set, unlike in stopScreenshotTimer.
    if (m_waitForImageTimer)
        m_waitForImageTimer->stop();
}

bool FfiModel::holdFrameForPeerInfo()
{
    // Only the in-flight case is remembered. With one event in flight both the flag and the answer
    // are true; with none in flight after a failure the answer is true but the flag is false.
    m_frameDuringPeerInfo = m_peerInfoInFlight > 0;
    return m_frameDuringPeerInfo || m_peerInfoFailed;
}

void FfiModel::setRefreshing(bool value)
{
    if (value == m_isRefreshing)
        return;
    m_isRefreshing = value;
    emit changed();
}

void FfiModel::setRendererSwitched(bool value)
{
    if (value == m_rendererSwitched)
        return;
    m_rendererSwitched = value;
    emit changed();
}

void FfiModel::setScreenshotTimer(QTimer *timer)
{
    // Handing in the timer already held must end here, or stopScreenshotTimer would schedule that
    // very timer for deletion.
    if (timer == m_screenshotTimer)
        return;
    stopScreenshotTimer();
    m_screenshotTimer = timer;
}

void FfiModel::stopScreenshotTimer()
{
    if (!m_screenshotTimer)
        return;
    m_screenshotTimer->stop();
    m_screenshotTimer->deleteLater();
    m_screenshotTimer = nullptr;
}

void FfiModel::setPermissions(const QMap<QString, bool> &permissions)
{
    const QMap<QString, bool> copy = permissions; // the argument may be the shared map itself
    m_permissions->clear();
    m_permissions->insert(copy);
    emit changed();
}

void FfiModel::setShowMyCursor(bool value)
{
    if (value == m_showMyCursor)
        return;
    m_showMyCursor = value;
    emit changed();
}

void FfiModel::setViewOnly(bool value)
{
    if (value == m_viewOnly)
        return;
    m_viewOnly = value;
    emit changed();
}

void FfiModel::setViewOnly(const QString &peerId, bool value)
{
    // Older peers do not know view-only sessions.
    if (!m_parent || versionCmp(m_parent->context(), m_pi->version, QStringLiteral("1.2.0")) < 0)
        return;
    if (auto cursor = ShowRemoteCursorState::tryFind(m_parent->context().registry(), peerId)) {
        auto &bind = m_parent->context().platformFFI().ffiBind();
        // Out of view-only mode the stored switch counts; off (its default) when unreadable.
        const bool stored =
            !value &&
            coreReadOr(lcSession(), false, "session_get_toggle_option_sync", [&bind, this] {
                return bind.sessionGetToggleOptionSync(m_sessionId,
                                                       QStringLiteral("show-remote-cursor"));
            });
        // Entering view-only shows the cursor whatever is stored; leaving it with the option
        // stored as true keeps it shown, and with false hides it. This is set before changed()
        // goes out below.
        cursor->set(value || stored);
    }
    setViewOnly(value);
}

void FfiModel::setConnectionType(const QString &peerId, bool secureValue, bool directValue,
                                 const QString &streamType)
{
    // The snapshot and the model's own values are written before the parent test, so they are kept
    // even when the session object is gone. Nothing here emits changed().
    m_cachedPeerData.secure = secureValue;
    m_cachedPeerData.direct = directValue;
    m_cachedPeerData.streamType = streamType;
    m_secure = secureValue;
    m_direct = directValue;
    if (!m_parent)
        return;
    if (auto state = m_parent->context().registry().tryFind<ConnectionType>(
            ConnectionTypeState::tag(peerId))) {
        state->setSecure(secureValue);
        state->setDirect(directValue);
        state->setStreamType(streamType);
    }
}

void FfiModel::setCurrentDisplayState(const QString &peerId, int display)
{
    if (!m_parent)
        return;
    if (auto state = CurrentDisplayState::tryFind(m_parent->context().registry(), peerId))
        state->set(display);
}

bool FfiModel::isPeerAndroid() const
{
    return m_pi->platform == QLatin1String("Android");
}

bool FfiModel::isPeerLinux() const
{
    return m_pi->platform == QLatin1String("Linux");
}

bool FfiModel::isOriginalResolution() const
{
    const auto d = m_pi->tryGetDisplayIfNotAllDisplay();
    return d && d->isOriginalResolution();
}

bool FfiModel::isOriginalResolutionSet() const
{
    const auto d = m_pi->tryGetDisplayIfNotAllDisplay();
    // One side at -1 is enough to count as not set; handleSwitchDisplay stores -1 for a side it
    // cannot read. An original size of 0 by 0 does count as set, and is what
    // isVirtualDisplayResolution looks for.
    return d && d->originalWidth != -1 && d->originalHeight != -1;
}

bool FfiModel::isVirtualDisplayResolution() const
{
    const auto d = m_pi->tryGetDisplayIfNotAllDisplay();
    return d && d->originalWidth == 0 && d->originalHeight == 0;
}

std::optional<QRectF> FfiModel::displaysRect() const
{
    return displaysBoundingRect(m_pi->getCurDisplays(), isPeerLinux());
}

std::shared_ptr<SessionEventDispatcher> FfiModel::startEventListener(QUuid sessionId,
                                                                     QString peerId)
{
    return std::make_shared<SessionEventDispatcher>(this, sessionId, std::move(peerId));
}

void FfiModel::updateEventListener(QUuid sessionId, QString peerId)
{
    if (!m_parent)
        return;
    // The callback's copy of this pointer keeps the dispatcher alive for as long as the callback
    // itself is kept.
    const std::shared_ptr<SessionEventDispatcher> dispatcher =
        startEventListener(sessionId, std::move(peerId));
    // Dropped with this model: a closed session's state never receives global events.
    m_parent->context().platformFFI().setEventCallback(this, [dispatcher](QJsonObject event) {
        return dispatcher->handleEvent(std::move(event));
    });
}

std::optional<QRectF> FfiModel::globalDisplaysRect() const
{
    return displaysBoundingRect(m_pi->displays, true);
}

QString requiredEventText(const QJsonObject &event, const char *key)
{
    const std::optional<QString> text = textField(event, key);
    // The key is named in the error: for "x" it reads "x" is missing or not a text, with the key
    // in quotes.
    if (!text)
        throw SessionEventError(QStringLiteral("\"%1\" is missing or not a text")
                                    .arg(QLatin1String(key))
                                    .toStdString());
    return *text;
}

} // namespace lv
