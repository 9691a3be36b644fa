#pragma once

// Relative mouse mode of one session: the peer gets mouse movement as deltas instead of
// positions. While the mode is on, the local cursor is confined to the remote image and pulled
// back to the image's centre whenever it nears an edge, so the local mouse can move without
// limit; the motion between pointer events is summed, cut into whole pixels and sent at most once
// per flush interval, and buttons are sent without coordinates. Ctrl+Alt leaves the mode.
//
// The input model builds one and forwards to it. Clipping and warping the cursor are the core's
// (main_clip_cursor, main_set_cursor_position); the window's frame and the size of its client
// area come from the multi-window facility.

#include "models/input/input_model.h"
#include "models/input/relative_mouse_accumulator.h"
#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

namespace lv {

class WindowContext;

class RelativeMouseModel : public QObject
{
    Q_OBJECT
public:
    // What the input model supplies.
    struct Inputs
    {
        QUuid sessionId;
        // Whether the mode is on; the input model's own observable, so everything that follows
        // the input model follows the mode.
        reactive::Rx<bool> *enabled = nullptr;
        std::function<bool()> keyboardPerm;
        std::function<bool()> isCamera;
        std::function<QString()> peerVersion;
        std::function<std::optional<QString>()> peerPlatform;
        // Adds the held modifiers to a message.
        std::function<MouseMessage(MouseMessage)> modify;
        std::function<bool()> pointerInImage;
        std::function<void(bool)> setPointerInImage;
        // Shows a translated text briefly over the window; at the default place without an
        // alignment.
        std::function<void(const QString &text, std::optional<QPointF> alignment)> toast;
    };

    // The window as the mode sees it: its frame on the screen and its client area ("view"),
    // both in physical pixels. No frame when it cannot be read, no view when the window has no
    // client area.
    struct WindowMetrics
    {
        struct View
        {
            double devicePixelRatio = 1;
            QSizeF physicalSize;
        };
        std::optional<QRectF> frame;
        std::optional<View> view;
    };

    // The peer's oldest version that understands relative moves.
    static constexpr const char *kMinPeerVersion = "1.4.5";
    // At most one motion message per flush interval.
    static constexpr int kFlushIntervalMs = 16;
    static constexpr int kRecenterTries = 3;
    static constexpr int kRecenterRetryMs = 100;
    static constexpr double kEdgeThresholdFactor = 0.1;
    static constexpr double kMinEdgeThreshold = 20;
    static constexpr double kMaxEdgeThreshold = 100;

    RelativeMouseModel(QPointer<WindowContext> context, Inputs inputs, QObject *parent = nullptr);
    ~RelativeMouseModel() override;

    // Run whenever the mode is turned off.
    void setOnDisabled(std::function<void()> onDisabled) { m_onDisabled = std::move(onDisabled); }

    // The peer takes relative moves: not a Linux peer, and a known version from 1.4.5 on.
    bool isSupported() const;
    // Answers whether the request was accepted; turning the mode on finishes a little later.
    bool setRelativeMouseMode(bool on);
    // Computes the lock centre and, while the pointer is over the image, the confinement again.
    QCoro::Task<void> updatePointerLockCenter();
    void updateImageWidgetSize(QSizeF size);
    void onEnterOrLeaveImage(bool enter);
    void onWindowFocus();
    // Also when the window is minimised.
    void onWindowBlur();
    // Remembers where the image region starts in the window, from a pointer event over it.
    void updatePointerRegionTopLeftGlobal(const InputPointerEvent &event);
    // A pointer move over the image at its position in the image; answers true when the mode
    // took it (the mode is on) and no absolute move is to be sent.
    bool handleRelativeMouseMove(QPointF localPosition);
    void sendRelativeMouseMove(double dx, double dy);
    QCoro::Task<void> sendRelativeMouseButton(MouseEventMap map);
    // Answers true when the event is the exit shortcut, which it consumes.
    bool handleKeyEvent(const RemoteKeyEvent &event, bool altPressed, bool commandPressed,
                        bool ctrlPressed);
    // The session closes: the mode ends for good. Runs once.
    void dispose();

