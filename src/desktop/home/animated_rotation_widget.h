#pragma once

#include <QIcon>
#include <QVariantAnimation>
#include <QWidget>

namespace lv {

// An icon button that turns its icon one full turn per press (over 200 ms), then reports the
// press (clicked).
class AnimatedRotationWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTurnMs = 200;

    AnimatedRotationWidget(QIcon icon, QSize iconSize, QWidget *parent = nullptr);

    // The icon drawn from now on (a hover colour, say), at the current turn.
    void setIcon(QIcon icon);
    // Whole turns asked for so far; it grows without bound.
    double turns() const { return m_turns; }
    QSize sizeHint() const override;

signals:
    // A press was released over the button; the turn has started.
    void clicked();
    // The pointer entered (true) or left (false) the button.
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QIcon m_icon;
    QSize m_iconSize;
    double m_turns = 0;
    double m_shownTurns = 0;
    QVariantAnimation m_animation;
};

} // namespace lv
