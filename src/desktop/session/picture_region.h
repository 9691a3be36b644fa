#pragma once

#include <QWidget>

namespace lv {

// The transparent region over the remote picture where the session's pointer and touch input is
// taken. It reports the pointer entering and leaving the picture and pointer presses; the input
// handlers of the session are installed on it.
class PictureRegion : public QWidget
{
    Q_OBJECT
public:
    explicit PictureRegion(QWidget *parent = nullptr);

signals:
    void entered();
    // With the last position of the pointer over the region.
    void left(QPointF lastPosition);
    void pressed();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointF m_lastPos;
};

} // namespace lv
