#pragma once

// Requests that native code inside the core makes of the interface through the global event
// "native_ui": let the user pick peers, or put an entry on the home page. The requests carry
// addresses of native functions; they are checked for their kind and never called: an address
// taken from an event is not something this program may jump to.

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

namespace lv {

// An entry native code put on the home page.
struct PluginUiEntry
{
    QString title;
    // What the request carried for a tap; kept, never called.
    qint64 onTapCallback = 0;
    qint64 userData = 0;
};

// The home page's plug-in entries by title, in the order they were first registered.
class PluginUiManager : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QList<PluginUiEntry> &entries() const { return m_entries; }
    // A later entry with the same title takes the earlier one's place.
    void registerEntry(const QString &title, const PluginUiEntry &entry);

signals:
    // The home page's entry column rebuilds on it.
    void entriesChanged();

private:
    QList<PluginUiEntry> m_entries;
};

class NativeUiHandler
{
public:
    explicit NativeUiHandler(PluginUiManager &manager)
        : m_manager(manager)
    {}

    // True when the request was handled; false for another event name, an unknown action, or a
    // request whose fields are missing or of the wrong kind (nothing changes then).
    bool onEvent(const QJsonObject &evt);

private:
    void onSelectPeers(qint64 callback, qint64 userData);
    void onRegisterUiEntry(const QString &title, qint64 callback, qint64 userData);

    PluginUiManager &m_manager;
};

} // namespace lv
