#pragma once

// What the signed-in user reaches through the account server's device groups: the accessible
// device groups, users and peers, pulled page by page and cached through the core (the cache
// carries a SHA-256 of the token it belongs to, never the token). Only the model of a window's
// global session object is used.

#include "models/accounts/kavs.h"
#include "models/peers/peer_model.h"
#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

namespace lv {

class FFI;
class WindowContext;

class GroupModel : public QObject
{
    Q_OBJECT
public:
    explicit GroupModel(FFI &ffi);
    ~GroupModel() override;

    reactive::Rx<bool> groupLoading{false};
    reactive::Rx<QString> groupLoadError;
    // Sorted by name.
    reactive::Rx<QList<DeviceGroupPayload>> deviceGroups;
    // The signed-in user first.
    reactive::Rx<QList<UserPayload>> users;
    reactive::Rx<QList<Peer>> peers;
    reactive::Rx<QString> selectedName;
    bool initialized = false;
    bool cacheLoadStarted = false;
    int lastStatusCode = 200;
    QList<QPair<QString, std::function<void()>>> peerUpdateCallbacks;
    // The peers for the views ("load_group_peers").
    Peers *const peersModel;

    QCoro::Task<void> pull(bool force = true);
    QCoro::Task<void> loadCache();
    QCoro::Task<void> reset();

    // The cached lists as the cache document holds them (without its token stamp).
    QJsonObject serializeCache() const;
    // Reads a decoded cache in place of the lists; throws on an element of the wrong form (the
    // elements read before it stay).
    void deserializeCache(const QJsonObject &data);

    WindowContext &context() const;

private:
    QCoro::Task<void> pullInner();
    QCoro::Task<bool> getDeviceGroups(QList<DeviceGroupPayload> *groups);
    QCoro::Task<bool> getUsers(QList<UserPayload> *list);
    QCoro::Task<bool> getPeers(QList<Peer> *list);
    void tryHandlePullError();
    void saveCache();
    void callbackPeerUpdate();

    FFI &m_ffi;
};

} // namespace lv
