// The show/hide bar of the session toolbar: its buttons, the sideways drag and the stored place.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/toolbar/remote_toolbar.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "desktop/toolbar/toolbar_state.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/session/state_model.h"
#include "reactive/tasks.h"
#include "ui/theme.h"
#include "ui/widgets/language_follower.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace lv {

namespace {

// Side of the square buttons, equal to the bar's height, so that they fill the strip from top to
// bottom.
constexpr int kIcon = 20;

enum class BarGlyph { grip, fullscreen, exitFullscreen, minimize, chevronUp, chevronDown };

// A flat button of the bar: a drawn glyph, the accent colour at 15 % behind it while hovered.
class BarButton : public QAbstractButton
{
public:
    BarButton(const QString &name, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(name);
        // A click on the bar leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        // Makes Qt repaint on enter and leave; the tint in paintEvent depends on underMouse() and
        // would otherwise lag behind the pointer.
        setAttribute(Qt::WA_Hover);
        setFixedSize(kIcon, kIcon);
    }
    void setGlyph(BarGlyph glyph)
    {
        m_glyph = glyph;
        update();
    }
    BarGlyph glyph() const { return m_glyph; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QColor hover = QColor::fromRgba(ToolbarTheme::kAccent);
            hover.setAlphaF(0.15);
            p.fillRect(rect(), hover);
        }
        const QColor ink = palette().color(QPalette::WindowText);
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The glyphs are drawn in the middle of the button: 20 less 5 on each side leaves a square
        // of 10, from 5 to 15 in both directions.
        const QRectF r = QRectF(rect()).adjusted(5, 5, -5, -5);
        switch (m_glyph) {
        case BarGlyph::grip:
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            // Two columns at x 7.5 and 12.5 and three rows at y 6, 10 and 14, which is centred on
            // (10, 10).
            for (int col = 0; col < 2; ++col)
                for (int row = 0; row < 3; ++row)
                    p.drawEllipse(QPointF(r.left() + 2.5 + col * 5, r.top() + 1 + row * 4), 1.1,
                                  1.1);
            break;
        case BarGlyph::fullscreen:
            // Each corner is an angle with arms of 3 and its tip in the outer corner: here (5, 8),
            // (5, 5), (8, 5).
            p.drawPolyline(
                QPolygonF{{r.left(), r.top() + 3}, r.topLeft(), {r.left() + 3, r.top()}});
            p.drawPolyline(
                QPolygonF{{r.right() - 3, r.top()}, r.topRight(), {r.right(), r.top() + 3}});
            p.drawPolyline(
                QPolygonF{{r.left(), r.bottom() - 3}, r.bottomLeft(), {r.left() + 3, r.bottom()}});
            p.drawPolyline(QPolygonF{
                {r.right() - 3, r.bottom()}, r.bottomRight(), {r.right(), r.bottom() - 3}});
            break;
        case BarGlyph::exitFullscreen:
            // The same arms with the tip moved inwards, here (5, 8), (8, 8), (8, 5), so the angles
            // point to the centre.
            p.drawPolyline(QPolygonF{
                {r.left(), r.top() + 3}, {r.left() + 3, r.top() + 3}, {r.left() + 3, r.top()}});
            p.drawPolyline(QPolygonF{
                {r.right() - 3, r.top()}, {r.right() - 3, r.top() + 3}, {r.right(), r.top() + 3}});
            p.drawPolyline(QPolygonF{{r.left(), r.bottom() - 3},
                                     {r.left() + 3, r.bottom() - 3},
                                     {r.left() + 3, r.bottom()}});
            p.drawPolyline(QPolygonF{{r.right() - 3, r.bottom()},
                                     {r.right() - 3, r.bottom() - 3},
                                     {r.right(), r.bottom() - 3}});
            break;
        case BarGlyph::minimize:
            p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
            break;
        case BarGlyph::chevronUp:
            // The y axis runs downwards: ends at 12 and the tip at 8 make the arrow point up.
            p.drawPolyline(QPolygonF{{r.left(), r.center().y() + 2},
                                     {r.center().x(), r.center().y() - 2},
                                     {r.right(), r.center().y() + 2}});
            break;
        case BarGlyph::chevronDown:
            p.drawPolyline(QPolygonF{{r.left(), r.center().y() - 2},
                                     {r.center().x(), r.center().y() + 2},
                                     {r.right(), r.center().y() - 2}});
            break;
        }
    }

private:
    BarGlyph m_glyph = BarGlyph::grip;
};

// Takes the state by value, which keeps it alive until the switch is done even if the bar is
// destroyed during the wait.
QCoro::Task<void> switchCollapse(std::shared_ptr<ToolbarState> state, QUuid sessionId)
{
    co_await state->switchCollapse(sessionId);
}

} // namespace

