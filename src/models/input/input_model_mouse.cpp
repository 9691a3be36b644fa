// The mouse of the input model: the message forms, the modifier decoration, the pointer handlers
// over the remote image and the taps and moves of touch gestures and mobile actions.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/input/input_model.h"
#include "models/input/relative_mouse_model.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"

#include <cmath>

namespace lv {

// Turns pointer events over the remote image, and the taps and moves of gestures, into JSON mouse
// messages for the core. Pointer events are filtered by session mode and may be taken by the
// relative mouse model; the rest have their button changes worked out, their point mapped and the
// held modifiers added before sending. Presses carry no position of their own, so a move has to
// reach the peer before them. Gesture methods skip the mapping and await the core.
Q_DECLARE_LOGGING_CATEGORY(lcInput)

namespace {

QString kindName(PointerDeviceKind kind)
{
    switch (kind) {
    case PointerDeviceKind::mouse:
        return QStringLiteral("mouse");
    case PointerDeviceKind::touch:
        return QStringLiteral("touch");
    case PointerDeviceKind::stylus:
        return QStringLiteral("stylus");
    case PointerDeviceKind::invertedStylus:
        return QStringLiteral("invertedStylus");
    case PointerDeviceKind::trackpad:
        return QStringLiteral("trackpad");
    case PointerDeviceKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Cuts towards zero: 12.9 gives 12 and -3.7 gives -3.
QString intText(double value)
{
    return QString::number(qint64(std::trunc(value)));
}

} // namespace

// Only held modifiers are added; one that is up leaves no key in the message at all.
MouseMessage InputModel::modify(MouseMessage msg) const
{
    const QString yes = QStringLiteral("true");
    if (m_ctrl)
        msg.insert(QStringLiteral("ctrl"), yes);
    if (m_shift)
        msg.insert(QStringLiteral("shift"), yes);
    if (m_alt)
        msg.insert(QStringLiteral("alt"), yes);
    if (m_command)
        msg.insert(QStringLiteral("command"), yes);
    return msg;
}

void InputModel::sendMouseText(const QString &text)
{
    FFI *ffi = session();
    if (!ffi)
        return;
    const auto sent = ffi->context().platformFFI().ffiBind().sessionSendMouse(m_sessionId, text);
    // The callback captures nothing of the model, so it may run after the model is gone.
    sent.onFinished([](const reactive::Future<void> &done) {
        if (done.hasError())
            qCWarning(lcInput) << "mouse message refused by the core";
    });
}

void InputModel::sendMessage(const MouseMessage &msg)
{
    sendMouseText(msg.toJson());
}

void InputModel::onPointDownImage(const InputPointerEvent &event)
{
    qCDebug(lcInput).noquote() << "onPointDownImage " + kindName(event.kind);
    m_stopFling = true;
    // Each press starts without data on other windows, and the first mouse move of the drag
    // fetches it. Raising the generation makes a fetch still under way drop its result. This comes
    // before the early returns, so it also holds for a press that is not sent.
    m_refreshCoordsOnMove = true;
    m_remoteWindowCoords.clear();
    m_windowFrame.reset();
    ++m_coordsFetchGeneration;
    if ((isViewOnly() && !showMyCursor()) || isCamera())
        return;
    if (m_relativeMouseMode.value())
        m_relativeMouse->updatePointerRegionTopLeftGlobal(event);
    if (event.kind != PointerDeviceKind::mouse)
        m_isPhysicalMouse.set(false);
    // Touch and other kinds stop here, having just cleared the mark; onPointHoverImage sets it
    // again for a mouse.
    if (!m_isPhysicalMouse.value())
        return;
    if (m_relativeMouseMode.value()) {
        reactive::spawn(m_relativeMouse->sendRelativeMouseButton(
                            getMouseEvent(event, QStringLiteral("mousedown"))),
                        "relative button");
        return;
    }
    handleMouse(getMouseEvent(event, QStringLiteral("mousedown")), event.position);
}

void InputModel::onPointUpImage(const InputPointerEvent &event)
{
    m_refreshCoordsOnMove = false;
    // Keeps a fetch that finishes after the release from being stored.
    ++m_coordsFetchGeneration;
    if ((isViewOnly() && !showMyCursor()) || isCamera())
        return;
    if (m_relativeMouseMode.value())
        m_relativeMouse->updatePointerRegionTopLeftGlobal(event);
    if (event.kind != PointerDeviceKind::mouse || !m_isPhysicalMouse.value())
        return;
    if (m_relativeMouseMode.value()) {
        reactive::spawn(m_relativeMouse->sendRelativeMouseButton(
                            getMouseEvent(event, QStringLiteral("mouseup"))),
                        "relative button");
        return;
    }
    handleMouse(getMouseEvent(event, QStringLiteral("mouseup")), event.position);
}

void InputModel::onPointMoveImage(const InputPointerEvent &event)
{
    if ((isViewOnly() && !showMyCursor()) || isCamera() || event.kind != PointerDeviceKind::mouse)
        return;
    if (m_relativeMouseMode.value())
        m_relativeMouse->updatePointerRegionTopLeftGlobal(event);
    if (m_refreshCoordsOnMove) {
        // Cleared before the fetch starts, so a drag asks once however many moves follow.
        m_refreshCoordsOnMove = false;
        reactive::spawn(fetchRemoteWindowCoords(), "fetch other remote windows' coordinates");
    }
    if (!m_isPhysicalMouse.value())
        return;
    // A true result ends the handling here, so getMouseEvent does not run and m_lastButtons keeps
    // its value.
    if (m_relativeMouse->handleRelativeMouseMove(event.localPosition))
        return;
    handleMouse(getMouseEvent(event, QStringLiteral("mousemove")), event.position, useEdgeScroll());
}

void InputModel::onPointHoverImage(const InputPointerEvent &event)
{
    m_stopFling = true;
    if ((isViewOnly() && !showMyCursor()) || event.kind != PointerDeviceKind::mouse)
        return;
    if (m_relativeMouseMode.value())
        m_relativeMouse->updatePointerRegionTopLeftGlobal(event);
    m_isPhysicalMouse.set(true);
    if (m_relativeMouse->handleRelativeMouseMove(event.localPosition))
        return;
    handleMouse(getMouseEvent(event, QStringLiteral("mousemove")), event.position, useEdgeScroll());
}

// Compares the button mask with the previous one and stores the new one, so it must run once per
// event: a second call would find no change.
MouseEventMap InputModel::getMouseEvent(const InputPointerEvent &event, const QString &type)
{
    const int b = event.buttons;
    const int l = m_lastButtons;
    const bool releaseClears = type == QLatin1String("mouseup") && b == l;
    MouseEventMap out;
    out.type = type;
    if (type == QLatin1String("mousemove")) {
        if (b != l) {
            // A move with a changed mask becomes a press or release of the difference: 1 to 3 is a
            // press of 2, and 3 to 1 a release of 2.
            if (b - l > 0) {
                out.type = QStringLiteral("mousedown");
                out.buttons = b - l;
            } else {
                out.type = QStringLiteral("mouseup");
                out.buttons = l - b;
            }
        } else {
            out.buttons = l;
        }
    } else {
        // When the mask is 0, as after the last button goes up, the previous mask names the
        // button: 1 followed by 0 gives 1.
        out.buttons = b != 0 ? b : l;
    }
    // A release that still reports the old mask stores 0; otherwise the next move with mask 0
    // would be read as a second release.
    m_lastButtons = releaseClears ? 0 : b;
    return out;
}

// Returns the message as sent, or nothing if none was. The flags stand in a different order than
// in processEventToPeer, which takes edgeScroll last.
std::optional<MouseMessage> InputModel::handleMouse(const MouseEventMap &evt, QPointF position,
                                                    bool edgeScroll, bool moveCanvas, bool onExit)
{
    auto msg = processEventToPeer(evt, position, moveCanvas, onExit, edgeScroll);
    // Without keyboard and mouse control the point is still mapped, so that the canvas follows
    // the pointer, but the peer gets nothing.
    if (!msg || !keyboardPerm())
        return std::nullopt;
    MouseMessage decorated = modify(std::move(*msg));
    sendMessage(decorated);
    return decorated;
}

// Builds the message without modifiers, which handleMouse adds. A move is marked by an empty type,
// and an unknown event type yields nothing.
std::optional<MouseMessage> InputModel::processEventToPeer(const MouseEventMap &evt,
                                                           QPointF position, bool moveCanvas,
                                                           bool onExit, bool edgeScroll)
{
    if (!session() || isCamera())
        return std::nullopt;
    const double x = position.x();
    const double y = std::max(0.0, position.y());
    // Also stores the position in m_lastMousePos, even when the event is withheld.
    if (checkPeerControlProtected(x, y))
        return std::nullopt;
    QString type;
    if (evt.type == QLatin1String("mousedown")) {
        type = QStringLiteral("down");
    } else if (evt.type == QLatin1String("mouseup")) {
        type = QStringLiteral("up");
    } else if (evt.type == QLatin1String("mousemove")) {
        m_movedSinceEnter = true;
    } else {
        return std::nullopt;
    }
    // The press message has no position, so without a move since entering it would act wherever
    // the peer's pointer stood. The nested call is itself a move, so it cannot come back to this
    // branch.
    if (type == QLatin1String("down") && !m_movedSinceEnter) {
        m_lastMousePos = QPointF(x, y);
        refreshMousePos();
    }
    const bool isMove = type.isEmpty();
    // For a press or release the point only decides whether to send; the message then carries 0
    // for both coordinates.
    const auto point = handlePointerDevicePos(QStringLiteral("mouse"), isMove, type, x, y,
                                              evt.buttons, edgeScroll, moveCanvas, onExit);
    if (!point)
        return std::nullopt;
    // Built in one go: this runs for every pointer move.
    return MouseMessage{{QStringLiteral("buttons"), mouseButtonName(evt.buttons)},
                        {QStringLiteral("type"), type},
                        {QStringLiteral("x"), isMove ? intText(point->x()) : QStringLiteral("0")},
                        {QStringLiteral("y"), isMove ? intText(point->y()) : QStringLiteral("0")}};
}

QCoro::Task<void> InputModel::sendMouse(QString type, MouseButtons button)
{
    FFI *ffi = session();
    if (!ffi || !keyboardPerm() || isCamera())
        co_return;
    const MouseMessage msg =
        modify({{QStringLiteral("type"), type}, {QStringLiteral("buttons"), toString(button)}});
    co_await ffi->context().platformFFI().ffiBind().sessionSendMouse(m_sessionId, msg.toJson());
}

// Awaiting the press before sending the release keeps the two in order. If the model is gone by
// then, no release is sent.
QCoro::Task<void> InputModel::tap(MouseButtons button)
{
    QPointer<InputModel> self = this;
    co_await sendMouse(QStringLiteral("down"), button);
    if (self)
        co_await sendMouse(QStringLiteral("up"), button);
}

// The caller must pair this with tapUp, as nothing here releases the button later.
QCoro::Task<void> InputModel::tapDown(MouseButtons button)
{
    co_await sendMouse(QStringLiteral("down"), button);
}

QCoro::Task<void> InputModel::tapUp(MouseButtons button)
{
    co_await sendMouse(QStringLiteral("up"), button);
}

QCoro::Task<void> InputModel::moveMouse(double x, double y)
{
    FFI *ffi = session();
    if (!ffi || !keyboardPerm() || isCamera())
        co_return;
    // Apart from held modifiers the message has only x and y, with no type or buttons.
    const MouseMessage msg =
        modify({{QStringLiteral("x"), intText(x)}, {QStringLiteral("y"), intText(y)}});
    co_await ffi->context().platformFFI().ffiBind().sessionSendMouse(m_sessionId, msg.toJson());
}

QCoro::Task<void> InputModel::scroll(int y)
{
    FFI *ffi = session();
    // Without the session object there is no session to send to.
    if (!ffi || isCamera())
        co_return;
    // Held modifiers go along, so a wheel step with Ctrl down reaches the peer marked as such.
    const MouseMessage msg = modify({{QStringLiteral("id"), ffi->id},
                                     {QStringLiteral("type"), QStringLiteral("wheel")},
                                     {QStringLiteral("y"), QString::number(y)}});
    co_await ffi->context().platformFFI().ffiBind().sessionSendMouse(m_sessionId, msg.toJson());
}

QCoro::Task<void> InputModel::sendMobileRelativeMouseMove(double dx, double dy)
{
    FFI *ffi = session();
    if (!ffi || !keyboardPerm() || isCamera() || !isRelativeMouseModeSupported() ||
        !m_relativeMouseMode.value())
        co_return;
    // Fractions carry over between calls: two moves of 0.6 send nothing, then 1, and leave 0.2. As
    // trunc cuts towards zero, negative moves work the same way.
    m_relativeRemainderX += dx;
    m_relativeRemainderY += dy;
    const qint64 ix = qint64(std::trunc(m_relativeRemainderX));
    const qint64 iy = qint64(std::trunc(m_relativeRemainderY));
    // Taken off before the await, so a call that starts meanwhile does not count the same pixels
    // again.
    m_relativeRemainderX -= double(ix);
    m_relativeRemainderY -= double(iy);
    if (ix == 0 && iy == 0)
        co_return;
    const MouseMessage msg = modify({{QStringLiteral("type"), QStringLiteral("move_relative")},
                                     {QStringLiteral("x"), QString::number(ix)},
                                     {QStringLiteral("y"), QString::number(iy)}});
    co_await ffi->context().platformFFI().ffiBind().sessionSendMouse(m_sessionId, msg.toJson());
}

void InputModel::tryMoveEdgeOnExit(QPointF position)
{
    // Leaving is one more move: a view-only session that does not show this pointer to the peer
    // neither sends it nor lets the picture follow it.
    if (isViewOnly() && !showMyCursor())
        return;
    // The move is made up with no buttons and bypasses getMouseEvent, so m_lastButtons stays as it
    // was. The flags turn edge scrolling off, let the canvas follow and pull the point to the
    // nearest display edge.
    handleMouse({0, QStringLiteral("mousemove")}, exitPosition(position), false, true, true);
}

void InputModel::refreshMousePos()
{
    // A pointer never seen over the picture has no position to send: (0, 0) would move the peer's
    // pointer, and the picture, to their top-left corner.
    if (!m_lastMousePos)
        return;
    // The step from the stored position is zero, so a resend does not take the mouse back;
    // checkPeerControlProtected withholds it while the peer's user has the mouse.
    handleMouse({0, QStringLiteral("mousemove")}, *m_lastMousePos, useEdgeScroll());
}

// Moves only the local picture and sends nothing to the peer.
void InputModel::followLastPointer()
{
    FFI *ffi = session();
    if (!ffi || !m_lastMousePos || isCamera() || (isViewOnly() && !showMyCursor()) ||
        m_relativeMouseMode.value() || useEdgeScroll())
        return;
    // While the peer's own user holds the mouse the pointer's moves did not move the picture.
    const CursorModel &cursor = *ffi->cursorModel;
    if (cursor.isPeerControlProtected() || !cursor.localHasMouse())
        return;
    CanvasModel &canvas = *ffi->canvasModel;
    // The stored position counts from the window, so it needs the same shift to the canvas area as
    // in handlePointerDevicePos.
    canvas.moveDesktopMouse(m_lastMousePos->x() - canvas.leftToEdge(),
                            m_lastMousePos->y() - canvas.topToEdge());
}

} // namespace lv
