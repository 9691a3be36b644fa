#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

namespace lv {

// A thin vertical split line with a left-right resize cursor; every pointer move over it while a
// button is held reports its horizontal change, and the caller resizes its columns by it.
class DraggableDivider : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kColour = 0xC8B1AFAF;

    DraggableDivider(std::function<void(double dx)> onPointerMove, QMargins padding = {},
                     double thickness = 1, QColor color = QColor::fromRgba(kColour),
                     QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(double)> m_onPointerMove;
    QMargins m_padding;
    double m_thickness;
    QColor m_color;
    std::optional<double> m_lastX;
};

} // namespace lv