DraggableShowHide::DraggableShowHide(WindowContext &context, QUuid sessionId,
                                     std::shared_ptr<reactive::Rx<double>> barPosition,
                                     std::shared_ptr<reactive::Rx<bool>> dragging,
                                     std::shared_ptr<ToolbarState> toolbarState,
                                     std::function<void(bool)> setFullscreen,
                                     std::function<void()> setMinimize, QWidget *parent)
    : QFrame(parent)
    , m_context(&context)
    , m_sessionId(sessionId)
    , m_barPosition(std::move(barPosition))
    , m_dragging(std::move(dragging))
    , m_state(std::move(toolbarState))
    , m_setFullscreen(std::move(setFullscreen))
    , m_setMinimize(std::move(setMinimize))
{
    setObjectName(QStringLiteral("ToolbarShowHideBar"));
    // The bar paints its own shape; outside the rounded lower corners it paints nothing.
    setAttribute(Qt::WA_NoSystemBackground);
    // Both limits are read once and hold for the life of this bar. readLimit needs the context,
    // which the initialiser list has set by now.
    m_leftLimit = readLimit("remote-menubar-drag-left", 0);
    m_rightLimit = readLimit("remote-menubar-drag-right", 1);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(2);
    auto *drag = new BarButton(QStringLiteral("ToolbarDragHandle"), this);
    drag->setGlyph(BarGlyph::grip);
    drag->setCursor(Qt::SizeHorCursor);
    // The handle has no drag logic of its own; its mouse events are handled in the bar's
    // eventFilter.
    drag->installEventFilter(this);
    m_drag = drag;
    auto *fullscreen = new BarButton(QStringLiteral("ToolbarFullscreen"), this);
    m_fullscreen = fullscreen;
    auto *minimize = new BarButton(QStringLiteral("ToolbarMinimize"), this);
    minimize->setGlyph(BarGlyph::minimize);
    setTranslatedToolTip(minimize, context, QStringLiteral("Minimize"));
    m_minimize = minimize;
    auto *collapse = new BarButton(QStringLiteral("ToolbarCollapse"), this);
    m_collapse = collapse;
    for (QWidget *button : {static_cast<QWidget *>(drag), static_cast<QWidget *>(fullscreen),
                            static_cast<QWidget *>(minimize), static_cast<QWidget *>(collapse)})
        layout->addWidget(button);

    StateGlobal &global = context.stateGlobal();
    connect(fullscreen, &QAbstractButton::clicked, this, [this] {
        // The mode is read at the click, so the button reverses the current state, whoever changed
        // it last.
        if (m_context && m_setFullscreen)
            m_setFullscreen(!m_context->stateGlobal().fullscreen.value());
    });
    connect(minimize, &QAbstractButton::clicked, this, [this] {
        if (m_setMinimize)
            m_setMinimize();
    });
    connect(collapse, &QAbstractButton::clicked, this,
            [this] { reactive::spawn(switchCollapse(m_state, m_sessionId), "collapse toolbar"); });
    global.fullscreen.subscribe(this, [this] { refresh(); });
    m_state->collapse().subscribe(this, [this] { refresh(); });
    // The change of this flag at the end of a drag also leads through refresh to rebuilt, which
    // lets the toolbar put the bar at its stored place.
    m_dragging->subscribe(this, [this] { refresh(); });
    // Sets the glyphs and tooltips that depend on state for the first time. No one can be
    // connected to rebuilt yet, so whoever makes the bar has to place it once without the signal.
    refresh();
}

// Returns the stored limit if it is a finite number, else the fallback. Only a value that was read
// but is unusable gets replaced in the options; a failed read leaves them untouched.
double DraggableShowHide::readLimit(const char *key, double fallback)
{
    if (!m_context)
        return fallback;
    auto &bind = m_context->platformFFI().ffiBind();
    QString stored;
    try {
        stored = bind.mainGetLocalOption(QString::fromLatin1(key));
    } catch (const std::exception &e) {
        // The user's limit may well be stored: it is used as the default this time, never
        // overwritten by it.
        logFailedCoreRead("main_get_local_option", e);
        return fallback;
    }
    bool ok = false;
    const double value = stored.toDouble(&ok);
    if (ok && std::isfinite(value))
        return value;
    reactive::spawn(reactive::awaitCall(bind.mainSetLocalOption(QString::fromLatin1(key),
                                                                QString::number(fallback))),
                    "toolbar drag limit");
    return fallback;
}

