/*
 * Converts peer records between JSON and Peer values and keeps the lists of peers that events
 * fill. A load event takes fresh records from the getter, or without one from the event's own text
 * through Peer::fromJson, carries the online flags over from the old list and only then replaces
 * it. An online report changes flags in place instead. Both paths record which kind of update it
 * was before they emit changed(), so a listener can ask lastUpdate(). Writing goes through an
 * ordered key list, because QJsonObject sorts its keys and would lose the fixed order.
 */
#include "models/peers/peer_model.h"

#include "context/json_fields.h"
#include "context/native_model.h"

#include <QLoggingCategory>
#include <QSet>

#include <nlohmann/json.hpp>

namespace lv {

Q_LOGGING_CATEGORY(lcPeers, "lumivane.peers")

namespace {

// A missing key and an explicit null both read as empty text, so older or partial records still
// load. Another type throws, and the message names the key but not the value, which may be a
// password.
QString textOf(const QJsonObject &map, const char *key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw PeerJsonError(std::string("peer value of \"") + key + "\" is not a text");
    return value.toString();
}

// The text under key of an event; a missing key or another type fails the event.
QString requiredPeerText(const QJsonObject &event, const char *key)
{
    const std::optional<QString> text = textField(event, key);
    if (!text)
        throw PeerJsonError(std::string("event value of \"") + key + "\" is missing or not a text");
    return *text;
}

// Recurses through lists and maps, so a value nested at any depth is converted too.
nlohmann::ordered_json toNlohmann(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // A QJsonValue hands out its numbers as doubles, and nlohmann writes a double of 3 as
        // "3.0". Whole numbers therefore go over as integers: 3.0 is written as 3, while 2.5 stays
        // a double.
        if (d == double(qint64(d)))
            return qint64(d);
        return d;
    }
    case QJsonValue::String:
        return value.toString().toStdString();
    case QJsonValue::Array: {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const QJsonValue &element : value.toArray())
            list.push_back(toNlohmann(element));
        return list;
    }
    case QJsonValue::Object: {
        // Nested maps (tags may hold any value) keep Qt's order: only the record's own keys are
        // fixed.
        nlohmann::ordered_json map = nlohmann::ordered_json::object();
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map[it.key().toStdString()] = toNlohmann(it.value());
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and undefined both end here and are written as JSON null.
    return nullptr;
}

nlohmann::ordered_json toNlohmann(const OrderedJson &map)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, which is what carries the order of the pairs into the
    // text. A repeated key would keep its first place and take the later value.
    for (const auto &[key, value] : map)
        object[key.toStdString()] = toNlohmann(value);
    return object;
}

QJsonValue optionalBool(const std::optional<bool> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

QByteArray orderedJsonText(const OrderedJson &map)
{
    return QByteArray::fromStdString(toNlohmann(map).dump());
}

QByteArray orderedJsonText(const QList<OrderedJson> &list)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const OrderedJson &map : list)
        array.push_back(toNlohmann(map));
    return QByteArray::fromStdString(array.dump());
}

// The result is for lookup by key: the order of the pairs is lost here, so text in the fixed order
// has to come from orderedJsonText().
QJsonObject toJsonObject(const OrderedJson &map)
{
    QJsonObject object;
    for (const auto &[key, value] : map)
        object.insert(key, value);
    return object;
}

