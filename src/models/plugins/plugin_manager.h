#pragma once

// The plug-ins the core knows: their metadata and whether each is installed. The core reports
// the list, and the results of installing and removing one, as manager events; the plug-in
// controls look a plug-in's display name up here.

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

namespace lv {

struct PluginMeta
{
    QString id;
    QString name;
    QString version;
    QString description;
    QString author;
};

class PluginInfo : public QObject
{
    Q_OBJECT
public:
    PluginInfo(PluginMeta meta, QString installedVersion, QObject *parent = nullptr);

    const PluginMeta &meta() const { return m_meta; }
    // "" when the plug-in is not installed.
    const QString &installedVersion() const { return m_installedVersion; }
    bool installed() const { return !m_installedVersion.isEmpty(); }

    // Install result: "finished" or "" is success; any other text is a failure message and
    // changes nothing. Listeners hear of the result either way.
    void setInstall(const QString &msg);
    // Removal result: "" is success.
    void setUninstall(const QString &msg);

signals:
    void changed();

private:
    PluginMeta m_meta;
    QString m_installedVersion;
};

class PluginManager : public QObject
{
    Q_OBJECT
public:
    explicit PluginManager(QObject *parent = nullptr);

    // Installed plug-ins first.
    const QList<PluginInfo *> &plugins() const { return m_plugins; }
    // The first record with that id, or nullptr.
    PluginInfo *getPlugin(const QString &id) const;

    // One manager event: "plugin_list", or "id" with "plugin_install" or "plugin_uninstall".
    void handleEvent(const QJsonObject &evt);

signals:
    void changed();

private:
    void handlePluginList(const QString &text);
    void handlePluginInstall(const QString &id, const QString &msg);
    void handlePluginUninstall(const QString &id, const QString &msg);
    void sortPlugins();
    void clear();

    QList<PluginInfo *> m_plugins;
};

} // namespace lv
