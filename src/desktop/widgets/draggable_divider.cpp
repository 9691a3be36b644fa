/*
 * Paints a thin line inside its padding and reports horizontal drags as steps between successive
 * pointer positions, leaving the resizing to whoever listens.
 */
#include "desktop/widgets/draggable_divider.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace lv {

DraggableDivider::DraggableDivider(QMargins padding, double thickness, QColor color,
                                   QWidget *parent)
    : QWidget(parent)
    , m_padding(padding)
    , m_thickness(thickness)
    , m_color(color)
{
    setCursor(Qt::SplitHCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Rounded up so that a fractional line fits: thickness 1.5 with 3 pixels of padding on each
    // side gives 2 + 6 = 8.
    setFixedWidth(int(std::ceil(thickness)) + padding.left() + padding.right());
}

QSize DraggableDivider::sizeHint() const
{
    return {width(), 100};
}

void DraggableDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRectF(m_padding.left(), m_padding.top(), m_thickness,
                      height() - m_padding.top() - m_padding.bottom()),
               m_color);
}

void DraggableDivider::mousePressEvent(QMouseEvent *event)
{
    // Screen coordinates: the divider itself moves as the columns are resized.
    m_lastX = event->globalPosition().x();
    event->accept();
}

void DraggableDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_lastX || event->buttons() == Qt::NoButton)
        return;
    const double x = event->globalPosition().x();
    const double dx = x - *m_lastX;
    // Each step counts from the previous event: positions 100, 104, 103 emit 4 and then -1.
    m_lastX = x;
    if (dx != 0)
        emit dragged(dx);
}

void DraggableDivider::mouseReleaseEvent(QMouseEvent *event)
{
    // An empty position means no drag is running, so later moves are ignored until the next press.
    m_lastX.reset();
    event->accept();
}

} // namespace lv
