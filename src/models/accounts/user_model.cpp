/*
 * Keeps the signed-in user in step between the core's local options, the account server and the
 * observable fields. A refresh shows the stored record first, then asks the server and, by its
 * answer, takes the new record, signs out or just logs the failure, and afterwards pulls the
 * linked models. A sign-in reaches the same fields through getLoginResponseFromAuthBody(). The
 * window or the model can go away while a coroutine is suspended, so QPointer guards are tested
 * after an await before either is used again.
 */
#include "models/accounts/user_model.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/accounts/account_http.h"
#include "models/accounts/kavs.h"
#include "models/common/common.h"
#include "models/common/http_service.h"
#include "models/common/log_redaction.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

namespace lv {

Q_LOGGING_CATEGORY(lcUser, "lumivane.user")

namespace {

// One current-user request at a time in the whole process.
bool g_refreshRunning = false;

QString userErrorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

UserModel::UserModel(FFI &ffi)
    : QObject(&ffi)
    , m_ffi(ffi)
{
    // A change of user drops the last transport error, so it does not stay on show for somebody it
    // did not concern.
    accountName.subscribe(this, [this] { requestError.set(QString()); });
}

UserModel::~UserModel() = default;

WindowContext &UserModel::context() const
{
    return m_ffi.context();
}

// With accounts disabled nothing happens, not even a pull of the linked models. Without a token no
// request is made, but the pull still runs. A failed request is logged here and does not reach the
// caller as an exception.
QCoro::Task<void> UserModel::refreshCurrentUser()
{
    QPointer<UserModel> self(this);
    QPointer<WindowContext> window(&context());
    // This reference is used only before the first suspension; after an await the core is reached
    // again through the guarded window.
    bridge::LumivaneImpl &core = context().platformFFI().ffiBind();
    // A brand trait the core cannot give is off, as the home page takes it.
    if (coreReadOr(lcUser(), false, "is_disable_account",
                   [&core] { return core.isDisableAccount(); }))
        co_return;
    requestError.set(QString());
    const QString token = core.mainGetLocalOption(kAccessTokenOption);
    if (token.isEmpty()) {
        co_await updateOtherModels(context());
        co_return;
    }
    // If the request fails, this stored record stays on show, because only a readable reply or
    // reset() replaces it.
    updateLocalUserInfo();
    const QString url = co_await accountServerUrl(context(), QStringLiteral("/api/currentUser"));
    if (!window)
        co_return;
    const QString id = co_await window->platformFFI().ffiBind().mainGetMyId();
    if (!window)
        co_return;
    const QString uuid = co_await window->platformFFI().ffiBind().mainGetUuid();
    if (!window || !self)
        co_return;
    // There is no suspension between this test and the assignment below, so two refreshes on one
    // thread cannot both pass. The one that comes second leaves without a request and without
    // pulling the linked models.
    if (g_refreshRunning)
        co_return;
    g_refreshRunning = true;
    try {
        HttpHeaders headers = getHttpHeaders(*window);
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("uuid"), uuid}})
                .toJson(QJsonDocument::Compact);
        HttpResponse response;
        // Only a failure of the transport itself is put in requestError. It is thrown on so that
        // the outer handler logs it and the linked models are still pulled. A refusal or an
        // unreadable reply is logged without being shown there.
        try {
            response = co_await httpPost(*window, QUrl(url), headers, QString::fromUtf8(body));
        } catch (const std::exception &e) {
            if (self)
                requestError.set(userErrorText(e));
            throw;
        }
        // Released before the return below: if the model has gone, leaving with the flag set would
        // block refreshes in the whole process.
        g_refreshRunning = false;
        if (!self)
            co_return;
        // Both statuses sign the user out, but only 401 also clears the address books and groups.
        if (response.statusCode == 401) {
            reactive::spawn(reset(true), "sign out after 401");
        } else if (response.statusCode == 400) {
            reactive::spawn(reset(false), "sign out after 400");
        } else {
            QString why;
            const std::optional<QJsonObject> reply =
                objectFromText(decodeHttpResponse(response), &why);
            if (!reply)
                throw AccountRequestError(why);
            const QJsonValue error = reply->value(QLatin1String("error"));
            // An "error" of null counts as no error.
            if (!error.isUndefined() && !error.isNull())
                throw AccountRequestError(jsonValueText(error));
            parseAndUpdateUser(UserPayload::fromJson(*reply));
        }
    } catch (const std::exception &e) {
        // The message can repeat the server's own error text, so it goes through peerTextForLog
        // first.
        qCDebug(lcUser).noquote() << "Failed to refreshCurrentUser: " + peerTextForLog(e.what());
    }
    // Needed when httpPost threw, since the release after the reply was then skipped.
    g_refreshRunning = false;
    if (window)
        co_await updateOtherModels(*window);
}

