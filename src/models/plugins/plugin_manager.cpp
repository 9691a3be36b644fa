/*
 * Keeps the plug-in records in step with manager events: a list event rebuilds them all, while
 * install and uninstall messages update one record found by its ID. After each of these the
 * records are sorted with the installed ones first, and changed() is emitted last so that
 * listeners see the final order. The manager owns the records, and a new list deletes the old
 * ones, so a PluginInfo pointer must not be kept across list events.
 */
#include "models/plugins/plugin_manager.h"

#include "context/json_fields.h"
#include "models/common/log_redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>
#include <stdexcept>

namespace lv {

Q_LOGGING_CATEGORY(lcPluginManager, "lumivane.plugin.manager")

namespace {

// A list entry that cannot be read: the parse of the list ends there.
struct BadPluginEntry : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Null counts as missing, the same as an absent key.
bool pluginFieldMissing(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isUndefined() || v.isNull();
}

// Throws instead of returning a default, which ends the reading of the whole list in
// handlePluginList().
QString requiredPluginText(const QJsonObject &object, const char *key)
{
    const std::optional<QString> text = textField(object, key);
    if (!text)
        throw BadPluginEntry(std::string("\"") + key + "\" is missing or not a text");
    return *text;
}

// An optional field may be missing, but when it is there it must be of its kind.
QString optionalPluginText(const QJsonObject &object, const char *key)
{
    if (pluginFieldMissing(object, key))
        return {};
    return requiredPluginText(object, key);
}

QJsonObject requiredPluginObject(const QJsonObject &object, const char *key)
{
    const std::optional<QJsonObject> value = objectField(object, key);
    if (!value)
        throw BadPluginEntry(std::string("\"") + key + "\" is not an object");
    return *value;
}

// The entry's record, or nullptr for an entry without "source" or "meta" (skipped).
PluginInfo *pluginFromEntry(const QJsonValue &value, QObject *parent)
{
    if (!value.isObject())
        throw BadPluginEntry("a list entry is not an object");
    // Two outcomes are kept apart here: an entry without "source" or "meta" is skipped and reading
    // goes on, but one that has them with a wrong field throws and stops the list.
    const QJsonObject entry = value.toObject();
    if (pluginFieldMissing(entry, "source") || pluginFieldMissing(entry, "meta"))
        return nullptr;
    // The source and the publishing dates are checked and not kept.
    const QJsonObject source = requiredPluginObject(entry, "source");
    // The results of this call and of similar ones below are dropped on purpose; they are made for
    // the exception that a value of the wrong kind raises.
    requiredPluginText(source, "name");
    optionalPluginText(source, "url");
    optionalPluginText(source, "description");
    const QJsonObject metaObject = requiredPluginObject(entry, "meta");
    PluginMeta meta;
    meta.id = requiredPluginText(metaObject, "id");
    meta.name = requiredPluginText(metaObject, "name");
    meta.version = requiredPluginText(metaObject, "version");
    meta.author = requiredPluginText(metaObject, "author");
    meta.description = optionalPluginText(metaObject, "description");
    optionalPluginText(metaObject, "home");
    optionalPluginText(metaObject, "license");
    optionalPluginText(metaObject, "source");
    if (!pluginFieldMissing(metaObject, "publish_info")) {
        // A date that does not parse counts as the epoch; only its kind is checked.
        const QJsonObject publish = requiredPluginObject(metaObject, "publish_info");
        optionalPluginText(publish, "last_released");
        optionalPluginText(publish, "published");
    }
    const QString installed = requiredPluginText(entry, "installed_version");
    optionalPluginText(entry, "invalid_reason");
    // Created only after every check has passed, so an exception cannot leave a half-read record
    // behind. The parent takes ownership.
    return new PluginInfo(std::move(meta), installed, parent);
}

QString managerEventText(const QJsonObject &map)
{
    return QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact));
}

} // namespace

PluginInfo::PluginInfo(PluginMeta meta, QString installedVersion, QObject *parent)
    : QObject(parent)
    , m_meta(std::move(meta))
    , m_installedVersion(std::move(installedVersion))
{}

// An empty message or "finished" marks success, and the record then takes the version from its
// metadata. Other messages, such as progress or an error, leave the version alone but still emit
// changed().
void PluginInfo::setInstall(const QString &msg)
{
    if (msg == QLatin1String("finished") || msg.isEmpty())
        m_installedVersion = m_meta.version;
    emit changed();
}

void PluginInfo::setUninstall(const QString &msg)
{
    // Only an empty message counts as success here; "finished" has no special meaning as it does
    // in setInstall().
    if (msg.isEmpty())
        m_installedVersion.clear();
    emit changed();
}

