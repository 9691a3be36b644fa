#pragma once

#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class BlockableOverlay;
class BlockableOverlayState;
class CursorPaint;
class FFI;
class ImagePaint;
class OverlayDialogManager;
class QualityMonitor;
class RawKeyFocusScope;
class RawPointerMouseRegion;
class RawTouchGestureDetectorRegion;
class RemoteToolbar;
class ToolbarState;
class ViewStyleUpdater;
class WindowContext;

// The page of one remote-control session in a tab of a remote-desktop window. It creates and
// starts the session, shows "Connecting..." until the first frame, composes the remote picture,
// the remote cursor, the quality monitor, the place where the session toolbar mounts and the
// overlay the session's dialogs appear in; it tells the input side when the pointer enters or
// leaves the picture and when the window gains or loses focus. When it goes away it closes the
// session, or leaves the core's session running when its tab moved to another window.
class RemotePage : public QWidget
{
    Q_OBJECT
public:
    struct Args
    {
        QString id; // the peer ID
        QString password;
        bool isSharedPassword = false;
        std::optional<int> display;
        std::optional<QList<int>> displays;
        std::optional<bool> forceRelay;
        // The session to adopt (a tab that moved in from another window); none makes a new one.
        std::optional<QUuid> sessionId;
        std::optional<QString> switchUuid;
        // The window that held the session before its tab moved here.
        std::optional<int> tabWindowId;
        // The tab's toolbar state; none makes one for the page alone.
        std::shared_ptr<ToolbarState> toolbarState;
    };

    // What the page tells the session's input side, and asks of it. Each is optional. The page
    // installs its session's input model here when it is built; another set replaces that.
    struct InputHooks
    {
        std::function<void(bool)> enterOrLeave;
        std::function<bool()> relativeMouseMode;
        std::function<void()> onWindowFocus;
        std::function<void()> onWindowBlur;
        std::function<void()> updatePointerLockCenter;
        std::function<void(QPointF)> tryMoveEdgeOnExit;
        std::function<void(QSizeF)> updateImageWidgetSize;
    };

    RemotePage(WindowContext &context, Args args, QWidget *parent = nullptr);
    // Closes the session (or leaves it to the window the tab moved to) in the background.
    ~RemotePage() override;

    // Peer ID -> whether a page of this window closes the core's session when it goes away;
    // absent means true. The tab page writes false for a session that moves to another window.
    static QMap<QString, bool> &closeSessionOnDispose(WindowContext &context);
    WindowContext &context() const { return m_context; }

    const QString &id() const { return m_args.id; }
    FFI *ffi() const { return m_ffi.get(); }
    OverlayDialogManager &dialogManager() const;

    void setInputHooks(InputHooks hooks);
    // Cancels a pending pointer-lock-centre update (relative mouse mode ended).
    void cancelPointerLockCenterDebounceTimer();

    // The toolbar registers its hover callback under a key; a later registration replaces it,
    // and clearing takes only the key that registered.
    void setImageHoverCallback(const void *key, std::function<void(bool)> callback);
    void clearImageHoverCallback(const void *key);

    // A request to navigate back from the page (the platform's Back key reaching the page, or the
    // window asking): a dialog of the session takes it first; otherwise the page offers to end
    // the session (the end-of-session note or the close box) and stays. Answers whether it was
    // handled here, which it always is: the page never goes by back navigation.
    bool handleBackNavigation();

    // The pointer entered or left the picture (called by its input region).
    void enterView();
    void leaveView(QPointF position);

    // Window events.
    void onWindowFocus();
    void onWindowBlur();
    void onWindowMinimize();
    void onWindowMaximize();
    void onWindowRestore();
    void onWindowResize();
    void onWindowMove();