// Shared by the refresh and the sign-in. The fields change at once, while the record is stored by
// a spawned task, so this stays a plain call that getLoginResponseFromAuthBody(), which is no
// coroutine, can make.
void UserModel::parseAndUpdateUser(const UserPayload &user)
{
    accountName.set(user.name);
    accountDisplayName.set(user.displayName);
    accountAvatar.set(user.avatar);
    accountIsAdmin.set(user.isAdmin);
    reactive::spawn(reactive::awaitCall(context().platformFFI().ffiBind().mainSetLocalOption(
                        kUserInfoOption, user.toJsonText())),
                    "store user info");
}

// The stored text holds no admin flag, so accountIsAdmin keeps its value until the server's record
// arrives. With nothing stored, or a text that cannot be read, the other fields keep theirs too.
void UserModel::updateLocalUserInfo()
{
    const std::optional<QJsonObject> info = getLocalUserInfo(context());
    if (!info)
        return;
    accountName.set(jsonValueText(info->value(QLatin1String("name"))));
    accountDisplayName.set(jsonValueText(info->value(QLatin1String("display_name"))));
    accountAvatar.set(jsonValueText(info->value(QLatin1String("avatar"))));
}

std::optional<QJsonObject> UserModel::getLocalUserInfo(WindowContext &context)
{
    const QString text = coreReadOr(lcUser(), QString(), "main_get_local_option", [&context] {
        return context.platformFFI().ffiBind().mainGetLocalOption(kUserInfoOption);
    });
    if (text.isEmpty())
        return std::nullopt;
    QString why;
    std::optional<QJsonObject> info = objectFromText(text, &why);
    // Nothing stored and an unreadable text both give nullopt, but only the second is logged. The
    // text is the user's record, so it passes through redactedText before it goes into the
    // message.
    if (!info)
        qCDebug(lcUser).noquote() << "Failed to get local user info \"" +
                                         peerTextForLog(redactedText(text)) + "\": " + why;
    return info;
}

QCoro::Task<void> UserModel::reset(bool withOtherModels)
{
    QPointer<UserModel> self(this);
    QPointer<WindowContext> window(&context());
    // The token option is written before the user record; if the window closes between the two,
    // the second write is not made.
    co_await context().platformFFI().ffiBind().mainSetLocalOption(kAccessTokenOption, QString());
    if (!window)
        co_return;
    co_await window->platformFFI().ffiBind().mainSetLocalOption(kUserInfoOption, QString());
    if (!self)
        co_return;
    if (withOtherModels) {
        // The hooks are installed in the global session's model, which need not be this one, so it
        // gets a guard of its own: it may be gone by the time resetBooks() ends. Each hook is
        // copied into a local so that the function object lives until its await is over.
        UserModel &global = *window->globalFFI().userModel;
        QPointer<UserModel> globalGuard(&global);
        if (const auto resetBooks = global.m_linked.resetAddressBooks)
            co_await resetBooks();
        if (globalGuard) {
            if (const auto resetGroups = globalGuard->m_linked.resetGroups)
                co_await resetGroups();
        }
        if (!self)
            co_return;
    }
    // Comes after the linked resets, so isLogin() does not turn false through this call until
    // those have finished.
    accountName.set(QString());
    accountDisplayName.set(QString());
    accountAvatar.set(QString());
}

QCoro::Task<void> UserModel::updateOtherModels(WindowContext &context)
{
    // A copy, not a reference: the function objects must live through the awaits below, even if
    // the model that holds them is destroyed meanwhile.
    const AccountLinkedModels linked = context.globalFFI().userModel->m_linked;
    // Started together, then both awaited.
    std::optional<QCoro::Task<void>> books;
    std::optional<QCoro::Task<void>> groups;
    // A QCoro task starts running when it is called, so the group pull is under way before the
    // first await waits for the books.
    if (linked.pullAddressBooks)
        books.emplace(linked.pullAddressBooks());
    if (linked.pullGroups)
        groups.emplace(linked.pullGroups());
    if (books)
        co_await std::move(*books);
    if (groups)
        co_await std::move(*groups);
}

