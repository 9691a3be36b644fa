#pragma once

#include <QPointF>
#include <QWidget>

#include <optional>

namespace lv {

// A bar that moves its floating frame: dragging it with the left button reports each move's change
// (panned). Preferred height 56; callers may fix another.
class CustomAppBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPreferredHeight = 56;

    explicit CustomAppBar(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {QWIDGETSIZE_MAX, kPreferredHeight}; }

signals:
    void panned(QPointF delta);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<QPointF> m_last;
};

// Reports left-button drags anywhere over watched's children (that do not take the press) as pan
// updates, in global coordinates so that the frame moving under the pointer does not matter.
class PanForwarder : public QObject
{
    Q_OBJECT
public:
    explicit PanForwarder(QWidget *watched);

signals:
    void panned(QPointF delta);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<QPointF> m_last;
    bool m_dragged = false;
};

} // namespace lv
