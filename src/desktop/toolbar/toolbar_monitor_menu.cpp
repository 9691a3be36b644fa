/*
 * Lets the user choose which of the peer's displays to view, and fits the local window to the
 * remote picture. Depending on a user option, monitorMenu returns a plain row of buttons or one
 * button that opens them in a popup; monitorList builds the buttons for both, and their presses go
 * to monitorPressed. Index -1 stands for all displays, while other indexes start at 0 and are
 * shown plus one. ScreenAdjustor works through coroutines that check their objects again after
 * waiting. Its updateScreen has to run before adjustWindow, which offers its entry only when a
 * stored screen shows there is room.
 */
#include "desktop/toolbar/toolbar_monitor_menu.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/display/canvas_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/toolbar/toolbar_entries.h"
#include "ui/widgets/app_images.h"
#include "ui/widgets/language_follower.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace lv {

Q_LOGGING_CATEGORY(lcMonitorMenu, "lumivane.remote.toolbar.monitors")

namespace {

constexpr QRgb kLayoutBorder = 0xFF9E9E9E;
// The current display in the submenu's icon: black at 38 %.
constexpr QRgb kIconCurrent = 0x61000000;
constexpr int kOneMonitorMinHeight = 20;

// Scale and margin of the layout picture: 32 high, 4 of margin at the top and bottom.
struct LayoutScale
{
    // The displays' common rectangle. Its top left corner is subtracted from each display's
    // position, so displays at negative coordinates still land inside the picture.
    QRectF bounds;
    // Picture pixels per unit of the bounds.
    double s = 1;
    // Used on all four sides, although it is worked out from the height alone.
    double m = 0;
};

// Fits the layout by height, so the width follows from the arrangement. Two 1920 x 1080 displays
// side by side have bounds of 3840 x 1080: s is 32 / 1080 * 0.75 = 0.0222, m is (32 - 24) * 0.5 =
// 4, and the picture becomes 85.3 + 8 = 93.3 wide.
std::optional<LayoutScale> layoutScale(const QList<Display> &displays)
{
    const std::optional<QRectF> bounds = displaysBoundingRect(displays, true);
    // A height of zero would make the scale below a division by zero, so it counts as having no
    // layout.
    if (!bounds || bounds->height() <= 0)
        return std::nullopt;
    LayoutScale out;
    out.bounds = *bounds;
    out.s = MonitorLayoutPicture::kHeight / bounds->height() * 0.75;
    out.m = (MonitorLayoutPicture::kHeight - bounds->height() * out.s) * 0.5;
    return out;
}

// Where the buttons sit: submenu buttons are inside a popup that a press must close first,
// inlineRow buttons are in the toolbar itself with nothing to close.
enum class MonitorMode { submenu, inlineRow };

// Stores the choice as the text Y or N, the form individualWindows compares with. The session is
// checked once, before the call, and is not touched after the wait.
QCoro::Task<void> setIndividualWindows(QPointer<FFI> ffi, bool on)
{
    if (!ffi)
        co_return;
    const QString value = on ? QStringLiteral("Y") : QStringLiteral("N");
    co_await ffi->context().platformFFI().ffiBind().sessionSetDisplaysAsIndividualWindows(
        ffi->sessionId, value);
}

// Whether the session shows each display in a window of its own; unset when the core cannot say,
// so a display opens in the same tab.
bool individualWindows(WindowContext &context, const QUuid &sessionId)
{
    return coreReadOr(
               lcMonitorMenu(), std::optional<QString>(),
               "session_get_displays_as_individual_windows", [&context, &sessionId] {
                   return context.platformFFI().ffiBind().sessionGetDisplaysAsIndividualWindows(
                       sessionId);
               }) == std::optional<QString>(QStringLiteral("Y"));
}

// Only an exact Y turns the row on; when the option cannot be read, the empty fallback selects the
// popup form.
bool showMonitorsToolbar(WindowContext &context)
{
    return coreReadOr(lcMonitorMenu(), QString(), "main_get_user_default_option", [&context] {
               return context.platformFFI().ffiBind().mainGetUserDefaultOption(
                   QStringLiteral("show_monitors_toolbar"));
           }) == QLatin1String("Y");
}

// Acts on a press in a fixed order: restore the peer's pointer, ignore the display already shown,
// then pick between a separate window or tab and the same tab. An index of -1 passes through the
// same steps.
void monitorPressed(QPointer<FFI> ffi, const QString &peerId, int index, MonitorMode mode)
{
    if (!ffi)
        return;
    // Comes before the check for the current display, so the peer gets its pointer position back
    // even when the press changes nothing.
    if (mode == MonitorMode::submenu)
        menuDismissCallback(ffi);
    const PeerInfo &pi = ffi->ffiModel->pi();
    if (index == pi.currentDisplay)
        return;
    WindowContext &context = ffi->context();
    // The setting is read at each press, so a change made with the menu's check box counts from
    // the next press on.
    if (pi.isSupportMultiUiSession && individualWindows(context, ffi->sessionId)) {
        context.lumiVaneWinManager().openMonitorInNewTabOrWindow(index, peerId,
                                                                 int(pi.displays.size()));
        return;
    }
    context.lumiVaneWinManager().openMonitorInTheSameTab(index, *ffi, pi,
                                                         mode == MonitorMode::submenu);
}

// The screen picture with the display's number on it.
class OneMonitorIcon : public QWidget
{
public:
    OneMonitorIcon(int index, bool current, QWidget *parent)
        : QWidget(parent)
        , m_index(index)
        , m_current(current)
    {
        setMinimumHeight(kOneMonitorMinHeight);
        // The icon lies on top of its button; without this it would take the presses and hovers
        // meant for the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The largest centred square, so the picture keeps its proportions when the button is not
        // square.
        const int side = std::min(width(), height());
        const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
        const QPixmap screen = ColorFilter{Qt::white}.apply(
            QIcon(assetPath(QStringLiteral("screen.svg"))).pixmap(side, side));
        p.drawPixmap(square, screen);
        QFont font = p.font();
        font.setPixelSize(12);
        font.setWeight(QFont::Bold);
        p.setFont(font);
        // The same colours as the button's background at rest, so the number looks cut out of the
        // white screen.
        p.setPen(QColor::fromRgba(m_current ? ToolbarTheme::kAccent : ToolbarTheme::kInactive));
        // On the screen's face, above its stand.
        const double unit = side / 24.0;
        // The numbers are in a 24-unit grid. With a side of 32 a unit is 1.33, so the face starts
        // 2.7 from the left and 4 from the top and is 26.7 x 19.3 large.
        const QRectF face(square.left() + 2 * unit, square.top() + 3 * unit, 20 * unit,
                          14.5 * unit);
        p.drawText(face, Qt::AlignCenter, QString::number(m_index + 1));
    }

private:
    int m_index;
    bool m_current;
};

// Builds the button for one display, or for all of them when index is -1. Whether it is the
// current one is fixed here: the colours do not follow a later change of display, which needs new
// buttons.
IconMenuButton *monitorButton(WindowContext &context, const QString &peerId, FFI &ffi, int index,
                              MonitorMode mode, std::function<void()> afterPress, QWidget *parent)
{
    const PeerInfo &pi = ffi.ffiModel->pi();
    const bool current = index == pi.currentDisplay;
    IconMenuButton::Args args;
    if (index == -1) {
        // Copies, so that the icon function below does not need the session. When all displays are
        // shown, currentDisplay is -1, matches no box, and none is highlighted.
        const QList<Display> displays = pi.displays;
        const int currentDisplay = pi.currentDisplay;
        args.icon = [displays, currentDisplay](QWidget *host) -> QWidget * {
            if (!MonitorLayoutPicture::widthFor(displays))
                return nullptr;
            return new MonitorLayoutPicture(displays, currentDisplay,
                                            QColor::fromRgba(ToolbarTheme::kAccent), host);
        };
        // Rounded up as in the picture's constructor, so 93.3 gives 94 and nothing is cut off.
        // Without a layout it is 32, the default width of a button.
        args.width = int(std::ceil(MonitorLayoutPicture::widthFor(displays).value_or(32)));
    } else {
        args.icon = [index, current](QWidget *host) -> QWidget * {
            return new OneMonitorIcon(index, current, host);
        };
    }
    // Buttons in the row get no tooltip and keep the smaller default margins of 2 and 6.
    if (mode == MonitorMode::submenu) {
        args.tooltip = index == -1 ? QStringLiteral("all monitors")
                                   : QStringLiteral("#") + QString::number(index + 1) +
                                         QStringLiteral(" monitor");
        args.hMargin = 6;
        args.vMargin = 12;
    }
    args.color = QColor::fromRgba(current ? ToolbarTheme::kAccent : ToolbarTheme::kInactive);
    // The current display's button keeps its colour under the pointer; only the others darken.
    args.hoverColor =
        QColor::fromRgba(current ? ToolbarTheme::kAccent : ToolbarTheme::kHoverInactive);
    const QPointer<FFI> session(&ffi);
    args.onPressed = [session, peerId, index, mode, afterPress] {
        // Closing the menu may take this button (and so this function) away: keep what is
        // needed first.
        const QPointer<FFI> ffiNow = session;
        const QString id = peerId;
        const std::function<void()> close = afterPress;
        // Empty for buttons in the row, which have no menu to close.
        if (close)
            close();
        monitorPressed(ffiNow, id, index, mode);
    };
    auto *button = new IconMenuButton(context, std::move(args), parent);
    button->setObjectName(index == -1 ? QStringLiteral("AllMonitorsButton")
                                      : QStringLiteral("MonitorButton%1").arg(index + 1));
    return button;
}

// One button per display, then "all monitors" where the peer can show them together.
QWidget *monitorList(WindowContext &context, const QString &peerId, FFI &ffi, MonitorMode mode,
                     std::function<void()> afterPress, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("MonitorButtons"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const PeerInfo &pi = ffi.ffiModel->pi();
    const int count = int(pi.displays.size());
    for (int i = 0; i < count; ++i)
        layout->addWidget(monitorButton(context, peerId, ffi, i, mode, afterPress, row));
    // With a single display this button would show the same as that display's own.
    if (pi.isSupportMultiUiSession && count > 1)
        layout->addWidget(monitorButton(context, peerId, ffi, -1, mode, afterPress, row));
    return row;
}

// Builds the popup's entries: one item holding the whole row of buttons, then, for peers that
// support several sessions, a divider and the check box for separate windows.
QList<PopupMenuItem> monitorSubmenu(WindowContext &context, const QString &peerId, FFI &ffi)
{
    QList<PopupMenuItem> items;
    PopupMenuItem buttons;
    buttons.padding = QMargins(6, 0, 6, 0);
    buttons.height = 0;
    const QPointer<WindowContext> window(&context);
    const QPointer<FFI> session(&ffi);
    // Runs when the menu asks for its content rather than here, so the window and session are held
    // weakly and checked then. If either is gone, the item has no widget.
    buttons.child = [window, session, peerId](PopupMenuScope &scope, QWidget *parent) -> QWidget * {
        if (!window || !session)
            return nullptr;
        PopupMenuScope *menu = &scope;
        // A choice closes the menu before it acts.
        auto close = [menu] {
            if (menu->canPop())
                menu->pop();
        };
        return monitorList(*window, peerId, *session, MonitorMode::submenu, close, parent);
    };
    items << buttons;
    if (ffi.ffiModel->pi().isSupportMultiUiSession) {
        items << toolbarMenuDivider(nullptr);
        // Read while the entries are built, so each opening of the menu shows the stored value.
        const bool on = individualWindows(context, ffi.sessionId);
        items << ckbMenuButton(
            context, &ffi, translatedLabel(QStringLiteral("Show displays as individual windows")),
            on, [session](std::optional<bool> value) {
                // An unset value is neither on nor off, so nothing is stored for it.
                if (value)
                    reactive::spawn(setIndividualWindows(session, *value),
                                    "displays as individual windows");
            });
    }
    return items;
}

} // namespace

// ---- MonitorLayoutPicture ----

MonitorLayoutPicture::MonitorLayoutPicture(QList<Display> displays, int current,
                                           QColor currentColor, QWidget *parent)
    : QWidget(parent)
    , m_displays(std::move(displays))
    , m_current(current)
    , m_currentColor(std::move(currentColor))
{
    setObjectName(QStringLiteral("MonitorLayoutPicture"));
    // The picture sits on a button, which has to receive the mouse itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a usable layout the widget is 0 wide, but still kHeight high.
    const double width = widthFor(m_displays).value_or(0);
    setFixedSize(int(std::ceil(width)), kHeight);
}

// The exact width, not rounded: callers round it up themselves. Unset means that there is nothing
// to draw, and each caller chooses its own fallback.
std::optional<double> MonitorLayoutPicture::widthFor(const QList<Display> &displays)
{
    const auto scale = layoutScale(displays);
    if (!scale)
        return std::nullopt;
    return scale->bounds.width() * scale->s + 2 * scale->m;
}

// A display's box inside the picture, empty for an index out of range or when there is no layout.
// With two 1920 x 1080 displays side by side, the second starts at 1920 * 0.0222 + 4 = 46.7 and is
// 42.7 wide, ending at 89.3 and leaving the margin of 4 on the right.
QRectF MonitorLayoutPicture::boxOf(int index) const
{
    const auto scale = layoutScale(m_displays);
    if (!scale || index < 0 || index >= m_displays.size())
        return {};
    const Display &d = m_displays.at(index);
    // Scales of 1 or less, zero included, count as 1. Only the size is divided, the position is
    // used as it is: 2560 at a scale of 1.5 becomes 1706 after the fraction is dropped.
    const double ds = d.scale > 1 ? d.scale : 1.0;
    const double w = std::trunc(double(d.width) / ds) * scale->s;
    const double h = std::trunc(double(d.height) / ds) * scale->s;
    return {(d.x - scale->bounds.left()) * scale->s + scale->m,
            (d.y - scale->bounds.top()) * scale->s + scale->m, w, h};
}

QSize MonitorLayoutPicture::sizeHint() const
{
    return size();
}

void MonitorLayoutPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_displays.size(); ++i) {
        const QRectF box = boxOf(i);
        const bool current = i == m_current;
        p.setPen(QPen(QColor::fromRgba(kLayoutBorder), 1));
        p.setBrush(current ? m_currentColor : QColor(Qt::white));
        // Moved in by half the pen's width, so the border stays within the box.
        p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        QFont font = p.font();
        // Follows the shorter side, so the number fits upright displays too: a box of 42.7 x 24
        // gives 15. Qt rejects a pixel size of 0, hence the minimum of 1 for tiny boxes.
        font.setPixelSize(std::max(1, int(0.65 * std::min(box.width(), box.height()))));
        font.setWeight(QFont::Bold);
        p.setFont(font);
        p.setPen(current ? QColor(Qt::white) : QColor::fromRgba(ToolbarTheme::kInactive));
        p.drawText(box, Qt::AlignCenter, QString::number(i + 1));
    }
}

