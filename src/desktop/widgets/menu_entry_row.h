#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace lv {

// The flat text button inside a menu entry: a row exactly rowHeight high with the entry's padding,
// content at its start. It takes every press over it, so a press never falls through to the
// menu item around it; onPressed runs only while one is set (the entry is enabled).
class MenuEntryRow : public QWidget
{
    Q_OBJECT
public:
    MenuEntryRow(int rowHeight, const QMargins &padding, QWidget *parent);

    QHBoxLayout *row() const { return m_row; }
    void setOnPressed(std::function<void()> onPressed);
    bool isPressable() const { return bool(m_onPressed); }

    // Removes the row's content widgets (they go from the event loop).
    void clearContent();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QHBoxLayout *m_row = nullptr;
    std::function<void()> m_onPressed;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace lv
