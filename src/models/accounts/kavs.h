#pragma once

// The records exchanged with the account server. Readers take a value only when it is of the
// field's kind: an absent or null key takes the field's default, a value of another kind fails
// the read with AccountTypeError (which names the key, never the value), and with it the request.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace lv {

struct Peer;

// A record value of the wrong kind.
class AccountTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class UserStatus { kDisabled, kNormal, kUnverified };

struct UserPayload
{
    QString name;
    QString displayName;
    QString avatar;
    QString email;
    UserStatus status = UserStatus::kNormal;
    bool isAdmin = false;

    static UserPayload fromJson(const QJsonObject &json);
    // {"name", "display_name", "avatar", "status"} in this order: the form kept in "user_info".
    QString toJsonText() const;
    QJsonObject toGroupCacheJson() const;

    bool operator==(const UserPayload &other) const = default;
};

struct PeerPayload
{
    QString id;
    QJsonObject info;
    QString userName;
    std::optional<QString> deviceGroupName = QString();
    QString note;

    static PeerPayload fromJson(const QJsonObject &json);
    // The platform name from an "os" text ("Windows 10 / x64" gives "Windows"); null when unknown.
    static std::optional<QString> platform(const QJsonValue &os);
    Peer toPeer() const;
};

struct DeviceGroupPayload
{
    QString name;

    static DeviceGroupPayload fromJson(const QJsonObject &json);
    QJsonObject toGroupCacheJson() const { return {{QStringLiteral("name"), name}}; }

    bool operator==(const DeviceGroupPayload &other) const = default;
};

struct AbProfile
{
    QString guid;
    QString name;
    QString owner;
    QJsonValue info = QJsonValue::Null;
    int rule = 0;

    static AbProfile fromJson(const QJsonObject &json);
};

struct AbTag
{
    QString name;
    quint32 color = 0;

    // A tag without an integer "color" fails.
    static AbTag fromJson(const QJsonObject &json);
};

struct LoginRequest
{
    std::optional<QString> username;
    std::optional<QString> password;
    QString id;
    QString uuid;
    bool autoLogin = true;
    QString type;
    std::optional<QString> verificationCode;
    std::optional<QString> tfaCode;
    std::optional<QString> secret;

    // The body of the sign-in request, keys in the server's order; deviceInfo is the core's
    // description of this device (an empty object when it is not one).
    QByteArray toJson(const QString &deviceInfoText) const;
};

struct LoginResponse
{
    std::optional<QString> accessToken;
    std::optional<QString> type;
    std::optional<QString> tfaType;
    std::optional<QString> secret;
    std::optional<UserPayload> user;

    static LoginResponse fromJson(const QJsonObject &json);
};

// A refused sign-in: the server's status (0 for an error in a status-200 reply) and error text.
class RequestException : public std::runtime_error
{
public:
    RequestException(int statusCode, QString error);
    int statusCode() const { return m_statusCode; }
    const QString &error() const { return m_error; }

private:
    int m_statusCode;
    QString m_error;
};

// ---- strict readers of one field, shared by the account records and their requests ----
namespace kavs {
QString text(const QJsonObject &json, const char *key, const QString &fallback = QString());
std::optional<QString> textOrNull(const QJsonObject &json, const char *key);
int integer(const QJsonObject &json, const char *key, int fallback);
// Absent or null.
bool absent(const QJsonValue &value);
} // namespace kavs

} // namespace lv
