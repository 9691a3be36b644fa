#pragma once

// Peer records as every peer list uses them (recent sessions, favourites, the local network,
// address books, device groups), and the observable lists that the core's global events fill.
//
// A peer's JSON carries its password and password hash: never log a record or an event text.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace lv {

class PlatformFFI;

// A peer map whose value has the wrong type for its key. The message names the key only.
class PeerJsonError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Keys in the order they are written; the written forms of a peer are fixed in their order.
using OrderedJson = QList<QPair<QString, QJsonValue>>;

// The JSON text of an ordered map, keys in their order.
QByteArray orderedJsonText(const OrderedJson &map);
// The JSON text of a list of ordered maps.
QByteArray orderedJsonText(const QList<OrderedJson> &list);
QJsonObject toJsonObject(const OrderedJson &map);

struct Peer
{
    QString id;
    QString hash;
    QString password;
    QString username;
    QString hostname;
    QString platform;
    QString alias;
    QJsonArray tags;
    bool forceAlwaysRelay = false;
    QString rdpPort;
    QString rdpUsername;
    // Never stored: whether the peer was last reported online.
    bool online = false;
    QString loginName;
    QString deviceGroup;
    QString note;
    std::optional<bool> onSameServer;

    // Throws PeerJsonError when a present value has the wrong type.
    static Peer fromJson(const QJsonObject &map);

    // The full form; "forceAlwaysRelay" is written as the text "true" or "false".
    OrderedJson toJson() const;
    // The address-book form, with the hash last when asked for.
    OrderedJson toCustomJson(bool includingHash) const;
    // The device-group cache form.
    OrderedJson toGroupCacheJson() const;

    bool operator==(const Peer &other) const = default;
};

// A fresh list of peers takes the online state its peers had in the list it replaces (a reload
// says nothing of who is online); peers new to the list are offline.
void keepOnlineState(const QList<Peer> &previous, QList<Peer> &fresh);

enum class UpdateEvent { load, online };

// An observable list of peers, filled by the core's load event for the list and updated by
// "callback_query_onlines". In each window the first list made under a handler name keeps
// receiving the events (registrations are never replaced); later ones stay as built.
class Peers : public QObject
{
    Q_OBJECT
public:
    using Getter = std::function<std::optional<QList<Peer>>()>;

    static constexpr const char *kOnlinesEvent = "callback_query_onlines";

    Peers(PlatformFFI &platform, QString handlerName, QString loadEventName, Getter getter = {},
          QObject *parent = nullptr);
    ~Peers() override;

    const QString handlerName;
    const QString loadEventName;

    const QList<Peer> &peers() const { return m_peers; }
    const QStringList &loadedIds() const { return m_loadedIds; }
    UpdateEvent lastUpdate() const { return m_lastUpdate; }

    // The event handlers; public so that what the core sends can be replayed directly. Both throw
    // PeerJsonError when the event lacks a required key or has the wrong type for it.
    void updatePeers(const QJsonObject &event);
    void updateOnlineState(const QJsonObject &event);

signals:
    // After every load, and after an online change that changed at least one peer.
    void changed();

private:
    QList<Peer> decodePeers(const QJsonObject &event) const;

    Getter m_getter;
    QList<Peer> m_peers;
    QStringList m_loadedIds;
    UpdateEvent m_lastUpdate = UpdateEvent::load;
};

} // namespace lv
