#pragma once

// Where local input meets the core for one session: key events, mouse pointer events over the
// remote image and the taps of touch gestures and mobile actions become the core's input messages.
// The model tracks the held modifier keys, owes the peer the releases of modifiers pressed on the
// live key path, maps local points to the remote displays and holds local mouse input back while
// the peer's own user moves the mouse. Split by concern: input_model.cpp (state, getters),
// input_model_keyboard.cpp, input_model_mouse.cpp, input_model_coords.cpp and
// input_model_relative.cpp (relative mouse mode, which a RelativeMouseModel runs).

#include "models/display/remote_window_coords.h"
#include "models/input/input_keys.h"
#include "models/input/mouse_message.h"
#include "models/input/to_release_keys.h"
#include "models/session/session_event_targets.h"
#include "platform/lock_keys.h"
#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QTimer;

namespace lv {

namespace platform {
class WindowController;
}

class FFI;
class RelativeMouseModel;
class WindowContext;

// The buttons that taps of touch gestures and mobile actions press; toString gives the
// "buttons" value of the mouse message.
enum class MouseButtons { left, right, wheel, back };
QString toString(MouseButtons button);

// The name of a pressed-buttons bit set (1 "left", 2 "right", 4 "wheel", 8 "back",
// 16 "forward"); "" for none or several buttons.
QString mouseButtonName(int buttons);

enum class PointerDeviceKind { mouse, touch, stylus, invertedStylus, trackpad, unknown };

// A pointer event over the remote image, as the input regions hand it over.
struct InputPointerEvent
{
    PointerDeviceKind kind = PointerDeviceKind::mouse;
    int buttons = 0;       // pressed-buttons bit set after the event
    QPointF position;      // in the window, logical pixels
    QPointF localPosition; // in the region that took the event
};

// The event map of a pointer event: its buttons and "mousedown", "mouseup" or "mousemove".
struct MouseEventMap
{
    int buttons = 0;
    QString type;
};

// A wheel turn over the remote image: its scroll delta in logical pixels, positive toward the
// end of the page (the content moves up or left).
struct InputScrollEvent
{
    QPointF scrollDelta;
};

// A step of the trackpad's two-finger gesture over the remote image: the pointer's position in
// the window, the pan since the previous update (the way the fingers moved, in logical pixels)
// and the pinch scale since the gesture started (1.0 at its start).
struct InputPanZoomEvent
{
    QPointF position;
    QPointF pan;
    double scale = 1.0;
};

class InputModel : public QObject, public InputEventTarget
{
    Q_OBJECT
public:
    explicit InputModel(FFI *parent);
    ~InputModel() override;

    // ---- State ----
    const QUuid &sessionId() const { return m_sessionId; }
    // The keyboard mode the core last reported for the session; "legacy" when it had none.
    const QString &keyboardMode() const { return m_keyboardMode; }
    void setKeyboardMode(const QString &keyboardMode);
    // The held modifiers, which modify() adds to mouse messages.
    bool shift() const { return m_shift; }
    void setShift(bool shift);
    bool ctrl() const { return m_ctrl; }
    void setCtrl(bool ctrl);
    bool alt() const { return m_alt; }
    bool command() const { return m_command; }
    // The releases of modifiers pressed on the live key path that the peer is still owed.
    const ToReleaseKeys &toReleaseKeys() const { return m_toReleaseKeys; }
    QPointF trackpadLastDelta() const { return m_trackpadLastDelta; }
    bool stopFling() const { return m_stopFling; }
    bool flingRunning() const { return m_flingRunning; }
    QTimer *flingTimer() const { return m_flingTimer; }
    // The trackpad speed in percent, and as a factor.
    int trackpadSpeed() const { return m_trackpadSpeed; }
    void setTrackpadSpeed(int trackpadSpeed);
    double trackpadSpeedFactor() const { return m_trackpadSpeedFactor; }
    void setTrackpadSpeedFactor(double trackpadSpeedFactor);
    // The trackpad speeds a user may store, in percent.
    static constexpr int kMinTrackpadSpeed = 10;
    static constexpr int kMaxTrackpadSpeed = 1000;
    // Reads the session's stored trackpad speed (100 when none is stored or it is out of range);
    // when the session starts and after the user changed it.
    QCoro::Task<void> updateTrackpadSpeed();
    QPointF linuxTrackpadRemainder() const { return m_linuxTrackpadRemainder; }
    // The fractions of relative moves not sent yet.
    double relativeRemainderX() const { return m_relativeRemainderX; }
    double relativeRemainderY() const { return m_relativeRemainderY; }
    double lastScale() const { return m_lastScale; }
    bool movedSinceEnter() const { return m_movedSinceEnter; }
    bool pointerInImage() const { return m_pointerInImage; }
    // Whether the pointer over the image is a mouse: a mouse hover turns it on, a press of any
    // other device off.
    reactive::Rx<bool> &isPhysicalMouse() { return m_isPhysicalMouse; }
    const reactive::Rx<bool> &isPhysicalMouse() const { return m_isPhysicalMouse; }
    // The pressed-buttons bit set of the last pointer event.
    int lastButtons() const { return m_lastButtons; }
    // The last window position of the pointer over the picture; none while the pointer has not
    // been over it.
    std::optional<QPointF> lastMousePos() const { return m_lastMousePos; }
    // The pointer over something drawn above the picture (an open toolbar menu).
    void setLastMousePos(QPointF position) { m_lastMousePos = position; }
    qint64 lastWheelTime() const { return m_lastWheelTime; }
    reactive::Rx<bool> &relativeMouseMode() { return m_relativeMouseMode; }
    const reactive::Rx<bool> &relativeMouseMode() const { return m_relativeMouseMode; }
    // Called when relative mouse mode goes off; the page that shows the session sets it.
    void setCancelPointerLockCenterDebounce(std::function<void()> cancel);
    bool refreshCoordsOnMove() const { return m_refreshCoordsOnMove; }
    // This window's frame and the other remote windows' records, fetched at the first move of
    // a press, while the drag may cross into those windows.
    const std::optional<QRectF> &windowFrame() const { return m_windowFrame; }
    const QList<RemoteWindowCoords> &remoteWindowCoords() const { return m_remoteWindowCoords; }

