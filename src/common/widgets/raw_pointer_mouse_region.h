#pragma once

// The mouse over the remote-control view: presses, releases, drags and hovers go to the session's
// input model, entering and leaving to the page's callbacks. A press of a second button while
// another is held, and the release of one of several, arrive as moves: the input model tells
// them apart by the change of the pressed buttons.

#include <QCursor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QMouseEvent;

namespace lv {

class InputModel;
struct InputPointerEvent;

// The input model's view of a Qt mouse event; positions are in the window.
InputPointerEvent toInputPointerEvent(const QMouseEvent &event);

class RawPointerMouseRegion : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // Both get the pointer's position in the window.
        std::function<void(QPointF)> onEnter;
        std::function<void(QPointF)> onExit;
        std::function<void(const InputPointerEvent &)> onPointerDown;
    };

    RawPointerMouseRegion(InputModel *inputModel, QWidget *child, Callbacks callbacks = {},
                          std::optional<QCursor> cursor = std::nullopt, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // Applies the cursor rule again: its own cursor only outside view-only sessions.
    void updateCursor();

protected:
    bool event(QEvent *event) override;

private:
    QPointF cursorInWindow() const;

    QPointer<InputModel> m_inputModel;
    QPointer<QWidget> m_child;
    Callbacks m_callbacks;
    std::optional<QCursor> m_cursor;
};

} // namespace lv
