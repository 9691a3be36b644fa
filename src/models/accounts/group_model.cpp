/*
 * Loads the device groups, users and peers open to the signed-in account and publishes them in
 * reactive fields for the views. pull() checks whether a run is allowed and wraps pullInner(),
 * which fetches the three lists in turn and publishes them together once users and peers have both
 * arrived. The reply statuses go to lastStatusCode, by which pull() afterwards either signs the
 * user out or saves the cache. loadCache() fills the same fields from the core's stored copy, and
 * reset() empties both. The constructor hooks pull and reset into the user model.
 */
#include "models/accounts/group_model.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/accounts/ab_model.h"
#include "models/accounts/account_http.h"
#include "models/accounts/user_model.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace lv {

Q_LOGGING_CATEGORY(lcGroup, "lumivane.group")

namespace {

// loadCache compares the digest under this key with that of the current token. A cache without the
// key reads as "" and is refused.
const QString kGroupCacheTokenKey = QStringLiteral("access_token_sha256");

QString groupErrorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// A server too old for the accessible lists answers in one of these ways.
bool asksForUpgrade(const QString &error)
{
    // The first text must match whole, including case; the second may sit anywhere in a longer
    // message.
    return error == QLatin1String("Admin required!") ||
           error.contains(QLatin1String("ambiguous column name: status"));
}

// The group lists are read with GET, the users and peers only when active; every reply's status
// is kept for the sign-out check.
PagedPull groupListPull(int &lastStatusCode, bool onlyActive)
{
    PagedPull pull;
    pull.method = HttpMethod::get;
    // The empty value still sends its key, so the query gains "&accessible=&status=1".
    if (onlyActive)
        pull.query = {{QStringLiteral("accessible"), QString()},
                      {QStringLiteral("status"), QStringLiteral("1")}};
    pull.onStatus = [&lastStatusCode](int status) {
        lastStatusCode = status;
    };
    return pull;
}

// The failed pull of a group list, as the group view shows it.
QString groupPullFailure(WindowContext &context, const std::exception &e)
{
    return translate(context, QStringLiteral("pull_group_failed_tip")) + QStringLiteral(": ") +
           translate(context, groupErrorText(e));
}

// The pointer is a by-value parameter and so lives in the coroutine frame. If the model is gone
// when the user model calls the hook, the task ends without doing anything.
QCoro::Task<void> pullGroupsOf(QPointer<GroupModel> model)
{
    if (model)
        co_await model->pull();
}

QCoro::Task<void> resetGroupsOf(QPointer<GroupModel> model)
{
    if (model)
        co_await model->reset();
}

} // namespace

// ffi.userModel must exist before this runs, because the body fills in its hooks. peersModel gets
// a function that reads peers at the moment of each call, so it has to be told when to load again;
// pull() does that with an event.
GroupModel::GroupModel(FFI &ffi)
    : QObject(&ffi)
    , peersModel(new Peers(
          ffi.context().platformFFI(), QStringLiteral("group peer"),
          QStringLiteral("load_group_peers"),
          [this]() -> std::optional<QList<Peer>> { return peers.value(); }, this))
    , m_ffi(ffi)
{
    QPointer<GroupModel> self(this);
    UserModel::AccountLinkedModels &linked = ffi.userModel->linkedModels();
    // Plain functions that start the coroutines: a coroutine lambda's captures would go with the
    // std::function that holds it.
    linked.pullGroups = [self] {
        return pullGroupsOf(self);
    };
    linked.resetGroups = [self] {
        return resetGroupsOf(self);
    };
}

GroupModel::~GroupModel() = default;

WindowContext &GroupModel::context() const
{
    return m_ffi.context();
}

void GroupModel::callbackPeerUpdate()
{
    // Iterating over a copy lets a callback register or remove entries without upsetting the loop;
    // such changes count from the next update. The copy shares its data until one side changes.
    const auto callbacks = peerUpdateCallbacks;
    for (const auto &entry : callbacks)
        entry.second();
}

