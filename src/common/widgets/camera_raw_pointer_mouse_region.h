#pragma once

// The pointer over the camera view, which never controls the peer: a hover only lets the canvas
// follow the pointer and places the local cursor; presses go to the page's callback alone.

#include "common/widgets/raw_pointer_mouse_region.h"

namespace lv {

class CameraRawPointerMouseRegion : public QWidget
{
    Q_OBJECT
public:
    CameraRawPointerMouseRegion(InputModel *inputModel, QWidget *child,
                                RawPointerMouseRegion::Callbacks callbacks = {},
                                QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

protected:
    bool event(QEvent *event) override;

private:
    QPointer<InputModel> m_inputModel;
    QPointer<QWidget> m_child;
    RawPointerMouseRegion::Callbacks m_callbacks;
};

} // namespace lv