PluginManager::PluginManager(QObject *parent)
    : QObject(parent)
{}

// Returns nullptr for an unknown ID, which callers have to check. The pointer is valid until the
// next clear().
PluginInfo *PluginManager::getPlugin(const QString &id) const
{
    for (PluginInfo *plugin : m_plugins) {
        if (plugin->meta().id == id)
            return plugin;
    }
    return nullptr;
}

void PluginManager::handleEvent(const QJsonObject &evt)
{
    // A value of the wrong kind fails the event before the list is touched.
    const auto text = [&evt](const char *key) -> std::optional<QString> {
        const std::optional<QString> value = textField(evt, key);
        if (!value)
            qCDebug(lcPluginManager).noquote()
                << QStringLiteral("Manager event field \"%1\" is not a text").arg(key);
        return value;
    };
    // The first matching branch wins, so an event with a "plugin_list" is treated as a list
    // whatever else it carries. An install or uninstall message without an "id" falls through to
    // the last branch and is only logged.
    if (!pluginFieldMissing(evt, "plugin_list")) {
        if (const auto list = text("plugin_list"))
            handlePluginList(*list);
    } else if (!pluginFieldMissing(evt, "plugin_install") && !pluginFieldMissing(evt, "id")) {
        // Both fields are read before the test, so each one of the wrong kind gets its own log
        // line.
        const auto id = text("id");
        const auto msg = text("plugin_install");
        if (id && msg)
            handlePluginInstall(*id, *msg);
    } else if (!pluginFieldMissing(evt, "plugin_uninstall") && !pluginFieldMissing(evt, "id")) {
        const auto id = text("id");
        const auto msg = text("plugin_uninstall");
        if (id && msg)
            handlePluginUninstall(*id, *msg);
    } else {
        qCDebug(lcPluginManager).noquote()
            << "Failed to handle manager event: " + redactedText(managerEventText(evt));
    }
}

void PluginManager::clear()
{
    // The records are deleted at once, and the list is emptied right after so that it holds no
    // dangling pointers. No signal is emitted here; handlePluginList() does that when the new list
    // is in place.
    qDeleteAll(m_plugins);
    m_plugins.clear();
}

void PluginManager::handlePluginList(const QString &text)
{
    // The old records go before the text is parsed, so a text that is no JSON list leaves the
    // manager empty, and listeners are still told.
    clear();
    try {
        QString why;
        const std::optional<QJsonArray> list = arrayFromText(text, &why);
        if (!list)
            throw BadPluginEntry(why.toStdString());
        for (const QJsonValue &value : *list) {
            if (PluginInfo *plugin = pluginFromEntry(value, this))
                m_plugins.append(plugin);
        }
    } catch (const BadPluginEntry &e) {
        // The records read before the bad entry stay.
        qCDebug(lcPluginManager).noquote() << "Failed to decode " + QString::fromUtf8(e.what()) +
                                                  ",  plugin list '" + peerTextForLog(text) + "'";
    }
    sortPlugins();
    emit changed();
}

void PluginManager::handlePluginInstall(const QString &id, const QString &msg)
{
    // Logged before the lookup, so a message about an unknown plug-in leaves a trace too.
    qCDebug(lcPluginManager).noquote()
        << "Plugin '" + peerTextForLog(id) + "' install msg " + peerTextForLog(msg);
    PluginInfo *plugin = getPlugin(id);
    if (!plugin)
        return;
    // The record emits its own changed() here, before the sort; a listener on the record still
    // sees the old order, one on the manager the new.
    plugin->setInstall(msg);
    sortPlugins();
    emit changed();
}

void PluginManager::handlePluginUninstall(const QString &id, const QString &msg)
{
    qCDebug(lcPluginManager).noquote()
        << "Plugin '" + peerTextForLog(id) + "' uninstall msg " + peerTextForLog(msg);
    PluginInfo *plugin = getPlugin(id);
    if (!plugin)
        return;
    // A successful uninstall clears the installed version, which can move the record, hence the
    // sort.
    plugin->setUninstall(msg);
    sortPlugins();
    emit changed();
}

void PluginManager::sortPlugins()
{
    // The stable sort keeps the existing order within the installed and the other records. With B
    // and D installed, A, B, C, D becomes B, D, A, C; if C is installed next, it moves behind D
    // and gives B, D, C, A.
    std::stable_sort(
        m_plugins.begin(), m_plugins.end(),
        [](const PluginInfo *a, const PluginInfo *b) { return a->installed() && !b->installed(); });
}

} // namespace lv
