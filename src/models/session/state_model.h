#pragma once

// Small values that several screens of one window see at once: the window's own state, and the
// state of each session, kept in the window's registry under tags made from the peer ID.

#include "reactive/consts.h"
#include "reactive/coro_task.h"
#include "reactive/registry.h"
#include "reactive/rx.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace lv {

class WindowContext;

enum class SvcStatus { notReady, connecting, ready };

// The window's own state; one per window.
class StateGlobal
{
public:
    explicit StateGlobal(WindowContext &context);

    int windowId = -1;
    reactive::Rx<bool> fullscreen{false};
    bool isMinimized = false;
    reactive::Rx<bool> isMaximized{false};
    reactive::Rx<bool> showTabBar{true};
    reactive::Rx<double> resizeEdgeSize{5.0};
    reactive::Rx<double> windowBorderWidth{kWindowBorderWidth};
    reactive::Rx<SvcStatus> svcStatus{SvcStatus::notReady};
    QString inputSource;
    reactive::Rx<QMap<QString, bool>> relativeMouseModeState;
    QMap<QString, QMap<int, std::optional<QString>>> lastResolutionGroupValues;
    // The window has the input focus.
    reactive::Rx<bool> isFocused{false};
    // Video connections to this machine, as the home page's status poll last saw them.
    reactive::Rx<int> videoConnectionCount{0};

    double tabBarHeight() const { return fullscreen.value() ? 0 : 28; }
    void setFullscreen(bool value, bool procWnd = true);
    void procFullscreenNative(bool procWnd);
    double refreshResizeEdgeSize();
    void setMaximized(bool value);
    QString getInputSource(bool force = false);
    QCoro::Task<void> setInputSource(QUuid sessionId, QString value);
    void setLastResolutionGroupValue(const QString &peerId, int display,
                                     std::optional<QString> value);
    std::optional<QString> getLastResolutionGroupValue(const QString &peerId, int display) const;
    void resetLastResolutionGroupValues(const QString &peerId);

private:
    WindowContext &m_context;
};

// The connection's security, route and stream type as the tab shows them.
class ConnectionType
{
public:
    static constexpr const char *kInvalid = "InvalidValueStr";

    reactive::Rx<QString> secure{QString::fromLatin1(kInvalid)};
    reactive::Rx<QString> direct{QString::fromLatin1(kInvalid)};
    reactive::Rx<QString> streamType{QString::fromLatin1(kInvalid)};

    void setSecure(bool value);
    void setDirect(bool value);
    void setStreamType(const QString &value);
    bool isValid() const;
};

namespace detail {

// One per-session value: registered under its prefix and the peer ID; init() registers it or,
// when it already is, resets it to its initial value (or keeps it, for the few that say so).
template <typename Derived, typename T> struct SharedState
{
    using Value = reactive::Rx<T>;

    static QString tag(const QString &peerId) { return QLatin1String(Derived::kPrefix) + peerId; }
    static void init(reactive::Registry &registry, const QString &peerId)
    {
        initWith(registry, tag(peerId), Derived::initial(), Derived::kKeep);
    }
    static std::shared_ptr<Value> find(reactive::Registry &registry, const QString &peerId)
    {
        return registry.find<Value>(tag(peerId));
    }
    static std::shared_ptr<Value> tryFind(reactive::Registry &registry, const QString &peerId)
    {
        return registry.tryFind<Value>(tag(peerId));
    }
    static void remove(reactive::Registry &registry, const QString &peerId)
    {
        registry.remove<Value>(tag(peerId));
    }

protected:
    static void initWith(reactive::Registry &registry, const QString &tag, T initial, bool keep)
    {
        if (auto existing = registry.tryFind<Value>(tag)) {
            if (!keep)
                existing->set(std::move(initial));
            return;
        }
        registry.put(tag, std::make_shared<Value>(std::move(initial)));
    }
};

} // namespace detail

// The privacy-mode implementation in use, "" when off; kept when a second page registers it.
struct PrivacyModeState : detail::SharedState<PrivacyModeState, QString>
{
    static constexpr const char *kPrefix = "privacy_mode_";
    static constexpr bool kKeep = true;
    static QString initial() { return {}; }
};
struct BlockInputState : detail::SharedState<BlockInputState, bool>
{
    static constexpr const char *kPrefix = "block_input_";
    static constexpr bool kKeep = false;
    static bool initial() { return false; }
};
struct CurrentDisplayState : detail::SharedState<CurrentDisplayState, int>
{
    static constexpr const char *kPrefix = "current_display_";
    static constexpr bool kKeep = false;
    static int initial() { return 0; }
};
struct KeyboardEnabledState : detail::SharedState<KeyboardEnabledState, bool>
{
    static constexpr const char *kPrefix = "keyboard_enabled_";
    static constexpr bool kKeep = false;
    static bool initial() { return true; }
};
struct ShowRemoteCursorState : detail::SharedState<ShowRemoteCursorState, bool>
{
    static constexpr const char *kPrefix = "show_remote_cursor_";
    static constexpr bool kKeep = false;
    static bool initial() { return false; }
};
struct ShowRemoteCursorLockState : detail::SharedState<ShowRemoteCursorLockState, bool>
{
    static constexpr const char *kPrefix = "show_remote_cursor_lock_";
    static constexpr bool kKeep = false;
    static bool initial() { return false; }
};
struct RemoteCursorMovedState : detail::SharedState<RemoteCursorMovedState, bool>
{
    static constexpr const char *kPrefix = "remote_cursor_moved_";
    static constexpr bool kKeep = false;
    static bool initial() { return false; }
};
struct FingerprintState : detail::SharedState<FingerprintState, QString>
{
    static constexpr const char *kPrefix = "fingerprint_";
    static constexpr bool kKeep = false;
    static QString initial() { return {}; }
};
struct UnreadChatCountState : detail::SharedState<UnreadChatCountState, int>
{
    static constexpr const char *kPrefix = "unread_chat_count_";
    static constexpr bool kKeep = false;
    static int initial() { return 0; }
};

// An observable boolean peer option ("zoom-cursor"), registered as "peer_{option}_" + peer ID.
struct PeerBoolOption
{
    using Value = reactive::Rx<bool>;
    static QString tag(const QString &peerId, const QString &option);
    static void init(reactive::Registry &registry, const QString &peerId, const QString &option,
                     const std::function<bool()> &initialGetter);
    static std::shared_ptr<Value> find(reactive::Registry &registry, const QString &peerId,
                                       const QString &option);
    static void remove(reactive::Registry &registry, const QString &peerId, const QString &option);
};

// The connection type of a peer's session; init keeps an existing one.
struct ConnectionTypeState
{
    static QString tag(const QString &peerId);
    static void init(reactive::Registry &registry, const QString &peerId);
    static std::shared_ptr<ConnectionType> find(reactive::Registry &registry,
                                                const QString &peerId);
    static void remove(reactive::Registry &registry, const QString &peerId);
};

// The number of remote sessions of the window (one per window, no peer ID).
struct RemoteCountState
{
    static QString tag();
    static void init(reactive::Registry &registry);
    static std::shared_ptr<reactive::Rx<int>> find(reactive::Registry &registry);
};

void initSharedStates(reactive::Registry &registry, const QString &peerId);
void removeSharedStates(reactive::Registry &registry, const QString &peerId);

} // namespace lv
