#pragma once

// The wheel and the trackpad over the remote picture, as the window system delivers them, turned
// into the session input model's wheel steps and two-finger pan-zoom gestures:
// - a wheel event without scroll phases from a device that is not a touchpad is a wheel step;
// - wheel events with scroll phases (begin, update, end) are a trackpad pan; the phases of the
//   system's own momentum after the fingers lift end it, as the model flings on by itself;
// - wheel events without phases from a touchpad (X11 gives none) are a pan that ends once they
//   stop coming for kIdleEndMs;
// - native zoom and pan gestures (pinches) between their begin and end are a pinch, its scale
//   the sum of the zoom steps from 1.0.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>

class QEvent;
class QNativeGestureEvent;
class QWheelEvent;
class QWidget;

namespace lv {

class InputModel;

class ScrollGestureRouter : public QObject
{
    Q_OBJECT
public:
    // A notch of a plain wheel (120 angle units) is taken as three lines of 20 pixels, about what
    // a notch scrolls a page by in the desktop's own applications.
    static constexpr double kPixelsPerNotch = 60;
    // X11 touchpads without their own pixel deltas report 120 angle units for every 15 pixels
    // the fingers move (the driver's scroll distance), so one pixel is 8 units.
    static constexpr double kAngleUnitsPerTouchpadPixel = 8;
    // A touchpad reports while the fingers move, every 10 to 16 ms; a pause of several of those
    // periods is the fingers having stopped or lifted. Short enough that the fling that follows
    // the lift starts without a felt delay.
    static constexpr int kIdleEndMs = 100;

    // region is the widget the events arrive at; positions are mapped to its window.
    ScrollGestureRouter(InputModel *model, QWidget *region);

    // Answers whether the event was the input model's (then it is accepted).
    bool route(QEvent *event);
    // A pan-zoom gesture is in progress.
    bool gestureActive() const { return m_active; }

private:
    void routeWheel(QWheelEvent *event);
    bool routeNativeGesture(QNativeGestureEvent *event);
    void start(QPointF position);
    void update(QPointF pan);
    void end();

    QPointer<InputModel> m_model;
    QWidget *m_region;
    QTimer m_idle;
    bool m_active = false;
    // The gesture was started by phase-less touchpad events and ends when they stop.
    bool m_endsWhenIdle = false;
    double m_scale = 1.0;
    QPointF m_position;
};

} // namespace lv
