/*
 * Stores window frames in the core's options and puts windows back where they were.
 * saveWindowPosition reads or recalls a frame into m_last and either writes it at once or leaves
 * it to the debouncer; saveWindowPositionActual then writes m_last to the local option and, for
 * session windows, to the option of each peer shown. restoreWindowPosition goes the other way:
 * load, shift, repair against the present screens, apply. Both ways must use the same key, from
 * windowFrameKey. Coroutines hold the context through a QPointer, since a window may close while
 * they wait.
 */
#include "models/windows/window_position.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/consts.h"
#include "reactive/debouncer.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScreen>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace lv {

Q_LOGGING_CATEGORY(lcFrames, "lumivane.frames")

namespace {

constexpr auto kFullscreenDelay = std::chrono::milliseconds(300);
// The wait before a changed frame is written, so that a drag or resize does not store each step on
// its way.
constexpr auto kSaveDelay = std::chrono::milliseconds(1000);

void debugLine(const QString &text)
{
    qCDebug(lcFrames).noquote() << text;
}

QString numberText(const std::optional<double> &v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

QString flagText(const std::optional<bool> &v)
{
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

// Holds the replacement for the screen list. It hands out a reference to a function-local static
// so that setScreenListProvider can assign through it; while the function is empty,
// platformScreens asks Qt.
std::function<QList<ScreenInfo>()> &screenProvider()
{
    static std::function<QList<ScreenInfo>()> provider;
    return provider;
}

// These kinds keep a frame per peer and are shifted so that they do not cover each other; other
// kinds have the local frame alone.
bool isSessionFrameKind(WindowType type)
{
    return type == WindowType::RemoteDesktop || type == WindowType::ViewCamera;
}

bridge::LumivaneImpl &coreOf(WindowContext &context)
{
    return context.platformFFI().ffiBind();
}

// Reads the edge form that rectEdgesJson writes. The two points are opposite corners: l 100 and r
// 500 make a width of 400. An edge that is missing or not a number reads as 0; a value that is no
// object gives none.
std::optional<QRectF> rectFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const double l = o.value("l").toDouble();
    const double t = o.value("t").toDouble();
    return QRectF(QPointF(l, t), QPointF(o.value("r").toDouble(), o.value("b").toDouble()));
}

// Takes position and size as pairs, so half a pair is not used. offsetWidth and offsetHeight are
// the x and y of the top left corner. What is not stored leaves pos and size as the caller had
// them.
void takeStoredFrame(const std::optional<LastWindowPosition> &stored, std::optional<QPointF> &pos,
                     std::optional<QSizeF> &size)
{
    if (!stored)
        return;
    if (stored->offsetWidth && stored->offsetHeight)
        pos = QPointF(*stored->offsetWidth, *stored->offsetHeight);
    if (stored->width && stored->height)
        size = QSizeF(*stored->width, *stored->height);
}

// Sizes that are missing, empty or larger than any screen become 1280 x 720.
QSizeF repairedSize(const LastWindowPosition &p)
{
    // Width and height are repaired one by one: 7000 x 900 becomes 1280 x 900. The limits
    // themselves, 1 and 6480, are kept.
    double width = p.width.value_or(1280);
    double height = p.height.value_or(720);
    if (width < 1 || width > 6480)
        width = 1280;
    if (height < 1 || height > 6480)
        height = 720;
    return {width, height};
}

// The position is kept only when the frame shows at least 10 x 10 on some screen.
std::optional<QPointF> repairedOffset(const LastWindowPosition &p, const QSizeF &size)
{
    if (!p.offsetWidth || !p.offsetHeight)
        return std::nullopt;
    const double x = *p.offsetWidth;
    const double y = *p.offsetHeight;
    const QList<ScreenInfo> screens = platformScreens();
    // With no screen known, fixed limits stand in: x and y pass up to 3830, y may not be negative,
    // and x may be while 10 of the width stay right of 0, so a width of 1280 allows x down to
    // -1270.
    if (screens.isEmpty()) {
        if (x + 10 > 3840 || y + 10 > 3840 || x + size.width() - 10 < 0 || y < 0)
            return std::nullopt;
        return QPointF(x, y);
    }
    const QRectF frame(QPointF(x, y), size);
    for (const ScreenInfo &screen : screens) {
        // On a screen 1920 wide from 0, a frame at x 1905 shows 15 and is kept; one at 1915 shows
        // 5 and is dropped, unless another screen shows enough of it.
        const QRectF overlap = frame.intersected(screen.visibleFrame);
        if (overlap.width() >= 10 && overlap.height() >= 10)
            return QPointF(x, y);
    }
    return std::nullopt;
}

// A frame that shows on a screen, kept whole on the screen it shows most on: moved into that
// screen's free area, and made no larger than it. A window half off the screen has its tab bar's
// buttons out of reach. Unchanged when no screen is known.
QRectF keptOnScreen(const QRectF &frame)
{
    const QList<ScreenInfo> screens = platformScreens();
    std::optional<QRectF> area;
    double shown = 0;
    for (const ScreenInfo &screen : screens) {
        const QRectF overlap = frame.intersected(screen.visibleFrame);
        const double overlapArea = overlap.width() * overlap.height();
        // The first screen is taken even with no overlap, so area is unset just when there are no
        // screens. A later one must show strictly more, so a tie stays with the earlier.
        if (!area || overlapArea > shown) {
            area = screen.visibleFrame;
            shown = overlapArea;
        }
    }
    if (!area || area->isEmpty())
        return frame;
    // Shrinking comes first: it keeps the upper bound of the clamps from falling below the lower
    // one, which std::clamp requires. In an area of 1920 x 1040 from (0, 0), a 1280 x 720 frame at
    // (1500, 800) moves to (640, 320).
    QRectF kept(frame.topLeft(), frame.size().boundedTo(area->size()));
    kept.moveLeft(std::clamp(kept.left(), area->left(), area->right() - kept.width()));
    kept.moveTop(std::clamp(kept.top(), area->top(), area->bottom() - kept.height()));
    return kept;
}

} // namespace

// ---- LastWindowPosition ----

QString LastWindowPosition::toString() const
{
    // ordered_json writes the fields in the order they are set. A missing value is written as
    // null, which loadFromString reads back as missing.
    nlohmann::ordered_json j;
    auto number = [](const std::optional<double> &v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
    };
    auto flag = [](const std::optional<bool> &v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
    };
    j["width"] = number(width);
    j["height"] = number(height);
    j["offsetWidth"] = number(offsetWidth);
    j["offsetHeight"] = number(offsetHeight);
    j["isMaximized"] = flag(isMaximized);
    j["isFullscreen"] = flag(isFullscreen);
    return QString::fromStdString(j.dump());
}

// Reads the whole or nothing: a field that is absent or null stays unset, but one of the wrong
// type, such as "width": "1280", throws and the text is given up. Exceptions end here, so callers
// get none and treat the frame as not saved.
std::optional<LastWindowPosition> LastWindowPosition::loadFromString(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    try {
        QString why;
        const std::optional<QJsonObject> stored = objectFromText(text, &why);
        if (!stored)
            throw std::runtime_error(why.toStdString());
        const QJsonObject &o = *stored;
        auto number = [&](const char *key) -> std::optional<double> {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isNull() || v.isUndefined())
                return std::nullopt;
            if (!v.isDouble())
                throw std::runtime_error(std::string("\"") + key + "\" is not a number");
            return v.toDouble();
        };
        auto flag = [&](const char *key) -> std::optional<bool> {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isNull() || v.isUndefined())
                return std::nullopt;
            if (!v.isBool())
                throw std::runtime_error(std::string("\"") + key + "\" is not a bool");
            return v.toBool();
        };
        LastWindowPosition p;
        p.width = number("width");
        p.height = number("height");
        p.offsetWidth = number("offsetWidth");
        p.offsetHeight = number("offsetHeight");
        p.isMaximized = flag("isMaximized");
        p.isFullscreen = flag("isFullscreen");
        return p;
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Failed to load LastWindowPosition \"%1\" %2")
                      .arg(text, QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

// ---- screens ----

QList<ScreenInfo> platformScreens()
{
    if (screenProvider())
        return screenProvider()();
    QList<ScreenInfo> out;
    for (QScreen *screen : QGuiApplication::screens())
        out.append({screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()});
    return out;
}

void setScreenListProvider(std::function<QList<ScreenInfo>()> provider)
{
    screenProvider() = std::move(provider);
}

QJsonObject screenJson(const ScreenInfo &screen)
{
    return {{"frame", rectEdgesJson(screen.frame)},
            {"visibleFrame", rectEdgesJson(screen.visibleFrame)},
            {"scaleFactor", screen.scaleFactor}};
}

QString screenListJson(const QList<ScreenInfo> &screens)
{
    QJsonArray list;
    for (const ScreenInfo &s : screens)
        list.append(screenJson(s));
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QString windowFrameKey(WindowContext &context, WindowType type)
{
    // Incoming-only and outgoing-only builds get option names of their own, so their frames do not
    // mix with the others; if both hold, "incoming_" wins. A changed name would leave the frames
    // already saved unread.
    QString prefix = QStringLiteral("wm_");
    if (isIncomingOnly(context))
        prefix += QStringLiteral("incoming_");
    else if (isOutgoingOnly(context))
        prefix += QStringLiteral("outgoing_");
    return prefix + windowTypeName(type);
}

std::optional<QRectF> parseParamScreenRect(const QJsonObject &arguments)
{
    if (!arguments.contains(QLatin1String("screen_rect")))
        return std::nullopt;
    return rectFromJson(arguments.value(QLatin1String("screen_rect")));
}

// QRectF's right and bottom are left + width and top + height, without the one less that QRect
// has, so a screen 1920 wide at 0 gives r = 1920.
QJsonObject rectEdgesJson(const QRectF &r)
{
    return {{"l", r.left()}, {"t", r.top()}, {"r", r.right()}, {"b", r.bottom()}};
}

// ---- WindowFrames ----

WindowFrames::WindowFrames(WindowContext &context)
    : m_context(&context)
    , m_debouncer(std::make_unique<reactive::Debouncer>(kSaveDelay))
{}

WindowFrames::~WindowFrames() = default;

// Gives the one instance of a context, made on first use and kept in its registry. Callers must
// share it, because the last frame and the waiting save live in it.
WindowFrames &WindowFrames::of(WindowContext &context)
{
    reactive::Registry &registry = context.registry();
    auto frames = registry.tryFind<WindowFrames>();
    if (!frames)
        frames = registry.putPermanent(QString(), std::make_shared<WindowFrames>(context));
    return *frames;
}

bool WindowFrames::isSavePending() const
{
    return m_debouncer->isPending();
}

// Takes the window's present frame and decides whether it has to be written. A kind other than
// Main must come with its id. With flush the write is awaited here, with the caller's peers if
// given; without it the write waits in the debouncer, and the window is asked for its peers then.
QCoro::Task<void> WindowFrames::saveWindowPosition(WindowType type, std::optional<int> windowId,
                                                   bool flush, std::optional<QStringList> peers)
{
    if (type != WindowType::Main && !windowId) {
        debugLine(
            QStringLiteral("Error: windowId cannot be null when saving positions for sub window"));
        co_return;
    }
    WindowContext &context = *m_context;
    std::optional<QPointF> pos;
    std::optional<QSizeF> size;
    const bool isFullscreen = context.stateGlobal().fullscreen.value();
    bool isMaximized = false;
    const QString key = windowFrameKey(context, type);

    platform::WindowController *controller =
        context.multiWindow().controller(type == WindowType::Main ? 0 : *windowId);
    if (type != WindowType::Main) {
        isMaximized = controller && controller->isMaximized();
    } else {
        // An incoming-only main window is not counted as maximised, so unless it is full screen
        // its frame is read from the controller like a normal one.
        isMaximized = !isIncomingOnly(context) && controller && controller->isMaximized();
    }
    if (isFullscreen || isMaximized) {
        // A maximised or full-screen window keeps the normal frame it had.
        takeStoredFrame(
            LastWindowPosition::loadFromString(coreOf(context).getLocalVellumOption(key)), pos,
            size);
    } else if (!controller || !controller->widget() ||
               (type != WindowType::Main && !controller->isVisible())) {
        debugLine(QStringLiteral("Failed to get frame of window %1, it may be hidden")
                      .arg(windowId.value_or(0)));
        co_return;
    } else {
        const QRect frame = controller->frame();
        pos = QPointF(frame.topLeft());
        size = QSizeF(frame.size());
    }

    // Positions this far off are not stored, and m_last stays as it was. The test covers recalled
    // frames too; -10000 and 10000 themselves still pass.
    if (pos && (pos->x() < -10000 || pos->x() > 10000 || pos->y() < -10000 || pos->y() > 10000)) {
        debugLine(QStringLiteral("Invalid position: (%1, %2), ignore saving position")
                      .arg(pos->x())
                      .arg(pos->y()));
        co_return;
    }

    LastWindowPosition position;
    if (size) {
        position.width = size->width();
        position.height = size->height();
    }
    if (pos) {
        position.offsetWidth = pos->x();
        position.offsetHeight = pos->y();
    }
    position.isMaximized = isMaximized;
    position.isFullscreen = isFullscreen;

    // An unchanged frame needs no new save. If one is already waiting, flush writes it now;
    // without flush it is left to its timer.
    const bool changed = !m_last || !(*m_last == position);
    if (!changed && !m_debouncer->isPending())
        co_return;
    m_last = position;
    if (flush) {
        m_debouncer->cancel();
        co_await saveWindowPositionActual(type, windowId, std::move(peers));
    } else if (changed) {
        // Kept for flushPending, which has no arguments to tell it whose save is waiting.
        m_pendingType = type;
        m_pendingWindowId = windowId;
        m_debouncer->call([this, type, windowId] {
            reactive::spawn(saveWindowPositionActual(type, windowId), "save window frame");
        });
    }
}

// Writes a waiting save at once instead of at the end of its delay. Cancelling first keeps the
// same frame from being written twice.
QCoro::Task<void> WindowFrames::flushPending()
{
    if (!m_debouncer->isPending())
        co_return;
    m_debouncer->cancel();
    co_await saveWindowPositionActual(m_pendingType, m_pendingWindowId);
}

QCoro::Task<void> WindowFrames::saveWindowPositionActual(WindowType type,
                                                         std::optional<int> windowId,
                                                         std::optional<QStringList> peers)
{
    if (!m_last || !m_context)
        co_return;
    // Copied, because m_last may be replaced while this coroutine waits. It is read when the save
    // runs, so a delayed save stores the latest frame and not the one that started the delay.
    const LastWindowPosition p = *m_last;
    debugLine(QStringLiteral("Saving frame: %1: %2/%3, offset:%4/%5, isMaximized:%6, "
                             "isFullscreen:%7")
                  .arg(windowId ? QString::number(*windowId) : QStringLiteral("null"),
                       numberText(p.width), numberText(p.height), numberText(p.offsetWidth),
                       numberText(p.offsetHeight), flagText(p.isMaximized),
                       flagText(p.isFullscreen)));
    QPointer<WindowContext> context = m_context;
    const bool perPeer = isSessionFrameKind(type) && windowId;
    // The window is asked for its peers before the core stores anything: a store the core
    // answers late (after a close gave it up) must not find the window taken again by another
    // peer and keep this frame for that one.
    if (perPeer && !peers) {
        peers = co_await peersOfWindow(*windowId);
        if (!context)
            co_return;
    }
    co_await coreOf(*context).setLocalVellumOption(windowFrameKey(*context, type), p.toString());
    if (context && perPeer)
        saveSessionWindowPosition(type, p.isMaximized.value_or(false),
                                  p.isFullscreen.value_or(false), p, peers.value_or(QStringList()));
}

// Asks the window itself for its peers, as a comma separated text: "a,b," gives a and b. A failed
// call, a closed context or a reply that is no text gives an empty list, and then just the local
// frame is stored.
QCoro::Task<QStringList> WindowFrames::peersOfWindow(int windowId)
{
    QPointer<WindowContext> context = m_context;
    QJsonValue reply;
    try {
        reply = co_await context->multiWindow().invokeMethod(
            context->windowId(), windowId, QStringLiteral("get_remote_list"), QString());
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Failed to get the peers of window %1: %2")
                      .arg(windowId)
                      .arg(QString::fromUtf8(e.what())));
        co_return QStringList();
    }
    if (!context || !reply.isString())
        co_return QStringList();
    co_return reply.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void WindowFrames::saveSessionWindowPosition(WindowType type, bool isMaximized, bool isFullscreen,
                                             const LastWindowPosition &position,
                                             const QStringList &peers)
{
    if (!m_context)
        return;
    const QString key = windowFrameKey(*m_context, type);
    bridge::LumivaneImpl &ffi = coreOf(*m_context);
    for (const QString &peer : peers) {
        LastWindowPosition stored = position;
        if (isMaximized || isFullscreen) {
            // Keep the peer's last normal frame; only the flags are current.
            const auto previous =
                LastWindowPosition::loadFromString(ffi.mainGetPeerVellumOptionSync(peer, key));
            if (previous) {
                // Filled in field by field, the peer's value before the window's: a previous width
                // of 800 wins over 1280, and a missing one falls back to 1280. Without this a peer
                // would lose its own normal frame once its window is maximised.
                stored.width = previous->width ? previous->width : position.width;
                stored.height = previous->height ? previous->height : position.height;
                stored.offsetWidth =
                    previous->offsetWidth ? previous->offsetWidth : position.offsetWidth;
                stored.offsetHeight =
                    previous->offsetHeight ? previous->offsetHeight : position.offsetHeight;
            }
            stored.isMaximized = isMaximized;
            stored.isFullscreen = isFullscreen;
        }
        ffi.mainSetPeerVellumOptionSync(peer, key, stored.toString());
    }
}

namespace {

// A window's saved frame: a session window's own peer's first, then the local one.
struct SavedFrame
{
    std::optional<LastWindowPosition> position;
    bool fromPeer = false;
};

// fromPeer tells shiftSessionFrame whose frame this is. An empty text counts as no frame of the
// peer's, and the local option is read instead.
SavedFrame loadSavedFrame(WindowContext &context, WindowType type, std::optional<int> windowId,
                          const QString &peerId)
{
    bridge::LumivaneImpl &ffi = coreOf(context);
    const QString key = windowFrameKey(context, type);
    QString text;
    bool fromPeer = false;
    if (isSessionFrameKind(type) && windowId && !peerId.isEmpty()) {
        text = ffi.mainGetPeerVellumOptionSync(peerId, key);
        fromPeer = !text.isEmpty();
    }
    if (!fromPeer)
        text = ffi.getLocalVellumOption(key);
    return {LastWindowPosition::loadFromString(text), fromPeer};
}

// Session windows opened one after another (and one per display) do not cover each other.
void shiftSessionFrame(LastWindowPosition &p, bool fromPeer, std::optional<int> windowId,
                       std::optional<int> display)
{
    // A local frame is shared between windows, so the window id moves it; a peer's own frame is
    // not moved by the id. The display number moves both: window 2 with display 1 is shifted by 2
    // + 1 steps of kNewWindowOffset from a local frame, by 1 from a peer's.
    auto shift = [&](int by) {
        if (p.offsetWidth)
            *p.offsetWidth += by * kNewWindowOffset;
        if (p.offsetHeight)
            *p.offsetHeight += by * kNewWindowOffset;
    };
    if (!fromPeer && windowId)
        shift(*windowId);
    if (display)
        shift(*display);
}

// A session window: its frame, then full screen or maximised a moment later, once it shows.
QCoro::Task<void> restoreSubWindow(QPointer<WindowContext> context,
                                   QPointer<platform::WindowController> window,
                                   std::optional<int> windowId, LastWindowPosition p, QSizeF size,
                                   std::optional<QPointF> offset)
{
    if (offset)
        window->setFrame(QRectF(*offset, size).toRect());
    else
        window->center();
    if (p.isFullscreen.value_or(false)) {
        co_await reactive::delay(kFullscreenDelay, window.data());
        if (!context || !window)
            co_return;
        // This context's own window is switched through its state, another one is asked by
        // message. windowId holds a value here, as restoreWindowPosition lets a window without an
        // id through for Main alone.
        if (context->currentWindowId == windowId) {
            context->stateGlobal().setFullscreen(true);
        } else {
            try {
                co_await context->multiWindow().invokeMethod(context->windowId(), *windowId,
                                                             QStringLiteral("set_fullscreen"),
                                                             QStringLiteral("true"));
            } catch (const std::exception &e) {
                debugLine(QStringLiteral("Failed to make window %1 full screen: %2")
                              .arg(*windowId)
                              .arg(QString::fromUtf8(e.what())));
            }
        }
    } else if (p.isMaximized.value_or(false)) {
        co_await reactive::delay(kFullscreenDelay, window.data());
        if (window)
            window->maximize();
    }
}

// The main window: maximised or sized, at its place or centred. A build for incoming or outgoing
// connections only keeps its own size.
void restoreMainWindow(WindowContext &context, platform::WindowController &window,
                       const LastWindowPosition &p, QSizeF size, std::optional<QPointF> offset)
{
    const bool incomingOnly = isIncomingOnly(context);
    const bool outgoingOnly = isOutgoingOnly(context);
    auto applyPosition = [&] {
        if (offset) {
            window.widget()->move(offset->toPoint());
        } else {
            window.center();
        }
    };
    if (!window.widget())
        return;
    if (p.isMaximized.value_or(false)) {
        // Placed before it is maximised, so that it fills the screen it was on. The saved size is
        // not applied on this path.
        applyPosition();
        if (!incomingOnly && !outgoingOnly)
            window.maximize();
    } else {
        // False for a build that is incoming-only and not also outgoing-only; that one is placed
        // but keeps its size.
        const bool sized = !incomingOnly || (incomingOnly && outgoingOnly);
        // Sized before the placing, since centring goes by the size the window has, and once more
        // after it, so the saved size holds even if the move changed it.
        if (sized)
            window.setSize(size.toSize());
        applyPosition();
        if (sized)
            window.setSize(size.toSize());
    }
}

} // namespace

QCoro::Task<void> WindowFrames::restoreWindowPosition(WindowType type, std::optional<int> windowId,
                                                      QString peerId, std::optional<int> display)
{
    QPointer<WindowContext> context = m_context;
    bridge::LumivaneImpl &ffi = coreOf(*context);
    if (!ffi.mainGetEnv(QStringLiteral("DISABLE_LUMIVANE_RESTORE_WINDOW_POSITION")).isEmpty())
        co_return;
    if (type != WindowType::Main && !windowId) {
        debugLine(
            QStringLiteral("Error: windowId cannot be null when saving positions for sub window"));
        co_return;
    }
    const SavedFrame saved = loadSavedFrame(*context, type, windowId, peerId);

    platform::WindowController *controller =
        context->multiWindow().controller(type == WindowType::Main ? 0 : *windowId);
    // Without a saved frame just the main window is centred; other windows are left as they are.
    if (!saved.position) {
        debugLine(QStringLiteral("No window position saved, trying to center the window."));
        if (type == WindowType::Main && controller)
            controller->center();
        co_return;
    }
    LastWindowPosition p = *saved.position;
    // Shifted before the repairs, because the shift itself can push a frame off its screen.
    if (isSessionFrameKind(type))
        shiftSessionFrame(p, saved.fromPeer, windowId, display);
    QSizeF size = repairedSize(p);
    std::optional<QPointF> offset = repairedOffset(p, size);
    if (offset) {
        const QRectF kept = keptOnScreen(QRectF(*offset, size));
        offset = kept.topLeft();
        size = kept.size();
    }
    debugLine(QStringLiteral("restore lpos: %1/%2, offset:%3/%4, isMaximized: %5, isFullscreen: %6")
                  .arg(size.width())
                  .arg(size.height())
                  .arg(offset ? QString::number(offset->x()) : QStringLiteral("null"),
                       offset ? QString::number(offset->y()) : QStringLiteral("null"),
                       flagText(p.isMaximized), flagText(p.isFullscreen)));
    if (!controller)
        co_return;
    if (type != WindowType::Main)
        co_await restoreSubWindow(context, controller, windowId, p, size, offset);
    else
        restoreMainWindow(*context, *controller, p, size, offset);
}

// A given screen wins over the saved frame. Otherwise the frame is restored when the window had no
// session before, so a window that already shows sessions does not jump when another is added.
QCoro::Task<void> WindowFrames::setNewConnectWindowFrame(int windowId, QString peerId,
                                                         int prevSessionCount, WindowType type,
                                                         std::optional<int> display,
                                                         std::optional<QRectF> screenRect)
{
    if (screenRect) {
        co_await tryMoveToScreenAndSetFullscreen(screenRect);
    } else if (prevSessionCount == 0) {
        co_await restoreWindowPosition(type, windowId, peerId, display);
    }
}

QCoro::Task<void> WindowFrames::tryMoveToScreenAndSetFullscreen(std::optional<QRectF> screenRect)
{
    if (!screenRect)
        co_return;
    QPointer<WindowContext> context = m_context;
    StateGlobal &state = context->stateGlobal();
    platform::WindowController *controller =
        context->multiWindow().controller(state.windowId < 0 ? 0 : state.windowId);
    if (!controller)
        co_return;
    const QRectF frame(controller->frame());
    // A small frame inside the wanted screen: one that starts at (1920, 0) gives 600 x 400 at
    // (1950, 30). Its size matters little, as full screen follows.
    const QRectF target(screenRect->left() + 30, screenRect->top() + 30, 600, 400);
    if (state.fullscreen.value() && frame.left() <= target.left() && frame.top() <= target.top() &&
        frame.width() >= target.width() && frame.height() >= target.height())
        co_return;
    controller->setFrame(target.toRect());
    // The move gets time to take effect first, since full screen covers the screen the window is
    // on.
    co_await reactive::delay(kFullscreenDelay, context.data());
    if (context)
        context->stateGlobal().setFullscreen(true);
}

// Gets the screens' frames in one of three ways: from Qt, from the main window, or from the core.
// A reply that cannot be read gives an empty list.
QCoro::Task<QList<QRectF>> WindowFrames::getScreenRectList()
{
    QPointer<WindowContext> context = m_context;
    QList<QRectF> out;
    if (coreOf(*context).mainCurrentIsWayland()) {
        const bool ownScreens = !context->currentDesktopType ||
                                context->currentDesktopType == DesktopType::main ||
                                context->currentDesktopType == DesktopType::cm;
        if (ownScreens) {
            for (const ScreenInfo &s : platformScreens())
                out << s.frame;
            co_return out;
        }
        const MultiWindowCallResult result = co_await context->lumiVaneWinManager().call(
            WindowType::Main, QStringLiteral("get_screen_list"), QString());
        const std::optional<QJsonArray> screens =
            arrayFromText(result.reply.value_or(QJsonValue()).toString());
        if (!screens) {
            debugLine(QStringLiteral("Failed to parse screenList: not a JSON list"));
            co_return out;
        }
        for (const QJsonValue &screen : *screens) {
            if (auto rect = rectFromJson(screen.toObject().value("frame")))
                out << *rect;
        }
        co_return out;
    }
    const QString displays = coreOf(*context).mainGetDisplays();
    if (displays.isEmpty())
        co_return out;
    const std::optional<QJsonArray> list = arrayFromText(displays);
    if (!list) {
        debugLine(QStringLiteral("Failed to parse displays: not a JSON list"));
        co_return out;
    }
    for (const QJsonValue &d : *list) {
        const QJsonObject o = d.toObject();
        const double x = o.value("x").toDouble();
        const double y = o.value("y").toDouble();
        // The core gives a corner and a size, so the far corner is added up: x 1920 with w 1280
        // ends at 3200. Missing numbers count as 0.
        out << QRectF(QPointF(x, y),
                      QPointF(x + o.value("w").toDouble(), y + o.value("h").toDouble()));
    }
    co_return out;
}

} // namespace lv
