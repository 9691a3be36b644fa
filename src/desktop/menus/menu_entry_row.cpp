/*
 * Draws and tracks the pressable strip inside a menu entry. The owner fills the layout from row(),
 * switches presses on with setPressable and listens to pressed. Hover and press flags drive the
 * highlight, and a press counts only if it starts and ends on the row with the left button.
 */
#include "desktop/menus/menu_entry_row.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace lv {

MenuEntryRow::MenuEntryRow(int rowHeight, const QMargins &padding, QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(rowHeight);
    setAttribute(Qt::WA_Hover);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(padding);
    m_row->setSpacing(0);
}

void MenuEntryRow::setPressable(bool pressable)
{
    m_pressable = pressable;
    update();
}

void MenuEntryRow::clearContent()
{
    // takeAt hands over the layout item but not its widget, which stays a child of the row. Hiding
    // it at once keeps old and new content from showing together until the deferred deletion runs;
    // stretches have no widget.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void MenuEntryRow::paintEvent(QPaintEvent *)
{
    if (!m_pressable || (!m_hovered && !m_pressed))
        return;
    QPainter p(this);
    QColor highlight = MyTheme::of(this).hover;
    if (!highlight.isValid())
        highlight = QColor(0, 0, 0, 20);
    p.fillRect(rect(), highlight);
}

void MenuEntryRow::mousePressEvent(QMouseEvent *event)
{
    // Another button clears the flag. The event is accepted even when the row is not pressable,
    // otherwise the item around it would take the press and close the menu.
    m_pressed = event->button() == Qt::LeftButton && m_pressable;
    update();
    event->accept();
}

void MenuEntryRow::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed)
        return;
    m_pressed = false;
    update();
    // The receiver may close the menu and with it the row: nothing may follow the signal.
    if (m_pressable && rect().contains(event->position().toPoint()))
        emit pressed();
}

void MenuEntryRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void MenuEntryRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace lv
