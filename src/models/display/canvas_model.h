#pragma once

// The view geometry of a session: where the remote picture sits in the page (x, y, logical
// pixels), how large it is drawn (scale: logical pixels per remote pixel), the view and scroll
// styles and edge scrolling. Painters and the input model read it; the toolbar changes its styles.

#include "models/session/session_records.h"
#include "reactive/coro_task.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lv {

class EdgeScrollFallbackState;
class FFI;
class ScrollAxis;
class WindowContext;

// "scrollbar", "scrollauto", "scrolledge"; anything else throws std::invalid_argument
// ("Unknown ScrollStyle string value: '<text>'").
ScrollStyle scrollStyleFromString(const QString &text);

// The scale a view style asks for before the device pixel ratio and the custom scale: for
// "adaptive" with no size 0 the smaller of the two fit ratios, else 1.
double viewStyleScale(const ViewStyle &style);

// Where and how large the displays are drawn for a view style.
struct ViewGeometry
{
    double scale = 1.0;
    double x = 0;
    double y = 0;
};

class CanvasModel : public QObject
{
    Q_OBJECT
public:
    explicit CanvasModel(FFI *parent);
    ~CanvasModel() override;

    // Each setter notifies changed() when it changes the value, and only then.

    // Where the picture's top-left corner sits in the view and how large it is drawn.
    double x() const { return m_x; }
    double y() const { return m_y; }
    double scale() const { return m_scale; }
    void setX(double x);
    void setY(double y);
    void setScale(double scale);
    double devicePixelRatio() const { return m_devicePixelRatio; }
    void setDevicePixelRatio(double ratio);
    // The view's size, as updateSize() last took it.
    QSizeF size() const { return m_size; }
    void setSize(QSizeF size);
    // The peer ID of a remote-control session.
    const QString &id() const { return m_id; }
    void setId(const QString &id);
    QUuid sessionId() const { return m_sessionId; }
    // Fractions of the scroll views' whole extent.
    double scrollX() const { return m_scrollX; }
    double scrollY() const { return m_scrollY; }
    ScrollStyle scrollStyle() const { return m_scrollStyle; }
    void setScrollStyle(ScrollStyle style);
    int edgeScrollEdgeThickness() const { return m_edgeScrollEdgeThickness; }
    EdgeScrollState edgeScrollState() const { return m_edgeScrollState; }
    void setEdgeScrollState(EdgeScrollState state);
    // False once the main window could not move the mouse; the ticker scrolls from then on.
    bool bumpMouseUsable() const { return m_bumpMouseUsable; }
    void setBumpMouseUsable(bool usable);
    const ViewStyle &viewStyle() const { return m_viewStyle; }
    void setViewStyle(const ViewStyle &style);
    // The remote page's scroll bars in the scroll-bar and edge styles; unset until attached.
    ScrollAxis *horizontalScroll() const;
    ScrollAxis *verticalScroll() const;
    void setHorizontalScroll(ScrollAxis *bar);
    void setVerticalScroll(ScrollAxis *bar);
    // x < 0 or y < 0: the picture is larger than the view in some direction.
    reactive::Rx<bool> &imageExceedsView() { return m_imageExceedsView; }
    const reactive::Rx<bool> &imageExceedsView() const { return m_imageExceedsView; }

    // The arithmetic of a view style: scale from the style, the custom scale ("custom" only) and
    // the device pixel ratio, then the displays centred in the view.
    static ViewGeometry viewGeometry(const ViewStyle &style, double devicePixelRatio,
                                     double customScale);

    // Distances of the drawing area from the window's edges.
    double leftToEdge() const;
    double rightToEdge() const;
    double topToEdge() const;
    double bottomToEdge() const;
    double windowBorderWidth() const;
    double tabBarHeight() const;

    // The window's logical size without its borders, each side at least 0.
    QSizeF getSize() const;
    QSizeF updateSize();
    // The current displays' size, 1080 x 720 without a session or displays.
    int getDisplayWidth() const;
    int getDisplayHeight() const;

    // Centres the current displays in the view at the current scale; notifies.
    void resetOffset();
    QCoro::Task<void> updateViewStyle(bool refreshMousePos = true);
    // Throws std::invalid_argument for a style text the core should never send.
    QCoro::Task<void> updateScrollStyle();
    // For "original" and "custom" views outside scrollauto: fractions to 0, and after delayMs
    // taken again from the scroll views. viewStyle null reads it from the core.
    QCoro::Task<void> tryUpdateScrollStyle(int delayMs,
                                           std::optional<QString> viewStyle = std::nullopt);
    void updateScrollPercent();
    // Sets both scroll fractions (a value that is not a number becomes 0).
    void setScrollPercent(double x, double y);
    // (current positions, maximum positions) of the two scroll views; 0 when not attached.
    std::pair<QPointF, QPointF> getScrollInfo() const;
    void pushScrollPositionToUI(double x, double y);
    void panX(double dx);
    void panY(double dy);

