// Relative mouse mode of the input model: the model that runs it, built with the input model's
// own state, and the calls the page and the session forward to it.

#include "context/window_context.h"
#include "models/input/input_model.h"
#include "models/input/relative_mouse_model.h"
#include "models/session/ffi.h"
#include "models/session/state_model.h"
#include "reactive/tasks.h"

namespace lv {

// Builds the relative mouse model and passes calls on to it. The build hands over the session id,
// the address of the mode flag and a set of callbacks, so both objects work on one flag and one
// pointer-in-image state. The forwarding methods dereference m_relativeMouse directly, so the
// build must come before them; disposing also removes the peer's entry from the global mode map.
void InputModel::buildRelativeMouseModel(FFI *parent)
{
    RelativeMouseModel::Inputs inputs;
    inputs.sessionId = m_sessionId;
    inputs.enabled = &m_relativeMouseMode;
    inputs.keyboardPerm = [this] {
        return keyboardPerm();
    };
    inputs.isCamera = [this] {
        return isCamera();
    };
    inputs.peerVersion = [this] {
        return peerVersion();
    };
    inputs.peerPlatform = [this] {
        return peerPlatform();
    };
    inputs.modify = [this](MouseMessage msg) {
        return modify(std::move(msg));
    };
    inputs.pointerInImage = [this] {
        return m_pointerInImage;
    };
    inputs.setPointerInImage = [this](bool in) {
        m_pointerInImage = in;
    };
    inputs.toast = [this](const QString &text, std::optional<QPointF> alignment) {
        if (FFI *ffi = session())
            ffi->prompts().toast({.text = text, .alignment = alignment});
    };
    // The input model is passed as Qt parent, so the relative mouse model is deleted along with
    // it.
    m_relativeMouse = new RelativeMouseModel(&parent->context(), std::move(inputs), this);
    // The page's pending lock-centre update has nothing left to do once the mode is off.
    m_relativeMouse->setOnDisabled([this] {
        if (m_cancelPointerLockCenterDebounce)
            m_cancelPointerLockCenterDebounce();
    });
}

bool InputModel::isRelativeMouseModeSupported() const
{
    return m_relativeMouse->isSupported();
}

bool InputModel::setRelativeMouseMode(bool on)
{
    return m_relativeMouse->setRelativeMouseMode(on);
}

void InputModel::updatePointerLockCenter()
{
    // With the mode usable the work goes on in a later turn of the event loop, so the new centre
    // is not there yet when this returns.
    reactive::spawn(m_relativeMouse->updatePointerLockCenter(), "[RelMouse] lock centre");
}

void InputModel::onWindowFocus()
{
    m_relativeMouse->onWindowFocus();
}

void InputModel::onWindowBlur()
{
    m_relativeMouse->onWindowBlur();
}

void InputModel::updateImageWidgetSize(QSizeF size)
{
    m_relativeMouse->updateImageWidgetSize(size);
}

void InputModel::disposeRelativeMouseMode()
{
    // This runs the hook set in the build, which still needs the debounce's cancel function; that
    // is why it is cleared only afterwards.
    m_relativeMouse->dispose();
    m_cancelPointerLockCenterDebounce = nullptr;
    reactive::RxBase::unsubscribe(m_relativeModeWatcher);
    m_relativeModeWatcher = {};
    FFI *ffi = session();
    if (!ffi || ffi->id.isEmpty())
        return;
    const QString peerId = ffi->id;
    auto &states = ffi->context().stateGlobal().relativeMouseModeState;
    if (states.value().contains(peerId))
        states.modify([&](QMap<QString, bool> &map) { map.remove(peerId); });
}

} // namespace lv
