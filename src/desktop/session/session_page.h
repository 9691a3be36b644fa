#pragma once

#include "reactive/rx.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLoggingCategory;

namespace lv {

class BlockableOverlay;
class BlockableOverlayState;
class FFI;
class ImagePaint;
class OverlayDialogManager;
class QualityMonitor;
class RawTouchGestureDetectorRegion;
class RemoteToolbar;
class ToolbarState;
class WindowContext;

// What the pages that show one session's picture in a tab have in common (remote control and
// camera view): the session object they create and register, the overlay the session's dialogs
// appear in and its renewal once the picture is up, the quality monitor in the corner, the place
// where the session toolbar mounts, an Android peer's navigation bar, the toolbar's hover
// callback, the window events that hold the display awake, and the order in which a page that
// goes away releases its objects before the session closes.
class SessionPage : public QWidget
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
        // The window that held the session before its tab moved here.
        std::optional<int> tabWindowId;
        // The tab's toolbar state; none makes one for the page alone.
        std::shared_ptr<ToolbarState> toolbarState;
    };

    ~SessionPage() override;

    WindowContext &context() const { return m_context; }
    const QString &id() const { return m_common.id; }
    FFI *ffi() const { return m_ffi.get(); }
    OverlayDialogManager &dialogManager() const;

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
    virtual void enterView() = 0;
    virtual void leaveView(QPointF position) = 0;

    // Window events.
    virtual void onWindowFocus();
    virtual void onWindowBlur();
    virtual void onWindowMinimize();
    virtual void onWindowMaximize();
    virtual void onWindowRestore();

    // The parts of the page.
    QWidget *body() const { return m_body; }
    ImagePaint *imagePaint() const { return m_imagePaint; }
    // The touch layer around the picture's pointer region and around the monitor's region.
    RawTouchGestureDetectorRegion *touchRegion() const { return m_touchRegion; }
    RawTouchGestureDetectorRegion *qualityMonitorTouchRegion() const { return m_monitorTouch; }
    QualityMonitor *qualityMonitor() const { return m_qualityMonitor; }
    // An Android peer's bar of navigation buttons, none for other peers and while the first frame
    // is awaited; hidden while the session's dialog manager says so.
    QWidget *mobileActions() const { return m_mobileActions; }
    // Where the session toolbar mounts.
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
    enum class Phase { beforePeerInfo, waitingForImage, ready };

    // Makes the peer's shared states and the session object, registered under the peer ID. A
    // camera page's touch layers send nothing.
    SessionPage(WindowContext &context, Args args, bool camera, QWidget *parent);

    // Peer ID -> whether a page closes the core's session when it goes away, one map per window
    // and page kind; absent means true.
    static QMap<QString, bool> &closeSessionMap(WindowContext &context, const QString &pageKind);

    // The page kind's logging category.
    using LogCategory = const QLoggingCategory &(*)();
    virtual LogCategory log() const = 0;
    // The first frame arrived: the keyboard-layout chooser and the recording state.
    virtual void onFirstImage();
    // Runs after the loading dialog showed, before the tab counts as selected.
    virtual void afterFirstPaintSteps() {}
    // The picture area was laid out again, or the session's phase changed.
    virtual void layersChanged() {}
    // The session's peer information changed within the same phase.
    virtual void sessionChanged() {}
    virtual bool toolbarHidden() const { return false; }

    // The building steps, in the order a page's constructor runs them.
    void buildBodyWidget(const QString &objectName);
    // A touch layer around child, reporting presses; positions relative to the picture.
    RawTouchGestureDetectorRegion *buildTouchRegion(QWidget *child, QWidget *parent);
    // The picture's pointer region, placed over the picture inside its touch layer.
    void placeInputLayer(QWidget *inputLayer);
    // A pointer region's presses take the picture's key focus; over the picture, its entering
    // and leaving are the pointer's over the picture.
    template <typename Region> void connectPointerRegion(Region *region, bool overPicture)
    {
        if (overPicture) {
            connect(region, &Region::entered, this, [this] { enterView(); });
            connect(region, &Region::left, this, [this](QPointF position) { leaveView(position); });
        }
        connect(region, &Region::pressed, this, [this] { onPointerDown(); });
    }
    // The quality monitor in the corner, inside the region makeRegion puts around it.
    void buildQualityMonitor(const std::function<QWidget *(QWidget *monitor)> &makeRegion);
    // The overlay of the session's dialogs around keyHolder, which holds the body and takes the
    // picture's key focus; then the observers of the session's phase.
    void finishBody(QWidget *keyHolder);
    void mountToolbar();
    // Starts the session with the page's arguments and the work that goes with it (wake lock,
    // event listener, quality monitor switch, mobile actions, dialogs into the overlay, window
    // events); the first-paint steps follow once the event loop turns.
    void startSession(std::optional<QString> switchUuid, std::optional<QString> connToken);
    void watchFirstImage();

    // The first steps of a page going away: the toolbar goes while the page is whole, the page
    // kind's map entry for the peer is taken and the going is logged. Answers whether the core's
    // session is to close.
    bool beginDispose(QMap<QString, bool> &closeMap, const char *logPrefix);
    // The page's own objects go; the session closes (or stays in the core) in the background.
    // Runs with the page's widgets still whole, after the page's own steps.
    void releaseSession(bool closeSession, const char *what);

    // The pointer entered or left the picture: the flag and the toolbar's callback.
    void setPointerOverImage(bool over);
    void onPointerDown();
    void updateToolbarVisibility();
    Phase phase() const { return m_phase; }

    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    WindowContext &m_context;
    std::shared_ptr<FFI> m_ffi;
    // Whether the pointer is over the picture; the toolbar hears of each change.
    std::shared_ptr<reactive::Rx<bool>> m_overImage;
    // The black picture area: the picture, its input layers and the monitor.
    QWidget *m_body = nullptr;
    ImagePaint *m_imagePaint = nullptr;
    RawTouchGestureDetectorRegion *m_touchRegion = nullptr;
    // Holds the body; the picture's key focus is on it, and goes while the window is blurred.
    QWidget *m_keyHolder = nullptr;
    bool m_windowBlurred = false;

private:
    Phase currentPhase() const;
    void onSessionPhaseChanged();
    void restack();
    void renewOverlayState();
    void afterFirstPaint();
    void updateToolbarMask();
    void updateMobileActions();
    void connectWindowEvents();
    void placeBodyLayers();

    Args m_common;
    bool m_camera = false;
    QString m_wakelockKey;
    // The overlay the session's dialogs go into, renewed once the picture is up.
    std::shared_ptr<BlockableOverlayState> m_overlayState;
    BlockableOverlay *m_overlay = nullptr;
    // The monitor, in the region the page kind puts around it, in a touch layer.
    QualityMonitor *m_qualityMonitor = nullptr;
    QWidget *m_qualityMonitorRegion = nullptr;
    RawTouchGestureDetectorRegion *m_monitorTouch = nullptr;
    // Before peer information, awaiting the first image, or showing the picture.
    Phase m_phase = Phase::beforePeerInfo;
    // The toolbar, in a host over the page that takes the pointer only where the toolbar shows.
    QWidget *m_toolbarHost = nullptr;
    RemoteToolbar *m_toolbar = nullptr;
    std::shared_ptr<ToolbarState> m_toolbarState;
    // An Android peer's navigation bar, made while it is wanted.
    QPointer<QWidget> m_mobileActions;
    // The toolbar's hover callback and the key it registered under.
    const void *m_hoverKey = nullptr;
    std::function<void(bool)> m_hoverCallback;
};

} // namespace lv
