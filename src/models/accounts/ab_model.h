#pragma once

// The signed-in user's address books on the account server: the list of books, the current book
// and the peers views show for it. A profile-based server has a personal book and shared ones,
// each pulled page by page with its tags; a legacy server keeps one book as a single document,
// pulled and pushed whole. The books are cached through the core so they show at start before
// the network answers; the cache carries a SHA-256 of the token it belongs to, never the token.
// Only the model of a window's global session object is used.

#include "models/accounts/kavs.h"
#include "models/peers/peer_model.h"
#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class AbModel;
class FFI;
class WindowContext;

namespace bridge {
class LumivaneImpl;
}
namespace reactive {
template <typename T> class Future;
}

inline const QString kPersonalAddressBookName = QStringLiteral("My address book");
inline const QString kLegacyAddressBookName = QStringLiteral("Legacy address book");
inline const QString kDummyAddressBookName = QStringLiteral("dummpy");

enum class ForcePullAb { listAndCurrent, current };

// One address book. Books are shared objects: a pull keeps its book alive while the model drops
// it from the list.
class BaseAb : public std::enable_shared_from_this<BaseAb>
{
public:
    explicit BaseAb(AbModel &model);
    virtual ~BaseAb();
    BaseAb(const BaseAb &) = delete;
    BaseAb &operator=(const BaseAb &) = delete;

    reactive::Rx<QList<Peer>> peers;
    reactive::Rx<QStringList> tags;
    // Tag name to 32-bit ARGB.
    reactive::Rx<QMap<QString, quint32>> tagColors;
    reactive::Rx<QString> pullError;
    reactive::Rx<QString> pushError;
    reactive::Rx<bool> abLoading{false};
    bool pulling = false;
    bool initialized = false;

    virtual QString name() const = 0;
    // Whether the book is the user's own: the personal profile's book or a legacy server's single
    // book. Only such a book receives password hashes; a shared book never does, whatever its
    // name.
    virtual bool isPersonal() const { return false; }

    // The guarded pull: a second call while one runs returns at once. Quiet pulls touch neither
    // abLoading nor pullError.
    QCoro::Task<void> pullAb(bool quiet = false);
    virtual QCoro::Task<bool> pullAbImpl(bool quiet) = 0;
    virtual QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) = 0;
    virtual QCoro::Task<void> syncFromRecent(QList<Peer> recent) = 0;

protected:
    QPointer<AbModel> m_model;
};

// A book of the profile-based server: the personal one or a shared one.
class Ab : public BaseAb
{
public:
    Ab(AbModel &model, AbProfile profile, bool personal);

    const AbProfile &profile() const { return m_profile; }
    bool personal() const { return m_personal; }
    void setSharedProfile(const AbProfile &profile) { m_profile = profile; }

    QString name() const override;
    bool isPersonal() const override { return m_personal; }
    QCoro::Task<bool> pullAbImpl(bool quiet) override;
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    QCoro::Task<void> syncFromRecent(QList<Peer> recent) override;

private:
    QCoro::Task<bool> fetchPeers(QList<Peer> &list, bool quiet);
    QCoro::Task<bool> fetchTags(QList<AbTag> &list, bool quiet);
    QCoro::Task<bool> setPassword(QJsonObject update);
    QCoro::Task<bool> trySyncOnePeer(QString url, qsizetype index, Peer recent, bool *hashChanged);
    void failed(const std::exception &e, bool quiet);
    void resetAfter401(int status);

    AbProfile m_profile;
    const bool m_personal;
};

// The single book of a legacy server, exchanged as one document.
class LegacyAb : public BaseAb
{
public:
    explicit LegacyAb(AbModel &model);

    QString name() const override { return kLegacyAddressBookName; }
    bool isPersonal() const override { return true; }
    QCoro::Task<bool> pullAbImpl(bool quiet) override;
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    QCoro::Task<void> syncFromRecent(QList<Peer> recent) override;
    // Uploads the whole book; false when nobody is signed in or the server refused.
    QCoro::Task<bool> pushAb();

    // Reads a document into the book (online flags of known peers are kept); throws on a value of
    // the wrong form, and the book is then unchanged.
    void deserialize(const QJsonObject &document);
    // The document of the book; tags without a colour get one first.
    QJsonObject serialize();

private:
    void colourTags(QMap<QString, quint32> &colors) const;
    // Writes the hashes reported before the first pull into the pulled peers; true when one
    // changed.
    bool applyEarlyHashes();

    // Peer ID to password hash, reported before the book's first pull: that pull replaces the
    // peers, so they are kept here and written into what the server sent.
    QHash<QString, QString> m_earlyHashes;
};

