/*
 * Holds the values that a window and its peer sessions share between screens: a per-window object
 * with setters, and registry entries found again through tags built from a peer ID. A fullscreen
 * or maximized change is stored first, and the edge and border widths are then worked out from the
 * stored flags. Registry entries go through init, find and remove under the same tag; a repeated
 * init resets an entry, except for the privacy mode and the connection type, which keep their
 * value. The per-window object is created on first access through the window context.
 */
#include "models/session/state_model.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"

#include <QLoggingCategory>

namespace lv {

Q_LOGGING_CATEGORY(lcState, "lumivane.state")

namespace {
const QString kZoomCursor = QStringLiteral("zoom-cursor");
}

StateGlobal::StateGlobal(WindowContext &context)
    : m_context(context)
{}

void StateGlobal::setFullscreen(bool value, bool procWnd)
{
    if (value == fullscreen.value())
        return;
    // The flag is stored first because procFullscreenNative() takes no mode argument and reads it
    // back; called earlier, it would set the widths and the native window for the old mode.
    fullscreen.set(value);
    showTabBar.set(!value);
    procFullscreenNative(procWnd);
}

void StateGlobal::procFullscreenNative(bool procWnd)
{
    const double width = refreshResizeEdgeSize();
    qCDebug(lcState).noquote() << QStringLiteral("fullscreen: %1, resizeEdgeSize: %2")
                                      .arg(fullscreen.value() ? QStringLiteral("true")
                                                              : QStringLiteral("false"))
                                      .arg(width);
    windowBorderWidth.set(fullscreen.value() ? 0.0 : kWindowBorderWidth);
    if (procWnd) {
        // A negative windowId, the value before one is assigned, stands for window 0. Without a
        // controller for that id only the native call is skipped; the widths are already updated.
        if (auto *controller = m_context.multiWindow().controller(windowId < 0 ? 0 : windowId))
            controller->setFullScreen(fullscreen.value());
    }
}

double StateGlobal::refreshResizeEdgeSize()
{
    // Either flag alone removes the edge, so leaving fullscreen while still maximized gives 0.0;
    // 5.0 returns only when both are false.
    const double width = (fullscreen.value() || isMaximized.value()) ? 0.0 : 5.0;
    resizeEdgeSize.set(width);
    return width;
}

void StateGlobal::setMaximized(bool value)
{
    // In fullscreen the whole call is dropped, so isMaximized keeps its earlier value and the zero
    // border is not overwritten.
    if (fullscreen.value())
        return;
    if (value != isMaximized.value()) {
        isMaximized.set(value);
        refreshResizeEdgeSize();
    }
    windowBorderWidth.set(isMaximized.value() ? 0.0 : kWindowBorderWidth);
}

// An empty inputSource means nothing is cached yet, so the core is asked; later calls return the
// cached text unless force is set.
QString StateGlobal::getInputSource(bool force)
{
    if (!force && !inputSource.isEmpty())
        return inputSource;
    // A source the core cannot name leaves the one known before (none: the default source).
    inputSource = coreReadOr(inputSource, "main_get_input_source", [this] {
        return m_context.platformFFI().ffiBind().mainGetInputSource();
    });
    return inputSource;
}

QCoro::Task<void> StateGlobal::setInputSource(QUuid sessionId, QString value)
{
    co_await m_context.platformFFI().ffiBind().mainSetInputSource(sessionId, value);
    // The cache is refilled from the core rather than from value, so it holds what the core
    // reports after the change. Without force the old cached text would come back.
    getInputSource(true);
}

void StateGlobal::setLastResolutionGroupValue(const QString &peerId, int display,
                                              std::optional<QString> value)
{
    lastResolutionGroupValues[peerId][display] = std::move(value);
}

// Gives nullopt for an unknown peer, an unknown display and a stored nullopt alike, so callers
// cannot tell them apart. The lookup adds no entry for a peer that was never set.
std::optional<QString> StateGlobal::getLastResolutionGroupValue(const QString &peerId,
                                                                int display) const
{
    auto peer = lastResolutionGroupValues.constFind(peerId);
    if (peer == lastResolutionGroupValues.constEnd())
        return std::nullopt;
    return peer->value(display, std::nullopt);
}

void StateGlobal::resetLastResolutionGroupValues(const QString &peerId)
{
    // Drops the values of every display of the peer at once; an empty inner map stays behind under
    // its ID.
    lastResolutionGroupValues[peerId] = {};
}

void ConnectionType::setSecure(bool value)
{
    secure.set(value ? QStringLiteral("secure") : QStringLiteral("insecure"));
}

void ConnectionType::setDirect(bool value)
{
    // A direct route is stored as an empty string, which isValid() still accepts because it
    // differs from kInvalid.
    direct.set(value ? QString() : QStringLiteral("_relay"));
}

void ConnectionType::setStreamType(const QString &value)
{
    streamType.set(value);
}

// Becomes true once all three values have moved off the kInvalid they start with, so a partly
// filled connection type still counts as invalid.
bool ConnectionType::isValid() const
{
    const QString invalid = QString::fromLatin1(kInvalid);
    return secure.value() != invalid && direct.value() != invalid && streamType.value() != invalid;
}

QString PeerBoolOption::tag(const QString &peerId, const QString &option)
{
    // Both arguments are filled in by one arg() call, so a "%2" inside the option text is not
    // replaced in turn. Option "zoom-cursor" and peer "123" give "peer_{zoom-cursor}_123".
    return QStringLiteral("peer_{%1}_%2").arg(option, peerId);
}

void PeerBoolOption::init(reactive::Registry &registry, const QString &peerId,
                          const QString &option, const std::function<bool()> &initialGetter)
{
    // The getter runs even when the option is already registered, since its result also resets the
    // existing value; an empty getter counts as false.
    const bool initial = initialGetter ? initialGetter() : false;
    if (auto existing = registry.tryFind<Value>(tag(peerId, option))) {
        // The existing object is updated in place, so holders of its shared pointer see the reset.
        existing->set(initial);
        return;
    }
    registry.put(tag(peerId, option), std::make_shared<Value>(initial));
}

std::shared_ptr<PeerBoolOption::Value>
PeerBoolOption::find(reactive::Registry &registry, const QString &peerId, const QString &option)
{
    return registry.find<Value>(tag(peerId, option));
}

void PeerBoolOption::remove(reactive::Registry &registry, const QString &peerId,
                            const QString &option)
{
    registry.remove<Value>(tag(peerId, option));
}

QString ConnectionTypeState::tag(const QString &peerId)
{
    return QStringLiteral("connection_type_") + peerId;
}

void ConnectionTypeState::init(reactive::Registry &registry, const QString &peerId)
{
    if (!registry.isRegistered<ConnectionType>(tag(peerId)))
        registry.put(tag(peerId), std::make_shared<ConnectionType>());
}

std::shared_ptr<ConnectionType> ConnectionTypeState::find(reactive::Registry &registry,
                                                          const QString &peerId)
{
    return registry.find<ConnectionType>(tag(peerId));
}

void ConnectionTypeState::remove(reactive::Registry &registry, const QString &peerId)
{
    registry.remove<ConnectionType>(tag(peerId));
}

QString RemoteCountState::tag()
{
    return QStringLiteral("remote_count_");
}

void RemoteCountState::init(reactive::Registry &registry)
{
    // The count starts at 1, not 0, and a repeated init puts it back to 1 whatever it had reached.
    if (auto existing = registry.tryFind<reactive::Rx<int>>(tag())) {
        existing->set(1);
        return;
    }
    registry.put(tag(), std::make_shared<reactive::Rx<int>>(1));
}

std::shared_ptr<reactive::Rx<int>> RemoteCountState::find(reactive::Registry &registry)
{
    return registry.find<reactive::Rx<int>>(tag());
}

// Registers the ten per-peer states that removeSharedStates() takes out again; a state added here
// needs its counterpart there, or it stays registered after removal. The connection type and the
// remote count have their own init calls.
void initSharedStates(reactive::Registry &registry, const QString &peerId)
{
    PrivacyModeState::init(registry, peerId);
    BlockInputState::init(registry, peerId);
    CurrentDisplayState::init(registry, peerId);
    KeyboardEnabledState::init(registry, peerId);
    ShowRemoteCursorState::init(registry, peerId);
    ShowRemoteCursorLockState::init(registry, peerId);
    RemoteCursorMovedState::init(registry, peerId);
    FingerprintState::init(registry, peerId);
    PeerBoolOption::init(registry, peerId, kZoomCursor, [] { return false; });
    UnreadChatCountState::init(registry, peerId);
}

void removeSharedStates(reactive::Registry &registry, const QString &peerId)
{
    PrivacyModeState::remove(registry, peerId);
    BlockInputState::remove(registry, peerId);
    CurrentDisplayState::remove(registry, peerId);
    ShowRemoteCursorState::remove(registry, peerId);
    ShowRemoteCursorLockState::remove(registry, peerId);
    KeyboardEnabledState::remove(registry, peerId);
    RemoteCursorMovedState::remove(registry, peerId);
    FingerprintState::remove(registry, peerId);
    PeerBoolOption::remove(registry, peerId, kZoomCursor);
    UnreadChatCountState::remove(registry, peerId);
}

StateGlobal &WindowContext::stateGlobal() const
{
    if (!m_stateGlobal) {
        // The getter is const but StateGlobal keeps a non-const reference, hence the cast. The
        // window ID is copied only at creation, and window 0 leaves windowId at -1, which
        // procFullscreenNative() maps back to 0.
        m_stateGlobal = std::make_shared<StateGlobal>(const_cast<WindowContext &>(*this));
        if (m_windowId != 0)
            m_stateGlobal->windowId = m_windowId;
    }
    return *m_stateGlobal;
}

} // namespace lv
