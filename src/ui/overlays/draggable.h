#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>

namespace lv {

class DraggableKeyPosition;

// A floating frame inside an overlay, placed at its stored position and moved by pan updates of
// its content's drag handle, never past the overlay's edges. It may keep itself inside the
// overlay (checkScreenSize) and above an on-screen keyboard (checkKeyboard) on every build.
class Draggable : public QWidget
{
    Q_OBJECT
public:
    using PanHandler = std::function<void(QPointF delta)>;
    using Builder = std::function<QWidget *(QWidget *parent, PanHandler onPanUpdate)>;

    // parent is the overlay the frame floats in; position must outlive the frame.
    Draggable(DraggableKeyPosition &position, double width, double height, bool checkKeyboard,
              bool checkScreenSize, const Builder &builder, QWidget *parent);
    ~Draggable() override;

    DraggableKeyPosition &position() const { return m_position; }
    QPointF currentPosition() const;
    QWidget *content() const { return m_content; }

    void onPanUpdate(QPointF delta);
    // The bottom inset an on-screen keyboard takes from the overlay (0: none). Rebuilds.
    void setKeyboardInset(double inset);
    // Applies the checks and places the frame (a redraw).
    void rebuild();

signals:
    // Every move by a pan update, with the new position (the chat model keeps the chat window's
    // place).
    void moved(QPointF position);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkKeyboard();
    void checkScreenSize();
    QSizeF screenSize() const;

    DraggableKeyPosition &m_position;
    double m_width;
    double m_height;
    bool m_checkKeyboard;
    bool m_checkScreenSize;
    QWidget *m_content = nullptr;
    double m_keyboardInset = 0;
    bool m_keyboardVisible = false;
    double m_savedY = 0;
    double m_lastInset = 0;
};

} // namespace lv
