/*
 * Shows keyboard focus as a transparent child laid over its target. attach gives a target one
 * ring, which then filters the target's events: focus and key events decide m_fromKeyboard, and
 * follow turns that flag and the target's current focus into geometry, stacking and visibility.
 * Painting happens only while the ring is visible. paintFocusRing and focusRingColour do not
 * depend on the class and also serve code that strokes a ring itself.
 */
#include "ui/widgets/focus_ring.h"

#include "ui/theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace lv {

QColor focusRingColour(const QWidget *widget)
{
    return MyTheme::of(widget).palette.color(QPalette::WindowText);
}

void paintFocusRing(QPainter &painter, const QRectF &along, qreal radius, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, kFocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(along, radius, radius);
    painter.restore();
}

FocusRing *FocusRing::attach(QWidget *target, qreal radius)
{
    if (FocusRing *ring = of(target))
        return ring;
    return new FocusRing(target, radius);
}

FocusRing *FocusRing::of(const QWidget *target)
{
    // Direct children only: a deeper search could answer the ring of a widget nested inside
    // target, and attach would then give target none of its own.
    return target ? target->findChild<FocusRing *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

FocusRing::FocusRing(QWidget *target, qreal radius)
    : QWidget(target)
    , m_target(target)
    , m_radius(radius)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    // Shown only while it draws: otherwise a widget that paints often (a list that scrolls) would
    // paint it over and over for nothing.
    setVisible(false);
    if (target->hasFocus())
        follow();
}

bool FocusRing::shows() const
{
    // m_target is a QPointer and turns null once the target is gone, so it is tested before use.
    return m_target && m_target->hasFocus() && m_fromKeyboard;
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            m_fromKeyboard = true;
            break;
        case Qt::MouseFocusReason:
            m_fromKeyboard = false;
            break;
        default:
            // The window coming back, a popup closing: the focus returns as it was.
            break;
        }
        follow();
        break;
    case QEvent::KeyPress:
        // After a click the flag is false, and the first key that reaches the target brings the
        // ring out. Further keys find it true and skip the work.
        if (!m_fromKeyboard) {
            m_fromKeyboard = true;
            follow();
        }
        break;
    // When FocusOut arrives the target no longer has the focus, so follow hides the ring.
    // m_fromKeyboard keeps its value, which lets a focus that returns for another reason show the
    // ring as before.
    case QEvent::FocusOut:
    case QEvent::Resize:
    case QEvent::EnabledChange:
        follow();
        break;
    case QEvent::ChildAdded:
        // Children added later would cover the ring.
        if (isVisible())
            raise();
        break;
    default:
        break;
    }
    // The filter only observes; the target receives each event as it would without a ring.
    return false;
}

void FocusRing::follow()
{
    if (!m_target)
        return;
    const bool show = shows();
    if (show) {
        // Sized and raised before it is made visible, so the ring does not appear at an old size
        // or beneath a sibling.
        setGeometry(m_target->rect());
        raise();
    }
    setVisible(show);
    if (show)
        update();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The pen is centred on its path, so half its width would fall outside and be cut off. With a
    // width of 2, a 40 x 40 target is stroked along 1, 1, 38 x 38, and a radius of 8 becomes 7,
    // which puts the outer edge back at 8. The lower bound keeps a radius of 0 from turning
    // negative.
    const qreal half = kFocusRingWidth / 2;
    paintFocusRing(p, QRectF(rect()).adjusted(half, half, -half, -half),
                   std::max<qreal>(0, m_radius - half), focusRingColour(this));
}

} // namespace lv
