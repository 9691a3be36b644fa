#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>

namespace lv {

// An icon button with a rounded background (radius 8) that takes the hover colour under the
// pointer and while pressed; its owner connects to clicked.
class MenuButton : public QAbstractButton
{
    Q_OBJECT
public:
    MenuButton(QColor color, QColor hoverColor, QWidget *child, const QString &tooltip,
               QMargins padding = {}, QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    QColor currentBackground() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QColor m_color;
    QColor m_hoverColor;
    QWidget *m_child;
    QMargins m_padding;
    bool m_hovered = false;
};

} // namespace lv
