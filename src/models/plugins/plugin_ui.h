#pragma once

// What plug-ins describe of the interface and the option values their controls show. The core
// sends descriptions (buttons and checkboxes for a named UI location) and option values as
// events; they are kept here in observable models, once per window, for as long as the window
// lives. The controls read options through the core while their model holds no value, and send
// what the user does back to the core as a JSON message.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace lv {

namespace bridge {
class LumivaneImpl;
}
class PluginManager;

// The only location whose controls the interface builds: the session toolbar's display menu.
inline constexpr const char *kLocationClientRemoteToolbarDisplay = "client|remote|toolbar|display";

// One item of a description: a push button or a checkbox whose state is a plug-in option.
struct UiType
{
    enum class Kind {
        Button,
        Checkbox,
    };
    Kind kind = Kind::Button;
    QString key;
    QString text;

    bool operator==(const UiType &) const = default;

    // The item of a description's element; nothing for a kind other than "Button" or
    // "Checkbox". Throws std::runtime_error for an element that is not an object, a "c" that is
    // not an object, or a field of "c" that is there and not a text.
    static std::optional<UiType> create(const QJsonValue &item);
};

// The items of one plug-in at one location.
class PluginModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QList<UiType> &items() const { return m_items; }
    bool isEmpty() const { return m_items.isEmpty(); }
    // Each new item replaces every item of its key in place, or is appended when there is none;
    // items the new ones lack stay. Listeners hear once.
    void add(const QList<UiType> &items);

signals:
    void changed();

private:
    QList<UiType> m_items;
};

// The plug-ins that described items for one location, in the order they first did.
class LocationModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QList<std::pair<QString, PluginModel *>> &plugins() const { return m_plugins; }
    bool isEmpty() const { return m_plugins.isEmpty(); }
    PluginModel *plugin(const QString &id) const;
    // A new plug-in is added at the end and the location's listeners hear of it; items for a
    // known plug-in go to its model, whose listeners alone hear.
    void add(const QString &id, const QList<UiType> &items);

signals:
    void changed();

private:
    QList<std::pair<QString, PluginModel *>> m_plugins;
};

// One plug-in option as a control shows it; no value until an option event gives one.
class OptionModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QString> &value() const { return m_value; }
    // Stores the value and notifies, also when it is unchanged.
    void setValue(const QString &value);

    static QString key(const QString &location, const QString &id, const QString &peer,
                       const QString &key);

signals:
    void changed();

private:
    std::optional<QString> m_value;
};

namespace ConfigItem {
// An option value counts as on exactly when it is "1".
bool isTrue(const std::optional<QString> &value);
} // namespace ConfigItem

// What a control sends to the core.
struct MsgFromUi
{
    QString id;
    QString name;
    QString location;
    QString key;
    QString value;
    QString action;

    // The JSON text, keys in the order above and no spaces, as UTF-8 so that text in any script
    // reaches the plug-in as written.
    QByteArray toJson() const;
};

// The window's plug-in descriptions and option values.
class PluginUi : public QObject
{
    Q_OBJECT
public:
    // core gives the window's bridge when a control reads an option or sends its message.
    PluginUi(std::function<bridge::LumivaneImpl &()> core, const PluginManager &manager,
             QObject *parent = nullptr);

    // A "plugin_reload" event: the described items join the location's models.
    void handleReloading(const QJsonObject &evt);
    // A "plugin_option" event: sets an option model that a control asked for; others are dropped.
    void handleOption(const QJsonObject &evt);
    // A "plugin_event": a message box the plug-in raises goes to onMsgBox.
    static void handlePluginEvent(const QJsonObject &evt,
                                  const std::function<void(const QJsonObject &)> &onMsgBox);

    void addLocationUi(const QString &location, const QString &id, const QList<UiType> &items);
    void updateOption(const QString &location, const QString &id, const QString &peer,
                      const QString &key, const QString &value);
    // The location's model, or nullptr before a description named it.
    LocationModel *locationModel(const QString &location) const;
    // Made (without a value) at the first request.
    OptionModel *getOptionModel(const QString &location, const QString &id, const QString &peer,
                                const QString &key);

    // The value a checkbox shows: the option model's, else the core's for the session (peer not
    // empty) or the shared one; a failed read counts as none.
    std::optional<QString> getOption(const QString &location, const QString &id,
                                     const QString &peer, const QString &key);
    // The message of a control's use: state is a checkbox's new state, none for a button.
    MsgFromUi makeEvent(const QString &id, const QString &location, const QString &key,
                        std::optional<bool> state) const;
    // Sends it to the plug-in; not awaited, a failure only logged.
    void sendEvent(const QString &id, const QString &peer, const MsgFromUi &msg);

private:
    std::function<bridge::LumivaneImpl &()> m_core;
    const PluginManager &m_manager;
    std::map<QString, LocationModel *> m_locationModels;
    std::map<QString, OptionModel *> m_optionModels;
};

} // namespace lv
