#pragma once

// Wheel and native gesture events as the window system delivers them: spontaneous, to the
// window, which hands them to the widget under the point and, while it ignores them, up its
// parents; wheel events with scroll phases stay with the widget that took the sequence's start.

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace lvtest {

// A touchpad as X11 reports one: its scrolls come as wheel events without phases.
inline const QPointingDevice *testTouchpad()
{
    static const QPointingDevice device(
        QStringLiteral("test touchpad"), 7001, QInputDevice::DeviceType::TouchPad,
        QPointingDevice::PointerType::Finger,
        QInputDevice::Capability::Position | QInputDevice::Capability::Scroll, 2, 3);
    return &device;
}

// at is a point of the window.
inline void sendWheel(QWindow *window, QPointF at, QPoint pixelDelta, QPoint angleDelta,
                      Qt::ScrollPhase phase = Qt::NoScrollPhase,
                      const QPointingDevice *device = QPointingDevice::primaryPointingDevice())
{
    QWheelEvent event(at, window->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton,
                      Qt::NoModifier, phase, false, Qt::MouseEventNotSynthesized, device);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(window, &event);
}

inline void sendNativeGesture(QWindow *window, Qt::NativeGestureType type, QPointF at,
                              double value = 0, QPointF delta = {})
{
    QNativeGestureEvent event(type, testTouchpad(), 2, at, at, window->mapToGlobal(at), value,
                              delta);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(window, &event);
}

} // namespace lvtest
