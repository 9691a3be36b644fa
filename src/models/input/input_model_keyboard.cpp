// The keyboard of the input model: the live key path, modifier tracking with the releases owed
// to the peer, lock modes, entering and leaving the image, and the mobile actions.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/input/input_model.h"
#include "models/input/relative_mouse_model.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"

#include <QTimer>

namespace lv {

// Turns local key events into key messages for the peer and keeps the modifier flags that mouse
// messages also read. Each tracked modifier press stores its matching release, and entering or
// leaving the image plays the stored releases through the same key path. Key events share one
// sender, which adds the lock state and does not wait for an answer. The mobile actions use that
// sender or the mouse messages.
Q_DECLARE_LOGGING_CATEGORY(lcInput)

namespace {

constexpr quint32 kMetaLeftUsage = 0x700E3;
constexpr quint32 kMetaRightUsage = 0x700E7;

bridge::LumivaneImpl &bridgeOf(FFI &ffi)
{
    return ffi.context().platformFFI().ffiBind();
}

// Nobody waits for an input message; a failure is only logged.
template <typename T> void logFailure(const reactive::Future<T> &future, const char *what)
{
    // The text is captured as a bare pointer and read when the future finishes, so callers must
    // pass something that lives that long, such as a string literal.
    future.onFinished([what](const reactive::Future<T> &done) {
        if (!done.hasError())
            return;
        try {
            std::rethrow_exception(done.error());
        } catch (const std::exception &e) {
            qCWarning(lcInput) << what << "failed:" << e.what();
        } catch (...) {
            qCWarning(lcInput) << what << "failed";
        }
    });
}

} // namespace

// Packs the lock keys as bits 2, 4 and 8, so Caps Lock with Scroll Lock gives 10. A reader set on
// the model takes precedence over the platform's.
int InputModel::buildLockModes() const
{
    const LockState state = m_lockStateReader ? m_lockStateReader() : platform::readLockKeys();
    int modes = 0;
    if (state.capsLock)
        modes |= 2;
    if (state.numLock)
        modes |= 4;
    if (state.scrollLock)
        modes |= 8;
    return modes;
}

// Returns true on every path, whether or not the key was sent. Relative mouse mode is asked before
// the tracking, so it sees the modifier flags as they were before this event.
bool InputModel::handleKeyEvent(const RemoteKeyEvent &event)
{
    FFI *ffi = session();
    if (!ffi || isViewOnly() || isCamera())
        return true;
    if (!isInputSourceVellum(ffi->context()))
        return true;
    if (event.physicalKey == kMetaLeftUsage || event.physicalKey == kMetaRightUsage)
        return true;
    // The exit shortcut of relative mouse mode is not the peer's.
    if (m_relativeMouse->handleKeyEvent(event, m_alt, m_command, m_ctrl))
        return true;
    if (event.kind == RemoteKeyEvent::Kind::up)
        handleModifierKeyUp(event);
    else if (event.kind == RemoteKeyEvent::Kind::down)
        handleModifierKeyDown(event);
    // Only the low 16 bits of the physical key are sent: 0x700E0 becomes 0xE0. Any kind other than
    // up goes out as a press.
    newKeyboardMode(event.character, int(event.physicalKey & 0xFFFF),
                    event.kind != RemoteKeyEvent::Kind::up);
    return true;
}

// Left and right share one flag, while m_toReleaseKeys has a slot for each side.
bool &InputModel::modifierFlag(ToReleaseKeys::Slot slot)
{
    switch (slot) {
    case ToReleaseKeys::lShift:
    case ToReleaseKeys::rShift:
        return m_shift;
    case ToReleaseKeys::lCtrl:
    case ToReleaseKeys::rCtrl:
        return m_ctrl;
    case ToReleaseKeys::lAlt:
    case ToReleaseKeys::rAlt:
        return m_alt;
    default:
        return m_command;
    }
}

void InputModel::handleModifierKeyDown(const RemoteKeyEvent &event)
{
    const auto slot = ToReleaseKeys::slotOf(event.logicalKey);
    if (!slot)
        return;
    modifierFlag(*slot) = true;
    // This is the up event that enterOrLeave plays if the real one has not come by then;
    // handleModifierKeyUp discards it when it does.
    RemoteKeyEvent release;
    release.kind = RemoteKeyEvent::Kind::up;
    release.physicalKey = event.physicalKey;
    release.logicalKey = event.logicalKey;
    release.timeStamp = event.timeStamp;
    m_toReleaseKeys[*slot] = release;
}

void InputModel::handleModifierKeyUp(const RemoteKeyEvent &event)
{
    const auto slot = ToReleaseKeys::slotOf(event.logicalKey);
    if (!slot)
        return;
    modifierFlag(*slot) = false;
    m_toReleaseKeys[*slot].reset();
}

void InputModel::newKeyboardMode(const QString &character, int usbHid, bool down)
{
    FFI *ffi = session();
    if (!ffi)
        return;
    logFailure(bridgeOf(*ffi).sessionHandleVellumKeyEvent(m_sessionId, character, usbHid,
                                                          buildLockModes(), down),
               "key event");
}

void InputModel::resetModifiers()
{
    m_shift = m_ctrl = m_alt = m_command = false;
}

QCoro::Task<void> InputModel::updateKeyboardMode()
{
    QPointer<InputModel> self = this;
    FFI *ffi = session();
    if (!ffi)
        co_return;
    const std::optional<QString> mode = co_await bridgeOf(*ffi).sessionGetKeyboardMode(m_sessionId);
    if (!self)
        co_return;
    // An empty answer selects the legacy mode.
    setKeyboardMode(mode.value_or(QStringLiteral("legacy")));
}

void InputModel::enterOrLeave(bool enter)
{
    // The releases go first, while the flags still stand: handleKeyEvent clears each flag and slot
    // and sends the up event, so that the peer is not left with a modifier held.
    m_toReleaseKeys.release([this](const RemoteKeyEvent &e) { handleKeyEvent(e); });
    // Makes a press that comes before any move send the position first, in processEventToPeer.
    m_movedSinceEnter = false;
    m_pointerInImage = enter;
    m_lastWheelTime = 0;
    if (!enter)
        resetModifiers();
    m_relativeMouse->onEnterOrLeaveImage(enter);
    cancelFling();
    // The local state above is reset even without a session.
    FFI *ffi = session();
    if (!ffi)
        return;
    if (!isInputSourceVellum(ffi->context())) {
        try {
            bridgeOf(*ffi).sessionEnterOrLeave(m_sessionId, enter);
        } catch (const std::exception &e) {
            qCWarning(lcInput) << "enter or leave failed:" << e.what();
        }
    }
    if (enter)
        logFailure(bridgeOf(*ffi).setCurSessionId(m_sessionId), "set current session");
}

// Sends a release for both sides of four modifiers without checking which are held, then clears
// the flags and leaves the mode. Does nothing when the mode is off.
void InputModel::exitRelativeMouseModeWithKeyRelease()
{
    FFI *ffi = session();
    if (!ffi || !m_relativeMouseMode.value())
        return;
    for (const char *name :
         {"Control_L", "Control_R", "Alt_L", "Alt_R", "Shift_L", "Shift_R", "Meta_L", "Meta_R"}) {
        logFailure(bridgeOf(*ffi).sessionInputKey(m_sessionId, QString::fromLatin1(name), false,
                                                  false, false, false, false, false),
                   "key release");
    }
    resetModifiers();
    setRelativeMouseMode(false);
}

// Callers check the keyboard permission, as neither this nor newKeyboardMode does. If the model is
// destroyed during the 100 ms wait, no release is sent.
QCoro::Task<void> InputModel::tapHidKey(int usage)
{
    QPointer<InputModel> self = this;
    newKeyboardMode(QStringLiteral("vellum_key"), usage, true);
    co_await reactive::delay(std::chrono::milliseconds(100), this);
    if (self)
        newKeyboardMode(QStringLiteral("vellum_key"), usage, false);
}

QCoro::Task<void> InputModel::onMobilePower()
{
    if (keyboardPerm())
        co_await tapHidKey(102);
}

QCoro::Task<void> InputModel::onMobileVolumeUp()
{
    if (keyboardPerm())
        co_await tapHidKey(128);
}

QCoro::Task<void> InputModel::onMobileVolumeDown()
{
    if (keyboardPerm())
        co_await tapHidKey(129);
}

QCoro::Task<void> InputModel::onMobileHome()
{
    co_await tap(MouseButtons::wheel);
}

// Holds for 500 ms the button that onMobileHome only taps.
QCoro::Task<void> InputModel::onMobileApps()
{
    QPointer<InputModel> self = this;
    co_await sendMouse(QStringLiteral("down"), MouseButtons::wheel);
    if (!self)
        co_return;
    co_await reactive::delay(std::chrono::milliseconds(500), this);
    if (self)
        co_await sendMouse(QStringLiteral("up"), MouseButtons::wheel);
}

QCoro::Task<void> InputModel::onMobileBack()
{
    FFI *ffi = session();
    const QString version = ffi ? peerVersion() : QStringLiteral("1.3.8");
    bool newEnough = true;
    // A 1.3.7 peer gets the right button, 1.3.8 and later the back button. Without a session
    // newEnough stays true, but tap then sends nothing.
    if (ffi)
        newEnough = versionCmp(ffi->context(), version, QStringLiteral("1.3.8")) >= 0;
    const auto button = newEnough ? MouseButtons::back : MouseButtons::right;
    co_await tap(button);
}

} // namespace lv
