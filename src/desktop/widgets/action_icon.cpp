/*
 * Draws a fixed-size glyph button and turns left-button presses into two signals, one at the press
 * and one at a release inside the button. Hover drives both the background and a one-shot timer
 * that shows the tooltip after a second. Pressing or leaving stops that timer.
 */
#include "desktop/widgets/action_icon.h"

#include "context/window_context.h"
#include "desktop/widgets/tabbar_theme.h"
#include "models/common/common.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace lv {

namespace {

constexpr int kTooltipWaitMs = 1000;

} // namespace

ActionIcon::ActionIcon(const QString &tooltip, TabbarGlyph glyph, QWidget *parent, bool isClose,
                       int iconSize, int boxSize)
    : QWidget(parent)
    , m_tooltip(tooltip)
    , m_glyph(glyph)
    , m_isClose(isClose)
    , m_iconSize(iconSize)
    , m_boxSize(boxSize)
{
    setFixedSize(boxSize, boxSize);
    setCursor(Qt::PointingHandCursor);
    // Single shot, so one entry shows the tooltip once at most; the next entry starts the wait
    // again.
    m_tooltipTimer.setSingleShot(true);
    m_tooltipTimer.setInterval(kTooltipWaitMs);
    connect(&m_tooltipTimer, &QTimer::timeout, this, &ActionIcon::showTooltip);
}

void ActionIcon::setGlyph(TabbarGlyph glyph)
{
    if (m_glyph == glyph)
        return;
    m_glyph = glyph;
    update();
}

void ActionIcon::paintEvent(QPaintEvent *)
{
    const TabbarTheme &theme = TabbarTheme::of(this);
    QPainter painter(this);
    if (m_hover)
        painter.fillRect(rect(), m_isClose ? QColor::fromRgba(kCloseHover) : theme.actionHover);
    // On a close-style button the glyph turns white to stand out against its own hover colour.
    const QColor color = m_hover && m_isClose ? QColor(Qt::white) : theme.iconUnselected;
    paintTabbarGlyph(painter, rect(), m_glyph, color, m_iconSize);
}

void ActionIcon::enterEvent(QEnterEvent *)
{
    m_hover = true;
    if (!m_tooltip.isEmpty())
        m_tooltipTimer.start();
    update();
}

void ActionIcon::leaveEvent(QEvent *)
{
    m_hover = false;
    // Leaving also drops the press, so a release that arrives afterwards emits nothing.
    m_pressed = false;
    m_tooltipTimer.stop();
    QToolTip::hideText();
    update();
}

void ActionIcon::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_tooltipTimer.stop();
    emit pressStarted(event->globalPosition().toPoint());
    event->accept();
}

void ActionIcon::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts only after a left press that this button saw itself.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    event->accept();
    // Dragging off the button before releasing cancels the tap.
    if (rect().contains(event->position().toPoint()))
        emit tapped();
}

void ActionIcon::showTooltip()
{
    // Translated at the moment of showing, so a language change needs no update of m_tooltip.
    WindowContext *context = WindowContext::of(this);
    const QString text = context ? translate(*context, m_tooltip) : m_tooltip;
    // Our own texts, but still never rendered as markup.
    QToolTip::showText(mapToGlobal(QPoint(0, height())), plainToolTip(text), this);
}

} // namespace lv
