/*
 * Keeps the pointer's latest position from enter, move and press events, because a leave event
 * carries none and left() has to report one.
 */
#include "desktop/session/picture_region.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace lv {

PictureRegion::PictureRegion(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PictureRegion"));
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, moves arrive only while a button is held, and left() would report an
    // outdated position.
    setMouseTracking(true);
}

void PictureRegion::enterEvent(QEnterEvent *event)
{
    m_lastPos = event->position();
    emit entered();
    QWidget::enterEvent(event);
}

void PictureRegion::leaveEvent(QEvent *event)
{
    emit left(m_lastPos);
    QWidget::leaveEvent(event);
}

void PictureRegion::mouseMoveEvent(QMouseEvent *event)
{
    m_lastPos = event->position();
    QWidget::mouseMoveEvent(event);
}

void PictureRegion::mousePressEvent(QMouseEvent *event)
{
    m_lastPos = event->position();
    emit pressed();
    // Presses belong to the session; nothing below the picture reacts to them.
    event->accept();
}

} // namespace lv
