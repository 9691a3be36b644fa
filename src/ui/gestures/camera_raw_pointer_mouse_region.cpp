/*
 * Wraps one child widget edge to edge and turns the mouse events that reach it into signals or,
 * for a move with no button held, into a position for the input model. Presses, releases and moves
 * are accepted here, so they do not travel on to the parent widget. Other events keep QWidget's
 * own handling.
 */
#include "ui/gestures/camera_raw_pointer_mouse_region.h"

#include "models/input/input_model.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

CameraRawPointerMouseRegion::CameraRawPointerMouseRegion(InputModel *inputModel, QWidget *child,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_inputModel(inputModel)
    , m_child(child)
{
    setMouseTracking(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        child->setMouseTracking(true);
        layout->addWidget(child);
    }
}

bool CameraRawPointerMouseRegion::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Equal only when no other button is down: left alone gives 1 and 1, right added to left
        // gives 3 and 2, so that second press is swallowed unreported.
        if (mouse->buttons() == mouse->button())
            emit pressed(toInputPointerEvent(*mouse));
        event->accept();
        return true;
    }
    case QEvent::MouseButtonRelease:
        event->accept();
        return true;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() == Qt::NoButton && m_inputModel) {
            // A point above the window, such as y = -4, goes on as 0; x is not clamped.
            const QPointF p = mouse->scenePosition();
            // Only the canvas and the local cursor follow; nothing reaches the peer.
            m_inputModel->handlePointerDevicePos(QStringLiteral("mouse"), true, QString(), p.x(),
                                                 std::max(0.0, p.y()));
        }
        event->accept();
        return true;
    }
    case QEvent::Enter:
        emit entered(static_cast<QEnterEvent *>(event)->scenePosition());
        return QWidget::event(event);
    case QEvent::Leave:
        // A leave event carries no position, so the cursor's current one is mapped instead.
        emit left(window()->mapFromGlobal(QCursor::pos()));
        return QWidget::event(event);
    default:
        return QWidget::event(event);
    }
}

} // namespace lv
