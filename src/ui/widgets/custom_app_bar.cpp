/*
 * Turns left-button drags into panned signals in two ways: CustomAppBar from its own mouse events,
 * PanForwarder by filtering those of another widget and its descendants. Both keep the last global
 * position from press to release and emit the difference at each move, so a receiver just adds
 * each delta to the frame's position.
 */
#include "ui/widgets/custom_app_bar.h"

#include <QMouseEvent>

namespace lv {

CustomAppBar::CustomAppBar(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::SizeAllCursor);
}

void CustomAppBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_last = event->globalPosition();
    // Accepting keeps the press from travelling on to the parent widget.
    event->accept();
}

void CustomAppBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_last || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF now = event->globalPosition();
    // Measured from the previous move, not from the press: a press at x 100 and moves to 104 and
    // 109 report 4, then 5.
    const QPointF delta = now - *m_last;
    m_last = now;
    if (!delta.isNull())
        emit panned(delta);
}

void CustomAppBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_last.reset();
    event->accept();
}

PanForwarder::PanForwarder(QWidget *watched)
    : QObject(watched)
{
    watched->installEventFilter(this);
    // The search covers all depths but runs once, so widgets added to watched later are not
    // filtered.
    for (QWidget *child : watched->findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool PanForwarder::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_last = mouse->globalPosition();
            m_dragged = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_last && (mouse->buttons() & Qt::LeftButton)) {
            const QPointF now = mouse->globalPosition();
            const QPointF delta = now - *m_last;
            m_last = now;
            // A move event without a change of position does not count as a drag, so the click
            // still reaches the button.
            if (!delta.isNull()) {
                m_dragged = true;
                emit panned(delta);
            }
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_last.reset();
        // A drag that started on a button moves the frame and does not press the button.
        if (m_dragged) {
            m_dragged = false;
            return true;
        }
        break;
    default:
        break;
    }
    // Presses and moves are observed and passed on, so the children handle them as usual.
    return false;
}

} // namespace lv
