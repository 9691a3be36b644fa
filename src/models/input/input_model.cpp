/*
 * Holds one session's input state and connects it to the session's canvas, cursor and relative
 * mouse models. The constructor does the wiring, so those canvas and cursor models must exist
 * before it runs. The session object is held weakly and looked up on each call, so the getters
 * answer with a fallback once it is gone. The plain setters emit changed() only when the value
 * really differs.
 */
#include "models/input/input_model.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/input/relative_mouse_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "reactive/assign.h"
#include "reactive/tasks.h"

#include <QTimer>

namespace lv {

Q_LOGGING_CATEGORY(lcInput, "lumivane.input")

QString toString(MouseButtons button)
{
    switch (button) {
    case MouseButtons::left:
        return QStringLiteral("left");
    case MouseButtons::right:
        return QStringLiteral("right");
    case MouseButtons::wheel:
        return QStringLiteral("wheel");
    case MouseButtons::back:
        return QStringLiteral("back");
    }
    // Reached only by a value outside the enum; leaving out a default case lets the compiler warn
    // when a new button is not handled.
    return {};
}

QString mouseButtonName(int buttons)
{
    switch (buttons) {
    case 1:
        return QStringLiteral("left");
    case 2:
        return QStringLiteral("right");
    case 4:
        return QStringLiteral("wheel");
    case 8:
        return QStringLiteral("back");
    case 16:
        return QStringLiteral("forward");
    default:
        return {};
    }
}

InputModel::InputModel(FFI *parent)
    : QObject(parent)
    , m_sessionId(parent->sessionId)
    , m_parent(parent)
{
    // The session object's context is not bound yet while it builds its models: the watcher
    // reaches it only when the mode changes.
    m_relativeModeWatcher = m_relativeMouseMode.subscribe(this, [this](bool on) {
        FFI *ffi = session();
        // The shared state is keyed by peer id, so a change made before the id is known is not
        // recorded there.
        if (!ffi || ffi->id.isEmpty())
            return;
        const QString peerId = ffi->id;
        ffi->context().stateGlobal().relativeMouseModeState.modify(
            [&](QMap<QString, bool> &states) { states.insert(peerId, on); });
    });
    // The canvas and the cursor model were built before this model by the same session object.
    connect(parent->canvasModel, &CanvasModel::refreshMousePosRequested, this,
            &InputModel::refreshMousePos);
    // moveMouse() is a coroutine and a slot cannot await it, so it is spawned as a task of its
    // own.
    connect(parent->cursorModel, &CursorModel::moveMouseRequested, this,
            [this](double x, double y) { reactive::spawn(moveMouse(x, y), "move the mouse"); });
    // The cursor model keeps this function and may call it after this model is gone; the guarded
    // pointer then yields no point. The mapping runs non-strict, as a mouse with the left button
    // held (1) and an empty event type.
    parent->cursorModel->setPointInRemoteRect(
        [self = QPointer<InputModel>(this)](const QRectF &rect,
                                            QPointF target) -> std::optional<QPointF> {
            if (!self)
                return std::nullopt;
            return getPointInRemoteRect(false, self->peerPlatform(), QStringLiteral("mouse"),
                                        QString(), rect, 1, target.x(), target.y());
        });
    buildRelativeMouseModel(parent);
}

InputModel::~InputModel()
{
    // It holds this model's state: it goes first.
    delete m_relativeMouse;
}

FFI *InputModel::session() const
{
    return m_parent.data();
}

bool InputModel::keyboardPerm() const
{
    FFI *ffi = session();
    // A permission the peer has not reported counts as granted, but a missing session counts as
    // denied.
    return ffi && ffi->ffiModel->permissions().value(QStringLiteral("keyboard"), true);
}

bool InputModel::isViewOnly() const
{
    FFI *ffi = session();
    return ffi && ffi->ffiModel->viewOnly();
}

bool InputModel::showMyCursor() const
{
    FFI *ffi = session();
    return ffi && ffi->ffiModel->showMyCursor();
}

std::optional<QString> InputModel::peerPlatform() const
{
    FFI *ffi = session();
    if (!ffi)
        return std::nullopt;
    return ffi->ffiModel->pi().platform;
}

QString InputModel::peerVersion() const
{
    FFI *ffi = session();
    return ffi ? ffi->ffiModel->pi().version : QString();
}

double InputModel::devicePixelRatio() const
{
    FFI *ffi = session();
    // A ratio of 1.0 leaves coordinates unscaled when there is no session to ask.
    return ffi ? ffi->canvasModel->devicePixelRatio() : 1.0;
}

bool InputModel::useEdgeScroll() const
{
    FFI *ffi = session();
    return ffi && ffi->canvasModel->scrollStyle() == ScrollStyle::scrolledge;
}

bool InputModel::isCamera() const
{
    FFI *ffi = session();
    return ffi && ffi->connType == ConnType::viewCamera;
}

void InputModel::setKeyboardMode(const QString &keyboardMode)
{
    if (reactive::assignIfChanged(m_keyboardMode, keyboardMode))
        emit changed();
}

void InputModel::setShift(bool shift)
{
    if (reactive::assignIfChanged(m_shift, shift))
        emit changed();
}

void InputModel::setCtrl(bool ctrl)
{
    if (reactive::assignIfChanged(m_ctrl, ctrl))
        emit changed();
}

void InputModel::setTrackpadSpeed(int trackpadSpeed)
{
    if (reactive::assignIfChanged(m_trackpadSpeed, trackpadSpeed))
        emit changed();
}

void InputModel::setTrackpadSpeedFactor(double trackpadSpeedFactor)
{
    if (reactive::assignIfChanged(m_trackpadSpeedFactor, trackpadSpeedFactor))
        emit changed();
}

QCoro::Task<void> InputModel::updateTrackpadSpeed()
{
    // The model can be destroyed while the coroutine waits for the stored value, so members may be
    // touched after the await only once this pointer has been checked.
    QPointer<InputModel> self = this;
    FFI *ffi = session();
    if (!ffi)
        co_return;
    const std::optional<qint32> stored =
        co_await ffi->context().platformFFI().ffiBind().sessionGetTrackpadSpeed(m_sessionId);
    if (!self)
        co_return;
    // A value out of range falls back to 100 instead of being clamped to the nearest limit: a
    // stored 5 gives 100, not 10.
    int speed = stored.value_or(100);
    if (speed < kMinTrackpadSpeed || speed > kMaxTrackpadSpeed)
        speed = 100;
    setTrackpadSpeed(speed);
    // Derived from the checked speed, so percent and factor describe the same setting; 250 gives
    // 2.5.
    setTrackpadSpeedFactor(speed / 100.0);
}

void InputModel::setCancelPointerLockCenterDebounce(std::function<void()> cancel)
{
    m_cancelPointerLockCenterDebounce = std::move(cancel);
}

void InputModel::setLockStateReader(std::function<LockState()> reader)
{
    m_lockStateReader = std::move(reader);
}

// Stops a pending fling and clears its state; with no timer it only resets the flag, so repeated
// calls do no harm.
void InputModel::cancelFling()
{
    if (m_flingTimer) {
        m_flingTimer->stop();
        // Deletion is deferred because the call may come from the timer's own timeout, where
        // deleting it at once would destroy the sender in the middle of its signal.
        m_flingTimer->deleteLater();
    }
    // The timer still exists until the event loop deletes it, so the guarded pointer would not
    // become null by itself yet.
    m_flingTimer = nullptr;
    // Without its pending tick the fling is over.
    m_flingRunning = false;
}

} // namespace lv