// The request is taken by value, so it lives in the coroutine's own frame and is still there once
// the server address has been awaited.
QCoro::Task<LoginResponse> UserModel::login(LoginRequest request)
{
    QPointer<UserModel> self(this);
    QPointer<WindowContext> window(&context());
    const QString url = co_await accountServerUrl(context(), QStringLiteral("/api/login"));
    // A closed window has to end in an exception, because the caller is waiting for a reply and an
    // empty one could pass for an answer.
    if (!window)
        throw HttpError("The window closed during the request");
    const QString deviceInfo = window->platformFFI().ffiBind().mainGetLoginDeviceInfo();
    const QByteArray body = request.toJson(deviceInfo);
    const HttpResponse response =
        co_await httpPost(*window, QUrl(url), std::nullopt, QString::fromUtf8(body));
    if (!self)
        throw HttpError("The window closed during the request");
    QString why;
    const std::optional<QJsonObject> reply = objectFromText(decodeHttpResponse(response), &why);
    if (!reply) {
        qCDebug(lcUser).noquote() << "login: jsonDecode resp body failed: " + why;
        // When the body is no JSON object, the status is shown to the user unless it is 200; in
        // both cases the decoding error is thrown.
        if (response.statusCode != 200) {
            ToastPrompt toast;
            toast.text = QStringLiteral("HTTP %1").arg(response.statusCode);
            toast.error = true;
            m_ffi.prompts().toast(toast);
        }
        throw AccountRequestError(why);
    }
    const QJsonValue error = reply->value(QLatin1String("error"));
    // The status is judged before the "error" field. A 403 throws with code 403 even if the field
    // is missing, while an error inside a 200 reply throws with code 0, so the caller can tell the
    // two apart.
    if (response.statusCode != 200)
        throw RequestException(response.statusCode,
                               error.isString() ? error.toString() : jsonValueText(error));
    if (!error.isUndefined() && !error.isNull())
        throw RequestException(0, jsonValueText(error));
    co_return getLoginResponseFromAuthBody(*reply);
}

LoginResponse UserModel::getLoginResponseFromAuthBody(const QJsonObject &body)
{
    LoginResponse response;
    try {
        response = LoginResponse::fromJson(body);
    } catch (const std::exception &e) {
        qCDebug(lcUser).noquote() << "login: jsonDecode LoginResponse failed: " +
                                         peerTextForLog(e.what());
        throw;
    }
    // All three parts are needed before the user is shown; another reply, such as one that names a
    // tfa_type but has no token, is returned unchanged for the caller to act on. Only the user is
    // stored from here, not the token.
    if (response.type == QLatin1String("access_token") && response.accessToken && response.user)
        parseAndUpdateUser(*response.user);
    return response;
}

QCoro::Task<QList<QJsonObject>> UserModel::queryOidcLoginOptions(WindowContext &context)
{
    QPointer<WindowContext> window(&context);
    try {
        const QString address = co_await context.platformFFI().ffiBind().mainGetApiServer();
        if (address.trimmed().isEmpty())
            co_return {};
        if (!window)
            co_return {};
        const HttpResponse response =
            co_await httpGet(*window, QUrl(address + QStringLiteral("/api/login-options")));
        QString why;
        const std::optional<QJsonArray> list = arrayFromText(decodeHttpResponse(response), &why);
        if (!list)
            throw AccountRequestError(why);
        // The whole list is checked before any entry is used, so one entry of the wrong kind
        // rejects it all.
        for (const QJsonValue &entry : *list) {
            if (!entry.isString())
                throw AccountTypeError("a login option is not a text");
        }
        static const QString kCommon = QStringLiteral("common-oidc/");
        static const QString kOidc = QStringLiteral("oidc/");
        // The first "common-oidc/" entry settles the result: what follows the prefix is a JSON
        // array of providers, returned as it stands. The plain entries are then ignored.
        for (const QJsonValue &entry : *list) {
            const QString text = entry.toString();
            if (!text.startsWith(kCommon))
                continue;
            const std::optional<QJsonArray> providers =
                arrayFromText(text.mid(kCommon.size()), &why);
            if (!providers)
                throw AccountRequestError(why);
            QList<QJsonObject> out;
            for (const QJsonValue &provider : *providers) {
                if (!provider.isObject())
                    throw AccountTypeError("a provider is not a JSON object");
                out.append(provider.toObject());
            }
            co_return out;
        }
        // Without such an entry each "oidc/" text gives one provider that has only a name:
        // "oidc/example" becomes {"name": "example"}. Entries with neither prefix are skipped.
        QList<QJsonObject> out;
        for (const QJsonValue &entry : *list) {
            const QString text = entry.toString();
            if (text.startsWith(kOidc))
                out.append(QJsonObject{{QStringLiteral("name"), text.mid(kOidc.size())}});
        }
        co_return out;
    } catch (const std::exception &e) {
        qCDebug(lcUser).noquote() << "queryOidcLoginOptions: jsonDecode resp body failed: " +
                                         peerTextForLog(e.what());
    }
    co_return {};
}

} // namespace lv
