/*
 * A clickable button that paints a rounded background, in a second colour while hovered or
 * pressed, behind one child widget centred in its layout. Enter and leave events keep the hover
 * flag that painting reads.
 */
#include "desktop/menus/menu_button.h"

#include "models/common/common.h"
#include "ui/tooltip_wait.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace lv {

namespace {
// An icon button's tooltip names what it does; it comes sooner than the program's other tooltips.
constexpr int kToolTipWaitMs = 300;
} // namespace

MenuButton::MenuButton(QColor color, QColor hoverColor, QWidget *child, const QString &tooltip,
                       QMargins padding, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_hoverColor(hoverColor)
    , m_child(child)
    , m_padding(padding)
{
    setToolTip(plainToolTip(tooltip));
    tooltips::setWait(this, kToolTipWaitMs);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding);
    if (m_child) {
        m_child->setParent(this);
        // Without this attribute the child would receive the clicks over its area instead of the
        // button.
        m_child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_child, 0, Qt::AlignCenter);
    }
}

QColor MenuButton::currentBackground() const
{
    // isDown() also covers a press without hover, as with the space key.
    return m_hovered || isDown() ? m_hoverColor : m_color;
}

QSize MenuButton::sizeHint() const
{
    // Without a child the inner size is 24 by 24, so a padding of 4 on each side gives 32 by 32.
    const QSize inner = m_child ? m_child->sizeHint() : QSize(24, 24);
    return inner +
           QSize(m_padding.left() + m_padding.right(), m_padding.top() + m_padding.bottom());
}

void MenuButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The padding stays unpainted around the background.
    shape.addRoundedRect(QRectF(rect().marginsRemoved(m_padding)), 8, 8);
    p.fillPath(shape, currentBackground());
}

void MenuButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace lv
