/*
 * Shows one popup item: it builds the item's child, reports the size the menu needs and reacts to
 * presses that the child does not take. Such a press runs onTap on release and then closes the
 * menu through the scope. Hover and press flags are kept only for the highlight and for pairing a
 * release with its press.
 */
#include "desktop/menus/popup_menu_item_widget.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace lv {

// The item is copied, so its callbacks, and whatever they keep alive, last as long as the widget.
// The scope is only referenced.
PopupMenuItemWidget::PopupMenuItemWidget(const PopupMenuItem &item, PopupMenuScope &scope,
                                         QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_scope(scope)
{
    setMinimumHeight(m_item.height);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    const QMargins padding = m_item.padding.value_or(PopupMenuItem::defaultPadding());
    row->setSpacing(0);
    // The child is parented to this widget while being built, so it can look up the window's theme
    // at once. It may be null, which leaves an empty item.
    if (m_item.child)
        m_child = m_item.child(m_scope, this);
    if (m_child && m_item.childFillsItem) {
        // The padding moves inside the child, which thus takes the presses on it too.
        row->setContentsMargins(0, 0, 0, 0);
        // A child without a layout has nowhere to put the padding, which is then dropped.
        if (QLayout *inner = m_child->layout())
            inner->setContentsMargins(padding);
        row->addWidget(m_child, 1);
    } else {
        row->setContentsMargins(padding);
        if (m_child)
            row->addWidget(m_child, 1, Qt::AlignLeading | Qt::AlignVCenter);
    }
}

QSize PopupMenuItemWidget::sizeHint() const
{
    const QMargins m = layout()->contentsMargins();
    QSize inner = m_child ? m_child->sizeHint().expandedTo(m_child->minimumSize()) : QSize();
    // A limited maximum width is taken as the wanted width. A row fixed at 180 counts as 180
    // whatever its text needs; with the default padding the item then asks for 180 + 32 = 212.
    if (m_child && m_child->maximumWidth() < QWIDGETSIZE_MAX)
        inner.setWidth(m_child->maximumWidth());
    return {inner.width() + m.left() + m.right(),
            std::max(m_item.height, inner.height() + m.top() + m.bottom())};
}

void PopupMenuItemWidget::paintEvent(QPaintEvent *)
{
    if (!m_hovered && !m_pressed)
        return;
    QPainter p(this);
    QColor highlight = MyTheme::of(this).hover;
    // Without a theme colour the fallback is black at 20 of 255, about 8 percent.
    if (!highlight.isValid())
        highlight = QColor(0, 0, 0, 20);
    p.fillRect(rect(), highlight);
}

void PopupMenuItemWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
    event->accept();
}

void PopupMenuItemWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // Dragging off the item before letting go cancels the tap.
    if (!rect().contains(event->position().toPoint()))
        return;
    // The item's own action first, then the menu closes with no result.
    if (m_item.onTap)
        m_item.onTap();
    if (m_scope.canPop())
        m_scope.pop();
}

void PopupMenuItemWidget::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void PopupMenuItemWidget::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace lv
