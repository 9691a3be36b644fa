#pragma once

#include "context/window_identity.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace lv {

namespace bridge {
class BridgeScope;
}
namespace platform {
class MultiWindow;
class WindowController;
} // namespace platform

namespace reactive {
class Registry;
}

class FFI;
class LumiVaneMultiWindowManager;
class PlatformFFI;
class StateGlobal;

// Everything one window (one program instance) keeps for itself: its identity, its bridge and
// native model, its window manager and the rest of what would be per-instance globals. Windows
// share nothing else but the core and the calls between them. Code reaches its window's context
// explicitly, or through WindowContext::of(widget).
class WindowContext : public QObject
{
    Q_OBJECT
public:
    // windowId: 0 for the main window, the connection-manager window and the install page.
    WindowContext(platform::MultiWindow &multiWindow, int windowId, QStringList bootArgs,
                  QObject *parent = nullptr);
    ~WindowContext() override;

    // The context of the window that shows widget; nullptr for a widget of no window context.
    static WindowContext *of(const QWidget *widget);
    // Makes window this context's top-level widget.
    void attachWindow(QWidget *window);
    QWidget *window() const;
    // The window's size and device pixel ratio, for code that must not depend on widgets (an
    // empty size and 1 without a window).
    QSize windowSize() const;
    qreal windowDevicePixelRatio() const;

    // Identity, set by the entry point before anything else runs.
    QStringList kBootArgs;
    std::optional<int> currentWindowId;
    std::optional<WindowType> currentWindowType;
    std::optional<DesktopType> currentDesktopType;

    // Whether the core says this build is a custom client; asked once per window.
    std::optional<bool> customClientFlag;

    int windowId() const { return m_windowId; }
    bool isMainWindow() const { return m_windowId == 0; }

    platform::MultiWindow &multiWindow() const { return *m_multiWindow; }
    // The window's controller; throws std::logic_error once the window has closed (the
    // facility drops a closed window's controller).
    platform::WindowController &controller() const;
    bridge::BridgeScope &bridgeScope() const { return *m_bridgeScope; }
    PlatformFFI &platformFFI() const { return *m_platformFFI; }
    // The window's shared values and models, by type and tag.
    reactive::Registry &registry() const { return *m_registry; }

    // The window's models. Each is made on first use by its own code (defined next to the
    // model), so that this lower layer never includes the models it holds.
    LumiVaneMultiWindowManager &lumiVaneWinManager() const;
    StateGlobal &stateGlobal() const;
    // The window's session object that belongs to no session: its models serve the whole window.
    // Never started.
    FFI &globalFFI();

private:
    int m_windowId;
    platform::MultiWindow *m_multiWindow;
    QPointer<platform::WindowController> m_controller;
    bridge::BridgeScope *m_bridgeScope;
    std::unique_ptr<reactive::Registry> m_registry;
    std::unique_ptr<PlatformFFI> m_platformFFI;
    // shared_ptr deletes a type this file does not know: the models are made where they are
    // defined. Released in ~WindowContext in a fixed order, whatever the order they were made in.
    mutable std::shared_ptr<StateGlobal> m_stateGlobal;
    mutable std::shared_ptr<LumiVaneMultiWindowManager> m_winManager;
    std::shared_ptr<FFI> m_globalFFI;
};

} // namespace lv
