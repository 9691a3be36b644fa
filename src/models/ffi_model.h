#pragma once

// The state of one session: the peer's description and displays, permissions, connection type,
// the first-frame phase and the handling of the peer-information events. Split by concern:
// ffi_model.cpp (state, permissions, connection type, queries), ffi_model_peer_info.cpp (the
// peer-information events and the keyboard mode), ffi_model_displays.cpp (displays, resolutions
// and the shown area).

#include "bridge/future.h"
#include "common/coro_task.h"
#include "models/session_records.h"
#include "reactive/rx.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>
#include <stdexcept>

namespace lv {

class FFI;

// A session event that cannot be handled as sent; the event changes nothing.
class SessionEventError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class FfiModel : public QObject
{
    Q_OBJECT
public:
    explicit FfiModel(FFI *parent);
    ~FfiModel() override;

    CachedPeerData cachedPeerData;
    // The bounding rectangle of the current displays when the shown area was last updated.
    std::optional<QRectF> rect;
    // The same map as cachedPeerData.permissions.
    const QMap<QString, bool> &permissions() const { return *m_permissions; }
    std::optional<bool> secure;
    std::optional<bool> direct;
    bool touchMode = false;
    QPointer<QTimer> reconnectTimer;
    int reconnectDelay = 1;
    std::optional<QDateTime> offlineRetryStart;
    bool viewOnly = false;
    bool showMyCursor = false;
    QUuid sessionId;
    reactive::Rx<bool> waitForImageDialogShow{true};
    QPointer<QTimer> waitForImageTimer;
    reactive::Rx<bool> waitForFirstImage{true};
    bool isRefreshing = false;
    QPointer<QTimer> screenshotTimer;

    PeerInfo &pi() const { return *m_pi; }
    std::shared_ptr<PeerInfo> peerInfo() const { return m_pi; }

    void clear();
    // Empties the shared map and fills it, so the snapshot keeps seeing the same map.
    void setPermissions(const QMap<QString, bool> &permissions);
    void setShowMyCursor(bool value);
    void setViewOnly(const QString &peerId, bool value);
    void setConnectionType(const QString &peerId, bool secure, bool direct,
                           const QString &streamType);

    bool isPeerAndroid() const;
    bool isPeerLinux() const;
    bool isOriginalResolution() const;
    bool isOriginalResolutionSet() const;
    bool isVirtualDisplayResolution() const;
    // The current displays' bounding rectangle without display scaling (with it on Linux peers).
    std::optional<QRectF> displaysRect() const;
    // All displays, each with its scaling applied.
    std::optional<QRectF> globalDisplaysRect() const;

    // ---- Peer information ----
    // Throws SessionEventError for a malformed event, which then changes nothing.
    QCoro::Task<void> handlePeerInfo(QJsonObject evt, QString peerId, bool fromCache);
    static Display evtToDisplay(const QJsonObject &evt);
    QCoro::Task<void> handleSyncPeerInfo(QJsonObject evt, QUuid sessionId, QString peerId);
    QCoro::Task<void> handlePlatformAdditions(QJsonObject evt);
    QCoro::Task<void> tryUseAllMyDisplaysForTheRemoteSession(QString peerId);
    QCoro::Task<void> checkDesktopKeyboardMode();

    // ---- Displays ----
    void switchToNewDisplay(int display, QUuid sessionId, const QString &peerId,
                            bool updateCursorPos = false);
    QCoro::Task<void> handleSwitchDisplay(QJsonObject evt, QUuid sessionId, QString peerId);
    void handleResolutions(const QJsonValue &value);
    QCoro::Task<void> updateCurDisplay(QUuid sessionId, bool updateCursorPos = false);
    // Tells the core the sizes of the shown displays.
    void updateSessionWidthHeight(QUuid sessionId);

    // Awaits a core call that nobody else waits for (detach it with spawn).
    static QCoro::Task<void> awaitCore(bridge::Future<void> call);

signals:
    void changed();

private:
    QCoro::Task<bool> readTouchMode(bool isAndroid);
    void setCurrentDisplayState(const QString &peerId, int display);

    QPointer<FFI> m_parent;
    std::shared_ptr<PeerInfo> m_pi;
    std::shared_ptr<QMap<QString, bool>> m_permissions;
};

} // namespace lv
