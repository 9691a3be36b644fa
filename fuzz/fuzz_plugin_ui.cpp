// The plug-ins' UI descriptions and the other plug-in texts from the core, fed arbitrary bytes:
// the input is the "ui" text of a description, the text of a plug-in list, the content of a
// plug-in event and, read as a JSON object, a native UI request. Nothing may crash, a refused
// description changes nothing, an accepted one leaves no empty model, and every item's message
// to the plug-in is JSON that gives back its key.

#include "models/plugins/native_ui_handler.h"
#include "models/plugins/plugin_manager.h"
#include "models/plugins/plugin_ui.h"

#include <QJsonDocument>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace lv::bridge {
class LumivaneImpl;
}

namespace {

lv::bridge::LumivaneImpl &noCore()
{
    // Neither an option read nor a message happens while descriptions are handled.
    __builtin_trap();
}

void checkDescription(lv::PluginUi &ui, const QString &uiText)
{
    const QString location = QStringLiteral("client|remote|toolbar|display");
    ui.handleReloading({{QStringLiteral("id"), QStringLiteral("p")},
                        {QStringLiteral("location"), location},
                        {QStringLiteral("ui"), uiText}});
    const lv::LocationModel *model = ui.locationModel(location);
    if (!model)
        return;
    if (model->isEmpty() || model->plugins().size() != 1)
        __builtin_trap();
    const lv::PluginModel *plugin = model->plugin(QStringLiteral("p"));
    if (!plugin || plugin->isEmpty())
        __builtin_trap();
    for (const lv::UiType &item : plugin->items()) {
        const lv::MsgFromUi msg = ui.makeEvent(QStringLiteral("p"), location, item.key, true);
        const QJsonDocument sent = QJsonDocument::fromJson(msg.toJson());
        // A key with a lone surrogate cannot travel as UTF-8; every other key arrives as it is.
        const QString back = sent.object().value(QLatin1String("key")).toString();
        if (!sent.isObject() ||
            (back != item.key && QString::fromUtf8(item.key.toUtf8()) == item.key))
            __builtin_trap();
    }
    // The same description again replaces its own items: the count stays.
    const qsizetype count = plugin->items().size();
    ui.handleReloading({{QStringLiteral("id"), QStringLiteral("p")},
                        {QStringLiteral("location"), location},
                        {QStringLiteral("ui"), uiText}});
    if (plugin->items().size() != count)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("lumivane.*=false"));
        return true;
    }();
    (void)quiet;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    lv::PluginManager manager;
    manager.handleEvent({{QStringLiteral("plugin_list"), text}});
    for (const lv::PluginInfo *plugin : manager.plugins()) {
        if (manager.getPlugin(plugin->meta().id) == nullptr)
            __builtin_trap();
    }

    lv::PluginUi ui(noCore, manager);
    checkDescription(ui, text);

    int boxes = 0;
    lv::PluginUi::handlePluginEvent({{QStringLiteral("content"), text}},
                                    [&boxes](const QJsonObject &) { ++boxes; });
    if (boxes > 1)
        __builtin_trap();

    lv::PluginUiManager entries;
    lv::NativeUiHandler handler(entries);
    const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
    const bool handled = handler.onEvent(request);
    if (entries.entries().size() > 1 || (!handled && !entries.entries().isEmpty()))
        __builtin_trap();
    return 0;
}
