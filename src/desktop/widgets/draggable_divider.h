#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <optional>

namespace lv {

// A thin vertical split line with a left-right resize cursor; every pointer move over it while a
// button is held reports its horizontal change (dragged), and the owner resizes its columns by it.
class DraggableDivider : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kColour = 0xC8B1AFAF;

    explicit DraggableDivider(QMargins padding = {}, double thickness = 1,
                              QColor color = QColor::fromRgba(kColour), QWidget *parent = nullptr);

    QSize sizeHint() const override;

signals:
    // The pointer moved horizontally by dx screen pixels while pressed on the divider.
    void dragged(double dx);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QMargins m_padding;
    double m_thickness;
    QColor m_color;
    std::optional<double> m_lastX;
};

} // namespace lv
