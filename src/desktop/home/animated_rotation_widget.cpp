/*
 * Paints an icon that makes one more full turn for each left click released inside it. The release
 * handler moves the target turn count on, and the animation feeds the drawn angle, which the paint
 * handler reads.
 */
#include "desktop/home/animated_rotation_widget.h"

#include <QMouseEvent>
#include <QPainter>

namespace lv {

AnimatedRotationWidget::AnimatedRotationWidget(QIcon icon, QSize iconSize, QWidget *parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_iconSize(iconSize)
{
    setCursor(Qt::PointingHandCursor);
    m_animation.setDuration(kTurnMs);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownTurns = value.toDouble();
        update();
    });
}

void AnimatedRotationWidget::setIcon(QIcon icon)
{
    m_icon = std::move(icon);
    update();
}

QSize AnimatedRotationWidget::sizeHint() const
{
    return m_iconSize + QSize(8, 8);
}

void AnimatedRotationWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // With the origin at the centre, the icon spins about its own middle.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(360.0 * m_shownTurns);
    const QRect target(QPoint(-m_iconSize.width() / 2, -m_iconSize.height() / 2), m_iconSize);
    m_icon.paint(&p, target);
}

void AnimatedRotationWidget::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from the parent and brings the matching release here.
    event->accept();
}

void AnimatedRotationWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (isVisible()) {
        m_animation.stop();
        // Starting from the drawn angle avoids a jump: a click at 0.4 of the first turn runs from
        // 0.4 to 2 in one duration.
        m_animation.setStartValue(m_shownTurns);
        m_turns += 1;
        m_animation.setEndValue(m_turns);
        m_animation.start();
    }
    emit clicked();
}

void AnimatedRotationWidget::enterEvent(QEnterEvent *event)
{
    emit hoverChanged(true);
    QWidget::enterEvent(event);
}

void AnimatedRotationWidget::leaveEvent(QEvent *event)
{
    emit hoverChanged(false);
    QWidget::leaveEvent(event);
}

} // namespace lv