// ---- The menu ----

bool monitorMenuShown(WindowContext &context, const QString &peerId, const FFI &ffi)
{
    // A non-empty value means that a privacy mode is on, and the menu is hidden then. A peer
    // without such a state counts as having none.
    const auto privacy = PrivacyModeState::tryFind(context.registry(), peerId);
    if (privacy && !privacy->value().isEmpty())
        return false;
    return ffi.ffiModel->pi().displays.size() >= 2;
}

QWidget *monitorMenu(WindowContext &context, const QString &peerId, FFI &ffi, QWidget *parent)
{
    // The option is read once, when the widget is built; a later change shows only after it is
    // built again.
    if (showMonitorsToolbar(context)) {
        QWidget *row = monitorList(context, peerId, ffi, MonitorMode::inlineRow, {}, parent);
        row->setObjectName(QStringLiteral("MonitorRow"));
        return row;
    }
    const QPointer<FFI> session(&ffi);
    const QPointer<WindowContext> window(&context);
    // Called at each opening, possibly long after this function returned, so it checks both
    // pointers and gives an empty menu when either is gone.
    auto getter = [session, window, peerId](IconSubmenuButton &) -> QList<PopupMenuItem> {
        if (!session || !window)
            return {};
        return monitorSubmenu(*window, peerId, *session);
    };
    const QList<Display> displays = ffi.ffiModel->pi().displays;
    // Zero when there is no layout; the button then gets no picture below.
    const int width = int(std::ceil(MonitorLayoutPicture::widthFor(displays).value_or(0)));
    auto *button = new IconSubmenuButton(context, &ffi, getter, QStringLiteral("Select Monitor"),
                                         QString(), width, parent);
    button->setObjectName(QStringLiteral("MonitorMenu"));
    if (width > 0)
        button->setIconWidget(new MonitorLayoutPicture(displays, ffi.ffiModel->pi().currentDisplay,
                                                       QColor::fromRgba(kIconCurrent), button));
    return button;
}

