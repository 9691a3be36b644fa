#pragma once

#include <QWidget>

namespace lv {

class WindowContext;

// Holds a window's content and draws thin border lines over it: a top line in the window's theme,
// and in the main window's dark theme also left, right and bottom lines. The lines let the
// pointer through and are hidden while the window is maximised or full screen.
class WindowBorderLines : public QWidget
{
    Q_OBJECT
public:
    WindowBorderLines(WindowContext &context, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // Whether the lines are drawn at all at the moment.
    bool linesShown() const;

    struct Line
    {
        QRectF rect;
        QColor color;
    };
    // The lines as they are drawn now, in this widget's coordinates.
    QList<Line> lines() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Overlay;
    void refresh();

    WindowContext &m_context;
    QWidget *m_child;
    Overlay *m_overlay;
};

// Thin border lines over a window's content, which Windows 10 draws no border for. Returns child
// itself elsewhere, or a new widget holding child under the lines.
QWidget *workaroundWindowBorder(WindowContext &context, QWidget *child);

} // namespace lv
