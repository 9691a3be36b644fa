#include "ui/gestures/scroll_gesture_router.h"

#include "models/input/input_model.h"
#include "reactive/clock.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWidget>

namespace lv {

namespace {

bool isTouchpadScroll(const QWheelEvent &event)
{
    const QPointingDevice *device = event.pointingDevice();
    return device && device->type() == QInputDevice::DeviceType::TouchPad;
}

// The way the content moves, in logical pixels.
QPointF touchpadPanStep(const QWheelEvent &event)
{
    if (!event.pixelDelta().isNull())
        return QPointF(event.pixelDelta());
    return QPointF(event.angleDelta()) / ScrollGestureRouter::kAngleUnitsPerTouchpadPixel;
}

} // namespace

ScrollGestureRouter::ScrollGestureRouter(InputModel *model, QWidget *region)
    : QObject(region)
    , m_model(model)
    , m_region(region)
{
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_active && m_endsWhenIdle)
            end();
    });
}

bool ScrollGestureRouter::route(QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        routeWheel(static_cast<QWheelEvent *>(event));
        // Over the picture the wheel is the peer's, whatever the model made of it.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::NativeGesture &&
        routeNativeGesture(static_cast<QNativeGestureEvent *>(event))) {
        event->accept();
        return true;
    }
    return false;
}

void ScrollGestureRouter::routeWheel(QWheelEvent *event)
{
    if (!m_model)
        return;
    // After propagation the position is the receiver's own.
    const QPointF position = m_region->mapTo(m_region->window(), event->position());
    switch (event->phase()) {
    case Qt::NoScrollPhase:
        if (isTouchpadScroll(*event)) {
            if (!m_active) {
                start(position);
                m_endsWhenIdle = true;
            }
            m_position = position;
            update(touchpadPanStep(*event));
            if (m_endsWhenIdle)
                m_idle.start(kIdleEndMs * Clock::current().secondMs() / 1000);
            return;
        }
        m_model->onPointerSignalImage(
            InputScrollEvent{QPointF(event->angleDelta()) * (-kPixelsPerNotch / 120.0)});
        return;
    case Qt::ScrollBegin:
        start(position);
        return;
    case Qt::ScrollUpdate:
        // A sequence may be joined in its middle (the pointer came over the picture).
        if (!m_active)
            start(position);
        m_position = position;
        update(touchpadPanStep(*event));
        return;
    case Qt::ScrollMomentum:
    case Qt::ScrollEnd:
        // The fingers lifted: the system's momentum that may follow is left out, the model
        // flings on by itself; the end after it finds the gesture over already.
        if (m_active) {
            m_position = position;
            end();
        }
        return;
    }
}

bool ScrollGestureRouter::routeNativeGesture(QNativeGestureEvent *event)
{
    if (!m_model)
        return false;
    // The platform gives these positions in the window it delivered them to; the global one is
    // the same point wherever the event went.
    const QPointF position = m_region->window()->mapFromGlobal(event->globalPosition());
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        start(position);
        return true;
    case Qt::ZoomNativeGesture:
        if (!m_active)
            start(position);
        m_position = position;
        m_scale += event->value();
        update(QPointF());
        return true;
    case Qt::PanNativeGesture:
        if (!m_active)
            start(position);
        m_position = position;
        update(event->delta());
        return true;
    case Qt::EndNativeGesture:
        if (m_active) {
            m_position = position;
            end();
        }
        return true;
    default:
        return false;
    }
}

void ScrollGestureRouter::start(QPointF position)
{
    // A new gesture ends one still in progress.
    if (m_active)
        end();
    m_active = true;
    m_endsWhenIdle = false;
    m_scale = 1.0;
    m_position = position;
    if (m_model)
        m_model->onPointerPanZoomStart(InputPanZoomEvent{position, QPointF(), m_scale});
}

void ScrollGestureRouter::update(QPointF pan)
{
    if (m_model)
        m_model->onPointerPanZoomUpdate(InputPanZoomEvent{m_position, pan, m_scale});
}

void ScrollGestureRouter::end()
{
    m_active = false;
    m_endsWhenIdle = false;
    m_idle.stop();
    if (m_model)
        m_model->onPointerPanZoomEnd(InputPanZoomEvent{m_position, QPointF(), m_scale});
}

} // namespace lv
