/*
 * Holds one session's basic state and answers questions about it, while the event handlers that
 * change most of it live in the model's other sources. Peer data sits in a PeerInfo that clear()
 * replaces, whereas permissions sit in one map shared with cachedPeerData and are only ever
 * changed in place. Setters store the value here first or notify through changed(), and connection
 * type and cursor visibility are also pushed to per-peer states in the window's registry, when
 * those exist. Work that needs the window stops once the FFI parent is gone.
 */
#include "models/ffi_model.h"

#include "common/common.h"
#include "common/window_context.h"
#include "generated_bridge.h"
#include "models/ffi.h"
#include "models/native_model.h"
#include "models/session_event_dispatcher.h"
#include "models/state_model.h"

namespace lv {

FfiModel::FfiModel(FFI *parent)
    : m_parent(parent)
    , m_pi(std::make_shared<PeerInfo>())
    , m_permissions(cachedPeerData.permissions)
{
    // Runs before sessionId is set, and clear() leaves sessionId alone, so a later clear() keeps
    // the session's identity.
    clear();
    sessionId = parent->sessionId;
}

FfiModel::~FfiModel() = default;

void FfiModel::clear()
{
    // A new object instead of a reset one: whoever still holds the pointer from peerInfo() keeps
    // the old data and must fetch it again.
    m_pi = std::make_shared<PeerInfo>();
    secure.reset();
    direct.reset();
    if (reconnectTimer) {
        reconnectTimer->stop();
        reconnectTimer->deleteLater();
    }
    reconnectTimer = nullptr;
    // Emptied in place, because cachedPeerData.permissions points to this same map.
    m_permissions->clear();
    if (waitForImageTimer)
        waitForImageTimer->stop();
    waitForImageTimer = nullptr;
    if (screenshotTimer)
        screenshotTimer->stop();
    screenshotTimer = nullptr;
}

void FfiModel::setScreenshotTimer(QTimer *timer)
{
    // Without this check, passing the timer already held would stop it, schedule its deletion and
    // then store it again.
    if (timer == screenshotTimer)
        return;
    stopScreenshotTimer();
    screenshotTimer = timer;
}

void FfiModel::stopScreenshotTimer()
{
    if (!screenshotTimer)
        return;
    screenshotTimer->stop();
    // Deferred deletion lets this be called from the timer's own timeout handler.
    screenshotTimer->deleteLater();
    screenshotTimer = nullptr;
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
    if (value == showMyCursor)
        return;
    showMyCursor = value;
    emit changed();
}

void FfiModel::setViewOnly(const QString &peerId, bool value)
{
    // Older peers do not know view-only sessions.
    if (!m_parent || versionCmp(m_parent->context(), m_pi->version, QStringLiteral("1.2.0")) < 0)
        return;
    // Done before the equality check below, so the cursor state is refreshed even when viewOnly
    // does not change. View-only forces the remote cursor on; leaving it restores the session's
    // saved option.
    if (auto cursor = ShowRemoteCursorState::tryFind(m_parent->context().registry(), peerId)) {
        auto &bind = m_parent->context().platformFFI().ffiBind();
        cursor->set(value ? true
                          : bind.sessionGetToggleOptionSync(sessionId,
                                                            QStringLiteral("show-remote-cursor")));
    }
    if (value == viewOnly)
        return;
    viewOnly = value;
    emit changed();
}

void FfiModel::setConnectionType(const QString &peerId, bool secureValue, bool directValue,
                                 const QString &streamType)
{
    // The snapshot is written even without a session object; only the registry state below needs
    // the window.
    cachedPeerData.secure = secureValue;
    cachedPeerData.direct = directValue;
    cachedPeerData.streamType = streamType;
    secure = secureValue;
    direct = directValue;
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
    // -1 in either dimension means the original size is unknown. An original size of 0 x 0 counts
    // as set here and marks a virtual display in isVirtualDisplayResolution().
    const auto d = m_pi->tryGetDisplayIfNotAllDisplay();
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

std::shared_ptr<SessionEventDispatcher> FfiModel::startEventListener(QUuid sessionIdArg,
                                                                     QString peerId)
{
    return std::make_shared<SessionEventDispatcher>(this, sessionIdArg, std::move(peerId));
}

void FfiModel::updateEventListener(QUuid sessionIdArg, QString peerId)
{
    if (!m_parent)
        return;
    // The callback below shares ownership of the dispatcher, which keeps it alive after this
    // method returns.
    const std::shared_ptr<SessionEventDispatcher> dispatcher =
        startEventListener(sessionIdArg, std::move(peerId));
    // Dropped with this model: a closed session's state never receives global events.
    m_parent->context().platformFFI().setEventCallback(this, [dispatcher](QJsonObject event) {
        return dispatcher->handleEvent(std::move(event));
    });
}

QCoro::Task<void> FfiModel::awaitCore(reactive::Future<void> call)
{
    co_await call;
}

std::optional<QRectF> FfiModel::globalDisplaysRect() const
{
    return displaysBoundingRect(m_pi->displays, true);
}

QString requiredEventText(const QJsonObject &event, const char *key)
{
    // An empty text passes; a missing key, null or a number throws.
    const QJsonValue value = event.value(QLatin1String(key));
    if (!value.isString())
        throw SessionEventError(QStringLiteral("\"%1\" is missing or not a text")
                                    .arg(QLatin1String(key))
                                    .toStdString());
    return value.toString();
}

} // namespace lv
