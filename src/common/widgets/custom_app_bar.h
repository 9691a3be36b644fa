#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace lv {

// A bar that moves its floating frame: dragging it with the left button passes each move's change
// to the pan handler. Preferred height 56; callers may fix another.
class CustomAppBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPreferredHeight = 56;

    CustomAppBar(std::function<void(QPointF)> onPanUpdate, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {QWIDGETSIZE_MAX, kPreferredHeight}; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(QPointF)> m_onPanUpdate;
    std::optional<QPointF> m_last;
};

// Passes left-button drags anywhere over watched's children (that do not take the press) to a
// pan handler, in global coordinates so that the frame moving under the pointer does not matter.
class PanForwarder : public QObject
{
    Q_OBJECT
public:
    PanForwarder(QWidget *watched, std::function<void(QPointF)> onPanUpdate);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(QPointF)> m_onPanUpdate;
    std::optional<QPointF> m_last;
    bool m_dragged = false;
};

} // namespace lv
