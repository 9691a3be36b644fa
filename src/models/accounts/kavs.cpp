/*
 * Turns the account server's JSON into typed records and writes the few forms that go back out.
 * Each fromJson reads its fields one after another, mostly through the small readers in kavs, so
 * the first value of a wrong kind throws and no half-filled record reaches the caller. Some fields
 * are read only for that check and then dropped. Texts whose key order matters are built as
 * OrderedJson, since a QJsonObject keeps its keys sorted. A peer takes one more step: toPeer()
 * rebuilds it as a map for Peer::fromJson.
 */
#include "models/accounts/kavs.h"

#include "context/json_fields.h"
#include "models/peers/peer_model.h"

#include <QJsonArray>
#include <QLoggingCategory>

namespace lv {

Q_LOGGING_CATEGORY(lcKavs, "lumivane.accounts")

namespace kavs {

// Being noreturn, it lets a reader use the value straight after the check, with no return of its
// own on the failing branch.
[[noreturn]] static void wrongKind(const char *key, const char *kind)
{
    throw AccountTypeError(std::string("\"") + key + "\" is not " + kind);
}

// QJsonObject::value() gives Undefined for a key that is not there and Null for an explicit null;
// the readers treat both alike.
bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

QString text(const QJsonObject &json, const char *key, const QString &fallback)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (absent(value))
        return fallback;
    if (!value.isString())
        wrongKind(key, "a text");
    return value.toString();
}

// Keeps a missing text apart from an empty one: no key or a null gives nullopt, while "" gives a
// set but empty string.
std::optional<QString> textOrNull(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (absent(value))
        return std::nullopt;
    if (!value.isString())
        wrongKind(key, "a text");
    return value.toString();
}

int integer(const QJsonObject &json, const char *key, int fallback)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (absent(value))
        return fallback;
    // The fallback serves an absent or null value only. A value that exactInteger cannot give as
    // an int is refused, not replaced.
    const std::optional<int> number = exactInteger<int>(value);
    if (!number)
        wrongKind(key, "an integer");
    return *number;
}

} // namespace kavs

UserPayload UserPayload::fromJson(const QJsonObject &json)
{
    UserPayload user;
    user.name = kavs::text(json, "name");
    user.displayName = kavs::text(json, "display_name");
    user.avatar = kavs::text(json, "avatar");
    user.email = kavs::text(json, "email");
    // Neither value is kept. The calls stay for their throw: a number in "note", for example,
    // fails the whole record.
    kavs::text(json, "note");
    kavs::textOrNull(json, "verifier");
    const int status = kavs::integer(json, "status", 1);
    // Only 0 and -1 have a meaning of their own; another integer, such as 2 or -5, counts as
    // normal, and so does a missing status, which is read as 1.
    user.status = status == 0    ? UserStatus::kDisabled
                  : status == -1 ? UserStatus::kUnverified
                                 : UserStatus::kNormal;
    // No throw here, unlike the fields above: a text "true" or a number 1 simply leaves the user
    // without the admin flag.
    const QJsonValue admin = json.value(QLatin1String("is_admin"));
    user.isAdmin = admin.isBool() && admin.toBool();
    return user;
}

// Maps the status back to the number fromJson() reads, with kNormal written as 1 whatever number
// it came from. The e-mail and the admin flag are not written, so they cannot be restored from
// this text.
QString UserPayload::toJsonText() const
{
    int wire = 1;
    if (status == UserStatus::kDisabled)
        wire = 0;
    else if (status == UserStatus::kUnverified)
        wire = -1;
    return QString::fromUtf8(
        orderedJsonText(OrderedJson{{QStringLiteral("name"), name},
                                    {QStringLiteral("display_name"), displayName},
                                    {QStringLiteral("avatar"), avatar},
                                    {QStringLiteral("status"), wire}}));
}

// Read back through UserPayload::fromJson, this gives an empty avatar and e-mail, normal status
// and no admin flag.
QJsonObject UserPayload::toGroupCacheJson() const
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("display_name"), displayName}};
}

PeerPayload PeerPayload::fromJson(const QJsonObject &json)
{
    PeerPayload peer;
    peer.id = kavs::text(json, "id");
    const QJsonValue info = json.value(QLatin1String("info"));
    // An info of another kind is taken as empty instead of failing the record; toPeer() then finds
    // no user name, system or device name in it.
    if (info.isObject())
        peer.info = info.toObject();
    peer.userName = kavs::text(json, "user_name");
    // Only an absent key takes the default; null stays null.
    const QJsonValue group = json.value(QLatin1String("device_group_name"));
    if (group.isNull())
        peer.deviceGroupName = std::nullopt;
    else
        peer.deviceGroupName = kavs::text(json, "device_group_name");
    peer.note = kavs::text(json, "note");
    const QJsonValue status = json.value(QLatin1String("status"));
    // Checked but not stored. Reading it as qint64 means that a number too large for an int does
    // not fail the peer.
    if (!kavs::absent(status) && !exactInteger<qint64>(status))
        throw AccountTypeError("\"status\" is not an integer");
    kavs::text(json, "user");
    return peer;
}

