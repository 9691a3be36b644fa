#pragma once

// The state of one session: the peer's description and displays, permissions, connection type,
// the first-frame phase and the handling of the session's events. Split by concern:
// ffi_model.cpp (state, permissions, connection type, queries), ffi_model_peer_info.cpp (the
// peer-information events and the keyboard mode), ffi_model_displays.cpp (displays, resolutions
// and the shown area), ffi_model_state.cpp (the smaller state events, reconnecting and the replay
// of a moved tab), ffi_model_msgbox.cpp (message boxes, toasts and the automatic reconnect).

#include "models/session_records.h"
#include "reactive/coro_task.h"
#include "reactive/future.h"
#include "reactive/rx.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lv {

class FFI;
class SessionEventDispatcher;

// A session event that cannot be handled as sent; the event changes nothing.
class SessionEventError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text under key in a session event; throws SessionEventError when it is missing or not a
// text.
QString requiredEventText(const QJsonObject &event, const char *key);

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
    // Peer-info events being handled: a frame arriving meanwhile waits with its first-frame
    // handling until the displays it belongs to are known.
    int peerInfoInFlight = 0;
    bool frameDuringPeerInfo = false;
    bool isRefreshing = false;
    // The waiting box was raised by a switch of the render path.
    bool rendererSwitched = false;
    QPointer<QTimer> screenshotTimer;
    // Takes the timer over (it is deleted once stopped); a timer still running is stopped first.
    void setScreenshotTimer(QTimer *timer);
    // Stops and drops the screenshot timer: the screenshot came.
    void stopScreenshotTimer();

    // The session object, or nullptr once it is gone.
    FFI *session() const { return m_parent; }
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

    // ---- Event dispatch ----
    // The dispatcher of this session's events for (session ID, peer ID).
    std::shared_ptr<SessionEventDispatcher> startEventListener(QUuid sessionId, QString peerId);
    // Makes that dispatcher the receiver of the window's unclaimed global events.
    void updateEventListener(QUuid sessionId, QString peerId);

    // ---- State handlers ----
    // The peer grants keyboard control (an absent permission counts as granted).
    bool keyboard() const;
    void clearPermissions();
    void updatePermission(const QJsonObject &evt, const QString &peerId);
    QCoro::Task<void> updatePrivacyMode(QUuid sessionId, QString peerId);
    void updateBlockInputState(const QJsonObject &evt, const QString &peerId);
    void showConnectedWaitingForImage(QUuid sessionId, QString type, QString title, QString text);
    void handleUseTextureRender(const QJsonObject &evt, QUuid sessionId);
    QCoro::Task<void> handleFollowCurrentDisplay(QJsonObject evt, QUuid sessionId, QString peerId);
    void handleSyncPeerOption(const QJsonObject &evt, const QString &peerId);
    void onUrlSchemeReceived(const QJsonObject &evt);
    void handlePortableServiceRunning(const QJsonObject &evt);
    void cancelMsgBox(const QJsonObject &evt, QUuid sessionId);
    void reconnect(QUuid sessionId, bool forceRelay);
    // The cursor handlers keep the snapshot a moved tab replays.
    void updateLastCursorId(const QJsonObject &evt);
    QCoro::Task<void> handleCursorData(QJsonObject evt);
    void handleCursorId(const QJsonObject &evt);
    // Replays the snapshot of a tab moved here from another window.
    QCoro::Task<void> handleCachedPeerData(CachedPeerData data, QString peerId);

    // ---- Message boxes ----
    // Where a box goes, by the first matching row of the routing table.
    enum class MsgBoxRoute {
        wrongPassword,
        input2Fa,
        inputPassword,
        sessionLogin,
        sessionLoginPassword,
        terminalAdminLogin,
        terminalAdminLoginPassword,
        restarting,
        waitRemoteAccept,
        onBlock,
        waitUac,
        elevationError,
        relayHint,
        waitingForImage,
        privacyFailed,
        general,
    };
    static MsgBoxRoute routeMsgBox(const QString &type, const QString &title, const QString &text);
    void handleMsgBox(const QJsonObject &evt, QUuid sessionId);
    QCoro::Task<void> showMsgBox(QUuid sessionId, QString type, QString title, QString text,
                                 QString link, bool hasRetry,
                                 std::optional<bool> hasCancel = std::nullopt);
    bool shouldAutoRetryOnOffline(const QString &type, const QString &title, const QString &text);
    QCoro::Task<void> showPrivacyFailedDialog(QUuid sessionId, QString type, QString title,
                                              QString text, QString link, bool hasRetry);
    QCoro::Task<void> showRelayHintDialog(QUuid sessionId, QString type, QString title,
                                          QString text);
    // The relay hint's message: the text, then the hint unless the text names a reset connection.
    QString relayHintMessage(const QString &text) const;
    void handleToast(const QJsonObject &evt);
    void handleMultipleWindowsSession(const QJsonObject &evt, QUuid sessionId);

    // The automatic reconnect doubles its delay up to this many seconds, so the timer's
    // milliseconds can never overflow however long the peer stays away.
    static constexpr int kMaxReconnectDelay = 3600;

    // Awaits a core call that nobody else waits for (detach it with spawn).
    static QCoro::Task<void> awaitCore(reactive::Future<void> call);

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
