/*
 * Builds the window's plug-in objects and passes each event on to the one that handles it.
 */
#include "models/plugins/plugins.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/plugins/native_ui_handler.h"
#include "models/plugins/plugin_manager.h"
#include "models/plugins/plugin_ui.h"
#include "models/session/ffi.h"
#include "reactive/registry.h"

namespace lv {

// Members are initialised in the order they are declared, and m_manager has to come before m_ui,
// which is given a reference to it.
Plugins::Plugins(WindowContext &context)
    : m_manager(new PluginManager(this))
    , m_ui(new PluginUi([platform = &context.platformFFI()]()
                            -> bridge::LumivaneImpl & { return platform->ffiBind(); },
                        *m_manager, this))
    , m_uiManager(new PluginUiManager(this))
    , m_nativeUi(std::make_unique<NativeUiHandler>(*m_uiManager))
{}

// Defined here because unique_ptr needs the complete NativeUiHandler. The handler is destroyed
// before the QObject children, and so before the m_uiManager it was given.
Plugins::~Plugins() = default;

Plugins &Plugins::of(WindowContext &context)
{
    reactive::Registry &registry = context.registry();
    if (auto existing = registry.tryFind<Plugins>())
        return *existing;
    auto plugins = registry.putPermanent(QString(), std::make_shared<Plugins>(context));
    // Only the call that makes the instance gets here; later ones return above.
    context.globalFFI().eventTargets.plugins = plugins;
    return *plugins;
}

void Plugins::handleManagerEvent(const QJsonObject &evt)
{
    m_manager->handleEvent(evt);
}

void Plugins::handlePluginEvent(const QJsonObject &evt, MsgBoxCallback onMsgBox)
{
    PluginUi::handlePluginEvent(evt, onMsgBox);
}

void Plugins::handleReloading(const QJsonObject &evt)
{
    m_ui->handleReloading(evt);
}

void Plugins::handleOption(const QJsonObject &evt)
{
    m_ui->handleOption(evt);
}

} // namespace lv
