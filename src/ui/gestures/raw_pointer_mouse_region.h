#pragma once

// The mouse over the remote-control view: presses, releases, drags and hovers go to the session's
// input model; entering, leaving and the first press are also reported as signals. A press of a
// second button while another is held, and the release of one of several, arrive as moves: the
// input model tells them apart by the change of the pressed buttons. The wheel and the
// trackpad's gestures reach it through a ScrollGestureRouter.

#include <QCursor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QMouseEvent;

namespace lv {

class InputModel;
class ScrollGestureRouter;
struct InputPointerEvent;

// The input model's view of a Qt mouse event; positions are in the window.
InputPointerEvent toInputPointerEvent(const QMouseEvent &event);

class RawPointerMouseRegion : public QWidget
{
    Q_OBJECT
public:
    RawPointerMouseRegion(InputModel *inputModel, QWidget *child,
                          std::optional<QCursor> cursor = std::nullopt, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // Takes the positions the input model gets as local in origin's coordinates instead of the
    // region's own: a region over part of the picture reports them as the picture's region does.
    void setLocalOrigin(QWidget *origin) { m_localOrigin = origin; }
    // Applies the cursor rule again: its own cursor only outside view-only sessions.
    void updateCursor();

signals:
    // The pointer entered or left the region, at its position in the window.
    void entered(QPointF windowPos);
    void left(QPointF windowPos);
    // A press with no other button held, sent before the input model hears of it.
    void pressed(const InputPointerEvent &event);

protected:
    bool event(QEvent *event) override;

private:
    QPointF cursorInWindow() const;
    InputPointerEvent pointerEvent(const QMouseEvent &event) const;

    QPointer<InputModel> m_inputModel;
    QPointer<QWidget> m_child;
    QPointer<QWidget> m_localOrigin;
    std::optional<QCursor> m_cursor;
    ScrollGestureRouter *m_scrollRouter;
};

} // namespace lv
