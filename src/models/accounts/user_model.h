#pragma once

// The user signed in to the account server. The token ("access_token") and the user's record
// ("user_info") are kept by the core as local options, so a sign-in survives restarts; the
// model shows the stored user at once and the server's record after each refresh. Only the
// model of a window's global session object is used.

#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lv {

class FFI;
class WindowContext;
struct LoginRequest;
struct LoginResponse;
struct UserPayload;

inline const QString kAccessTokenOption = QStringLiteral("access_token");
inline const QString kUserInfoOption = QStringLiteral("user_info");

class UserModel : public QObject
{
    Q_OBJECT
public:
    // The models whose data belong to the signed-in user (address books, device groups): pulled
    // after every refresh and sign-in, cleared by a sign-out that drops them. Their owners
    // install them in the global session object's user model.
    struct AccountLinkedModels
    {
        std::function<QCoro::Task<void>()> pullAddressBooks;
        std::function<QCoro::Task<void>()> pullGroups;
        std::function<QCoro::Task<void>()> resetAddressBooks;
        std::function<QCoro::Task<void>()> resetGroups;
    };

    explicit UserModel(FFI &ffi);
    ~UserModel() override;

    reactive::Rx<QString> accountName;
    reactive::Rx<QString> accountDisplayName;
    reactive::Rx<QString> accountAvatar;
    reactive::Rx<bool> accountIsAdmin{false};
    // The transport error of the last current-user request.
    reactive::Rx<QString> requestError;

    bool isLogin() const { return !accountName.value().isEmpty(); }

    AccountLinkedModels &linkedModels() { return m_linked; }

    QCoro::Task<void> refreshCurrentUser();
    // Signs out here only (the server is not told); withOtherModels also clears the user's data.
    QCoro::Task<void> reset(bool withOtherModels);
    // Throws RequestException when the server refuses, a decoding error for a reply that is not
    // a JSON object.
    QCoro::Task<LoginResponse> login(LoginRequest request);
    // Reads a sign-in reply and shows its user when it carries a token.
    LoginResponse getLoginResponseFromAuthBody(const QJsonObject &body);

    // Pulls the address books and groups of the window's global session object together.
    static QCoro::Task<void> updateOtherModels(WindowContext &context);
    // The stored "user_info" as a map, or nothing.
    static std::optional<QJsonObject> getLocalUserInfo(WindowContext &context);
    // The identity providers the server offers ({"name", "icon"} maps); empty on any failure.
    static QCoro::Task<QList<QJsonObject>> queryOidcLoginOptions(WindowContext &context);

private:
    void parseAndUpdateUser(const UserPayload &user);
    void updateLocalUserInfo();
    WindowContext &context() const;

    FFI &m_ffi;
    AccountLinkedModels m_linked;
};

} // namespace lv