    // ---- Getters; they read the session object ----
    bool keyboardPerm() const;
    bool isViewOnly() const;
    bool showMyCursor() const;
    // None once the session object is gone.
    std::optional<QString> peerPlatform() const;
    QString peerVersion() const; // "" once the session object is gone
    double devicePixelRatio() const;
    bool useEdgeScroll() const;
    bool isCamera() const;
    bool isRelativeMouseModeSupported() const;

    // Which lock keys are on; read from the window system unless another reader is set.
    using LockState = platform::LockKeys;
    void setLockStateReader(std::function<LockState()> reader);

    // ---- Keyboard ----
    // The live key path; always answers handled.
    bool handleKeyEvent(const RemoteKeyEvent &event);
    void newKeyboardMode(const QString &character, int usbHid, bool down);
    void resetModifiers();
    QCoro::Task<void> updateKeyboardMode() override;
    // The pointer entered (true) or left (false) the remote image.
    void enterOrLeave(bool enter);
    // The handler of the session event "exit_relative_mouse_mode".
    void exitRelativeMouseModeWithKeyRelease() override;
    int buildLockModes() const;

    // ---- Mobile actions for Android peers ----
    QCoro::Task<void> tapHidKey(int usage);
    QCoro::Task<void> onMobilePower();
    QCoro::Task<void> onMobileVolumeUp();
    QCoro::Task<void> onMobileVolumeDown();
    QCoro::Task<void> onMobileHome();
    QCoro::Task<void> onMobileApps();
    QCoro::Task<void> onMobileBack();

    // ---- Relative mouse mode ----
    // Answers whether the change took effect.
    bool setRelativeMouseMode(bool on) override;
    bool isRelativeMouseMode() const override { return m_relativeMouseMode.value(); }
    void updatePointerLockCenter() override;
    void onWindowFocus();
    void onWindowBlur();
    void updateImageWidgetSize(QSizeF size);
    void disposeRelativeMouseMode();
    RelativeMouseModel &relativeMouse() const { return *m_relativeMouse; }

    // ---- Mouse ----
    void onPointDownImage(const InputPointerEvent &event);
    void onPointUpImage(const InputPointerEvent &event);
    void onPointMoveImage(const InputPointerEvent &event);
    void onPointHoverImage(const InputPointerEvent &event);
    // Builds the message for an event map and sends it; answers what was sent.
    std::optional<MouseMessage> handleMouse(const MouseEventMap &evt, QPointF position,
                                            bool edgeScroll = false, bool moveCanvas = true,
                                            bool onExit = false);
    // Builds the message without sending it.
    std::optional<MouseMessage> processEventToPeer(const MouseEventMap &evt, QPointF position,
                                                   bool moveCanvas, bool onExit = false,
                                                   bool edgeScroll = false);
    MouseEventMap getMouseEvent(const InputPointerEvent &event, const QString &type);
    QCoro::Task<void> sendMouse(QString type, MouseButtons button);
    QCoro::Task<void> tap(MouseButtons button);
    QCoro::Task<void> tapDown(MouseButtons button);
    QCoro::Task<void> tapUp(MouseButtons button);
    QCoro::Task<void> moveMouse(double x, double y);
    QCoro::Task<void> scroll(int y);
    QCoro::Task<void> sendMobileRelativeMouseMove(double dx, double dy);
    // One step of a touch pinch toward the peer: the "touch"/"scale" pointer message with v,
    // the change of the scale in thousandths (0 ends the pinch); plain, without the held
    // modifiers.
    QCoro::Task<void> sendTouchScale(int v);
    // Adds "ctrl", "shift", "alt" and "command" ("true") for the held modifiers.
    MouseMessage modify(MouseMessage msg) const;