    // The edge distance at which the cursor is pulled back to the centre.
    static double calculateEdgeThreshold(QSizeF size);

    // Reads the window from the multi-window facility unless another reader is set.
    void setWindowMetricsReader(std::function<WindowMetrics()> reader);

    // ---- State ----
    bool enabled() const { return m_inputs.enabled && m_inputs.enabled->value(); }
    const std::optional<QSizeF> &imageSize() const { return m_imageSize; }
    const std::optional<QPointF> &pointerRegionTopLeftGlobal() const
    {
        return m_pointerRegionTopLeftGlobal;
    }
    const std::optional<QPointF> &pointerLockCenterLocal() const
    {
        return m_pointerLockCenterLocal;
    }
    const std::optional<QPointF> &pointerLockCenterScreen() const
    {
        return m_pointerLockCenterScreen;
    }
    const std::optional<QPointF> &lastPointerPosition() const { return m_lastPointerPosition; }
    bool cursorClipApplied() const { return m_cursorClipApplied; }
    bool recenterInProgress() const { return m_recenterInProgress; }
    bool skipNextMove() const { return m_skipNextMove; }
    int enableRequestSeq() const { return m_enableRequestSeq; }
    bool disposed() const { return m_disposed; }
    int pendingDeltaX() const { return m_pendingDeltaX; }
    int pendingDeltaY() const { return m_pendingDeltaY; }
    const RelativeMouseAccumulator &accumulator() const { return m_accumulator; }
    // The pending flush; active while motion waits to be sent.
    const QTimer &flushTimer() const { return m_flushTimer; }

private:
    QCoro::Task<bool> sendMouseMessageToSession(MouseMessage msg,
                                                bool disableRelativeOnError = true,
                                                bool bypassKeyboardPerm = false);
    // Sends without waiting; a failure to send is logged after prefix.
    void sendInBackground(MouseMessage msg, bool disableRelativeOnError, bool bypassKeyboardPerm,
                          QString failurePrefix);
    QCoro::Task<void> sendLogged(MouseMessage msg, bool disableRelativeOnError,
                                 bool bypassKeyboardPerm, QString failurePrefix);
    QCoro::Task<void> setUp(int request);
    QCoro::Task<void> engage();
    void disableWithCleanup();
    void performCleanupCore();
    void resetState();
    void completeEnableRelativeMouseMode();
    void applyCursorClipForFrame(const QRectF &frame, const WindowMetrics &metrics);
    void releaseCursorClip();
    QCoro::Task<void> recenterMouse();
    void recenterIfNearEdge();
    void ensurePointerLockEngaged();
    QCoro::Task<void> flushPendingDelta();
    bool handleExitShortcut(bool altPressed, bool metaPressed, bool ctrlPressed, bool isKeyDown,
                            bool isKeyUp, quint64 logicalKey);
    WindowMetrics readWindowMetrics() const;
    void setEnabled(bool on);
    bool pointerInImage() const;
    void setPointerInImage(bool in);
    void toast(const QString &key, std::optional<QPointF> alignment = std::nullopt);

    QPointer<WindowContext> m_context;
    Inputs m_inputs;
    std::function<WindowMetrics()> m_metricsReader;
    RelativeMouseAccumulator m_accumulator;
    int m_pendingDeltaX = 0;
    int m_pendingDeltaY = 0;
    QTimer m_flushTimer;
    std::optional<QSizeF> m_imageSize;
    std::optional<QPointF> m_pointerRegionTopLeftGlobal;
    std::optional<QPointF> m_pointerLockCenterLocal;
    std::optional<QPointF> m_pointerLockCenterScreen;
    std::optional<QPointF> m_lastPointerPosition;
    bool m_cursorClipApplied = false;
    bool m_recenterInProgress = false;
    int m_enableRequestSeq = 0;
    bool m_skipNextMove = false;
    bool m_disposed = false;
    std::function<void()> m_onDisabled;
};

} // namespace lv
