#pragma once

// The keyboard focus of widgets that draw themselves: a ring in the theme's text colour, in either
// theme. It shows while the focus came from the keyboard (Tab, Shift+Tab, a shortcut) or a key was
// used since; a click that gives a widget the focus leaves it undrawn, the pointer's user seeing
// what was clicked.

#include <QPointer>
#include <QWidget>

class QPainter;

namespace lv {

// The ring's stroke and how far it stands off what it rings.
constexpr qreal kFocusRingWidth = 2;
constexpr int kFocusRingGap = 3;

// The ring's colour in the theme widget is drawn with.
QColor focusRingColour(const QWidget *widget);

// Strokes the ring along a rounded rectangle (the pen's middle on its edge).
void paintFocusRing(QPainter &painter, const QRectF &along, qreal radius, const QColor &colour);

// Draws the ring just inside the edge of a widget that draws no focus of its own (an icon button,
// a list), over the widget and its children, while that widget has the keyboard's focus. It lives
// as the widget's child, shown only while the ring is, and takes no pointer events.
class FocusRing : public QWidget
{
    Q_OBJECT
public:
    // Attaches a ring whose corners have radius to target (once: a second call answers the first
    // ring).
    static FocusRing *attach(QWidget *target, qreal radius);
    static FocusRing *of(const QWidget *target);

    // Whether the ring shows now.
    bool shows() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    FocusRing(QWidget *target, qreal radius);
    void follow();

    QPointer<QWidget> m_target;
    qreal m_radius;
    // The focus came from the keyboard, or a key was used since it came.
    bool m_fromKeyboard = false;
};

} // namespace lv