// force skips only the initialized check. A disabled panel, a missing sign-in, a running pull or a
// pending request error in the user model still stops a forced pull.
QCoro::Task<void> GroupModel::pull(bool force)
{
    QPointer<GroupModel> self(this);
    UserModel &user = *context().globalFFI().userModel;
    // A brand trait the core cannot give is off, as the home page takes it.
    bridge::LumivaneImpl &core = context().platformFFI().ffiBind();
    const bool disabled = coreReadOr(lcGroup(), false, "is_disable_group_panel",
                                     [&core] { return core.isDisableGroupPanel(); });
    if (disabled || !user.isLogin() || groupLoading.value() ||
        !user.requestError.value().isEmpty() || (!force && initialized))
        co_return;
    // This flag is also the lock against a second pull. Nothing is awaited between the check above
    // and this line, so two calls on the same thread cannot both get through; an await placed in
    // between would break that.
    groupLoading.set(true);
    groupLoadError.set(QString());
    // A pull is judged by its own replies: a 401 of an earlier one (before a sign-out and a new
    // sign-in) must not sign out a pull that got none.
    lastStatusCode = 200;
    // Exceptions must end here: if one left the coroutine, groupLoading would stay true and block
    // later pulls.
    try {
        co_await pullInner();
        if (self)
            tryHandlePullError();
    } catch (const std::exception &e) {
        qCDebug(lcGroup).noquote() << "pull accessibles error: " + peerTextForLog(e.what());
    }
    // The model may have been destroyed while the replies were awaited, so no member may be
    // touched before this check.
    if (!self)
        co_return;
    groupLoading.set(false);
    // Set after a failed pull too, so an unforced call does not repeat it; a retry needs force.
    initialized = true;
    reactive::spawn(context().platformFFI().tryHandle(
                        QJsonObject{{QStringLiteral("name"), peersModel->loadEventName}}),
                    "group peers");
    // Only the last reply's status counts: a 401 for the device groups followed by a 200 for the
    // users does not sign out. After other failures, such as a 500, the cache is still saved from
    // the lists the model holds at that point.
    if (lastStatusCode == 401)
        reactive::spawn(context().globalFFI().userModel->reset(true), "sign out after 401");
    else
        saveCache();
}

// The replies are collected in local lists and published only after the last await. If the users
// or the peers fail, the views keep the previous lists and groupLoadError holds the reason.
QCoro::Task<void> GroupModel::pullInner()
{
    QPointer<GroupModel> self(this);
    QList<DeviceGroupPayload> groups;
    // The result is deliberately not checked: without device groups the users and peers are still
    // worth showing. Groups merged before a failure are used as they are.
    co_await getDeviceGroups(&groups);
    if (!self)
        co_return;
    // The order goes by character code, so "Zeta" comes before "alpha".
    std::sort(
        groups.begin(), groups.end(),
        [](const DeviceGroupPayload &a, const DeviceGroupPayload &b) { return a.name < b.name; });
    QList<UserPayload> collectedUsers;
    // A failure here also saves the request for the peers. The model is tested after the await
    // because it may be gone even when the pull succeeded.
    if (!co_await getUsers(&collectedUsers) || !self)
        co_return;
    QList<Peer> collectedPeers;
    if (!co_await getPeers(&collectedPeers) || !self)
        co_return;
    deviceGroups.set(groups);
    const QString me = context().globalFFI().userModel->accountName.value();
    // Moves the signed-in account to the front and leaves the others in server order: ann, bob, me
    // becomes me, ann, bob.
    const auto mine = std::find_if(collectedUsers.begin(), collectedUsers.end(),
                                   [&me](const UserPayload &u) { return u.name == me; });
    if (mine != collectedUsers.end()) {
        // The copy has to be taken before erase, which invalidates the iterator.
        const UserPayload own = *mine;
        collectedUsers.erase(mine);
        collectedUsers.prepend(own);
    }
    users.set(collectedUsers);
    const QString selected = selectedName.value();
    // The selection is a single name that may belong to a user or to a device group, so it is
    // cleared only when neither list has it.
    const bool selectedExists =
        std::any_of(collectedUsers.cbegin(), collectedUsers.cend(),
                    [&selected](const UserPayload &u) { return u.name == selected; }) ||
        std::any_of(groups.cbegin(), groups.cend(),
                    [&selected](const DeviceGroupPayload &g) { return g.name == selected; });
    if (!selectedExists)
        selectedName.set(QString());
    // Has to come before peers.set, which replaces the old list that is read here.
    keepOnlineState(peers.value(), collectedPeers);
    peers.set(collectedPeers);
    groupLoadError.set(QString());
    // Called last so that a view reading the model from its callback finds the new groups, users,
    // selection and peers together.
    callbackPeerUpdate();
}

