#pragma once

// The window's plug-in framework: the plug-in manager, the descriptions and options of the
// plug-ins' controls, and the home page's entries that native code registers. One per window,
// made at first use; it receives the plug-in events of the window's event dispatcher as the
// window's session object's plug-in target.

#include "models/session/session_event_targets.h"

#include <QObject>

#include <memory>

namespace lv {

class NativeUiHandler;
class PluginManager;
class PluginUi;
class PluginUiManager;
class WindowContext;

class Plugins : public QObject, public PluginEventTarget
{
    Q_OBJECT
public:
    explicit Plugins(WindowContext &context);
    ~Plugins() override;

    // The window's instance, made and connected to the window's session object at first use.
    static Plugins &of(WindowContext &context);

    PluginManager &manager() const { return *m_manager; }
    PluginUi &ui() const { return *m_ui; }
    PluginUiManager &uiManager() const { return *m_uiManager; }
    NativeUiHandler &nativeUiHandler() const { return *m_nativeUi; }

    void handleManagerEvent(const QJsonObject &evt) override;
    void handlePluginEvent(const QJsonObject &evt, MsgBoxCallback onMsgBox) override;
    void handleReloading(const QJsonObject &evt) override;
    void handleOption(const QJsonObject &evt) override;

private:
    PluginManager *m_manager;
    PluginUi *m_ui;
    PluginUiManager *m_uiManager;
    std::unique_ptr<NativeUiHandler> m_nativeUi;
};

} // namespace lv
