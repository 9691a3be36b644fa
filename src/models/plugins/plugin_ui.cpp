/*
 * Turns the core's plug-in events into observable models, and the use of a control into a message
 * back. A description is parsed element by element into UiType items, which pass through the
 * location's model to the plug-in's own; option values land in option models held under one joined
 * key. Asking for an option creates its model, and option events reach only models that exist, so
 * a control has to ask before it can be told. Malformed events are dropped and leave the models as
 * they were.
 */
#include "models/plugins/plugin_ui.h"

#include "context/json_fields.h"
#include "generated_bridge.h"
#include "models/common/log_redaction.h"
#include "models/plugins/plugin_manager.h"
#include "reactive/tasks.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lv {

Q_LOGGING_CATEGORY(lcPluginUi, "lumivane.plugin.ui")

namespace {

// A field of an item's "c": "" when missing, a failure when it is there and not a text.
QString pluginItemText(const QJsonObject &c, const char *key)
{
    const QJsonValue v = c.value(QLatin1String(key));
    // JSON null counts as missing: {"text": null} gives "", while {"text": 5} throws.
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return v.toString();
}

} // namespace

// ---- UiType ----

std::optional<UiType> UiType::create(const QJsonValue &item)
{
    if (!item.isObject())
        throw std::runtime_error("an item is not an object");
    const QJsonObject object = item.toObject();
    const QJsonValue t = object.value(QLatin1String("t"));
    UiType ui;
    // The kind is settled before "c" is looked at, so an element of an unknown kind is passed over
    // whatever its "c" holds, and only a known kind can fail below.
    if (t == QLatin1String("Button"))
        ui.kind = Kind::Button;
    else if (t == QLatin1String("Checkbox"))
        ui.kind = Kind::Checkbox;
    else
        return std::nullopt;
    const QJsonValue cValue = object.value(QLatin1String("c"));
    if (!cValue.isObject())
        throw std::runtime_error("\"c\" is not an object");
    const QJsonObject c = cValue.toObject();
    ui.key = pluginItemText(c, "key");
    ui.text = pluginItemText(c, "text");
    // Checked for their kind, not kept.
    pluginItemText(c, "tooltip");
    pluginItemText(c, "action");
    if (ui.kind == Kind::Button)
        pluginItemText(c, "icon");
    return ui;
}

// ---- PluginModel, LocationModel, OptionModel ----

void PluginModel::add(const QList<UiType> &items)
{
    for (const UiType &item : items) {
        bool replaced = false;
        // The search does not stop at the first match, so duplicates of a key are all overwritten.
        // Items appended earlier in this call are searched too: with the letter as key, adding b2,
        // c1, c2 to a1, b1 leaves a1, b2, c2. Items without a key share the key "" and so replace
        // each other.
        for (UiType &existing : m_items) {
            if (existing.key == item.key) {
                existing = item;
                replaced = true;
            }
        }
        if (!replaced)
            m_items.append(item);
    }
    emit changed();
}

PluginModel *LocationModel::plugin(const QString &id) const
{
    for (const auto &[pluginId, model] : m_plugins) {
        if (pluginId == id)
            return model;
    }
    return nullptr;
}

void LocationModel::add(const QString &id, const QList<UiType> &items)
{
    if (PluginModel *existing = plugin(id)) {
        existing->add(items);
        return;
    }
    auto *model = new PluginModel(this);
    // Filled and appended before the signal, so a listener that walks plugins() finds the new
    // entry with its items.
    model->add(items);
    m_plugins.append({id, model});
    emit changed();
}

void OptionModel::setValue(const QString &value)
{
    m_value = value;
    emit changed();
}

QString OptionModel::key(const QString &location, const QString &id, const QString &peer,
                         const QString &key)
{
    // An empty peer still leaves its separators: location "a|b", plug-in "p", no peer and key "k"
    // give "a|b|p||k". Events and controls both build their keys here, which is what makes them
    // meet at the same model.
    return location + QLatin1Char('|') + id + QLatin1Char('|') + peer + QLatin1Char('|') + key;
}

bool ConfigItem::isTrue(const std::optional<QString> &value)
{
    return value && *value == QLatin1String("1");
}

