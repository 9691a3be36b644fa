/*
 * Translates Qt mouse events into the input model's pointer events and picks the call by which
 * buttons remain held: down, move, up or hover. Each button or move event goes through
 * pointerEvent(), which sets the window and local positions, and is then accepted even when the
 * model is gone. Wheel and native gesture events go to the scroll router first, and enter and
 * leave become signals.
 */
#include "ui/gestures/raw_pointer_mouse_region.h"

#include "models/input/input_model.h"
#include "ui/gestures/scroll_gesture_router.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QVBoxLayout>

namespace lv {

namespace {

PointerDeviceKind kindOf(const QMouseEvent &event)
{
    // Checked before the device: a mouse event synthesized from another source counts as touch
    // whatever device it names.
    if (event.source() != Qt::MouseEventNotSynthesized)
        return PointerDeviceKind::touch;
    const QPointingDevice *device = event.pointingDevice();
    if (!device)
        return PointerDeviceKind::mouse;
    switch (device->type()) {
    case QInputDevice::DeviceType::Mouse:
        return PointerDeviceKind::mouse;
    case QInputDevice::DeviceType::TouchScreen:
        return PointerDeviceKind::touch;
    case QInputDevice::DeviceType::TouchPad:
        return PointerDeviceKind::trackpad;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
        return device->pointerType() == QPointingDevice::PointerType::Eraser
                   ? PointerDeviceKind::invertedStylus
                   : PointerDeviceKind::stylus;
    default:
        return PointerDeviceKind::unknown;
    }
}

} // namespace

InputPointerEvent toInputPointerEvent(const QMouseEvent &event)
{
    InputPointerEvent out;
    out.kind = kindOf(event);
    // Qt's bits of the buttons held after the event, so a release no longer contains the released
    // button.
    out.buttons = int(event.buttons());
    out.position = event.scenePosition();
    out.localPosition = event.position();
    return out;
}

RawPointerMouseRegion::RawPointerMouseRegion(InputModel *inputModel, QWidget *child,
                                             std::optional<QCursor> cursor, QWidget *parent)
    : QWidget(parent)
    , m_inputModel(inputModel)
    , m_child(child)
    , m_cursor(std::move(cursor))
    , m_scrollRouter(new ScrollGestureRouter(inputModel, this))
{
    setMouseTracking(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        // Hover moves over the child come up to the region only when the child tracks them.
        child->setMouseTracking(true);
        layout->addWidget(child);
    }
    // Needs m_cursor and m_inputModel, both set by the initialisers above.
    updateCursor();
}

void RawPointerMouseRegion::updateCursor()
{
    // Without a cursor of its own, without a model or in a view-only session, the region drops its
    // cursor and shows the one inherited from its parent.
    if (m_cursor && m_inputModel && !m_inputModel->isViewOnly())
        setCursor(*m_cursor);
    else
        unsetCursor();
}

InputPointerEvent RawPointerMouseRegion::pointerEvent(const QMouseEvent &event) const
{
    InputPointerEvent out = toInputPointerEvent(event);
    // The window position comes from the region's own: the event's scene position can be stale
    // on the first motion after the widget under the pointer went away (the toolbar collapsing
    // under a click), and the peer would get that stale point instead of the one under the
    // pointer.
    out.position = mapTo(window(), event.position());
    // Goes through global coordinates, since the origin may lie elsewhere in the widget tree. Once
    // that widget is destroyed the pointer is null and the region's own local position stands.
    if (m_localOrigin)
        out.localPosition = m_localOrigin->mapFromGlobal(event.globalPosition());
    return out;
}

QPointF RawPointerMouseRegion::cursorInWindow() const
{
    return window()->mapFromGlobal(QCursor::pos());
}

bool RawPointerMouseRegion::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Qt reports the second press of a double click as a double click.
        auto *mouse = static_cast<QMouseEvent *>(event);
        const InputPointerEvent e = pointerEvent(*mouse);
        // True only for the first button. With left held, pressing right gives buttons 3 against
        // button 2 and is sent as a move.
        if (mouse->buttons() == mouse->button()) {
            emit pressed(e);
            // Tested after the signal, as a slot may have destroyed the model.
            if (m_inputModel)
                m_inputModel->onPointDownImage(e);
        } else if (m_inputModel) {
            m_inputModel->onPointMoveImage(e);
        }
        event->accept();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const InputPointerEvent e = pointerEvent(*mouse);
        if (m_inputModel) {
            // Only the last button to go up ends the press: with left and right held, releasing
            // right leaves 1 and sends a move, then releasing left leaves 0 and sends the up.
            if (mouse->buttons() == Qt::NoButton)
                m_inputModel->onPointUpImage(e);
            else
                m_inputModel->onPointMoveImage(e);
        }
        event->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const InputPointerEvent e = pointerEvent(*mouse);
        if (m_inputModel) {
            if (mouse->buttons() != Qt::NoButton)
                m_inputModel->onPointMoveImage(e);
            else
                m_inputModel->onPointHoverImage(e);
        }
        event->accept();
        return true;
    }
    case QEvent::Wheel:
    case QEvent::NativeGesture:
        // An event the router does not take falls back to QWidget's handling.
        return m_scrollRouter->route(event) || QWidget::event(event);
    case QEvent::Enter:
        // The session may have become view-only, or stopped being so, since the cursor was last
        // set.
        updateCursor();
        emit entered(static_cast<QEnterEvent *>(event)->scenePosition());
        return QWidget::event(event);
    case QEvent::Leave:
        // A leave event has no position of its own, so the cursor is asked where it is now, which
        // may be outside the region.
        emit left(cursorInWindow());
        return QWidget::event(event);
    default:
        return QWidget::event(event);
    }
}

} // namespace lv