    // The parts of the page.
    QWidget *body() const { return m_body; }
    // Takes the keyboard focus for the picture and hands every key to the input model.
    RawKeyFocusScope *keyScope() const { return m_keyScope; }
    // The region over the picture whose pointer events go to the input model.
    RawPointerMouseRegion *inputLayer() const { return m_inputLayer; }
    // The touch layer around inputLayer and around the monitor's region.
    RawTouchGestureDetectorRegion *touchRegion() const { return m_touchRegion; }
    RawTouchGestureDetectorRegion *qualityMonitorTouchRegion() const { return m_monitorTouch; }
    ImagePaint *imagePaint() const { return m_imagePaint; }
    CursorPaint *cursorPaint() const { return m_cursorPaint; }
    QualityMonitor *qualityMonitor() const { return m_qualityMonitor; }
    // The monitor's pointer input goes to the session as over the picture.
    RawPointerMouseRegion *qualityMonitorRegion() const { return m_qualityMonitorRegion; }
    // An Android peer's bar of navigation buttons, none for other peers and while the first frame
    // is awaited; hidden while the session's dialog manager says so.
    QWidget *mobileActions() const { return m_mobileActions; }
    // Where the session toolbar mounts; hidden while relative mouse mode is on.
    QWidget *toolbarHost() const { return m_toolbarHost; }
    RemoteToolbar *toolbar() const { return m_toolbar; }
    const std::shared_ptr<ToolbarState> &toolbarState() const { return m_toolbarState; }
    BlockableOverlay *overlay() const { return m_overlay; }
    std::shared_ptr<BlockableOverlayState> overlayState() const { return m_overlayState; }

    bool windowBlurred() const { return m_windowBlurred; }
    const std::shared_ptr<reactive::Rx<bool>> &pointerOverImage() const { return m_overImage; }
    const QString &wakelockKey() const { return m_wakelockKey; }

signals:
    // The page was painted for the first time and has started showing "Connecting..."; its tab
    // counts as selected from here on.
    void firstPainted(const QString &peerId);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Phase { beforePeerInfo, waitingForImage, ready };

    void buildBody();
    RawTouchGestureDetectorRegion *buildTouchRegion(QWidget *child, QWidget *parent);
    void installInputModel();
    void onSessionPhaseChanged();
    void restack();
    void renewOverlayState();
    void afterFirstPaint();
    void onFirstImage();
    void onPointerDown();
    void onFocusChange(bool hasFocus);
    void updatePointerLockCenter();
    void updateCursorLayer();
    void updateToolbarVisibility();
    void mountToolbar();
    void updateToolbarMask();
    void updateMobileActions();
    void connectWindowEvents();
    Phase phase() const;
    bool relativeMouseMode() const;

    WindowContext &m_context;
    Args m_args;
    std::shared_ptr<FFI> m_ffi;
    InputHooks m_hooks;

    std::shared_ptr<reactive::Rx<bool>> m_showRemoteCursor;
    std::shared_ptr<reactive::Rx<bool>> m_zoomCursor;
    std::shared_ptr<reactive::Rx<bool>> m_keyboardEnabled;
    std::shared_ptr<reactive::Rx<bool>> m_remoteCursorMoved;
    std::shared_ptr<reactive::Rx<bool>> m_overImage;
    bool m_windowBlurred = false;
    // The picture held the key focus when the window lost the focus; it gets it back on return.
    bool m_keyFocusBeforeBlur = false;
    QString m_wakelockKey;
    std::shared_ptr<BlockableOverlayState> m_overlayState;
    Phase m_phase = Phase::beforePeerInfo;

    BlockableOverlay *m_overlay = nullptr;
    QWidget *m_body = nullptr;
    RawKeyFocusScope *m_keyScope = nullptr;
    RawPointerMouseRegion *m_inputLayer = nullptr;
    ImagePaint *m_imagePaint = nullptr;
    CursorPaint *m_cursorPaint = nullptr;
    QualityMonitor *m_qualityMonitor = nullptr;
    RawPointerMouseRegion *m_qualityMonitorRegion = nullptr;
    RawTouchGestureDetectorRegion *m_touchRegion = nullptr;
    RawTouchGestureDetectorRegion *m_monitorTouch = nullptr;
    QWidget *m_toolbarHost = nullptr;
    RemoteToolbar *m_toolbar = nullptr;
    std::shared_ptr<ToolbarState> m_toolbarState;
    QPointer<QWidget> m_mobileActions;
    ViewStyleUpdater *m_viewStyleUpdater = nullptr;

    QTimer m_pointerLockCenterTimer;
    const void *m_hoverKey = nullptr;
    std::function<void(bool)> m_hoverCallback;
};

} // namespace lv
