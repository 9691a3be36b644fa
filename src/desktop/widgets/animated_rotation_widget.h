#pragma once

#include <QIcon>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace lv {

// An icon button that turns its icon one full turn per press (over 200 ms), then runs its action.
class AnimatedRotationWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTurnMs = 200;

    AnimatedRotationWidget(std::function<void()> onPressed, QIcon icon, QSize iconSize,
                           std::function<void(bool)> onHover = {}, QWidget *parent = nullptr);

    // The icon drawn from now on (a hover colour, say), at the current turn.
    void setIcon(QIcon icon);
    // Whole turns asked for so far; it grows without bound.
    double turns() const { return m_turns; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::function<void()> m_onPressed;
    std::function<void(bool)> m_onHover;
    QIcon m_icon;
    QSize m_iconSize;
    double m_turns = 0;
    double m_shownTurns = 0;
    QVariantAnimation m_animation;
};

} // namespace lv
