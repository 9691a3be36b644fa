#pragma once

#include "desktop/menus/popup_menu.h"

#include <QWidget>

namespace lv {

// The widget of one PopupMenuItem: a flat, always pressable row holding the item's child at its
// start, at least the item's height tall, highlighted under the pointer.
class PopupMenuItemWidget : public QWidget
{
    Q_OBJECT
public:
    PopupMenuItemWidget(const PopupMenuItem &item, PopupMenuScope &scope, QWidget *parent);

    QWidget *child() const { return m_child; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    PopupMenuItem m_item;
    PopupMenuScope &m_scope;
    QWidget *m_child = nullptr;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace lv