// The online flag is not read from the map and stays false; updatePeers() fills it in afterwards
// through keepOnlineState().
Peer Peer::fromJson(const QJsonObject &map)
{
    Peer peer;
    peer.id = textOf(map, "id");
    peer.hash = textOf(map, "hash");
    peer.password = textOf(map, "password");
    peer.username = textOf(map, "username");
    peer.hostname = textOf(map, "hostname");
    peer.platform = textOf(map, "platform");
    peer.alias = textOf(map, "alias");

    // Missing or null tags leave the list empty. The elements are kept as they are, without a
    // check of their type.
    const QJsonValue tags = map.value(QLatin1String("tags"));
    if (tags.isArray())
        peer.tags = tags.toArray();
    else if (!tags.isUndefined() && !tags.isNull())
        throw PeerJsonError("peer value of \"tags\" is not a list");

    // Stored as text by the core: a JSON boolean is not the stored form and reads as off.
    peer.forceAlwaysRelay = map.value(QLatin1String("forceAlwaysRelay")) == QJsonValue("true");
    peer.rdpPort = textOf(map, "rdpPort");
    peer.rdpUsername = textOf(map, "rdpUsername");
    peer.loginName = textOf(map, "loginName");
    peer.deviceGroup = textOf(map, "device_group_name");

    // Unlike the other texts, a note of another type does not fail the record; it reads as empty.
    const QJsonValue note = map.value(QLatin1String("note"));
    peer.note = note.isString() ? note.toString() : QString();

    // Three states are kept apart: true, false and not known. Missing or null leaves the optional
    // empty, and toJson() writes that back as null, so the difference survives a round trip.
    const QJsonValue sameServer = map.value(QLatin1String("same_server"));
    if (sameServer.isBool())
        peer.onSameServer = sameServer.toBool();
    else if (!sameServer.isUndefined() && !sameServer.isNull())
        throw PeerJsonError("peer value of \"same_server\" is not a bool");
    return peer;
}

// The online flag is left out on purpose of the stored form. Some keys differ from the member
// names, such as "device_group_name" for deviceGroup, and must match what fromJson() reads.
OrderedJson Peer::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("hash"), hash},
            {QStringLiteral("password"), password},
            {QStringLiteral("username"), username},
            {QStringLiteral("hostname"), hostname},
            {QStringLiteral("platform"), platform},
            {QStringLiteral("alias"), alias},
            {QStringLiteral("tags"), tags},
            {QStringLiteral("forceAlwaysRelay"),
             forceAlwaysRelay ? QStringLiteral("true") : QStringLiteral("false")},
            {QStringLiteral("rdpPort"), rdpPort},
            {QStringLiteral("rdpUsername"), rdpUsername},
            {QStringLiteral("loginName"), loginName},
            {QStringLiteral("device_group_name"), deviceGroup},
            {QStringLiteral("note"), note},
            {QStringLiteral("same_server"), optionalBool(onSameServer)}};
}

// The password is not part of this form, and the hash is there only when the caller asks for it.
OrderedJson Peer::toCustomJson(bool includingHash) const
{
    OrderedJson map{{QStringLiteral("id"), id},
                    {QStringLiteral("username"), username},
                    {QStringLiteral("hostname"), hostname},
                    {QStringLiteral("platform"), platform},
                    {QStringLiteral("alias"), alias},
                    {QStringLiteral("tags"), tags}};
    if (includingHash)
        map.append({QStringLiteral("hash"), hash});
    return map;
}

OrderedJson Peer::toGroupCacheJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("username"), username},
            {QStringLiteral("hostname"), hostname},
            {QStringLiteral("platform"), platform},
            {QStringLiteral("loginName"), loginName},
            {QStringLiteral("device_group_name"), deviceGroup}};
}

Peers::Peers(PlatformFFI &platform, QString handlerName_, QString loadEventName_, Getter getter,
             QObject *parent)
    : QObject(parent)
    , handlerName(std::move(handlerName_))
    , loadEventName(std::move(loadEventName_))
    , m_getter(std::move(getter))
{
    // The getter fills the list at once, before any event arrives. When it returns nothing the
    // list starts empty, and changed() is not emitted for this first fill.
    if (m_getter) {
        if (auto peers = m_getter())
            m_peers = std::move(*peers);
    }
    // The registry keeps handlers for the window's life, so they hold this list weakly. A failed
    // event is logged by the handler itself: the window's other handlers still run.
    QPointer<Peers> self = this;
    platform.registerEventHandler(QString::fromLatin1(kOnlinesEvent), handlerName,
                                  [self](QJsonObject event) -> QCoro::Task<void> {
                                      // The destructor unregisters nothing, so an event can still
                                      // arrive after the list is gone; the weak pointer is then
                                      // null and the handler does nothing.
                                      if (!self)
                                          co_return;
                                      try {
                                          self->updateOnlineState(event);
                                      } catch (const std::exception &e) {
                                          qCDebug(lcPeers) << "[Peers]" << self->handlerName
                                                           << "online state:" << e.what();
                                      }
                                  });
    platform.registerEventHandler(
        loadEventName, handlerName, [self](QJsonObject event) -> QCoro::Task<void> {
            if (!self)
                co_return;
            try {
                self->updatePeers(event);
            } catch (const std::exception &e) {
                qCDebug(lcPeers) << "[Peers]" << self->handlerName << "load:" << e.what();
            }
        });
}

