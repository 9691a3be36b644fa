#pragma once

// The thin strip along the border of a window that has no frame of the system's own: over it the
// pointer shows the resize shape, and a press there hands the resizing to the window system.

#include <QPointer>
#include <QWidget>

namespace lv {

namespace platform {
class WindowController;
}

class WindowContext;

// The edges at which the user may resize the main window and the session windows. Without native
// title bars our windows have no system frame at all, so every edge is the interface's to offer.
Qt::Edges windowManagerEnableResizeEdges();
Qt::Edges subWindowManagerEnableResizeEdges();

// The edges of an area of the given size that pos lies within edgeWidth of, limited to enabled;
// a corner gives both its edges. None for a point further inside, a point outside the area and an
// edge width below one pixel.
Qt::Edges resizeEdgesAt(const QPoint &pos, const QSize &size, int edgeWidth, Qt::Edges enabled);
// The pointer shape over those edges; the ordinary arrow for none.
Qt::CursorShape resizeCursorFor(Qt::Edges edges);

// Holds a window's root page and lays the resize strip over the page's border. The strip is as
// wide as the window's StateGlobal::resizeEdgeSize (none while maximised or full screen), draws
// nothing, and is gone while the window is not resizable.
class WindowResizeArea : public QWidget
{
    Q_OBJECT
public:
    WindowResizeArea(WindowContext &context, QWidget *child, Qt::Edges enabledEdges,
                     QWidget *parent = nullptr);
    ~WindowResizeArea() override;

    // child in a resize area; child itself with native title bars, whose frame resizes the window.
    static QWidget *wrap(WindowContext &context, QWidget *child, Qt::Edges enabledEdges);

    // The edges a press at pos (in this widget's coordinates) resizes from; none while the window
    // may not be resized.
    Qt::Edges edgesAt(const QPoint &pos) const;
    int edgeWidth() const;
    QWidget *child() const { return m_child; }

signals:
    // A press on the strip asked the window system to resize the window from these edges.
    void resizeStarted(Qt::Edges edges);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class ResizeStrip;
    void updateStrip();
    void startResize(Qt::Edges edges);

    WindowContext &m_context;
    QPointer<platform::WindowController> m_controller;
    Qt::Edges m_enabledEdges;
    QWidget *m_child = nullptr;
    QWidget *m_strip = nullptr;
};

} // namespace lv