    // ---- Wheel and trackpad (input_model_wheel.cpp) ----
    // One wheel step toward the peer per event; faster toward macOS peers while the wheel spins
    // fast.
    void onPointerSignalImage(const InputScrollEvent &event);
    void onPointerPanZoomStart(const InputPanZoomEvent &event);
    void onPointerPanZoomUpdate(const InputPanZoomEvent &event);
    void onPointerPanZoomEnd(const InputPanZoomEvent &event);
    // Sends one touch pan message: "pan_start" and "pan_end" at a window position, "pan_update"
    // with the step.
    void handlePointerEvent(const QString &type, QPointF position);
    // Stops a running fling before the next one may start.
    void waitLastFlingDone();

    // ---- Coordinates ----
    // Maps a window position to a remote point; none when it falls off the displays.
    std::optional<QPointF> handlePointerDevicePos(const QString &kind, bool isMove,
                                                  const QString &type, double x, double y,
                                                  int buttons = 1, bool edgeScroll = false,
                                                  bool moveCanvas = true, bool onExit = false);
    static std::optional<QPointF>
    getPointInRemoteRect(bool strict, const std::optional<QString> &platform, const QString &kind,
                         const QString &type, const QRectF &rect, int buttons, double x, double y);
    static std::optional<RemoteWindowCoords> findRemoteCoords(const QList<RemoteWindowCoords> &list,
                                                              double x, double y, double ratio);
    struct OtherWindows
    {
        QRectF frame;
        QList<RemoteWindowCoords> coords;
    };
    // Asks the main window for the other remote windows' records and reads this window's frame;
    // none when the frame cannot be read or a record cannot be read.
    static QCoro::Task<std::optional<OtherWindows>>
    fillRemoteCoordsAndGetCurFrame(QPointer<WindowContext> context);
    // A window's frame in physical pixels, the unit every window's record is exchanged in; none
    // while the window is hidden or has no widget.
    static std::optional<QRectF> physicalFrame(const platform::WindowController *controller);
    static QPointF setNearestEdge(const QRectF &rect, double x, double y);
    // The pointer left the picture at a window position: the picture follows it to that edge and,
    // with control, the peer's pointer goes to the nearest display edge.
    void tryMoveEdgeOnExit(QPointF position);
    // Where the pointer left the picture, for the picture: on the frameless window's resize
    // border, which lies over the picture's outer rows and columns and hides the pointer from
    // it, the pointer stands at the window's edge.
    QPointF exitPosition(QPointF position) const;
    // Sends the last pointer position again as a move; nothing while there is none.
    void refreshMousePos();
    // After the picture was placed anew (the first frame's placing centres it), lets it follow
    // the pointer's last position again, as a move there did before; only the picture moves, the
    // peer is sent nothing. Nothing while the pointer has not been over the picture, or where a
    // move would not move the picture either.
    void followLastPointer();

signals:
    void changed();

private:
    FFI *session() const;
    void sendMouseText(const QString &text);
    void sendMessage(const MouseMessage &msg);
    bool checkPeerControlProtected(double x, double y);
    bool isInCurrentWindow(double x, double y) const;
    QCoro::Task<void> fetchRemoteWindowCoords();
    void handleModifierKeyDown(const RemoteKeyEvent &event);
    void handleModifierKeyUp(const RemoteKeyEvent &event);
    void cancelFling();
    void scheduleFling(double vx, double vy);
    void flingTick(double vx, double vy);
    void sendPointerText(const QString &text);
    void buildRelativeMouseModel(FFI *parent);
    // The held-modifier flag a key slot stands for; left and right keys share one.
    bool &modifierFlag(ToReleaseKeys::Slot slot);

    const QUuid m_sessionId;
    QPointer<FFI> m_parent;
    QString m_keyboardMode;
    bool m_shift = false;
    bool m_ctrl = false;
    bool m_alt = false;
    bool m_command = false;
    ToReleaseKeys m_toReleaseKeys;
    QPointF m_trackpadLastDelta;
    bool m_stopFling = true;
    bool m_flingRunning = false;
    QPointer<QTimer> m_flingTimer;
    int m_trackpadSpeed = 100;
    double m_trackpadSpeedFactor = 1.0;
    QPointF m_linuxTrackpadRemainder;
    double m_relativeRemainderX = 0;
    double m_relativeRemainderY = 0;
    double m_lastScale = 1.0;
    bool m_movedSinceEnter = false;
    bool m_pointerInImage = false;
    reactive::Rx<bool> m_isPhysicalMouse{false};
    int m_lastButtons = 0;
    std::optional<QPointF> m_lastMousePos;
    qint64 m_lastWheelTime = 0;
    reactive::Rx<bool> m_relativeMouseMode{false};
    RelativeMouseModel *m_relativeMouse = nullptr;
    std::function<void()> m_cancelPointerLockCenterDebounce;
    bool m_refreshCoordsOnMove = false;
    std::optional<QRectF> m_windowFrame;
    QList<RemoteWindowCoords> m_remoteWindowCoords;
    std::function<LockState()> m_lockStateReader;
    QMetaObject::Connection m_relativeModeWatcher;
    // Bumped by every press and release, so a fetch that completes after them is dropped.
    quint64 m_coordsFetchGeneration = 0;
};

} // namespace lv
