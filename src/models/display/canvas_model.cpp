/*
 * Computes where the remote picture lies in the view and at what scale, and moves it as the
 * pointer nears an edge or crosses the view. Style, scroll style and edge band are read from the
 * core in coroutines; after such a wait the code checks through a QPointer that the model still
 * lives before touching it. updateViewStyle() takes the view size first, then derives scale and
 * offset from it and announces them with changed(). Movement has two routes: moveDesktopMouse()
 * shifts the offset itself, while edgeScrollMouse() drives the attached scroll bars, either at
 * once or through the fallback ticker. The scroll fractions are derived from those bars, so they
 * are taken again after the bars move.
 */
#include "models/display/canvas_model.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/display/cursor_model.h"
#include "models/display/custom_scale.h"
#include "models/display/scroll_axis.h"
#include "models/input/edge_scroll_fallback_state.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "reactive/assign.h"
#include "reactive/tasks.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lv {

namespace {

double roundHalfAway(double v)
{
    return std::round(v); // std::round rounds halves away from zero
}

// Zero yields 0 rather than a direction, so an axis that needs no movement gets no nudge in
// edgeScrollMouse().
double signOf(double v)
{
    return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
}

// Infinities become 0 as well as NaN, so the scroll fractions set from outside stay usable in
// arithmetic.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

ScrollStyle scrollStyleFromString(const QString &text)
{
    if (text == QLatin1String("scrollbar"))
        return ScrollStyle::scrollbar;
    if (text == QLatin1String("scrollauto"))
        return ScrollStyle::scrollauto;
    if (text == QLatin1String("scrolledge"))
        return ScrollStyle::scrolledge;
    // Matching is exact and case-sensitive. placeFirstFrame() catches this like a failed read and
    // falls back to scrollauto; a direct caller of updateScrollStyle() gets the exception.
    throw std::invalid_argument(
        QStringLiteral("Unknown ScrollStyle string value: '%1'").arg(text).toStdString());
}

double viewStyleScale(const ViewStyle &s)
{
    // The zero checks keep the divisions below defined before a size is known. A 960 x 720 view of
    // a 1920 x 1080 display gives min(0.5, 0.667) = 0.5, so the whole picture fits.
    if (s.style == QLatin1String("adaptive") && s.width != 0 && s.height != 0 &&
        s.displayWidth != 0 && s.displayHeight != 0)
        return std::min(s.width / double(s.displayWidth), s.height / double(s.displayHeight));
    return 1.0;
}

// The parent must not be null here, since its session ID is copied at once. Later it is held only
// by a QPointer, which is why the other methods test it. The QObject base gets no parent, so Qt's
// object tree does not delete this model.
CanvasModel::CanvasModel(FFI *parent)
    : m_parent(parent)
    , m_sessionId(parent->sessionId)
{}

// Defined here, where EdgeScrollFallbackState is a complete type; the header only declares it, and
// the unique_ptr could not delete it there.
CanvasModel::~CanvasModel() = default;

void CanvasModel::setX(double x)
{
    if (reactive::assignIfChanged(m_x, x))
        emit changed();
}

void CanvasModel::setY(double y)
{
    if (reactive::assignIfChanged(m_y, y))
        emit changed();
}

void CanvasModel::setScale(double scale)
{
    if (reactive::assignIfChanged(m_scale, scale))
        emit changed();
}

void CanvasModel::setDevicePixelRatio(double ratio)
{
    if (reactive::assignIfChanged(m_devicePixelRatio, ratio))
        emit changed();
}

void CanvasModel::setSize(QSizeF size)
{
    if (reactive::assignIfChanged(m_size, size))
        emit changed();
}

void CanvasModel::setId(const QString &id)
{
    if (reactive::assignIfChanged(m_id, id))
        emit changed();
}

void CanvasModel::setScrollStyle(ScrollStyle style)
{
    if (reactive::assignIfChanged(m_scrollStyle, style))
        emit changed();
}

void CanvasModel::setEdgeScrollState(EdgeScrollState state)
{
    if (reactive::assignIfChanged(m_edgeScrollState, state))
        emit changed();
}

void CanvasModel::setBumpMouseUsable(bool usable)
{
    if (reactive::assignIfChanged(m_bumpMouseUsable, usable))
        emit changed();
}

void CanvasModel::setViewStyle(const ViewStyle &style)
{
    if (reactive::assignIfChanged(m_viewStyle, style))
        emit changed();
}

// Held by a QPointer, so this turns null again by itself when the bar is destroyed; callers must
// test it each time.
ScrollAxis *CanvasModel::horizontalScroll() const
{
    return m_horizontalScroll;
}

ScrollAxis *CanvasModel::verticalScroll() const
{
    return m_verticalScroll;
}

void CanvasModel::setHorizontalScroll(ScrollAxis *bar)
{
    if (reactive::assignIfChanged(m_horizontalScroll, bar))
        emit changed();
}

void CanvasModel::setVerticalScroll(ScrollAxis *bar)
{
    if (reactive::assignIfChanged(m_verticalScroll, bar))
        emit changed();
}

ViewGeometry CanvasModel::viewGeometry(const ViewStyle &style, double devicePixelRatio,
                                       double customScale)
{
    ViewGeometry g;
    g.scale = viewStyleScale(style);
    if (style.style == QLatin1String("custom"))
        g.scale = customScale;
    // Remote pixels are matched to physical ones, so the ratio is divided out. At ratio 2,
    // "original" draws 1920 x 1080 at 0.5, that is 960 x 540 logical pixels; in a 1000 x 700 view
    // the offset becomes (20, 80). "adaptive" is already in logical pixels and stays undivided.
    if (style.style == QLatin1String("original"))
        g.scale = 1.0 / devicePixelRatio;
    else if (style.style == QLatin1String("custom") && g.scale != 0)
        g.scale = g.scale / devicePixelRatio;
    // Half the leftover space goes on each side; a picture larger than the view gives a negative
    // offset, which the callers use to set imageExceedsView.
    g.x = (style.width - double(style.displayWidth) * g.scale) / 2;
    g.y = (style.height - double(style.displayHeight) * g.scale) / 2;
    return g;
}

double CanvasModel::windowBorderWidth() const
{
    // The constant serves once the session object is gone.
    return m_parent ? m_parent->context().stateGlobal().windowBorderWidth.value()
                    : kWindowBorderWidth;
}

double CanvasModel::tabBarHeight() const
{
    return m_parent ? m_parent->context().stateGlobal().tabBarHeight() : 28;
}

double CanvasModel::leftToEdge() const
{
    return windowBorderWidth();
}
double CanvasModel::rightToEdge() const
{
    return windowBorderWidth();
}
double CanvasModel::bottomToEdge() const
{
    return windowBorderWidth();
}
double CanvasModel::topToEdge() const
{
    return tabBarHeight() + windowBorderWidth();
}

// A default QSize is invalid and counts as 0 x 0 here. With a border of 1 and a tab bar of 28, a
// 1000 x 700 window leaves 998 x 670; a window smaller than its borders gives 0, not a negative
// side.
QSizeF CanvasModel::getSize() const
{
    const QSize window = m_parent ? m_parent->context().windowSize() : QSize();
    const QSizeF logical = window.isValid() ? QSizeF(window) : QSizeF(0, 0);
    return {std::max(0.0, logical.width() - leftToEdge() - rightToEdge()),
            std::max(0.0, logical.height() - topToEdge() - bottomToEdge())};
}

// Stores the size without changed(), unlike setSize(); a caller that needs listeners to know must
// emit it itself.
QSizeF CanvasModel::updateSize()
{
    m_size = getSize();
    return m_size;
}

int CanvasModel::getDisplayWidth() const
{
    const auto rect = m_parent ? m_parent->ffiModel->rect() : std::nullopt;
    return rect ? int(rect->width()) : 1080;
}

int CanvasModel::getDisplayHeight() const
{
    const auto rect = m_parent ? m_parent->ffiModel->rect() : std::nullopt;
    return rect ? int(rect->height()) : 720;
}

void CanvasModel::resetOffset()
{
    m_x = (m_size.width() - getDisplayWidth() * m_scale) / 2;
    m_y = (m_size.height() - getDisplayHeight() * m_scale) / 2;
    // A 1500 pixel wide picture in a 1000 pixel view gives x = -250 and so true. The flag is set
    // together with a computed placement, here and in updateViewStyle(); the pans do not touch it.
    m_imageExceedsView.set(m_x < 0 || m_y < 0);
    emit changed();
}

QCoro::Task<void> CanvasModel::updateViewStyle(bool refreshMousePos)
{
    QPointer<CanvasModel> self(this);
    if (!m_parent)
        co_return;
    WindowContext &context = m_parent->context();
    const std::optional<QString> style =
        co_await context.platformFFI().ffiBind().sessionGetViewStyle(m_sessionId);
    if (!self || !style)
        co_return;

    // The size has to be fresh before the comparison below, because it is part of ViewStyle: a
    // resized window then differs from the stored style and is placed again.
    updateSize();
    const ViewStyle next{*style, m_size.width(), m_size.height(), getDisplayWidth(),
                         getDisplayHeight()};
    // "custom" always goes on, since its scale is kept outside ViewStyle and may have changed
    // while style and sizes are equal.
    if (next == m_viewStyle && next.style != QLatin1String("custom"))
        co_return;
    // Only a change of style name resets the scroll fractions; a mere resize keeps them at this
    // point.
    if (next.style != m_viewStyle.style) {
        m_scrollX = 0;
        m_scrollY = 0;
    }
    m_viewStyle = next;

    double customScale = 1.0;
    if (next.style == QLatin1String("custom")) {
        try {
            customScale = co_await getSessionCustomScale(context, m_sessionId);
        } catch (const std::exception &e) {
            qCWarning(lcSession).noquote()
                << QStringLiteral("Error in getSessionCustomScale: %1").arg(e.what());
            // A scale that cannot be read counts as 1, so the picture is still placed.
            customScale = 1.0;
        }
        if (!self)
            co_return;
    }
    // The session object may have gone during the wait for the custom scale, so the parent is
    // tested again.
    m_devicePixelRatio = m_parent ? m_parent->context().windowDevicePixelRatio() : 1.0;
    const ViewGeometry g = viewGeometry(m_viewStyle, m_devicePixelRatio, customScale);
    m_scale = g.scale;
    m_x = g.x;
    m_y = g.y;
    m_imageExceedsView.set(m_x < 0 || m_y < 0);
    emit changed();

    // Requested only after scale and offset are set, so that whoever answers it maps the pointer
    // with the new geometry.
    if (refreshMousePos)
        emit refreshMousePosRequested();
    co_await tryUpdateScrollStyle(0, next.style);
}

QCoro::Task<void> CanvasModel::updateScrollStyle()
{
    QPointer<CanvasModel> self(this);
    if (!m_parent)
        co_return;
    const std::optional<QString> text =
        co_await m_parent->context().platformFFI().ffiBind().sessionGetScrollStyle(m_sessionId);
    if (!self)
        co_return;
    // An absent value means scrollauto. An unknown text throws before takeScrollStyle() runs, so
    // the current style is then kept.
    takeScrollStyle(text ? scrollStyleFromString(*text) : ScrollStyle::scrollauto);
}

void CanvasModel::takeScrollStyle(ScrollStyle style)
{
    m_scrollStyle = style;
    if (style != ScrollStyle::scrollauto) {
        m_scrollX = 0;
        m_scrollY = 0;
    }
    emit changed();
}

QCoro::Task<void> CanvasModel::tryUpdateScrollStyle(int delayMs, std::optional<QString> style)
{
    QPointer<CanvasModel> self(this);
    // In scrollauto the fractions are not taken from the bars, so nothing is reset here.
    if (m_scrollStyle == ScrollStyle::scrollauto || !m_parent)
        co_return;
    if (!style) {
        style =
            co_await m_parent->context().platformFFI().ffiBind().sessionGetViewStyle(m_sessionId);
        if (!self)
            co_return;
    }
    if (style != QLatin1String("original") && style != QLatin1String("custom"))
        co_return;
    // Zeroed before the delay, so readers do not see the old fractions while waiting;
    // updateScrollPercent() then fills in what the bars say.
    m_scrollX = 0;
    m_scrollY = 0;
    co_await reactive::delay(std::chrono::milliseconds(delayMs), this);
    if (!self)
        co_return;
    updateScrollPercent();
}

// The fraction is the part before the visible page over the whole extent. With range 0 to 500,
// page 1000 and value 250 it is 250 / 1500, about 0.167; at the end it is 500 / 1500, so it does
// not reach 1 while a page is visible. A missing bar or an empty extent gives 0. No changed() is
// emitted here.
void CanvasModel::updateScrollPercent()
{
    const auto fraction = [](const ScrollAxis *bar) {
        if (!bar)
            return 0.0;
        const double before = bar->value() - bar->minimum();
        const double inside = bar->pageStep();
        const double after = bar->maximum() - bar->value();
        const double whole = before + inside + after;
        return whole > 0 ? before / whole : 0.0;
    };
    m_scrollX = fraction(m_horizontalScroll);
    m_scrollY = fraction(m_verticalScroll);
}

void CanvasModel::setScrollPercent(double x, double y)
{
    // Both assignments run before the test; joined directly with ||, a changed x would skip y.
    const bool movedX = reactive::assignIfChanged(m_scrollX, finiteOrZero(x));
    const bool movedY = reactive::assignIfChanged(m_scrollY, finiteOrZero(y));
    if (movedX || movedY)
        emit changed();
}

// Positions are counted from each bar's minimum, so they start at 0 whatever the bar's own range.
// A missing bar gives position and maximum 0, which lets the clamps in edge scrolling cancel that
// axis.
std::pair<QPointF, QPointF> CanvasModel::getScrollInfo() const
{
    const auto pos = [](const ScrollAxis *bar) {
        return bar ? double(bar->value() - bar->minimum()) : 0.0;
    };
    const auto max = [](const ScrollAxis *bar) {
        return bar ? double(bar->maximum() - bar->minimum()) : 0.0;
    };
    return {QPointF(pos(m_horizontalScroll), pos(m_verticalScroll)),
            QPointF(max(m_horizontalScroll), max(m_verticalScroll))};
}

void CanvasModel::pushScrollPositionToUI(double x, double y)
{
    // Bars hold whole pixels, so the fraction is lost here; keepEdgeScroll() preserves it for the
    // next step.
    if (m_horizontalScroll)
        m_horizontalScroll->setValue(m_horizontalScroll->minimum() + int(std::lround(x)));
    if (m_verticalScroll)
        m_verticalScroll->setValue(m_verticalScroll->minimum() + int(std::lround(y)));
}

// Adds the step as given, without limiting it to the picture's bounds, and notifies even for 0.
void CanvasModel::panX(double dx)
{
    m_x += dx;
    emit changed();
}

void CanvasModel::panY(double dy)
{
    m_y += dy;
    emit changed();
}

void CanvasModel::updateEdgeScrollEdgeThickness(int thickness)
{
    if (reactive::assignIfChanged(m_edgeScrollEdgeThickness, thickness))
        emit changed();
}

QCoro::Task<void> CanvasModel::initializeEdgeScrollEdgeThickness()
{
    QPointer<CanvasModel> self(this);
    if (!m_parent)
        co_return;
    const std::optional<qint32> thickness =
        co_await m_parent->context().platformFFI().ffiBind().sessionGetEdgeScrollEdgeThickness(
            m_sessionId);
    if (!self || !thickness)
        co_return;
    m_edgeScrollEdgeThickness = *thickness;
    emit changed();
}

QCoro::Task<bool> CanvasModel::placeFirstFrame(std::function<bool()> wanted)
{
    QPointer<CanvasModel> self(this);
    try {
        co_await updateViewStyle();
    } catch (const std::exception &e) {
        // The picture stays placed as it was.
        logFailedCoreRead(lcSession(), "session_get_view_style", e);
    }
    // The model is tested before wanted is called, because wanted may rely on things that went
    // with it.
    if (!self || !wanted())
        co_return false;
    bool scrollStyleRead = true;
    try {
        co_await updateScrollStyle();
    } catch (const std::exception &e) {
        logFailedCoreRead(lcSession(), "session_get_scroll_style", e);
        scrollStyleRead = false;
    }
    if (!self || !wanted())
        co_return false;
    // The fallback waits until after the check above, so a picture no longer wanted does not get
    // its scroll style changed.
    if (!scrollStyleRead)
        takeScrollStyle(ScrollStyle::scrollauto);
    try {
        co_await initializeEdgeScrollEdgeThickness();
    } catch (const std::exception &e) {
        // The band keeps its depth.
        logFailedCoreRead(lcSession(), "session_get_edge_scroll_edge_thickness", e);
    }
    co_return self &&wanted();
}

// The ticker is stopped too, as it would otherwise run on without further pointer moves. Scrolling
// resumes only after rearmEdgeScroll() and a pointer position inside the bands.
void CanvasModel::disableEdgeScroll()
{
    m_edgeScrollState = EdgeScrollState::inactive;
    cancelEdgeScroll();
}

void CanvasModel::cancelEdgeScroll()
{
    if (m_fallback)
        m_fallback->stop();
}

void CanvasModel::rearmEdgeScroll()
{
    m_edgeScrollState = EdgeScrollState::armed;
}

// Scrolls by how deep the pointer is in an edge band. The state goes from armed to active once the
// pointer has been clear of all bands, so entering the view across its edge does not scroll at
// once.
QCoro::Task<void> CanvasModel::edgeScrollMouse(double x, double y)
{
    QPointer<CanvasModel> self(this);
    const double w = m_size.width();
    const double h = m_size.height();
    const double t = m_edgeScrollEdgeThickness;
    if (m_edgeScrollState == EdgeScrollState::inactive || w == 0 || h == 0 ||
        (!m_horizontalScroll && !m_verticalScroll))
        co_return;
    if (m_edgeScrollState == EdgeScrollState::armed) {
        // Scrolling starts only once the pointer has been well inside the view.
        const bool inside = x >= t && x < w - t && y >= t && y < h - t;
        if (!inside)
            co_return;
        m_edgeScrollState = EdgeScrollState::active;
    }
    // Signed depth in the band: with thickness 100 and extent 1000, p = 30 gives -70, p = 950
    // gives 50, and anything from 100 up to and including 900 gives 0.
    const auto penetration = [t](double p, double extent) {
        if (p < t)
            return p - t;
        if (p >= extent - t)
            return p - (extent - t);
        return 0.0;
    };
    QPointF delta(penetration(x, w), penetration(y, h));
    const auto [pos, max] = getScrollInfo();
    // Cuts the step to the way the bar has left: at position 20 a step of -70 becomes -20. At the
    // end of the range it becomes 0, which below stops the ticker instead of pushing the mouse for
    // nothing.
    delta.setX(std::clamp(delta.x(), -pos.x(), max.x() - pos.x()));
    delta.setY(std::clamp(delta.y(), -pos.y(), max.y() - pos.y()));
    if (delta.isNull()) {
        cancelEdgeScroll();
        co_return;
    }

    if (m_bumpMouseUsable && m_parent) {
        // The mouse is to move against the scroll, one pixel further than the whole part of the
        // step. A step of -70 gives 70.5, rounded to 71, leading from 30 to 101 and so out of a
        // 100 pixel band; 50 gives -51, and 0 stays 0.
        const auto bump = [](double d) {
            return roundHalfAway(-d + signOf(-d) * 0.5);
        };
        const QJsonObject arg{{QStringLiteral("dx"), bump(delta.x())},
                              {QStringLiteral("dy"), bump(delta.y())}};
        const MultiWindowCallResult result = co_await m_parent->context().lumiVaneWinManager().call(
            WindowType::Main, QStringLiteral("bump_mouse"), arg);
        if (!self)
            co_return;
        // A reply of the wrong kind throws before bumpMouseUsable changes, so the next move asks
        // the main window again.
        if (!result.reply || !result.reply->isBool())
            throw std::runtime_error("bump_mouse: the main window's reply is not a bool");
        if (result.reply->toBool()) {
            performEdgeScroll(delta);
            co_return;
        }
    }
    // Reached when the mouse could not be moved. From then on moves skip the call to the main
    // window until setBumpMouseUsable(true), and each one in a band hands the ticker a new step.
    m_bumpMouseUsable = false;
    if (m_fallback) {
        m_fallback->setDelta(delta);
        m_fallback->start();
    } else {
        qCWarning(lcSession) << "edge scroll without its fallback ticker";
    }
}

// Carries fractions across steps. With steps of 0.3 from 10, the exact position is 10.3 while the
// bar shows 10, then 10.6 while it shows 11; starting from the bar each time would leave it at 10.
double CanvasModel::edgeScrollStart(const EdgeScrollPosition &kept, const ScrollAxis *bar,
                                    double barPosition)
{
    if (bar && kept.bar == bar && kept.shown == bar->value() - bar->minimum())
        return kept.exact;
    return barPosition;
}

void CanvasModel::keepEdgeScroll(EdgeScrollPosition &kept, ScrollAxis *bar, double exact)
{
    kept.bar = bar;
    // Read back from the bar rather than computed, so a value the bar itself adjusted still
    // matches at the next step.
    kept.shown = bar ? bar->value() - bar->minimum() : 0;
    kept.exact = exact;
}

// Reads the bars anew, since edgeScrollMouse() may have waited and the ticker's step may be old;
// the clamp keeps an outdated step within the range. The bars must be set before the positions are
// kept, and the fractions taken before changed(), so listeners see one consistent state.
void CanvasModel::performEdgeScroll(QPointF delta)
{
    const auto [pos, max] = getScrollInfo();
    const double nx = std::clamp(
        edgeScrollStart(m_edgeScrollX, m_horizontalScroll, pos.x()) + delta.x(), 0.0, max.x());
    const double ny = std::clamp(
        edgeScrollStart(m_edgeScrollY, m_verticalScroll, pos.y()) + delta.y(), 0.0, max.y());
    pushScrollPositionToUI(nx, ny);
    keepEdgeScroll(m_edgeScrollX, m_horizontalScroll, nx);
    keepEdgeScroll(m_edgeScrollY, m_verticalScroll, ny);
    updateScrollPercent();
    emit changed();
}

void CanvasModel::moveDesktopMouse(double x, double y)
{
    const double vw = m_size.width();
    const double vh = m_size.height();
    if (vw == 0 || vh == 0)
        return;
    // A position outside the view (where the pointer left it, a drag beyond the window) pans no
    // further than the view's edge: past it the picture would leave a black band.
    x = std::clamp(x, 0.0, vw);
    y = std::clamp(y, 0.0, vh);
    const double dw = getDisplayWidth() * m_scale;
    const double dh = getDisplayHeight() * m_scale;
    // Maps the pointer's share of the view to the same share of the picture. For a view 1000 wide
    // and a picture 1500 wide, x = 0 gives offset 0, x = 500 gives -250 and x = 1000 gives -500,
    // so both edges can be reached. An axis on which the picture fits stays put.
    const double fx = dw > vw ? x - dw * (x / vw) - m_x : 0.0;
    const double fy = dh > vh ? y - dh * (y / vh) - m_y : 0.0;
    // A non-finite step must not reach the offset: each later step subtracts the offset, so it
    // would stay non-finite as well.
    if (!std::isfinite(fx) || !std::isfinite(fy)) {
        qCWarning(lcSession).noquote()
            << QStringLiteral("(x,y) (%1,%2), (_x,_y) (%3,%4), _scale %5, display size (%6,%7), "
                              "size %8x%9, , not a finite number")
                   .arg(x)
                   .arg(y)
                   .arg(m_x)
                   .arg(m_y)
                   .arg(m_scale)
                   .arg(getDisplayWidth())
                   .arg(getDisplayHeight())
                   .arg(vw)
                   .arg(vh);
        return;
    }
    // Pans by whole pixels only; a remainder below one pixel is not lost, as the next move
    // measures again from the actual offset.
    const double dx = std::trunc(fx);
    const double dy = std::trunc(fy);
    m_x += dx;
    m_y += dy;
    if (dx != 0 || dy != 0)
        emit changed();
}

void CanvasModel::initializeEdgeScrollFallback(QObject *page)
{
    m_fallback = std::make_unique<EdgeScrollFallbackState>(*this, page);
}

// The state is looked up by the peer ID, so setId() must have run before; if none is registered,
// nothing happens.
void CanvasModel::setRemoteCursorMoved(bool moved)
{
    if (!m_parent)
        return;
    if (auto state = RemoteCursorMovedState::tryFind(m_parent->context().registry(), m_id))
        state->set(moved);
}

void CanvasModel::updateLocalCursor()
{
    // A missing "keyboard" entry counts as permitted. activateLocalCursor() does the same without
    // asking for the permission.
    if (m_parent && m_parent->ffiModel->permissions().value(QStringLiteral("keyboard"), true))
        setRemoteCursorMoved(false);
}

void CanvasModel::activateLocalCursor()
{
    setRemoteCursorMoved(false);
}

bool CanvasModel::cursorEmbedded() const
{
    return m_parent && m_parent->ffiModel->pi().cursorEmbedded();
}

// The space the shown tools take at the top: a lower edge at 40 gives 40, hidden tools or an unset
// rectangle give 0, and so does an edge above the view.
double CanvasModel::getAdjustY() const
{
    // This platform has no window padding above the drawing area.
    constexpr double topPadding = 0;
    double adjust = -topPadding;
    if (m_parent && m_parent->cursorModel->toolsShown() && m_parent->cursorModel->toolsRect())
        adjust = m_parent->cursorModel->toolsRect()->bottom() - topPadding;
    return std::max(0.0, adjust);
}

// Resets the placement and view style only; the view size, scroll style, edge-scroll state and
// attached bars stay as they are.
void CanvasModel::clear()
{
    m_x = 0;
    m_y = 0;
    m_scale = 1.0;
    m_viewStyle = ViewStyle::defaultViewStyle();
    emit changed();
}

QCoro::Task<void> setCanvasConfig(WindowContext &context, QUuid sessionId, int currentDisplay,
                                  double xCursor, double yCursor, double xCanvas, double yCanvas,
                                  double scale)
{
    // The keys are read back in this order.
    nlohmann::ordered_json canvas;
    // ordered_json writes keys in the order of insertion, whereas plain nlohmann::json would sort
    // them, so the order of these lines matters.
    canvas["xCursor"] = xCursor;
    canvas["yCursor"] = yCursor;
    canvas["xCanvas"] = xCanvas;
    canvas["yCanvas"] = yCanvas;
    canvas["scale"] = scale;
    canvas["currentDisplay"] = currentDisplay;
    co_await context.platformFFI().ffiBind().sessionSetVellumOption(
        sessionId, QStringLiteral("canvas"), QString::fromStdString(canvas.dump()));
}

// Needs the display, cursor and input models of the session to exist already.
void initializeCursorAndCanvas(FFI &ffi)
{
    const std::optional<QRectF> rect = ffi.ffiModel->rect();
    ffi.cursorModel->updateDisplayOrigin(rect ? rect->left() : 0, rect ? rect->top() : 0, true);
    // The picture was shown while it was being placed, and a pointer that moved over it meanwhile
    // panned it; the centring above threw that away, and the picture would stay in the middle
    // until the pointer moved again.
    ffi.inputModel->followLastPointer();
}

} // namespace lv