    // The depth of the band along the view's edges in which edge scrolling scrolls.
    void updateEdgeScrollEdgeThickness(int thickness);
    // The edge band thickness the core holds; an absent value keeps the current one.
    QCoro::Task<void> initializeEdgeScrollEdgeThickness();
    // The first frame's placing: the view style, the scroll style and the edge band, in turn. A
    // step whose read fails is logged and leaves its setting as no value would; the later steps
    // still run. wanted is asked after every wait, and false stops the steps (the picture or the
    // session went meanwhile); the answer is whether they all ran.
    QCoro::Task<bool> placeFirstFrame(std::function<bool()> wanted);
    void disableEdgeScroll();
    void cancelEdgeScroll();
    void rearmEdgeScroll();
    // A pointer move at (x, y) of the drawing area while the scroll style is scrolledge.
    // Throws std::runtime_error when the main window answers "bump_mouse" with no bool.
    QCoro::Task<void> edgeScrollMouse(double x, double y);
    void performEdgeScroll(QPointF delta);
    // Lets displays larger than the view follow the pointer.
    void moveDesktopMouse(double x, double y);
    // The remote page makes the fallback with the page as the ticker's owner; its ticks scroll
    // while the main window cannot move the mouse.
    void initializeEdgeScrollFallback(QObject *page);
    EdgeScrollFallbackState *edgeScrollFallbackState() const { return m_fallback.get(); }

    void updateLocalCursor();
    void activateLocalCursor();
    bool cursorEmbedded() const;
    double getAdjustY() const;

    // x = y = 0, scale 1, the default view style.
    void clear();

signals:
    void changed();
    // The input model sends the pointer position again (after a view-style change).
    void refreshMousePosRequested();

private:
    void setRemoteCursorMoved(bool moved);
    // The scroll style read: fractions to 0 outside scrollauto; notifies.
    void takeScrollStyle(ScrollStyle style);

    // Where edge scrolling has taken one scroll bar: the exact position, of which the bar shows
    // only whole pixels. A tick of the fallback moves by less than a pixel at shallow depths, so
    // the fraction is carried to the next tick instead of being read back rounded. It is valid
    // only while the same bar still shows the value edge scrolling gave it; a bar dragged or
    // reset by anything else is where scrolling goes on from.
    struct EdgeScrollPosition
    {
        QPointer<ScrollAxis> bar;
        int shown = 0; // the bar's value minus its minimum after the last edge scroll
        double exact = 0;
    };
    // Starts from the kept position when the bar still shows it, else from the bar.
    static double edgeScrollStart(const EdgeScrollPosition &kept, const ScrollAxis *bar,
                                  double barPosition);
    static void keepEdgeScroll(EdgeScrollPosition &kept, ScrollAxis *bar, double exact);

    QPointer<FFI> m_parent;
    double m_x = 0;
    double m_y = 0;
    double m_scale = 1.0;
    double m_devicePixelRatio = 1.0;
    QSizeF m_size{0, 0};
    QString m_id;
    QUuid m_sessionId;
    double m_scrollX = 0;
    double m_scrollY = 0;
    ScrollStyle m_scrollStyle = ScrollStyle::scrollauto;
    int m_edgeScrollEdgeThickness = 100;
    EdgeScrollState m_edgeScrollState = EdgeScrollState::inactive;
    bool m_bumpMouseUsable = true;
    ViewStyle m_viewStyle;
    QPointer<ScrollAxis> m_horizontalScroll;
    QPointer<ScrollAxis> m_verticalScroll;
    reactive::Rx<bool> m_imageExceedsView{false};
    std::unique_ptr<EdgeScrollFallbackState> m_fallback;
    EdgeScrollPosition m_edgeScrollX;
    EdgeScrollPosition m_edgeScrollY;
};

// Writes the session's canvas as its interface option "canvas"; the cursor is passed relative to
// the display origin.
QCoro::Task<void> setCanvasConfig(WindowContext &context, QUuid sessionId, int currentDisplay,
                                  double xCursor, double yCursor, double xCanvas, double yCanvas,
                                  double scale);

// The first frame's placement: the cursor model's origin at the displays' top-left corner (0, 0
// without a rectangle), the cursor one pixel inside it, the remote mouse moved there, the canvas
// recentred; then a pointer that has been over the picture leads it again (a pan only, nothing
// sent to the peer).
void initializeCursorAndCanvas(FFI &ffi);

} // namespace lv