// ---- Fitting the window ----

QRectF fitWindowFrame(const QRectF &frame, const QSizeF &view, double scale, const QSizeF &content,
                      const QRectF &visible)
{
    // What the frame has beyond the view (borders, title bar) is kept, and the view is swapped for
    // the content. At scale 1, a frame of 1000 x 800 at (100, 100) with a view of 980 x 760 and
    // content of 1200 x 900 becomes 1220 x 940. Centred on the old frame that is (-10, 30), and a
    // visible area starting at (0, 0) moves it to (0, 30).
    const double w = frame.width() - view.width() * scale + content.width() * scale;
    const double h = frame.height() - view.height() * scale + content.height() * scale;
    double left = frame.left() + (frame.width() - w) / 2;
    double top = frame.top() + (frame.height() - h) / 2;
    left = std::max(left, visible.left());
    top = std::max(top, visible.top());
    // Comes after the left and top limits, so the right and bottom edges win for a window larger
    // than the visible area: 2000 wide in 0 to 1920 starts at -80.
    if (left + w > visible.right())
        left = visible.right() - w;
    if (top + h > visible.bottom())
        top = visible.bottom() - h;
    return {left, top, w, h};
}

std::optional<ScreenInfo> decodeScreenInfo(const QString &text)
{
    // An empty text means that no screen is known, which is not an error; any other text must be
    // complete or this throws.
    if (text.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject map = doc.object();
    // Reads a rectangle given by its edges, not by its size: l 0, t 40, r 1920, b 1080 is 1920 x
    // 1040. A missing edge or one that is not a number throws, rather than counting as 0.
    auto rect = [&](const char *key) {
        const QJsonValue value = map.value(QLatin1String(key));
        const QJsonObject edges = value.toObject();
        for (const char *edge : {"l", "t", "r", "b"})
            if (!edges.value(QLatin1String(edge)).isDouble())
                throw std::runtime_error(std::string("screen information without ") + key);
        return QRectF(QPointF(edges.value(QLatin1String("l")).toDouble(),
                              edges.value(QLatin1String("t")).toDouble()),
                      QPointF(edges.value(QLatin1String("r")).toDouble(),
                              edges.value(QLatin1String("b")).toDouble()));
    };
    // Text that is not JSON ends here too, since parsing it gives a null document. This has to
    // precede the calls of rect, whose errors would blame a missing key instead.
    if (!doc.isObject())
        throw std::runtime_error("screen information is not a JSON object");
    ScreenInfo info;
    info.frame = rect("frame");
    info.visibleFrame = rect("visibleFrame");
    const QJsonValue scale = map.value(QLatin1String("scaleFactor"));
    // doAdjustWindow divides by this factor, so zero and negative values are refused.
    if (!scale.isDouble() || scale.toDouble() <= 0)
        throw std::runtime_error("screen information without a scale factor");
    info.scaleFactor = scale.toDouble();
    return info;
}

ScreenAdjustor::ScreenAdjustor(FFI &ffi, std::function<void()> leaveFullscreen, QObject *parent)
    : QObject(parent)
    , m_ffi(&ffi)
    , m_leaveFullscreen(std::move(leaveFullscreen))
{}

// Asks the main window for the screen and stores the answer for the checks below. It is static and
// takes a weak pointer because the adjustor may be destroyed during the wait.
QCoro::Task<void> ScreenAdjustor::updateScreen(QPointer<ScreenAdjustor> self)
{
    if (!self || !self->m_ffi)
        co_return;
    const MultiWindowCallResult result = co_await self->m_ffi->context().lumiVaneWinManager().call(
        WindowType::Main, QStringLiteral("get_window_info"), QJsonValue(QString()));
    if (!self)
        co_return;
    const QString text =
        result.reply && result.reply->isString() ? result.reply->toString() : QString();
    // An empty or non-text reply clears the stored screen. If decoding throws, the assignment does
    // not happen and the previous screen stays.
    self->m_screen = decodeScreenInfo(text);
}

bool ScreenAdjustor::isFullscreen() const
{
    return m_ffi && m_ffi->context().stateGlobal().fullscreen.value();
}

// True only for the original view style, a remote count of 1, and a stored screen with room for
// the whole picture and its edges. It does not fetch the screen itself, so without an earlier
// updateScreen the answer is false.
QCoro::Task<bool> ScreenAdjustor::isWindowCanBeAdjusted(QPointer<ScreenAdjustor> self)
{
    if (!self || !self->m_ffi)
        co_return false;
    FFI *ffi = self->m_ffi;
    const std::optional<QString> style =
        co_await ffi->context().platformFFI().ffiBind().sessionGetViewStyle(ffi->sessionId);
    if (!self || !self->m_ffi || style.value_or(QString()) != QLatin1String("original"))
        co_return false;
    WindowContext &context = self->m_ffi->context();
    const auto count = context.registry().tryFind<reactive::Rx<int>>(RemoteCountState::tag());
    if (!count || count->value() != 1 || !self->m_screen)
        co_return false;
    const ScreenInfo &screen = *self->m_screen;
    // In full screen the whole screen is free; otherwise only the part that the system leaves to
    // windows.
    const QRectF available = self->isFullscreen() ? screen.frame : screen.visibleFrame;
    const CanvasModel &canvas = *self->m_ffi->canvasModel;
    const double neededWidth =
        canvas.leftToEdge() + canvas.getDisplayWidth() + canvas.rightToEdge();
    const double neededHeight =
        canvas.topToEdge() + canvas.getDisplayHeight() + canvas.bottomToEdge();
    // Strictly greater in both directions: a picture exactly as wide as the available area does
    // not count as fitting.
    co_return available.width() > neededWidth &&available.height() > neededHeight;
}

QCoro::Task<void> ScreenAdjustor::doAdjustWindow(QPointer<ScreenAdjustor> self)
{
    if (!self)
        co_return;
    // Asked again because the window may have moved to another screen since the menu entry was
    // built.
    co_await updateScreen(self);
    if (!self || !self->m_ffi || !self->m_screen)
        co_return;
    // Done before the window's frame is read below, as the fit starts from that frame.
    if (self->m_leaveFullscreen)
        self->m_leaveFullscreen();
    const ScreenInfo screen = *self->m_screen;
    const double s = screen.scaleFactor;
    WindowContext &context = self->m_ffi->context();
    QPointer<platform::WindowController> window;
    try {
        // Throws a logic_error when it has no controller to give; the window is then left as it
        // is.
        window = &context.controller();
    } catch (const std::logic_error &e) {
        qCDebug(lcMonitorMenu) << "adjust window:" << e.what();
        co_return;
    }
    // The window's frame and the screen are logical here; the fit works in device pixels.
    const QRectF logicalFrame(window->frame());
    // Device pixels are the logical values times s: at 1.5, a frame 1000 wide becomes 1500.
    const QRectF frame(logicalFrame.topLeft() * s, logicalFrame.size() * s);
    const QRectF visible(screen.visibleFrame.topLeft() * s, screen.visibleFrame.size() * s);
    const QSizeF view(context.windowSize());
    const CanvasModel &canvas = *self->m_ffi->canvasModel;
    // Stays logical, like view, because fitWindowFrame multiplies both by s itself.
    const QSizeF content(
        canvas.getDisplayWidth() * canvas.scale() + canvas.leftToEdge() + canvas.rightToEdge(),
        canvas.getDisplayHeight() * canvas.scale() + canvas.topToEdge() + canvas.bottomToEdge());
    const QRectF fitted = fitWindowFrame(frame, view, s, content, visible);
    // Back to logical units, rounded to whole ones, as setFrame expects the same units that frame
    // returned.
    window->setFrame(QRectF(fitted.topLeft() / s, fitted.size() / s).toRect());
    context.stateGlobal().setMaximized(false);
}

// Gives the entry and its divider together, or an empty list, so no stray divider is left in the
// menu when the window cannot be adjusted.
QCoro::Task<QList<PopupMenuItem>> ScreenAdjustor::adjustWindow(QPointer<ScreenAdjustor> self)
{
    QList<PopupMenuItem> items;
    if (!self || !self->m_ffi)
        co_return items;
    const bool adjustable = co_await isWindowCanBeAdjusted(self);
    // The answer came after a wait, so the adjustor and session are checked again before they are
    // used.
    if (!adjustable || !self || !self->m_ffi)
        co_return items;
    // The entry holds the adjustor weakly; doAdjustWindow checks it when pressed, so the entry may
    // outlive it.
    items << toolbarMenuButton(self->m_ffi->context(), self->m_ffi,
                               translatedLabel(QStringLiteral("Adjust Window")),
                               [self] { reactive::spawn(doAdjustWindow(self), "adjust window"); });
    items << toolbarMenuDivider(nullptr);
    co_return items;
}

} // namespace lv