// A failure is only logged and leaves groupLoadError alone, unlike in getUsers and getPeers, since
// the pull goes on without the groups.
QCoro::Task<bool> GroupModel::getDeviceGroups(QList<DeviceGroupPayload> *groups)
{
    try {
        PagedPull pull = groupListPull(lastStatusCode, false);
        // Groups are merged by name, so one that turns up again on a later page replaces the
        // earlier record instead of showing twice. The list belongs to the awaiting caller's frame
        // and outlives the pull.
        pull.take = [groups](const QJsonObject &record) {
            mergeRecord(*groups, DeviceGroupPayload::fromJson(record),
                        [](const DeviceGroupPayload &g) { return g.name; });
        };
        co_await pullAccountList(context(), QStringLiteral("/api/device-group/accessible"),
                                 std::move(pull));
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcGroup).noquote() << "get accessible device groups: " + peerTextForLog(e.what());
    }
    co_return false;
}

QCoro::Task<bool> GroupModel::getUsers(QList<UserPayload> *list)
{
    QPointer<GroupModel> self(this);
    try {
        PagedPull pull = groupListPull(lastStatusCode, true);
        pull.take = [list](const QJsonObject &record) {
            mergeRecord(*list, UserPayload::fromJson(record),
                        [](const UserPayload &u) { return u.name; });
        };
        // The inner try only rewords the errors of a server that is too old. Both the reworded
        // error and those passed on unchanged reach the outer catch, which logs them and sets
        // groupLoadError.
        try {
            co_await pullAccountList(context(), QStringLiteral("/api/users"), std::move(pull));
        } catch (const AccountRequestError &e) {
            if (asksForUpgrade(e.text()))
                throw AccountRequestError(translate(
                    context(), QStringLiteral("upgrade_lumivane_server_pro_to_{1.1.10}_tip")));
            throw;
        }
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcGroup).noquote() << "get accessible users: " + peerTextForLog(e.what());
        if (self)
            groupLoadError.set(groupPullFailure(context(), e));
    }
    co_return false;
}

// Peers are merged by ID. A failure here also discards the users already collected, because
// pullInner publishes nothing until this returns true.
QCoro::Task<bool> GroupModel::getPeers(QList<Peer> *list)
{
    QPointer<GroupModel> self(this);
    try {
        PagedPull pull = groupListPull(lastStatusCode, true);
        pull.take = [list](const QJsonObject &record) {
            mergeRecord(*list, PeerPayload::fromJson(record).toPeer(),
                        [](const Peer &p) { return p.id; });
        };
        co_await pullAccountList(context(), QStringLiteral("/api/peers"), std::move(pull));
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcGroup).noquote() << "get accessible peers: " + peerTextForLog(e.what());
        if (self)
            groupLoadError.set(groupPullFailure(context(), e));
    }
    co_return false;
}

// A failed pull normally leaves the old lists in place. When the error text contains "disabled",
// in upper or lower case, they are emptied instead. It reads groupLoadError and so must run after
// pullInner.
void GroupModel::tryHandlePullError()
{
    if (groupLoadError.value().toLower().contains(QLatin1String("disabled"))) {
        users.set({});
        peers.set({});
        deviceGroups.set({});
    }
}

// The three keys must stay the same as those deserializeCache reads. The token digest is not added
// here; saveAccountCache stamps it on.
QJsonObject GroupModel::serializeCache() const
{
    QJsonArray groups;
    for (const DeviceGroupPayload &group : deviceGroups.value())
        groups.append(group.toGroupCacheJson());
    QJsonArray userList;
    for (const UserPayload &user : users.value())
        userList.append(user.toGroupCacheJson());
    QJsonArray peerList;
    for (const Peer &peer : peers.value())
        peerList.append(toJsonObject(peer.toGroupCacheJson()));
    return QJsonObject{{QStringLiteral("device_groups"), groups},
                       {QStringLiteral("users"), userList},
                       {QStringLiteral("peers"), peerList}};
}

