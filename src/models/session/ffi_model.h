#pragma once

// The state of one session: the peer's description and displays, permissions, connection type,
// the first-frame phase and the handling of the session's events. Split by concern:
// ffi_model.cpp (state, permissions, connection type, queries), ffi_model_peer_info.cpp (the
// peer-information events and the keyboard mode), ffi_model_displays.cpp (displays, resolutions
// and the shown area), ffi_model_state.cpp (the smaller state events, reconnecting and the replay
// of a moved tab), ffi_model_msgbox.cpp (message boxes, toasts and the automatic reconnect).

#include "models/session/session_records.h"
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

    // What a tab moved to another window replays there.
    const CachedPeerData &cachedPeerData() const { return m_cachedPeerData; }
    // The bounding rectangle of the current displays when the shown area was last updated.
    const std::optional<QRectF> &rect() const { return m_rect; }
    void setRect(const std::optional<QRectF> &rect);
    // The same map as cachedPeerData().permissions.
    const QMap<QString, bool> &permissions() const { return *m_permissions; }
    // The connection's kind, once the core told it (setConnectionType).
    std::optional<bool> secure() const { return m_secure; }
    std::optional<bool> direct() const { return m_direct; }
    bool touchMode() const { return m_touchMode; }
    void setTouchMode(bool value);
    bool viewOnly() const { return m_viewOnly; }
    bool showMyCursor() const { return m_showMyCursor; }
    QUuid sessionId() const { return m_sessionId; }

    // The timers' own methods emit nothing: no view shows a timer.

    // ---- The automatic reconnect ----
    // Armed by a box that offers a retry; nullptr while no reconnect is pending.
    const QTimer *reconnectTimer() const { return m_reconnectTimer; }
    // Seconds the next automatic reconnect waits.
    int reconnectDelay() const { return m_reconnectDelay; }
    void setReconnectDelay(int seconds);
    // When the peer was first found offline in the current run of automatic retries.
    std::optional<QDateTime> offlineRetryStart() const { return m_offlineRetryStart; }
    // Drops a pending reconnect and starts over: the delay back at a second, no offline run.
    void stopAutoReconnect();

    // ---- The first frame ----
    // The waiting-for-image box is up.
    reactive::Rx<bool> &waitForImageDialogShow() { return m_waitForImageDialogShow; }
    const reactive::Rx<bool> &waitForImageDialogShow() const { return m_waitForImageDialogShow; }
    // Runs while the waiting-for-image box is up and no frame came yet.
    const QTimer *waitForImageTimer() const { return m_waitForImageTimer; }
    void stopWaitForImageTimer();
    // No frame was shown since the session (or its render path) started.
    reactive::Rx<bool> &waitForFirstImage() { return m_waitForFirstImage; }
    const reactive::Rx<bool> &waitForFirstImage() const { return m_waitForFirstImage; }
    // Peer-info events being handled: a frame arriving meanwhile waits with its first-frame
    // handling until the displays it belongs to are known.
    int peerInfoInFlight() const { return m_peerInfoInFlight; }
    bool frameDuringPeerInfo() const { return m_frameDuringPeerInfo; }
    // For a frame that arrived: true while peer-info events are being handled, and the frame's
    // first-frame handling is then run once they are; also true after peer information that
    // could not be applied, until the next arrives; false (nothing held any more) otherwise.
    bool holdFrameForPeerInfo();
    bool isRefreshing() const { return m_isRefreshing; }
    void setRefreshing(bool value);
    // The waiting box was raised by a switch of the render path.
    bool rendererSwitched() const { return m_rendererSwitched; }
    void setRendererSwitched(bool value);

    // The toolbar's screenshot timer; nullptr while no screenshot is awaited.
    const QTimer *screenshotTimer() const { return m_screenshotTimer; }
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
    // The view-only state alone; a peer's option goes through setViewOnly(peerId, value).
    void setViewOnly(bool value);
    // Older peers know no view-only sessions; the remote cursor is shown while view-only.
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
    // A session that cannot go on as the core left it (its start refused, the peer's information
    // not applicable): the connection-error box, with its reconnect, as the core's own errors.
    void showConnectionFailure(QUuid sessionId);
    void handleToast(const QJsonObject &evt);
    void handleMultipleWindowsSession(const QJsonObject &evt, QUuid sessionId);

    // The automatic reconnect doubles its delay up to this many seconds, so the timer's
    // milliseconds can never overflow however long the peer stays away.
    static constexpr int kMaxReconnectDelay = 3600;
    // How many seconds a read of the peer-information steps may take. The core answers them from
    // what it holds, in milliseconds even on a loaded machine; one that has not answered in ten
    // seconds will not, and by then "Connecting..." is gone: the tab says so instead of staying
    // black.
    static constexpr int kPeerInfoReadWait = 10;

signals:
    void changed();

private:
    class PeerInfoInFlight;
    struct PeerInfoFields;

    // The steps of handlePeerInfo. The awaited ones answer false when the model or its session
    // went away meanwhile.
    static PeerInfoFields readPeerInfoFields(const QJsonObject &evt, bool desktop);
    void applyPeerIdentity(PeerInfo &pi, const PeerInfoFields &fields, const QJsonObject &evt,
                           const QString &peerId);
    QCoro::Task<bool> openTerminals();
    // From the peer's identity to the information marked received.
    QCoro::Task<bool> applyPeerInfo(std::shared_ptr<PeerInfo> hold, PeerInfoFields fields,
                                    QJsonObject evt, QString peerId, bool fromCache);
    QCoro::Task<bool> applyDisplays(std::shared_ptr<PeerInfo> hold, PeerInfoFields fields,
                                    QJsonObject evt, bool fromCache);
    static void readPlatformAdditions(PeerInfo &pi, const QJsonObject &evt);
    QCoro::Task<bool> readTouchMode(bool isAndroid);
    // The keyboard mode the session starts with.
    QCoro::Task<void> startKeyboardMode();
    void setCurrentDisplayState(const QString &peerId, int display);
    void dropReconnectTimer();

    QPointer<FFI> m_parent;
    CachedPeerData m_cachedPeerData;
    std::shared_ptr<PeerInfo> m_pi;
    std::shared_ptr<QMap<QString, bool>> m_permissions;
    std::optional<QRectF> m_rect;
    std::optional<bool> m_secure;
    std::optional<bool> m_direct;
    bool m_touchMode = false;
    QPointer<QTimer> m_reconnectTimer;
    int m_reconnectDelay = 1;
    std::optional<QDateTime> m_offlineRetryStart;
    bool m_viewOnly = false;
    bool m_showMyCursor = false;
    QUuid m_sessionId;
    reactive::Rx<bool> m_waitForImageDialogShow{true};
    QPointer<QTimer> m_waitForImageTimer;
    reactive::Rx<bool> m_waitForFirstImage{true};
    int m_peerInfoInFlight = 0;
    // The last peer information could not be applied: the tab shows its error box, which a
    // frame must not take away for a picture the page does not show.
    bool m_peerInfoFailed = false;
    bool m_frameDuringPeerInfo = false;
    bool m_isRefreshing = false;
    bool m_rendererSwitched = false;
    QPointer<QTimer> m_screenshotTimer;
};

} // namespace lv