QByteArray MsgFromUi::toJson() const
{
    // ordered_json writes the keys in the order they are assigned; plain json would sort them by
    // name.
    nlohmann::ordered_json json;
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    json["location"] = location.toStdString();
    json["key"] = key.toStdString();
    json["value"] = value.toStdString();
    json["action"] = action.toStdString();
    // toStdString gives UTF-8 (a lone surrogate becomes a replacement character), which the
    // dump writes through unescaped.
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// ---- PluginUi ----

PluginUi::PluginUi(std::function<bridge::LumivaneImpl &()> core, const PluginManager &manager,
                   QObject *parent)
    : QObject(parent)
    , m_core(std::move(core))
    , m_manager(manager)
{}

void PluginUi::handleReloading(const QJsonObject &evt)
{
    const QJsonValue idValue = evt.value(QLatin1String("id"));
    const QJsonValue locationValue = evt.value(QLatin1String("location"));
    // An event without an id or location is dropped without a log line; one where either has the
    // wrong type goes on to the throw below and is logged.
    if (idValue.isUndefined() || idValue.isNull() || locationValue.isUndefined() ||
        locationValue.isNull())
        return;
    try {
        if (!idValue.isString() || !locationValue.isString())
            throw std::runtime_error("\"id\" or \"location\" is not a text");
        QString why;
        const std::optional<QJsonArray> list = arrayFromTextField(evt, "ui", &why);
        if (!list)
            throw std::runtime_error(why.toStdString());
        // Items are collected first and handed over only once the whole list has parsed, so one
        // malformed element discards the batch.
        QList<UiType> items;
        for (const QJsonValue &element : *list) {
            if (std::optional<UiType> item = UiType::create(element))
                items.append(std::move(*item));
        }
        // Nothing described: no empty entries are made.
        if (!items.isEmpty())
            addLocationUi(locationValue.toString(), idValue.toString(), items);
    } catch (const std::exception &e) {
        qCDebug(lcPluginUi).noquote()
            << "Failed handleReloading, json decode of ui, " + QString::fromUtf8(e.what()) + " ";
    }
}

void PluginUi::handleOption(const QJsonObject &evt)
{
    const std::optional<QString> location = textField(evt, "location");
    const std::optional<QString> id = textField(evt, "id");
    const std::optional<QString> key = textField(evt, "key");
    const std::optional<QString> value = textField(evt, "value");
    const QJsonValue peerValue = evt.value(QLatin1String("peer"));
    const std::optional<QString> peer = textField(evt, "peer");
    // A missing or null peer is accepted and becomes "" below; a peer that is there but not a
    // text, such as 5, drops the event.
    const bool peerBad = !(peerValue.isUndefined() || peerValue.isNull()) && !peer;
    if (!location || !id || !key || !value || peerBad) {
        qCDebug(lcPluginUi) << "Failed handleOption: a field is missing or not a text";
        return;
    }
    updateOption(*location, *id, peer.value_or(QString()), *key, *value);
}

void PluginUi::handlePluginEvent(const QJsonObject &evt,
                                 const std::function<void(const QJsonObject &)> &onMsgBox)
{
    QString why;
    const std::optional<QJsonObject> content = objectFromTextField(evt, "content", &why);
    if (!content) {
        const QJsonValue raw = evt.value(QLatin1String("content"));
        const QString text = raw.isString() ? raw.toString() : QStringLiteral("null");
        qCDebug(lcPluginUi).noquote() << "Json decode plugin event content failed: " + why + ", " +
                                             peerTextForLog(redactedText(text));
        return;
    }
    if (content->value(QLatin1String("t")) != QLatin1String("MsgBox"))
        return;
    const std::optional<QJsonObject> box = objectField(*content, "c");
    if (box && onMsgBox)
        onMsgBox(*box);
}

void PluginUi::addLocationUi(const QString &location, const QString &id, const QList<UiType> &items)
{
    // operator[] inserts a null pointer for a new location, and the reference lets the new model
    // be stored in that same slot.
    LocationModel *&model = m_locationModels[location];
    if (!model)
        model = new LocationModel(this);
    model->add(id, items);
}

void PluginUi::updateOption(const QString &location, const QString &id, const QString &peer,
                            const QString &key, const QString &value)
{
    // find rather than operator[], which would insert a null pointer for an option no control has
    // asked for.
    const auto it = m_optionModels.find(OptionModel::key(location, id, peer, key));
    if (it != m_optionModels.end())
        it->second->setValue(value);
}

LocationModel *PluginUi::locationModel(const QString &location) const
{
    const auto it = m_locationModels.find(location);
    return it == m_locationModels.end() ? nullptr : it->second;
}

OptionModel *PluginUi::getOptionModel(const QString &location, const QString &id,
                                      const QString &peer, const QString &key)
{
    OptionModel *&model = m_optionModels[OptionModel::key(location, id, peer, key)];
    if (!model)
        model = new OptionModel(this);
    return model;
}

std::optional<QString> PluginUi::getOption(const QString &location, const QString &id,
                                           const QString &peer, const QString &key)
{
    // This also creates the model when there is none, so that later option events are kept. What
    // the core returns below is not stored in it: each call asks the core again until an event
    // brings a value.
    if (const std::optional<QString> &held = getOptionModel(location, id, peer, key)->value())
        return held;
    try {
        if (!peer.isEmpty())
            return m_core().pluginGetSessionOption(id, peer, key);
        return m_core().pluginGetSharedOption(id, key);
    } catch (const std::exception &e) {
        qCDebug(lcPluginUi).noquote()
            << "Failed to get option \"" + peerTextForLog(key) + "\", " + peerTextForLog(e.what());
        return std::nullopt;
    }
}

MsgFromUi PluginUi::makeEvent(const QString &id, const QString &location, const QString &key,
                              std::optional<bool> state) const
{
    MsgFromUi msg;
    msg.id = id;
    // A plug-in the manager has no record of leaves the name empty; the message is still made.
    if (const PluginInfo *plugin = m_manager.getPlugin(id))
        msg.name = plugin->meta().name;
    msg.location = location;
    msg.key = key;
    // A button leaves value empty, which sets it apart from an unticked checkbox's "0". action
    // stays empty for both.
    if (state)
        msg.value = *state ? QStringLiteral("1") : QStringLiteral("0");
    return msg;
}

void PluginUi::sendEvent(const QString &id, const QString &peer, const MsgFromUi &msg)
{
    // The JSON is built before this call returns, so msg need not outlive it.
    reactive::spawn(reactive::awaitCall(m_core().pluginEvent(id, peer, msg.toJson())),
                    "plugin_event");
}

} // namespace lv