void GroupModel::saveCache()
{
    saveAccountCache(
        context(), "save groups", lcGroup, "group save:", [this] { return serializeCache(); },
        [](bridge::LumivaneImpl &core, const QString &text) { return core.mainSaveGroup(text); });
}

void GroupModel::deserializeCache(const QJsonObject &data)
{
    QList<DeviceGroupPayload> readGroups;
    QList<UserPayload> readUsers;
    QList<Peer> readPeers;
    // Captures by reference, so it publishes whatever has been read by the time it is called,
    // after a complete read or a broken one.
    const auto commit = [&] {
        deviceGroups.set(readGroups);
        users.set(readUsers);
        peers.set(readPeers);
    };
    // Returns false when the key is missing or holds no list; that is not an error, and the list
    // is then published empty. Only an element that is not an object throws.
    const auto each = [&data](const char *key,
                              const std::function<void(const QJsonObject &)> &take) {
        const QJsonValue list = data.value(QLatin1String(key));
        if (!list.isArray())
            return false;
        for (const QJsonValue &value : list.toArray()) {
            if (!value.isObject())
                throw AccountTypeError(std::string("an element of \"") + key +
                                       "\" is not a JSON object");
            take(value.toObject());
        }
        return true;
    };
    bool hadPeers = false;
    try {
        each("device_groups", [&readGroups](const QJsonObject &record) {
            readGroups.append(DeviceGroupPayload{kavs::text(record, "name")});
        });
        each("users", [&readUsers](const QJsonObject &record) {
            readUsers.append(UserPayload::fromJson(record));
        });
        hadPeers = each("peers", [&readPeers](const QJsonObject &record) {
            readPeers.append(Peer::fromJson(record));
        });
    } catch (...) {
        // An element of the wrong form stops the reading there: what was read before it stays,
        // the lists after it stay empty.
        commit();
        // Passed on so that loadCache logs it; the peer callbacks are not run in this case.
        throw;
    }
    commit();
    // A cache with an empty peer list still notifies the views; one without the list does not.
    if (hadPeers)
        callbackPeerUpdate();
}

QCoro::Task<void> GroupModel::loadCache()
{
    QPointer<GroupModel> self(this);
    // The cache is read at most once per model. The flag is set only after the next check, so a
    // call that comes during a pull does not use up the attempt, while one without a token does.
    if (cacheLoadStarted)
        co_return;
    try {
        if (groupLoading.value() || initialized)
            co_return;
        cacheLoadStarted = true;
        bridge::LumivaneImpl &core = context().platformFFI().ffiBind();
        const QString token = core.mainGetLocalOption(kAccessTokenOption);
        if (token.isEmpty())
            co_return;
        const QString text = co_await core.mainLoadGroup();
        // The state is tested again after the await: a pull that is running by now will bring
        // fresher lists, so the cached text is dropped.
        if (!self || groupLoading.value() || text.isEmpty())
            co_return;
        QString why;
        const std::optional<QJsonObject> data = objectFromText(text, &why);
        if (!data)
            throw AccountRequestError(why);
        // A cache written under another token is ignored without an error, so one account never
        // sees another's groups.
        if (data->value(kGroupCacheTokenKey).toString() != tokenDigest(token))
            co_return;
        deserializeCache(*data);
    } catch (const std::exception &e) {
        qCDebug(lcGroup).noquote() << "load group cache: " + peerTextForLog(e.what());
    }
}

QCoro::Task<void> GroupModel::reset()
{
    // The fields are emptied before the await, so the views clear without waiting for the core. No
    // member is used after it.
    groupLoadError.set(QString());
    deviceGroups.set({});
    users.set({});
    peers.set({});
    selectedName.set(QString());
    co_await context().platformFFI().ffiBind().mainClearGroup();
}

} // namespace lv
