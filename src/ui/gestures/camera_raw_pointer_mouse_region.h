#pragma once

// The pointer over the camera view, which never controls the peer: a hover only lets the canvas
// follow the pointer and places the local cursor; presses are only reported (pressed).

#include "ui/gestures/raw_pointer_mouse_region.h"

namespace lv {

class CameraRawPointerMouseRegion : public QWidget
{
    Q_OBJECT
public:
    CameraRawPointerMouseRegion(InputModel *inputModel, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

signals:
    // As RawPointerMouseRegion's.
    void entered(QPointF windowPos);
    void left(QPointF windowPos);
    void pressed(const InputPointerEvent &event);

protected:
    bool event(QEvent *event) override;

private:
    QPointer<InputModel> m_inputModel;
    QPointer<QWidget> m_child;
};

} // namespace lv