std::optional<QString> PeerPayload::platform(const QJsonValue &os)
{
    if (kavs::absent(os))
        return std::nullopt;
    const QString whole = jsonValueText(os);
    const qsizetype cut = whole.indexOf(QLatin1String(" / "));
    const QString first = (cut < 0 ? whole : whole.left(cut)).toLower();
    if (first == QLatin1String("windows"))
        return QStringLiteral("Windows");
    if (first == QLatin1String("linux"))
        return QStringLiteral("Linux");
    if (first == QLatin1String("macos"))
        return QStringLiteral("Mac OS");
    if (first == QLatin1String("android"))
        return QStringLiteral("Android");
    // Catches a system whose first part is more than the bare word: "Arch Linux / x86_64" is cut
    // to "arch linux", which equals none of the names above, but the whole text contains "linux".
    if (whole.toLower().contains(QLatin1String("linux")))
        return QStringLiteral("Linux");
    return std::nullopt;
}

Peer PeerPayload::toPeer() const
{
    const QJsonValue username = info.value(QLatin1String("username"));
    const std::optional<QString> os = platform(info.value(QLatin1String("os")));
    // Carries on the difference made by fromJson(): a null group stays a JSON null, a missing one
    // is an empty text.
    const QJsonValue groupName =
        deviceGroupName ? QJsonValue(*deviceGroupName) : QJsonValue(QJsonValue::Null);
    // Two different names go in: loginName is the record's own user_name, while username comes
    // from the device's info.
    QJsonObject map{
        {QStringLiteral("id"), id},
        {QStringLiteral("loginName"), userName},
        {QStringLiteral("username"), username.isUndefined() ? QJsonValue(QString()) : username},
        {QStringLiteral("platform"), os ? QJsonValue(*os) : QJsonValue()},
        {QStringLiteral("hostname"), info.value(QLatin1String("device_name"))},
        {QStringLiteral("device_group_name"), groupName},
        {QStringLiteral("note"), note}};
    // Inserting an Undefined value into a QJsonObject leaves the key out, so without this a peer
    // with no device_name would have no hostname key at all instead of a null one.
    if (map.value(QLatin1String("hostname")).isUndefined())
        map.insert(QStringLiteral("hostname"), QJsonValue());
    return Peer::fromJson(map);
}

DeviceGroupPayload DeviceGroupPayload::fromJson(const QJsonObject &json)
{
    return DeviceGroupPayload{kavs::text(json, "name")};
}

AbProfile AbProfile::fromJson(const QJsonObject &json)
{
    AbProfile profile;
    profile.guid = kavs::text(json, "guid");
    profile.name = kavs::text(json, "name");
    profile.owner = kavs::text(json, "owner");
    kavs::textOrNull(json, "note");
    const QJsonValue info = json.value(QLatin1String("info"));
    // The value is kept whatever its kind; only Undefined is turned into null, the same as the
    // field's default.
    profile.info = info.isUndefined() ? QJsonValue(QJsonValue::Null) : info;
    profile.rule = kavs::integer(json, "rule", 0);
    return profile;
}

AbTag AbTag::fromJson(const QJsonObject &json)
{
    AbTag tag;
    tag.name = kavs::text(json, "name");
    const std::optional<qint64> color = exactInteger<qint64>(json.value(QLatin1String("color")));
    if (!color)
        throw AccountTypeError("\"color\" is not an integer");
    // The conversion keeps the low 32 bits, so a negative colour wraps: -1 becomes 0xFFFFFFFF.
    tag.color = quint32(*color);
    return tag;
}

// An unset optional leaves its key out of the body, where a set but empty text is still sent.
QByteArray LoginRequest::toJson(const QString &deviceInfoText) const
{
    OrderedJson map;
    if (username)
        map.append({QStringLiteral("username"), *username});
    if (password)
        map.append({QStringLiteral("password"), *password});
    map.append({QStringLiteral("id"), id});
    map.append({QStringLiteral("uuid"), uuid});
    map.append({QStringLiteral("autoLogin"), autoLogin});
    map.append({QStringLiteral("type"), type});
    if (verificationCode)
        map.append({QStringLiteral("verificationCode"), *verificationCode});
    if (tfaCode)
        map.append({QStringLiteral("tfaCode"), *tfaCode});
    if (secret)
        map.append({QStringLiteral("secret"), *secret});
    QString why;
    // A description that cannot be read does not stop the sign-in: the reason is logged and an
    // empty object takes its place.
    std::optional<QJsonObject> deviceInfo = objectFromText(deviceInfoText, &why);
    if (!deviceInfo) {
        qCDebug(lcKavs).noquote() << "Failed to decode get device info: " + why;
        deviceInfo = QJsonObject();
    }
    map.append({QStringLiteral("deviceInfo"), *deviceInfo});
    return orderedJsonText(map);
}

LoginResponse LoginResponse::fromJson(const QJsonObject &json)
{
    LoginResponse response;
    response.accessToken = kavs::textOrNull(json, "access_token");
    response.type = kavs::textOrNull(json, "type");
    response.tfaType = kavs::textOrNull(json, "tfa_type");
    response.secret = kavs::textOrNull(json, "secret");
    const QJsonValue user = json.value(QLatin1String("user"));
    // A reply without a user is accepted, and the caller has to look at which fields are set. A
    // user that is present must be a valid record, or the whole reply fails.
    if (!kavs::absent(user)) {
        if (!user.isObject())
            throw AccountTypeError("\"user\" is not a JSON object");
        response.user = UserPayload::fromJson(user.toObject());
    }
    return response;
}

// The base class is initialised before the members, so the message is built from error before
// std::move empties it into m_error.
RequestException::RequestException(int statusCode, QString error)
    : std::runtime_error(QStringLiteral("RequestException, statusCode: %1, error: %2")
                             .arg(statusCode)
                             .arg(error)
                             .toStdString())
    , m_statusCode(statusCode)
    , m_error(std::move(error))
{}

} // namespace lv
