/*
 * Places a fixed-size frame over its parent at a position held outside the frame. Pans, inset
 * changes, parent resizes and parent changes all end in rebuild, which lets the enabled checks
 * correct that position before the geometry is taken from it.
 */
#include "ui/overlays/draggable.h"

#include "ui/overlays/draggable_key_position.h"

#include <QEvent>
#include <QVBoxLayout>

#include <cmath>

namespace lv {

Draggable::Draggable(DraggableKeyPosition &position, double width, double height,
                     bool checkKeyboard, bool checkScreenSize, const Builder &builder,
                     QWidget *parent)
    : QWidget(parent)
    , m_position(position)
    , m_width(width)
    , m_height(height)
    , m_checkKeyboard(checkKeyboard)
    , m_checkScreenSize(checkScreenSize)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (builder) {
        m_content = builder(this, [this](QPointF delta) { onPanUpdate(delta); });
        if (m_content)
            layout->addWidget(m_content);
    }
    // A ParentChange sent during the base constructor cannot reach this class's event(), so the
    // first filter is installed here.
    if (parent)
        parent->installEventFilter(this);
    rebuild();
}

Draggable::~Draggable() = default;

QPointF Draggable::currentPosition() const
{
    return m_position.pos();
}

QSizeF Draggable::screenSize() const
{
    return parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF(size());
}

void Draggable::onPanUpdate(QPointF delta)
{
    const QSizeF screen = screenSize();
    const QPointF pos = m_position.pos();
    double x = pos.x() + delta.x();
    // With an overlay 800 wide and a frame 300 wide, a pan from 480 by 50 gives 530, which is cut
    // to 500.
    if (x + m_width > screen.width())
        x = screen.width() - m_width;
    else if (x < 0)
        x = 0;
    double y = pos.y() + delta.y();
    if (y + m_height > screen.height())
        y = screen.height() - m_height;
    else if (y < 0)
        y = 0;
    m_position.update({x, y});
    rebuild();
    // Read back after rebuild, so listeners get the position as corrected by the checks.
    emit moved(m_position.pos());
}

void Draggable::setKeyboardInset(double inset)
{
    m_keyboardInset = inset;
    rebuild();
}

// The y is saved once, when the inset leaves 0, and put back when it returns to 0, so pans made in
// between do not change it. Example: in an overlay 600 high, a frame 200 high at y 350 meets an
// inset of 150; 700 exceeds 600, so it rises to 250 and later returns to 350.
void Draggable::checkKeyboard()
{
    const double inset = m_keyboardInset;
    const bool visible = inset != 0;
    if (!m_keyboardVisible && visible)
        m_savedY = m_position.pos().y();
    if (m_lastInset > 0 && inset == 0) {
        m_position.update({m_position.pos().x(), m_savedY});
    } else if (visible) {
        // Also on the build where the keyboard appears: a single inset change must already lift
        // a frame that it would cover.
        const double screenHeight = screenSize().height();
        if (m_position.pos().y() + m_height + inset > screenHeight)
            m_position.update({m_position.pos().x(), screenHeight - (inset + m_height)});
    }
    m_keyboardVisible = visible;
    m_lastInset = inset;
}

void Draggable::checkScreenSize()
{
    m_position.tryAdjust(m_width, m_height, 1, screenSize());
}

void Draggable::rebuild()
{
    // The screen check runs last, so its adjustment stands over the keyboard's.
    if (m_checkKeyboard)
        checkKeyboard();
    if (m_checkScreenSize)
        checkScreenSize();
    const QPointF pos = m_position.pos();
    setGeometry(int(std::lround(pos.x())), int(std::lround(pos.y())), int(std::lround(m_width)),
                int(std::lround(m_height)));
}

bool Draggable::event(QEvent *event)
{
    // The frame may be moved into another overlay (the session page renews its overlay at the
    // first frame and keeps the chat window): it follows the resizes of the one it is in.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    const bool handled = QWidget::event(event);
    // parentWidget() is the new overlay here; before the base call it was still the old one.
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        parentWidget()->installEventFilter(this);
        rebuild();
    }
    return handled;
}

bool Draggable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        rebuild();
    return QWidget::eventFilter(watched, event);
}

} // namespace lv