// The placeholder while no book is current: never pulled, never written.
class DummyAb : public BaseAb
{
public:
    explicit DummyAb(AbModel &model)
        : BaseAb(model)
    {}

    QString name() const override { return kDummyAddressBookName; }
    QCoro::Task<bool> pullAbImpl(bool) override;
    QCoro::Task<bool> changePersonalHashPassword(QString, QString) override;
    QCoro::Task<void> syncFromRecent(QList<Peer>) override;
};

bool shouldSortTags(WindowContext &context);
bool filterAbTagByIntersection(WindowContext &context);
bool shouldSyncAb(WindowContext &context);

// The SHA-256 of a token as the caches keep it (hex); "" for no token.
QString tokenDigest(const QString &token);

// Stores an account cache (the address books, the groups) through store, the core's save call
// for it: the fields, stamped with the digest of the access token now stored so that another
// account never reads them. A failure is logged to log after logPrefix, never thrown.
void saveAccountCache(WindowContext &context, const char *taskName,
                      const QLoggingCategory &(*log)(), const char *logPrefix,
                      const std::function<QJsonObject()> &fields,
                      const std::function<reactive::Future<void>(bridge::LumivaneImpl &core,
                                                                 const QString &text)> &store);

class AbModel : public QObject
{
    Q_OBJECT
public:
    using Books = QList<std::shared_ptr<BaseAb>>;

    explicit AbModel(FFI &ffi);
    ~AbModel() override;

    // The books in insertion order, each under its name.
    reactive::Rx<Books> addressBooks;
    reactive::Rx<QString> currentName;
    const std::shared_ptr<DummyAb> dummyBook;
    std::optional<QString> personalGuid;
    reactive::Rx<bool> legacyMode{false};
    // Views register here to hear of new book content; called in insertion order.
    QList<QPair<QString, std::function<void()>>> peerUpdateCallbacks;
    reactive::Rx<bool> sortTags{false};
    reactive::Rx<bool> filterByIntersection{false};
    bool firstSyncPending = true;
    bool syncBusy = false;
    int tickCount = 0;
    bool cacheLoadStarted = false;
    bool listInitialized = false;
    int maxPeersPerBook = 0;
    bool pullBusy = false;
    // The current book's peers for the views ("load_address_book_peers").
    Peers *const peersModel;

    std::shared_ptr<BaseAb> book(const QString &name) const;
    // The user's own book (the personal profile's or the legacy one), or null.
    std::shared_ptr<BaseAb> personalBook() const;
    std::shared_ptr<BaseAb> current() const;
    bool currentAbLoading() const { return current()->abLoading.value(); }
    const reactive::Rx<QList<Peer>> &currentAbPeers() const { return current()->peers; }

    QCoro::Task<void> pullAb(std::optional<ForcePullAb> force = std::nullopt);
    QCoro::Task<void> loadCache();
    QCoro::Task<void> reset();
    QCoro::Task<void> setCurrentName(QString name);
    void trySetCurrentToLast();
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash);

    // The parts the books and the sync use.
    WindowContext &context() const;
    FFI &ffi() const { return m_ffi; }
    void refreshTab();
    void callbackPeerUpdate();
    void saveCache();
    QList<QJsonObject> serializeCache() const;
    // Reads a decoded cache; throws on a value of the wrong form (what was read stays).
    void deserializeCache(const QJsonObject &data);
    // One pass of the recent-session sync (skipped while one runs).
    QCoro::Task<void> syncFromRecent();
    // The sync timer's step; public so that a pass can be driven without waiting for the timer.
    void onSyncTick();

private:
    QCoro::Task<void> pullAbInner(std::optional<ForcePullAb> force);
    // The list of books: a legacy server's single book, or the personal book and the shared
    // profiles of a profile-based server.
    QCoro::Task<void> pullBookList();
    // Keeps the books of these profiles, in place where one of that name is there already.
    void putProfileBooks(const QList<AbProfile> &profiles);
    // Chooses the current book on the first list, then pulls it, and the personal book when it
    // is not the current one and not pulled yet.
    QCoro::Task<void> pullCurrentAndPersonal();
    QCoro::Task<bool> getPersonalAbGuid();
    QCoro::Task<bool> getAbSettings();
    QCoro::Task<bool> getSharedAbProfiles(QList<AbProfile> *profiles);
    QCoro::Task<void> syncFromRecentWithoutLock();
    QCoro::Task<QList<Peer>> getRecentPeers();
    bool currentAcceptsSync() const;
    void putBook(const std::shared_ptr<BaseAb> &book);
    void removeBooksIf(const std::function<bool(const BaseAb &)> &drop);

    FFI &m_ffi;
    QTimer m_syncTimer;
};

} // namespace lv
