/*
 * Places a session's toolbar over its picture: a centred panel with the row of menus and, beneath
 * it, a small bar that can be dragged sideways. The state's initialized, hide and collapse values,
 * the bar's position and the drag flag are observables, and a change in any of them ends in
 * relayout(), the one place that sets geometry and visibility. Expanding the toolbar or entering
 * the picture starts the auto-hide countdown. The stored position and state are loaded once the
 * event loop runs, so until the state is initialized nothing shows.
 */
#include "desktop/toolbar/remote_toolbar.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "desktop/toolbar/toolbar_state.h"
#include "generated_bridge.h"
#include "models/session/ffi.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace lv {

Q_LOGGING_CATEGORY(lcRemoteToolbar, "lumivane.remote.toolbar.frame")

namespace {

constexpr int kRowEndGap = 4;

// The row's raised panel: the menu-bar background with a 1 px border and corners of radius 4.
class ToolbarPanel : public QFrame
{
public:
    explicit ToolbarPanel(QWidget *parent)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("RemoteToolbarPanel"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme &theme = MyTheme::of(this);
        // Half a pixel inwards puts the 1 px pen on pixel centres, so the border is crisp and
        // isn't cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 4, 4);
        p.fillPath(shape, theme.menuBarBackground);
        p.setPen(QPen(ToolbarTheme::borderColor(this), 1));
        p.drawPath(shape);
    }
};

// Loads the bar's position as a fraction of its free travel. The shared pointer keeps the
// observable alive if the toolbar goes during the await.
QCoro::Task<void> readBarPosition(QPointer<WindowContext> context, QUuid sessionId,
                                  std::shared_ptr<reactive::Rx<double>> position)
{
    if (!context)
        co_return;
    const std::optional<QString> stored =
        co_await context->platformFFI().ffiBind().sessionGetOption(
            sessionId, QStringLiteral("remote-menubar-drag-x"));
    bool ok = false;
    const double value = stored.value_or(QStringLiteral("0.5")).toDouble(&ok);
    position->set(ok && std::isfinite(value) ? value : 0.5);
}

// Holding the state by shared pointer keeps it alive until init() has finished, even if the
// toolbar is destroyed first.
QCoro::Task<void> initState(std::shared_ptr<ToolbarState> state, QUuid sessionId)
{
    co_await state->init(sessionId);
}

} // namespace

