#pragma once

#include <QWidget>

class QHBoxLayout;

namespace lv {

// The flat text button inside a menu entry: a row exactly rowHeight high with the entry's padding,
// content at its start. It takes every press over it, so a press never falls through to the
// menu item around it; it reports a press (pressed) only while it is pressable (the entry is
// enabled).
class MenuEntryRow : public QWidget
{
    Q_OBJECT
public:
    MenuEntryRow(int rowHeight, const QMargins &padding, QWidget *parent);

    QHBoxLayout *row() const { return m_row; }
    void setPressable(bool pressable);
    bool isPressable() const { return m_pressable; }

    // Removes the row's content widgets (they go from the event loop).
    void clearContent();

signals:
    // A press and release over the row while it is pressable.
    void pressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QHBoxLayout *m_row = nullptr;
    bool m_pressable = false;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace lv