Peers::~Peers() = default;

// Collecting the online IDs in a set first means one pass over each list instead of comparing
// every pair, which matters for long lists. Flags already set in the fresh list are overwritten.
void keepOnlineState(const QList<Peer> &previous, QList<Peer> &fresh)
{
    QSet<QString> online;
    for (const Peer &peer : previous)
        if (peer.online)
            online.insert(peer.id);
    for (Peer &peer : fresh)
        peer.online = online.contains(peer.id);
}

QList<Peer> Peers::decodePeers(const QJsonObject &event) const
{
    // Read outside the try block, so a missing "peers" key reaches the caller as an exception and
    // the current list stays. Text that is there but cannot be decoded is handled below and gives
    // an empty list instead.
    const QString text = requiredPeerText(event, "peers");
    if (text.isEmpty())
        return {};
    try {
        QString why;
        const std::optional<QJsonArray> list = arrayFromText(text, &why);
        if (!list)
            throw PeerJsonError(why.toStdString());
        QList<Peer> peers;
        for (const QJsonValue &element : *list) {
            // One bad element gives up the whole list: with two good records before it, the result
            // is still empty, not two peers.
            if (!element.isObject())
                throw PeerJsonError("a list element is not a map");
            peers.append(Peer::fromJson(element.toObject()));
        }
        return peers;
    } catch (const PeerJsonError &e) {
        // The error names keys only, never values: the text carries passwords and hashes.
        qCDebug(lcPeers).noquote() << "peers(): " + QString::fromUtf8(e.what());
        return {};
    }
}

void Peers::updatePeers(const QJsonObject &event)
{
    // Everything that can fail is read before the list changes.
    QList<Peer> peers;
    // With a getter, the event only says that it is time to reload; its "peers" value is not
    // looked at. A getter that returns nothing empties the list.
    if (m_getter) {
        if (auto fromGetter = m_getter())
            peers = std::move(*fromGetter);
    } else {
        peers = decodePeers(event);
    }
    // Without an "ids" key the earlier loaded IDs are replaced by an empty list, not kept. A text
    // of "12,34" gives the two IDs 12 and 34.
    QStringList ids;
    if (event.contains(QLatin1String("ids")))
        ids = requiredPeerText(event, "ids").split(QLatin1Char(','));

    // Has to run before the move below, while m_peers still holds the old list with its flags.
    keepOnlineState(m_peers, peers);

    m_peers = std::move(peers);
    m_loadedIds = std::move(ids);
    // Set before the signal, since listeners may read lastUpdate() while they handle it.
    m_lastUpdate = UpdateEvent::load;
    emit changed();
}

void Peers::updateOnlineState(const QJsonObject &event)
{
    int changes = 0;
    const auto apply = [&](const char *key, bool state) {
        for (const QString &id : requiredPeerText(event, key).split(QLatin1Char(','))) {
            for (Peer &peer : m_peers) {
                // The search does not stop at the first match, so duplicates of an ID change
                // together. Only real flips count: reporting an online peer as online again adds
                // nothing, and a report that adds nothing emits no signal.
                if (peer.id == id && peer.online != state) {
                    peer.online = state;
                    ++changes;
                }
            }
        }
    };
    apply("onlines", true);
    // After the online list: an ID named in both ends offline.
    apply("offlines", false);
    if (changes > 0) {
        m_lastUpdate = UpdateEvent::online;
        emit changed();
    }
}

} // namespace lv