RemoteToolbar::RemoteToolbar(WindowContext &context, QString id, FFI *ffi,
                             std::shared_ptr<ToolbarState> state,
                             SetImageHoverCallback setImageHoverCallback,
                             ClearImageHoverCallback clearImageHoverCallback, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_id(std::move(id))
    , m_ffi(ffi)
    , m_state(std::move(state))
    , m_clearImageHoverCallback(std::move(clearImageHoverCallback))
    , m_barPosition(std::make_shared<reactive::Rx<double>>(0.5))
    , m_dragging(std::make_shared<reactive::Rx<bool>>(false))
{
    setObjectName(QStringLiteral("RemoteToolbar"));
    setAttribute(Qt::WA_NoSystemBackground);

    if (setImageHoverCallback) {
        // The callback is held outside this widget, so it checks a guarded pointer before touching
        // members.
        QPointer<RemoteToolbar> self(this);
        setImageHoverCallback(this, [self](bool entered) {
            if (!self)
                return;
            if (entered) {
                self->triggerAutoHide();
                self->m_pointerInImage = true;
            } else {
                self->m_pointerInImage = false;
            }
        });
    }

    m_panel = new ToolbarPanel(this);
    auto *panelLayout = new QHBoxLayout(m_panel);
    // One pixel on each side keeps the scroll area off the panel's border; relayout() adds the
    // matching 2 to the row's size.
    panelLayout->setContentsMargins(1, 1, 1, 1);
    m_scroll = new QScrollArea(m_panel);
    m_scroll->setObjectName(QStringLiteral("RemoteToolbarScroll"));
    // A press on a button of the row must leave the keys where they are (the session's picture):
    // a scroll area takes them on any press inside it, and arrow keys typed after a click would
    // scroll the row instead of reaching the peer.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setAttribute(Qt::WA_NoSystemBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    panelLayout->addWidget(m_scroll);
    // Must come before the first relayout(), which measures m_row.
    rebuildRow();

    const QUuid sessionId = ffi ? ffi->sessionId : QUuid();
    QPointer<RemoteToolbar> self(this);
    m_bar = new DraggableShowHide(
        m_context, sessionId, m_barPosition, m_dragging, m_state,
        [self](bool value) {
            if (self)
                self->setFullscreen(value);
        },
        [self] {
            if (self)
                self->minimize();
        },
        this);
    connect(m_bar, &DraggableShowHide::rebuilt, this, [this] {
        // Expanding the toolbar starts the countdown.
        if (!m_state->collapse().value() && !m_dragging->value())
            triggerAutoHide();
        relayout();
    });
    connect(m_bar, &DraggableShowHide::draggedTo, this, [this](double globalX) {
        // Kept in global coordinates and converted in relayout(), so the bar stays under the
        // pointer even if the toolbar itself moves.
        m_dragX = globalX;
        relayout();
    });

    m_state->initialized().subscribe(this, [this] { relayout(); });
    m_state->hide().subscribe(this, [this] { relayout(); });
    m_state->collapse().subscribe(this, [this] {
        if (!m_state->collapse().value())
            triggerAutoHide();
        relayout();
    });
    m_barPosition->subscribe(this, [this] { relayout(); });
    // When a drag ends the pointer's position is dropped, and the bar is placed from its stored
    // fraction again.
    m_dragging->subscribe(this, [this] {
        if (!m_dragging->value())
            m_dragX.reset();
        relayout();
    });
    relayout();
    // After the first frame of the toolbar is drawn.
    QTimer::singleShot(0, this, &RemoteToolbar::afterFirstFrame);
}

RemoteToolbar::~RemoteToolbar()
{
    if (m_clearImageHoverCallback)
        m_clearImageHoverCallback(this);
}

void RemoteToolbar::afterFirstFrame()
{
    // Without a session there is nothing to load, and the defaults stay.
    if (!m_ffi)
        return;
    const QPointer<WindowContext> context(&m_context);
    reactive::spawn(readBarPosition(context, m_ffi->sessionId, m_barPosition),
                    "toolbar bar position");
    reactive::spawn(initState(m_state, m_ffi->sessionId), "toolbar state");
}

void RemoteToolbar::triggerAutoHide()
{
    ++m_hideCounter;
    QPointer<RemoteToolbar> self(this);
    m_debouncerHide.call([self] {
        if (self)
            self->debouncerHideProc();
    });
}

// The conditions are tested when the delay is over, not when it started: a pinned or collapsed
// toolbar, a drag in progress or a pointer outside the picture each leave things as they are.
void RemoteToolbar::debouncerHideProc()
{
    if (m_state->pin())
        return;
    if (!m_state->collapse().value() && m_pointerInImage && !m_dragging->value())
        m_state->autoCollapse();
}

void RemoteToolbar::setFullscreen(bool value)
{
    m_context.stateGlobal().setFullscreen(value);
}

void RemoteToolbar::minimize()
{
    if (auto *window = m_context.multiWindow().controller(m_context.stateGlobal().windowId))
        window->minimize();
}

// The area covered by the visible panel and bar; the rest of the widget is left out. It is empty
// while both are hidden. Each relayout() ends with regionChanged, so a listener reads it after the
// new geometry is set.
QRegion RemoteToolbar::inputRegion() const
{
    QRegion region;
    if (m_panel->isVisible())
        region += m_panel->geometry();
    if (m_bar->isVisible())
        region += m_bar->geometry();
    return region;
}

void RemoteToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool RemoteToolbar::eventFilter(QObject *watched, QEvent *event)
{
    // A button of the row shows or hides as the session's state arrives: the panel keeps its
    // width and its place in the centre.
    if (watched == m_row && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &RemoteToolbar::relayout, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// Derives everything from the current state, so it can be called at any time once the panel, row
// and bar exist. The bar stays visible when the panel is collapsed and then moves up to the top
// edge.
void RemoteToolbar::relayout()
{
    const bool shown = m_state->initialized().value() && !m_state->hide().value();
    const bool expanded = shown && !m_state->collapse().value();
    m_panel->setVisible(expanded);
    int top = 0;
    if (expanded) {
        const int rowWidth = m_row->sizeHint().width();
        // At a width of 1000, a row of 600 gives a panel of 602 at x = 199. A row too wide for the
        // window is cut to its width and gets extra height for the horizontal scroll bar.
        const int panelWidth = std::min(width(), rowWidth + 2);
        int rowHeight = m_row->sizeHint().height() + 2;
        if (rowWidth + 2 > width())
            rowHeight += m_scroll->horizontalScrollBar()->sizeHint().height();
        m_panel->setGeometry((width() - panelWidth) / 2, 0, panelWidth, rowHeight);
        top = rowHeight;
    }
    const QSize barSize = m_bar->sizeHint();
    // The fraction applies to the free travel, not the full width: 1000 wide with a bar of 100
    // leaves 900, so 0.5 gives x = 450.
    const double free = std::max(0, width() - barSize.width());
    int x = int(std::lround(free * m_barPosition->value()));
    // During a drag the pointer's position takes precedence over the stored fraction.
    if (m_dragX)
        x = int(std::lround(*m_dragX - mapToGlobal(QPointF(0, 0)).x()));
    // Keeps the bar inside the window, or at 0 when it is wider than the window.
    x = std::clamp(x, 0, std::max(0, width() - barSize.width()));
    m_bar->setGeometry(x, top, barSize.width(), DraggableShowHide::kHeight);
    m_bar->setVisible(shown);
    if (shown)
        m_bar->raise();
    emit regionChanged();
}

void RemoteToolbar::rebuildRow()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("RemoteToolbarRow"));
    row->setAttribute(Qt::WA_NoSystemBackground);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowEndGap, 0, kRowEndGap, 0);
    layout->setSpacing(0);
    // The row's minimum follows its buttons, so the resizable scroll area scrolls a long row
    // instead of squeezing it.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    addMenus(layout);
    // The scroll area takes ownership and deletes any row it held before, so m_row must be pointed
    // at the new one straight away.
    m_scroll->setWidget(row);
    m_row = row;
    row->installEventFilter(this);
}

} // namespace lv