// Brings the whole bar in line with the full screen and collapse states, whichever of the observed
// values changed, and then reports it. Calling it more than once is harmless apart from the
// repeated signal.
void DraggableShowHide::refresh()
{
    if (!m_context)
        return;
    const bool fullscreen = m_context->stateGlobal().fullscreen.value();
    // The cast holds because the constructor stores nothing but a BarButton in these members.
    auto *full = static_cast<BarButton *>(m_fullscreen);
    full->setGlyph(fullscreen ? BarGlyph::exitFullscreen : BarGlyph::fullscreen);
    setTranslatedToolTip(full, *m_context,
                         fullscreen ? QStringLiteral("Exit Fullscreen")
                                    : QStringLiteral("Fullscreen"));
    m_minimize->setVisible(fullscreen);
    const bool collapsed = m_state->collapse().value();
    auto *collapse = static_cast<BarButton *>(m_collapse);
    collapse->setGlyph(collapsed ? BarGlyph::chevronDown : BarGlyph::chevronUp);
    setTranslatedToolTip(collapse, *m_context,
                         collapsed ? QStringLiteral("Show Toolbar")
                                   : QStringLiteral("Hide Toolbar"));
    // Has to follow the change of visibility, as the layout leaves out a hidden button: four
    // buttons need 12 + 4 * 20 + 3 * 2 = 98 across, three need 12 + 60 + 4 = 76.
    adjustSize();
    emit rebuilt();
}

void DraggableShowHide::dragStart()
{
    // Size and place are taken before the flag is set, because setting it runs refresh, which may
    // resize the bar and have it placed again.
    m_dragStartSize = size();
    m_dragStartOffset = mapToGlobal(QPointF(0, 0));
    m_dragging->set(true);
}

// Turns the distance dragged into a share of the free width and adds it to the old position. In a
// window 1000 wide with a bar of 100 the free width is 900; from 0.5, a move from global 500 to
// 680 adds 180 / 900 = 0.2 and gives 0.7.
void DraggableShowHide::dragEnd(double globalX)
{
    const double windowWidth = window()->width();
    const double span = windowWidth - m_dragStartSize.width();
    double position = m_barPosition->value();
    // With no free width the position stays as it was, which also avoids a division by zero.
    if (span > 0)
        position += (globalX - m_dragStartOffset.x()) / span;
    // Two separate tests also work when the stored limits are crossed, where std::clamp would be
    // undefined. The right limit then wins: with left 0.8 and right 0.2 the result is 0.2.
    if (position < m_leftLimit)
        position = m_leftLimit;
    if (position > m_rightLimit)
        position = m_rightLimit;
    // Set before the dragging flag falls, so that the placing started by that flag already sees
    // the new position.
    m_barPosition->set(position);
    // Stored per peer through the session. The shortest format still reads back as exactly the
    // same number.
    if (m_context)
        reactive::spawn(reactive::awaitCall(m_context->platformFFI().ffiBind().sessionPeerOption(
                            m_sessionId, QStringLiteral("remote-menubar-drag-x"),
                            QString::number(position, 'g', QLocale::FloatingPointShortest))),
                        "toolbar bar position");
    m_dragging->set(false);
}

bool DraggableShowHide::eventFilter(QObject *watched, QEvent *event)
{
    // Only the handle is filtered; a returned true keeps the event from the button, so a drag
    // never turns into a click on it.
    if (watched != m_drag)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_pressGlobalX = mouse->globalPosition().x();
        // dragStart fills m_dragStartOffset, so the bar's left edge can be copied only after it.
        dragStart();
        m_pressBarX = m_dragStartOffset.x();
        return true;
    }
    case QEvent::MouseMove:
        if (m_dragging->value()) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Adds the pointer's way since the press to the bar's old left edge, so the handle
            // stays under the same spot of the pointer. A bar at 400 pressed at 430 goes to 450
            // when the pointer reaches 480.
            emit draggedTo(m_pressBarX + mouse->globalPosition().x() - m_pressGlobalX);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragging->value()) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Computed as for the last move, so the bar is stored where it was last shown, apart
            // from the limits.
            dragEnd(m_pressBarX + mouse->globalPosition().x() - m_pressGlobalX);
            return true;
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void DraggableShowHide::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half units put the line of width 1 on whole pixels. The top edge lies above the widget
    // and is cut off, so the bar is open towards the row over it.
    const QRectF box = QRectF(rect()).adjusted(0.5, -1, -0.5, -0.5);
    const double radius = 5;
    QPainterPath shape;
    // The upper corners are square; the lower ones are rounded by 5, each curve using the corner
    // itself as its control point. Closing the path draws the left edge.
    shape.moveTo(box.topLeft());
    shape.lineTo(box.topRight());
    shape.lineTo(box.right(), box.bottom() - radius);
    shape.quadTo(box.bottomRight(), QPointF(box.right() - radius, box.bottom()));
    shape.lineTo(box.left() + radius, box.bottom());
    shape.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - radius));
    shape.closeSubpath();
    p.fillPath(shape, MyTheme::of(this).menuBarBackground);
    p.setPen(QPen(ToolbarTheme::borderColor(this), 1));
    p.drawPath(shape);
}

} // namespace lv
