/*
 * Lets the user resize a window by its border where the system draws no frame. One edge
 * calculation serves both the pointer's shape and the press, so what the cursor promises is what a
 * press does. A strip laid over the page and masked to the border receives the mouse events. Its
 * mask and visibility are worked out again whenever the area's size, the edge width or the
 * window's resizability changes, and the resizing itself is left to the window system.
 */
#include "desktop/tabs/window_resize_area.h"

#include "context/window_context.h"
#include "models/common/common.h"
#include "models/session/state_model.h"
#include "platform/window_controller.h"

#include <QMouseEvent>
#include <QRegion>
#include <QVBoxLayout>
#include <QWindow>
#include <QtMath>

#include <stdexcept>

namespace lv {

Qt::Edges windowManagerEnableResizeEdges()
{
    return Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;
}

Qt::Edges subWindowManagerEnableResizeEdges()
{
    return windowManagerEnableResizeEdges();
}

Qt::Edges resizeEdgesAt(const QPoint &pos, const QSize &size, int edgeWidth, Qt::Edges enabled)
{
    if (edgeWidth < 1 || !QRect(QPoint(0, 0), size).contains(pos))
        return {};
    Qt::Edges edges;
    // In an area of 100 by 80 with an edge width of 5, (2, 78) gives left and bottom, (95, 40)
    // gives right and (94, 40) gives nothing. Left and top are tested first, so they win where an
    // area is too small for both bands.
    if (pos.x() < edgeWidth)
        edges |= Qt::LeftEdge;
    else if (pos.x() >= size.width() - edgeWidth)
        edges |= Qt::RightEdge;
    if (pos.y() < edgeWidth)
        edges |= Qt::TopEdge;
    else if (pos.y() >= size.height() - edgeWidth)
        edges |= Qt::BottomEdge;
    return edges & enabled;
}

Qt::CursorShape resizeCursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Left with top, or right with bottom, makes the two sides equal and gives the falling
        // diagonal. Left with bottom compares true with false and gives the rising one.
        const bool mainDiagonal = bool(edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
        return mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal)
        return Qt::SizeHorCursor;
    if (vertical)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

// The strip itself: a child over the whole area, masked to the border so that everything inside
// reaches the page below it.
class ResizeStrip : public QWidget
{
public:
    explicit ResizeStrip(WindowResizeArea *area)
        : QWidget(area)
        , m_area(area)
    {
        setObjectName(QStringLiteral("windowResizeStrip"));
        setMouseTracking(true);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        setCursor(resizeCursorFor(m_area->edgesAt(event->position().toPoint())));
        event->accept();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        const Qt::Edges edges = m_area->edgesAt(event->position().toPoint());
        // Other buttons start nothing, but the press is accepted all the same and does not travel
        // on to the parent.
        if (event->button() == Qt::LeftButton && edges)
            m_area->startResize(edges);
        event->accept();
    }

private:
    WindowResizeArea *m_area;
};

WindowResizeArea::WindowResizeArea(WindowContext &context, QWidget *child, Qt::Edges enabledEdges,
                                   QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_enabledEdges(enabledEdges)
    , m_child(child)
{
    setObjectName(QStringLiteral("WindowResizeArea"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // The strip stays out of the layout, since it has to overlap the child; updateStrip() gives it
    // its geometry.
    m_strip = new ResizeStrip(this);

    try {
        m_controller = &context.controller();
    } catch (const std::logic_error &) {
        // A window that has already closed resizes nothing.
    }
    if (m_controller)
        QObject::connect(m_controller, &platform::WindowController::resizableChanged, this,
                         &WindowResizeArea::updateStrip);
    context.stateGlobal().resizeEdgeSize.subscribe(this, [this] { updateStrip(); });
    updateStrip();
}

WindowResizeArea::~WindowResizeArea() = default;

QWidget *WindowResizeArea::wrap(WindowContext &context, QWidget *child, Qt::Edges enabledEdges)
{
    if (kUseCompatibleUiMode(context))
        return child;
    return new WindowResizeArea(context, child, enabledEdges);
}

int WindowResizeArea::edgeWidth() const
{
    // Rounded up, so that a fractional width such as 0.5 still leaves one pixel to grab.
    return qCeil(m_context.stateGlobal().resizeEdgeSize.value());
}

Qt::Edges WindowResizeArea::edgesAt(const QPoint &pos) const
{
    // The guarded controller may be null from the start or become null later; either way no edge
    // is offered.
    if (!m_controller || !m_controller->isResizable())
        return {};
    return resizeEdgesAt(pos, size(), edgeWidth(), m_enabledEdges);
}

void WindowResizeArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateStrip();
}

void WindowResizeArea::updateStrip()
{
    const int width = edgeWidth();
    const QRect all = rect();
    QRegion border;
    if (m_enabledEdges & Qt::LeftEdge)
        border += QRect(0, 0, width, all.height());
    if (m_enabledEdges & Qt::RightEdge)
        border += QRect(all.width() - width, 0, width, all.height());
    if (m_enabledEdges & Qt::TopEdge)
        border += QRect(0, 0, all.width(), width);
    if (m_enabledEdges & Qt::BottomEdge)
        border += QRect(0, all.height() - width, all.width(), width);
    // In an area thinner than the edge width the bands would reach outside it, so they are
    // clipped.
    border &= all;

    const bool shown =
        m_controller && m_controller->isResizable() && width > 0 && !border.isEmpty();
    m_strip->setGeometry(all);
    if (shown)
        m_strip->setMask(border);
    m_strip->setVisible(shown);
    // The strip and the page are siblings, and the strip must be on top to get the mouse events at
    // the border.
    m_strip->raise();
}

void WindowResizeArea::startResize(Qt::Edges edges)
{
    emit resizeStarted(edges);
    if (QWidget *top = window(); top && top->windowHandle())
        top->windowHandle()->startSystemResize(edges);
}

} // namespace lv
