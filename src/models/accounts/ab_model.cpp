/*
 * Keeps the account's address books: pulls them from the account server, caches them through the
 * core and merges recent sessions into them. AbModel owns the books and finds them by name, while
 * a book, be it profile-based or the single legacy document, pulls and sends its own content. A
 * list pull asks for the personal guid first; without one the model goes into legacy mode. Then it
 * builds the books and pulls the current one. A timer syncs recent peers into the current book
 * once that is initialized. Coroutines hold the book by shared pointer or the model by QPointer,
 * and test the model after suspending.
 */
#include "models/accounts/ab_model.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/accounts/account_http.h"
#include "models/accounts/user_model.h"
#include "models/common/common.h"
#include "models/common/http_service.h"
#include "models/common/log_redaction.h"
#include "models/common/option_helpers.h"
#include "models/common/tag_colors.h"
#include "models/session/ffi.h"
#include "models/session/session_prompts.h"
#include "reactive/tasks.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSet>

#include <utility>

namespace lv {

Q_LOGGING_CATEGORY(lcAb, "lumivane.ab")

namespace {

// Ties the cached document to a login: saving writes the digest of the current access token under
// this key, and loading ignores a document whose digest differs.
const QString kCacheTokenKey = QStringLiteral("access_token_sha256");
// Marks a cached profile book as the personal profile's.
const QString kCachePersonalKey = QStringLiteral("personal");
const QString kCurrentAbOption = QStringLiteral("current-ab-name");
// Together with the next constant this gives one sync every 3 seconds: 500 ms a tick, 6 ticks a
// sync.
constexpr int kSyncTickMs = 500;
constexpr int kTicksPerSync = 6;

QString abErrorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The record an empty post to the account server's path answers. Nothing when the model goes
// meanwhile or the server answers 404 (it predates the endpoint: logged with notFoundNote); an
// error reply or another status throws AccountRequestError.
QCoro::Task<std::optional<QJsonObject>> postForRecord(QPointer<AbModel> model,
                                                      WindowContext &context, QString path,
                                                      const char *notFoundNote)
{
    const QString url = co_await accountServerUrl(context, std::move(path));
    // context is a plain reference and cannot tell whether its window still exists. The guarded
    // model pointer does, so it is tested after each suspension before context is used again.
    if (!model)
        co_return std::nullopt;
    HttpService service(context);
    const HttpResponse response =
        co_await service.sendRequest(QUrl(url), HttpMethod::post, emptyBodyHeaders(context));
    if (!model)
        co_return std::nullopt;
    // Tested before the body is decoded, so a 404 counts as a missing endpoint whatever its body
    // holds.
    if (response.statusCode == 404) {
        qCDebug(lcAb).noquote() << QStringLiteral("HTTP 404, ") + QLatin1String(notFoundNote);
        co_return std::nullopt;
    }
    const QJsonObject reply = jsonDecodeRespMap(decodeHttpResponse(response), response.statusCode);
    // The server's own error text wins over the bare status: a decoded 500 reply with an error
    // field throws that text, one without it throws "HTTP 500".
    if (reply.contains(QLatin1String("error")))
        throw AccountRequestError(kavs::text(reply, "error"));
    if (response.statusCode != 200)
        throw AccountRequestError(QStringLiteral("HTTP %1").arg(response.statusCode));
    co_return reply;
}

UserModel &globalUser(WindowContext &context)
{
    return *context.globalFFI().userModel;
}

// Spawned rather than awaited, so a book's pull can finish with its own result while the sign-out
// runs.
void resetUserAfter401(WindowContext &context)
{
    reactive::spawn(globalUser(context).reset(true), "sign out after 401");
}

QString pullFailedText(WindowContext &context, const std::exception &e)
{
    return translate(context, QStringLiteral("pull_ab_failed_tip")) + QStringLiteral(": ") +
           translate(context, abErrorText(e));
}

// The tag colour map kept as JSON text inside the documents.
QString tagColorsText(const QMap<QString, quint32> &colors)
{
    QJsonObject map;
    // The value is widened to qint64 so that a colour with its top bit set stays positive:
    // 0xFF000000 is written as 4278190080. Reading it back rejects negative numbers.
    for (auto it = colors.cbegin(); it != colors.cend(); ++it)
        map.insert(it.key(), qint64(it.value()));
    return QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact));
}

// Throws on a text that is no map of integers.
QMap<QString, quint32> tagColorsFromText(const QString &text)
{
    QString why;
    const std::optional<QJsonObject> map = objectFromText(text, &why);
    if (!map)
        throw AccountTypeError(("\"tag_colors\" is not a map: " + why).toStdString());
    QMap<QString, quint32> colors;
    for (auto it = map->begin(); it != map->end(); ++it) {
        // A colour is kept as its low 32 bits, as the server's tag colours are.
        const std::optional<qint64> value = exactInteger<qint64>(it.value());
        if (!value || *value < 0)
            throw AccountTypeError("a tag colour is not an integer");
        // The cast drops the higher bits: 4294967297, which is 2^32 + 1, is kept as 1.
        colors.insert(it.key(), quint32(*value));
    }
    return colors;
}

// Keeps the order of the array and its duplicates.
QStringList textsOf(const QJsonArray &list)
{
    QStringList out;
    out.reserve(list.size());
    for (const QJsonValue &value : list)
        out.append(jsonValueText(value));
    return out;
}

// withHash is handed to each peer. The legacy push passes true; the cache passes true only for a
// personal book.
QJsonArray peersJson(const QList<Peer> &peers, bool withHash)
{
    QJsonArray out;
    for (const Peer &peer : peers)
        out.append(toJsonObject(peer.toCustomJson(withHash)));
    return out;
}

// All or nothing: one element that is not an object throws and no list is returned.
// deserializeCache reads its peers itself because it wants to keep those before the bad one.
QList<Peer> peersFromJson(const QJsonArray &list)
{
    QList<Peer> out;
    out.reserve(list.size());
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            throw PeerJsonError("a peer is not a JSON object");
        out.append(Peer::fromJson(value.toObject()));
    }
    return out;
}

} // namespace

// Gives 64 hex characters, or an empty text for an empty token. The cache carries this digest, so
// the token itself does not have to be written there.
QString tokenDigest(const QString &token)
{
    if (token.isEmpty())
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The document is built before this function returns and only the store call is left to a spawned
// task, so later changes to the model do not reach the text being saved. A standard exception from
// finding the core, from fields or from starting the store is logged and goes no further: callers
// save as a last step and need not handle a failure.
void saveAccountCache(WindowContext &context, const char *taskName,
                      const QLoggingCategory &(*log)(), const char *logPrefix,
                      const std::function<QJsonObject()> &fields,
                      const std::function<reactive::Future<void>(bridge::LumivaneImpl &core,
                                                                 const QString &text)> &store)
{
    try {
        bridge::LumivaneImpl &core = context.platformFFI().ffiBind();
        QJsonObject document = fields();
        // Added after fields has returned, so the callers supply their own content only and the
        // digest belongs to the token in use at the moment of saving.
        document.insert(kCacheTokenKey, tokenDigest(core.mainGetLocalOption(kAccessTokenOption)));
        reactive::spawn(
            reactive::awaitCall(store(
                core, QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact)))),
            taskName);
    } catch (const std::exception &e) {
        qCDebug(log).noquote() << QLatin1String(logPrefix) + peerTextForLog(e.what());
    }
}

// Only the exact value Y counts as on, here and in the two option readers that follow.
bool shouldSortTags(WindowContext &context)
{
    return mainGetLocalOptionOrDefault(context, QStringLiteral("sync-ab-tags")) ==
           QLatin1String("Y");
}

bool filterAbTagByIntersection(WindowContext &context)
{
    return mainGetLocalOptionOrDefault(context, QStringLiteral("filter-ab-by-intersection")) ==
           QLatin1String("Y");
}

bool shouldSyncAb(WindowContext &context)
{
    return mainGetLocalOptionOrDefault(context, QStringLiteral("sync-ab-with-recent-sessions")) ==
           QLatin1String("Y");
}

// ---- BaseAb ----

BaseAb::BaseAb(AbModel &model)
    : m_model(&model)
{}

BaseAb::~BaseAb() = default;

// Wraps pullAbImpl with the state that the book kinds share. While a pull runs, a second call
// returns at once and does not wait for the first, so a caller has to look at initialized to learn
// whether the content is there. A standard exception from the implementation is logged and leaves
// initialized false.
QCoro::Task<void> BaseAb::pullAb(bool quiet)
{
    // Keeps the book alive over the suspension: a reset or a new book list may drop it from the
    // model meanwhile, and its members are still written below.
    const std::shared_ptr<BaseAb> self = shared_from_this();
    if (pulling)
        co_return;
    pulling = true;
    // A quiet pull shows no loading state and leaves an earlier error message in place.
    if (!quiet) {
        abLoading.set(true);
        pullError.set(QString());
    }
    // Off for the length of the pull, so the sync timer passes the book over and a legacy book
    // holds back the hashes reported meanwhile. It comes back only when the implementation returns
    // true.
    initialized = false;
    qCDebug(lcAb).noquote() << QStringLiteral("pull ab \"") + peerTextForLog(name()) +
                                   QLatin1Char('"');
    try {
        initialized = co_await pullAbImpl(quiet);
    } catch (const std::exception &e) {
        qCDebug(lcAb).noquote() << "Error occurred while pulling address book: " +
                                       peerTextForLog(e.what());
    }
    abLoading.set(false);
    pulling = false;
}

// ---- Ab ----

Ab::Ab(AbModel &model, AbProfile profile, bool personal)
    : BaseAb(model)
    , m_profile(std::move(profile))
    , m_personal(personal)
{}

// The personal book goes by the fixed name whatever its profile says, so that a lookup by that
// name can find it.
QString Ab::name() const
{
    return m_personal ? kPersonalAddressBookName : m_profile.name;
}

// Quiet pulls leave pullError alone. Without the model there is no context to translate with, so
// nothing is set then either.
void Ab::failed(const std::exception &e, bool quiet)
{
    if (!quiet && m_model)
        pullError.set(pullFailedText(m_model->context(), e));
}

// Signs the user out only when an error message is present as well. A quiet pull sets none, so a
// 401 during a quiet pull that follows a clean one does not end the session.
void Ab::resetAfter401(int status)
{
    if (!pullError.value().isEmpty() && status == 401 && m_model)
        resetUserAfter401(m_model->context());
}

// Peers and tags are fetched one after the other, and the second fetch runs even if the first
// failed. What was collected is published in both cases, but the result is true only when both
// succeeded; peers read and tags failed gives false, and the book stays uninitialized.
QCoro::Task<bool> Ab::pullAbImpl(bool quiet)
{
    const std::shared_ptr<BaseAb> keep = shared_from_this();
    // Collected in a local list and set in one go, so those who watch peers do not see the records
    // trickle in.
    QList<Peer> collected;
    const bool peersOk = co_await fetchPeers(collected, quiet);
    peers.set(std::move(collected));
    QList<AbTag> collectedTags;
    const bool tagsOk = co_await fetchTags(collectedTags, quiet);
    QStringList names;
    QMap<QString, quint32> colors;
    // The names keep the order in which the tags were collected, while the colour map is sorted by
    // name; the two are linked by the tag's name and not by position.
    for (const AbTag &tag : std::as_const(collectedTags)) {
        names.append(tag.name);
        colors.insert(tag.name, tag.color);
    }
    tags.set(names);
    tagColors.set(colors);
    co_return peersOk &&tagsOk;
}

QCoro::Task<bool> Ab::fetchPeers(QList<Peer> &list, bool quiet)
{
    const std::shared_ptr<BaseAb> keep = shared_from_this();
    // Stays 0 when no answer arrived, which keeps resetAfter401 from acting on a plain connection
    // failure.
    int status = 0;
    bool ok = true;
    try {
        // A vanished model is turned into an ordinary exception here, so it leaves through the
        // same path as a failed request and the method returns false.
        if (!m_model)
            throw HttpError("The window closed during the request");
        const QString url =
            co_await accountServerUrl(m_model->context(), QStringLiteral("/api/ab/peers"));
        if (!m_model)
            throw HttpError("The window closed during the request");
        PagedPull pull;
        pull.url = QUrl(url);
        pull.method = HttpMethod::post;
        pull.query = {{QStringLiteral("ab"), m_profile.guid}};
        // The callbacks write to a local of this coroutine and to the caller's list by reference.
        // That holds because pullPages is awaited here and this coroutine is awaited by
        // pullAbImpl; neither may be turned into a spawned task without changing the captures.
        pull.take = [&list](const QJsonObject &record) {
            mergeRecord(list, Peer::fromJson(record), [](const Peer &p) { return p.id; });
        };
        pull.onStatus = [&status](int code) {
            status = code;
        };
        co_await pullPages(m_model->context(), pull);
    } catch (const std::exception &e) {
        failed(e, quiet);
        ok = false;
    }
    resetAfter401(status);
    co_return ok;
}

// Unlike the peers, the tags come as one list from one request, with the guid in the path instead
// of the query. Failures are handled as in fetchPeers.
QCoro::Task<bool> Ab::fetchTags(QList<AbTag> &list, bool quiet)
{
    const std::shared_ptr<BaseAb> keep = shared_from_this();
    int status = 0;
    bool ok = true;
    try {
        if (!m_model)
            throw HttpError("The window closed during the request");
        const QString address = co_await accountServerUrl(
            m_model->context(), QStringLiteral("/api/ab/tags/") + pathSegment(m_profile.guid));
        if (!m_model)
            throw HttpError("The window closed during the request");
        // Scheme, host, port and path only.
        const QUrl url =
            QUrl(address).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        HttpService service(m_model->context());
        const HttpResponse response = co_await service.sendRequest(
            url, HttpMethod::post, emptyBodyHeaders(m_model->context()));
        // Stored before the body is decoded, since decoding may throw and the 401 check after the
        // catch still needs the code.
        status = response.statusCode;
        const QJsonArray reply = jsonDecodeRespList(decodeHttpResponse(response), status);
        if (status != 200)
            throw AccountRequestError(QStringLiteral("HTTP %1").arg(status));
        for (const QJsonValue &value : reply) {
            if (!value.isObject())
                throw AccountTypeError("a tag is not a JSON object");
            // Tags are merged by name, as the book's colour map is keyed by name too.
            mergeRecord(list, AbTag::fromJson(value.toObject()),
                        [](const AbTag &tag) { return tag.name; });
        }
    } catch (const std::exception &e) {
        failed(e, quiet);
        ok = false;
    }
    resetAfter401(status);
    co_return ok;
}

// False for a shared book, which takes no hashes. A peer that is not in the book gives true, since
// there is nothing to store. The local list is not changed here; AbModel pulls the book again
// afterwards to bring the new hash in.
QCoro::Task<bool> Ab::changePersonalHashPassword(QString id, QString hash)
{
    const std::shared_ptr<BaseAb> keep = shared_from_this();
    if (!isPersonal())
        co_return false;
    const QList<Peer> &list = peers.value();
    const bool known =
        std::any_of(list.cbegin(), list.cend(), [&id](const Peer &p) { return p.id == id; });
    if (!known)
        co_return true;
    QJsonObject update;
    update.insert(QLatin1String("id"), id);
    update.insert(QLatin1String("hash"), hash);
    co_return co_await setPassword(update);
}

// Sends one peer's hash and returns true only when the server's reply carries no error text. An
// error the server reports is shown to the user as a toast; an exception, such as a failed
// request, is only logged.
QCoro::Task<bool> Ab::setPassword(QJsonObject update)
{
    const std::shared_ptr<BaseAb> keep = shared_from_this();
    try {
        if (!m_model)
            co_return false;
        const QString url =
            co_await accountServerUrl(m_model->context(), QStringLiteral("/api/ab/peer/update/") +
                                                              pathSegment(m_profile.guid));
        if (!m_model)
            co_return false;
        HttpHeaders headers = accountAuthHeaders(m_model->context());
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        // A QJsonObject writes its keys sorted, which would put hash before id; the ordered form
        // keeps id first.
        const OrderedJson ordered{{QStringLiteral("id"), update.value(QLatin1String("id"))},
                                  {QStringLiteral("hash"), update.value(QLatin1String("hash"))}};
        const HttpResponse response = co_await httpPut(
            m_model->context(), QUrl(url), QString::fromUtf8(orderedJsonText(ordered)), headers);
        const QString error = jsonDecodeActionResp(response);
        if (!error.isEmpty()) {
            // The reply may arrive after the model is gone, and then there is no window to show
            // the toast in.
            if (m_model) {
                ToastPrompt toast;
                toast.text = error;
                toast.error = true;
                m_model->context().globalFFI().prompts().toast(toast);
            }
            co_return false;
        }
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcAb).noquote() << "changeSharedPassword err: " + peerTextForLog(e.what());
    }
    co_return false;
}

// Returns true only when an update was sent and accepted, so false also covers a peer with nothing
// to send. hashChanged is set as soon as a new hash is copied, whatever the server answers,
// because the caller uses it to decide whether the local cache needs saving.
QCoro::Task<bool> Ab::trySyncOnePeer(QString url, qsizetype index, Peer recent, bool *hashChanged)
{
    const std::shared_ptr<BaseAb> keep = shared_from_this();
    // The caller suspends between peers, so the list may have become shorter since the index was
    // chosen.
    if (index >= peers.value().size() || !m_model)
        co_return false;
    Peer bookPeer = peers.value().at(index);
    OrderedJson update;
    if (bookPeer.onSameServer != true) {
        // Copies a field only when the recent value is not empty and differs. With user "ann" and
        // host "pc1" in the book and an empty user and host "pc2" in the recent session, the
        // update carries only the hostname "pc2" and the user stays "ann".
        const auto copy = [&](QString Peer::*field, const char *key) {
            const QString &value = recent.*field;
            if (!value.isEmpty() && value != bookPeer.*field) {
                bookPeer.*field = value;
                update.append({QLatin1String(key), value});
            }
        };
        copy(&Peer::username, "username");
        copy(&Peer::hostname, "hostname");
        copy(&Peer::platform, "platform");
    }
    // Hashes go to the personal book alone; a shared book gets at most the three fields above.
    if (isPersonal() && !recent.hash.isEmpty() && recent.hash != bookPeer.hash) {
        bookPeer.hash = recent.hash;
        update.append({QStringLiteral("hash"), recent.hash});
        *hashChanged = true;
    }
    // Tested before the id is added, since the id would make the update look non-empty. This is
    // what keeps an unchanged peer from causing a request at every sync.
    if (update.isEmpty())
        co_return false;
    update.append({QStringLiteral("id"), bookPeer.id});
    // The copied values stay even when the request fails; the next pull replaces them.
    const QString id = bookPeer.id;
    // The id is compared as well as the index, so the copy can only replace the peer it was made
    // from.
    peers.modify([&](QList<Peer> &list) {
        if (index < list.size() && list[index].id == id)
            list[index] = bookPeer;
    });
    HttpHeaders headers = accountAuthHeaders(m_model->context());
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    const HttpResponse response = co_await httpPut(
        m_model->context(), QUrl(url), QString::fromUtf8(orderedJsonText(update)), headers);
    const QString error = jsonDecodeActionResp(response);
    if (error.isEmpty())
        co_return true;
    qCDebug(lcAb).noquote() << "syncOnePeer errMsg: " + peerTextForLog(error);
    co_return false;
}

// Updates the peers this book already has, with one request after another. Recent peers that the
// book lacks are not added, unlike in the legacy book. An exception ends the loop, so the peers
// after it wait for a later sync.
QCoro::Task<void> Ab::syncFromRecent(QList<Peer> recent)
{
    const std::shared_ptr<BaseAb> keep = shared_from_this();
    try {
        if (!m_model)
            co_return;
        bool peerUpdated = false;
        bool hashChanged = false;
        const QString url =
            co_await accountServerUrl(m_model->context(), QStringLiteral("/api/ab/peer/update/") +
                                                              pathSegment(m_profile.guid));
        // Size and id are read afresh in every round: a pull may replace the list while a request
        // is awaited, so no iterator or reference may be kept over the co_await.
        for (qsizetype i = 0; i < peers.value().size(); ++i) {
            const QString id = peers.value().at(i).id;
            const auto match = std::find_if(recent.cbegin(), recent.cend(),
                                            [&id](const Peer &p) { return p.id == id; });
            if (match == recent.cend())
                continue;
            if (co_await trySyncOnePeer(url, i, *match, &hashChanged))
                peerUpdated = true;
            if (!m_model)
                co_return;
        }
        // The display is refreshed once for the whole run, and only if the server accepted
        // something and this book is still the one selected.
        if (peerUpdated && m_model && m_model->currentName.value() == m_profile.name)
            peers.refresh();
        if (hashChanged && m_model)
            m_model->saveCache();
    } catch (const std::exception &e) {
        qCDebug(lcAb).noquote() << "syncFromRecent err: " + peerTextForLog(e.what());
    }
}

// ---- LegacyAb ----

LegacyAb::LegacyAb(AbModel &model)
    : BaseAb(model)
{}

// The legacy server keeps the whole book as one document. It arrives as JSON text inside the data
// field of a JSON reply, so it is parsed twice: first the reply, then the text. Hashes that were
// reported before the book was ready are merged in and pushed before the result is returned.
QCoro::Task<bool> LegacyAb::pullAbImpl(bool quiet)
{
    const std::shared_ptr<BaseAb> keep = shared_from_this();
    int status = 0;
    bool result = false;
    try {
        if (!m_model)
            co_return false;
        const QString url =
            co_await accountServerUrl(m_model->context(), QStringLiteral("/api/ab"));
        if (!m_model)
            co_return false;
        HttpHeaders headers = accountAuthHeaders(m_model->context());
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        // The document is large: the transport asks for it compressed and decompresses it. An
        // encoding asked for by hand here would come back compressed and undecoded.
        const HttpResponse response = co_await httpGet(m_model->context(), QUrl(url), headers);
        // Kept from before the decoding, so a 401 with an unreadable body still reaches the check
        // at the end.
        status = response.statusCode;
        const QString body = decodeHttpResponse(response);
        if (body.toLower() == QLatin1String("null")) {
            tags.set({});
            tagColors.set({});
            peers.set({});
        } else if (!body.isEmpty()) {
            const QJsonObject reply = jsonDecodeRespMap(body, status);
            if (reply.contains(QLatin1String("error")))
                throw AccountRequestError(kavs::text(reply, "error"));
            if (reply.contains(QLatin1String("data"))) {
                const QString data = kavs::text(reply, "data");
                QJsonParseError parseError;
                const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &parseError);
                if (parseError.error != QJsonParseError::NoError)
                    throw AccountRequestError(QStringLiteral("FormatException: ") +
                                              parseError.errorString());
                // The parser also accepts an array, so a data text of [] gets this far without a
                // parse error and has to be turned away by its type.
                if (document.isObject())
                    deserialize(document.object());
                else if (!document.isNull())
                    throw AccountTypeError("the address book is not a JSON object");
                result = true;
            }
        }
    } catch (const std::exception &e) {
        if (!quiet && m_model)
            pullError.set(pullFailedText(m_model->context(), e));
        result = false;
    }
    // The book now holds what the server has: the hashes reported meanwhile go up with it.
    if (result && applyEarlyHashes())
        co_await pushAb();
    // The same rule as in Ab::resetAfter401: the status alone does not sign the user out, an error
    // message must be present too.
    if (!pullError.value().isEmpty() && status == 401 && m_model)
        resetUserAfter401(m_model->context());
    co_return result;
}

// Returns true only when a hash in the book really changed, so a pull that already brought the
// same hashes causes no push. Hashes for peers the pulled book does not contain are let go.
bool LegacyAb::applyEarlyHashes()
{
    if (m_earlyHashes.isEmpty())
        return false;
    // The store is emptied before the hashes are applied, so the next pull does not write them
    // again over newer ones.
    const QHash<QString, QString> early = std::exchange(m_earlyHashes, {});
    bool changed = false;
    peers.modify([&](QList<Peer> &list) {
        for (Peer &peer : list) {
            const auto it = early.constFind(peer.id);
            if (it == early.cend() || it.value() == peer.hash)
                continue;
            peer.hash = it.value();
            changed = true;
        }
    });
    return changed;
}

// Gives a colour to the tags that have none. Colours already in the map stay, including those of
// tags no longer listed. It reads the book's current tags, so those have to be set before the
// call.
void LegacyAb::colourTags(QMap<QString, quint32> &colors) const
{
    for (const QString &tag : tags.value()) {
        if (colors.contains(tag))
            continue;
        // Gathered anew for each tag, so the colour just given to one tag already counts as used
        // for the next.
        const QList<quint32> used = colors.values();
        colors.insert(tag, tagColorFor(tag, used));
    }
}

void LegacyAb::deserialize(const QJsonObject &document)
{
    // Everything is read before the book changes: a document that fails leaves the book as it
    // was, never emptied or half-read.
    QStringList newTags;
    QList<Peer> newPeers;
    QMap<QString, quint32> colors;
    // For the three fields alike, a missing one or one of another type reads as empty. A document
    // without tags therefore clears the tags and is not an error.
    const QJsonValue tagList = document.value(QLatin1String("tags"));
    if (tagList.isArray())
        newTags = textsOf(tagList.toArray());
    const QJsonValue peerList = document.value(QLatin1String("peers"));
    if (peerList.isArray())
        newPeers = peersFromJson(peerList.toArray());
    const QJsonValue colorText = document.value(QLatin1String("tag_colors"));
    if (colorText.isString())
        colors = tagColorsFromText(colorText.toString());
    // Has to come before peers.set, while peers still holds the old list that the new peers are
    // matched against.
    keepOnlineState(peers.value(), newPeers);
    tags.set(newTags);
    peers.set(newPeers);
    // Runs after tags.set because it takes the names from there; it completes the map before the
    // map is published.
    colourTags(colors);
    tagColors.set(colors);
}

// Also changes the book: colours given to uncoloured tags are stored back, so the document sent
// and the tags shown agree. tag_colors is JSON text within the document, not a nested object, and
// deserialize expects it in that form.
QJsonObject LegacyAb::serialize()
{
    QMap<QString, quint32> colors = tagColors.value();
    colourTags(colors);
    tagColors.set(colors);
    return QJsonObject{{QStringLiteral("tags"), QJsonArray::fromStringList(tags.value())},
                       {QStringLiteral("peers"), peersJson(peers.value(), true)},
                       {QStringLiteral("tag_colors"), tagColorsText(colors)}};
}

// Sends the whole book, so whatever the local copy lacks is lost on the server. Callers have to
// make sure that the book was pulled first. Without a login it returns false and sets no error.
QCoro::Task<bool> LegacyAb::pushAb()
{
    const std::shared_ptr<BaseAb> keep = shared_from_this();
    if (!m_model || !globalUser(m_model->context()).isLogin())
        co_return false;
    // Cleared at the start, so a message found afterwards belongs to this attempt.
    pushError.set(QString());
    peers.refresh();
    try {
        const QString url =
            co_await accountServerUrl(m_model->context(), QStringLiteral("/api/ab"));
        if (!m_model)
            co_return false;
        HttpHeaders headers = accountAuthHeaders(m_model->context());
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        // Built after the address has been awaited, so changes made to the book during that wait
        // are still sent.
        const QString data =
            QString::fromUtf8(QJsonDocument(serialize()).toJson(QJsonDocument::Compact));
        const QString body =
            QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("data"), data}})
                                  .toJson(QJsonDocument::Compact));
        const HttpResponse response =
            co_await httpPost(m_model->context(), QUrl(url), headers, body);
        const QString reply = decodeHttpResponse(response);
        // An accepted push may be answered with nothing or with null. Both are taken here because
        // the code below expects a map.
        if (response.statusCode == 200 &&
            (reply.isEmpty() || reply.toLower() == QLatin1String("null")))
            co_return true;
        const QJsonObject map = jsonDecodeRespMap(reply, response.statusCode);
        if (map.contains(QLatin1String("error")))
            throw AccountRequestError(kavs::text(map, "error"));
        if (response.statusCode != 200)
            throw AccountRequestError(QStringLiteral("HTTP %1").arg(response.statusCode));
        co_return true;
    } catch (const std::exception &e) {
        if (m_model)
            pushError.set(translate(m_model->context(), QStringLiteral("push_ab_failed_tip")) +
                          QStringLiteral(": ") + translate(m_model->context(), abErrorText(e)));
    }
    co_return false;
}

QCoro::Task<bool> LegacyAb::changePersonalHashPassword(QString id, QString hash)
{
    const std::shared_ptr<BaseAb> keep = shared_from_this();
    // The whole book is pushed: before its first pull it may hold only the cached copy, which
    // would overwrite what the server has. The hash is kept until that pull, written into the
    // pulled peers and pushed then (the peer may be missing from the cached copy).
    if (!initialized)
        m_earlyHashes.insert(id, hash);
    // If the same id occurs more than once, the last one is taken.
    qsizetype index = -1;
    for (qsizetype i = 0; i < peers.value().size(); ++i)
        if (peers.value().at(i).id == id)
            index = i;
    // An unknown peer and an unchanged hash both count as success without a push. While the book
    // is not initialized the hash is already stored above, so a peer missing here can still get it
    // from the next pull.
    if (index < 0 || peers.value().at(index).hash == hash)
        co_return true;
    peers.modify([&](QList<Peer> &list) { list[index].hash = hash; });
    // The local copy has the hash now, but the push is left to the pull that initializes the book.
    if (!initialized)
        co_return true;
    co_return co_await pushAb();
}

// Merges the recent peers into a copy of the list and pushes the book once if something differs.
// Peers the book lacks are appended, which a profile-based book does not do. Nothing happens
// before the first successful pull, since the push would send a cached copy over the server's
// book.
QCoro::Task<void> LegacyAb::syncFromRecent(QList<Peer> recent)
{
    const std::shared_ptr<BaseAb> keep = shared_from_this();
    if (!initialized)
        co_return;
    bool changed = false;
    QList<Peer> list = peers.value();
    for (const Peer &one : std::as_const(recent)) {
        // The iterator stays valid for the rest of the round: the append that could move the
        // elements is followed by continue.
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&one](const Peer &p) { return p.id == one.id; });
        if (it == list.end()) {
            list.append(one);
            changed = true;
            continue;
        }
        // Non-empty recent values replace the book's, but the alias is filled in only when the
        // book has none. With alias "office" in the book and "pc" in the recent session, "office"
        // stays, while a new hostname is taken over.
        const Peer before = *it;
        if (!one.hash.isEmpty())
            it->hash = one.hash;
        if (!one.username.isEmpty())
            it->username = one.username;
        if (!one.hostname.isEmpty())
            it->hostname = one.hostname;
        if (!one.platform.isEmpty())
            it->platform = one.platform;
        if (it->alias.isEmpty())
            it->alias = one.alias;
        const bool same = it->hash == before.hash && it->username == before.username &&
                          it->platform == before.platform && it->hostname == before.hostname &&
                          it->alias == before.alias;
        if (!same)
            changed = true;
    }
    // The timer comes by every 3 seconds, so without this the whole book would be pushed each
    // time.
    if (!changed)
        co_return;
    peers.set(list);
    co_await pushAb();
    if (m_model)
        m_model->refreshTab();
}

// ---- DummyAb ----

QCoro::Task<bool> DummyAb::pullAbImpl(bool)
{
    // Returning false leaves initialized false, and with it the timer's sync and the save after a
    // pull stay off while no real book is selected.
    co_return false;
}

QCoro::Task<bool> DummyAb::changePersonalHashPassword(QString, QString)
{
    co_return false;
}

QCoro::Task<void> DummyAb::syncFromRecent(QList<Peer>)
{
    co_return;
}

// ---- AbModel ----

namespace {

// Hands the core's password-hash reports to the model while it lives.
class AbTarget : public AbEventTarget
{
public:
    explicit AbTarget(AbModel *model)
        : m_model(model)
    {}
    void changePersonalHashPassword(const QString &id, const QString &hash) override
    {
        if (m_model)
            reactive::spawn(m_model->changePersonalHashPassword(id, hash),
                            "address book password hash");
    }

private:
    QPointer<AbModel> m_model;
};

// The pointer is taken by value and so lives in the coroutine's frame. The forced mode makes
// pullAbInner fetch the list again even if it was loaded before.
QCoro::Task<void> pullBooksOf(QPointer<AbModel> model)
{
    if (model)
        co_await model->pullAb(ForcePullAb::listAndCurrent);
}

QCoro::Task<void> resetBooksOf(QPointer<AbModel> model)
{
    if (model)
        co_await model->reset();
}

} // namespace

// The peers model receives a function instead of a list, so it follows whichever book is current,
// or the dummy when there is none. ffi.userModel must exist by now, since its hooks are filled in
// below.
AbModel::AbModel(FFI &ffi)
    : QObject(&ffi)
    , dummyBook(std::make_shared<DummyAb>(*this))
    , peersModel(new Peers(
          ffi.context().platformFFI(), QStringLiteral("address book peer"),
          QStringLiteral("load_address_book_peers"),
          [this]() -> std::optional<QList<Peer>> { return current()->peers.value(); }, this))
    , m_ffi(ffi)
{
    sortTags.set(shouldSortTags(ffi.context()));
    filterByIntersection.set(filterAbTagByIntersection(ffi.context()));
    ffi.eventTargets.ab = std::make_shared<AbTarget>(this);
    QPointer<AbModel> self(this);
    UserModel::AccountLinkedModels &linked = ffi.userModel->linkedModels();
    // Plain functions that start the coroutines: a coroutine lambda's captures would go with the
    // std::function that holds it.
    linked.pullAddressBooks = [self] {
        return pullBooksOf(self);
    };
    linked.resetAddressBooks = [self] {
        return resetBooksOf(self);
    };
    // Other kinds of window have the model and its hooks but run no periodic sync.
    if (ffi.context().currentDesktopType == DesktopType::main) {
        m_syncTimer.setInterval(kSyncTickMs);
        connect(&m_syncTimer, &QTimer::timeout, this, &AbModel::onSyncTick);
        m_syncTimer.start();
    }
}

AbModel::~AbModel() = default;

WindowContext &AbModel::context() const
{
    return m_ffi.context();
}

// Names act as keys: the first match is returned, and putBook keeps a name from occurring twice.
// The result is null when no book bears the name.
std::shared_ptr<BaseAb> AbModel::book(const QString &name) const
{
    for (const std::shared_ptr<BaseAb> &one : addressBooks.value())
        if (one->name() == name)
            return one;
    return nullptr;
}

std::shared_ptr<BaseAb> AbModel::personalBook() const
{
    for (const std::shared_ptr<BaseAb> &one : addressBooks.value())
        if (one->isPersonal())
            return one;
    return nullptr;
}

// Does not return null. currentName can outlive the book it names, for instance after a list pull
// removed it, and the dummy then lets callers use the result without a test.
std::shared_ptr<BaseAb> AbModel::current() const
{
    if (std::shared_ptr<BaseAb> named = book(currentName.value()))
        return named;
    return dummyBook;
}

// Replaces the book of the same name where it stands, so the order of the list is kept; a new name
// goes to the end. Adding a book elsewhere without this check would break the lookup by name.
void AbModel::putBook(const std::shared_ptr<BaseAb> &added)
{
    addressBooks.modify([&](Books &books) {
        for (std::shared_ptr<BaseAb> &one : books) {
            if (one->name() == added->name()) {
                one = added;
                return;
            }
        }
        books.append(added);
    });
}

// Leaves currentName as it is, even if the current book is dropped. pullCurrentAndPersonal picks
// another name when that has happened.
void AbModel::removeBooksIf(const std::function<bool(const BaseAb &)> &drop)
{
    Books kept = addressBooks.value();
    kept.removeIf([&](const std::shared_ptr<BaseAb> &one) { return drop(*one); });
    addressBooks.set(kept);
}

// Sends the load event of the peers model through the platform's event handling instead of calling
// the model, so the tab reloads the way it does for an event of that name.
void AbModel::refreshTab()
{
    reactive::spawn(context().platformFFI().tryHandle(
                        QJsonObject{{QStringLiteral("name"), peersModel->loadEventName}}),
                    "address book peers");
}

void AbModel::callbackPeerUpdate()
{
    // Loops over a copy, so a callback may register or remove callbacks without disturbing the
    // loop.
    const auto callbacks = peerUpdateCallbacks;
    for (const auto &entry : callbacks)
        entry.second();
}

// Lets one pull run at a time. A call made meanwhile returns at once, even a forced one, and is
// not queued. The flag is cleared after the catch, so a logged failure does not block later pulls,
// and only if the model still exists, as the flag is its member.
QCoro::Task<void> AbModel::pullAb(std::optional<ForcePullAb> force)
{
    QPointer<AbModel> self(this);
    if (pullBusy)
        co_return;
    pullBusy = true;
    try {
        co_await pullAbInner(force);
        if (self)
            refreshTab();
    } catch (const std::exception &e) {
        qCDebug(lcAb).noquote() << "pullAb: " + peerTextForLog(e.what());
    }
    if (self)
        pullBusy = false;
}

QCoro::Task<void> AbModel::pullAbInner(std::optional<ForcePullAb> force)
{
    QPointer<AbModel> self(this);
    bridge::LumivaneImpl &core = context().platformFFI().ffiBind();
    UserModel &user = globalUser(context());
    // A brand trait the core cannot give is off, as the home page takes it.
    const bool disabled =
        coreReadOr(lcAb(), false, "is_disable_ab", [&core] { return core.isDisableAb(); });
    if (disabled || !user.isLogin() || !user.requestError.value().isEmpty())
        co_return;
    // Without force, a loaded list with a loaded current book has nothing left to fetch. If either
    // is missing, the branches below load just that part.
    if (!force && listInitialized && current()->initialized)
        co_return;
    const QString forceText = !force ? QStringLiteral("null")
                                     : (*force == ForcePullAb::listAndCurrent
                                            ? QStringLiteral("ForcePullAb.listAndCurrent")
                                            : QStringLiteral("ForcePullAb.current"));
    qCDebug(lcAb).noquote() << "pullAb, force: " + forceText + ", quiet: false";
    // A list that was never loaded takes this branch even when only the current book was forced,
    // because there may be no current book before the list is known.
    if (!listInitialized || force == ForcePullAb::listAndCurrent) {
        try {
            co_await pullBookList();
            if (!self)
                co_return;
            co_await pullCurrentAndPersonal();
        } catch (const std::exception &e) {
            qCDebug(lcAb).noquote() << "pull ab list error: " + peerTextForLog(e.what());
        }
    } else if (!current()->initialized || force == ForcePullAb::current) {
        try {
            // The local pointer fixes which book is pulled, as currentName may change during the
            // wait.
            const std::shared_ptr<BaseAb> now = current();
            co_await now->pullAb(false);
        } catch (const std::exception &e) {
            qCDebug(lcAb).noquote() << "pull current Ab error: " + peerTextForLog(e.what());
        }
    }
    if (!self)
        co_return;
    callbackPeerUpdate();
    // Saved only when list and current book are both loaded, so a pull that failed does not
    // replace the stored copy with incomplete content. The callbacks above run in either case.
    if (listInitialized && current()->initialized)
        saveCache();
}

QCoro::Task<void> AbModel::pullBookList()
{
    QPointer<AbModel> self(this);
    // Cleared first, so a guid from an earlier pull is not taken for this server's answer when the
    // new reply brings none.
    personalGuid.reset();
    co_await getPersonalAbGuid();
    if (!self)
        co_return;
    legacyMode.set(!personalGuid.has_value());
    // The limit is asked for only while it is 0, so a value once received is not requested again
    // at the next list pull.
    if (!legacyMode.value() && maxPeersPerBook == 0) {
        co_await getAbSettings();
        if (!self)
            co_return;
    }
    if (!personalGuid) {
        // Only the server's single book stays: a shared book of that name is no longer offered.
        removeBooksIf([](const BaseAb &b) { return !dynamic_cast<const LegacyAb *>(&b); });
        if (!book(kLegacyAddressBookName))
            putBook(std::make_shared<LegacyAb>(*this));
        co_return;
    }
    qCDebug(lcAb) << "pull ab list";
    QList<AbProfile> profiles;
    AbProfile personal;
    // The personal profile is put together here from the guid and the user's account name, and
    // goes in first, ahead of the shared ones.
    personal.guid = *personalGuid;
    personal.name = kPersonalAddressBookName;
    personal.owner = globalUser(context()).accountName.value();
    personal.rule = 1;
    profiles.append(personal);
    // The result is not tested: the personal profile is already in the list, so its book can be
    // built even if the shared profiles could not be read.
    co_await getSharedAbProfiles(&profiles);
    if (!self)
        co_return;
    putProfileBooks(profiles);
}

// Makes the books match the profiles. Books whose name is gone are removed first; one that fits by
// name and kind keeps its peers and tags and only gets the new profile. personalGuid must be set,
// as it is read without a test.
void AbModel::putProfileBooks(const QList<AbProfile> &profiles)
{
    QSet<QString> names;
    for (const AbProfile &p : profiles)
        names.insert(p.name);
    removeBooksIf([&names](const BaseAb &b) { return !names.contains(b.name()); });
    for (const AbProfile &p : profiles) {
        // Personal only by its guid: a shared profile may bear the personal book's name.
        const bool personal = p.guid == *personalGuid;
        std::shared_ptr<BaseAb> existing = book(p.name);
        if (auto *ab = dynamic_cast<Ab *>(existing.get()); ab && ab->isPersonal() == personal) {
            ab->setSharedProfile(p);
        } else {
            // A book of that name of another kind, or personal where this one is not (or the
            // other way round), is replaced in place.
            putBook(std::make_shared<Ab>(*this, p, personal));
        }
    }
}

QCoro::Task<void> AbModel::pullCurrentAndPersonal()
{
    QPointer<AbModel> self(this);
    // The last used book is restored on the first list pull only, so later pulls do not undo the
    // user's choice. The flag is set before the pulls below because setting up the list is
    // finished here, whether or not a book then loads.
    if (!listInitialized) {
        listInitialized = true;
        trySetCurrentToLast();
    }
    if (!book(currentName.value()))
        reactive::spawn(
            setCurrentName(legacyMode.value() ? kLegacyAddressBookName : kPersonalAddressBookName),
            "current address book");
    const std::shared_ptr<BaseAb> now = current();
    co_await now->pullAb(false);
    if (!self)
        co_return;
    // The personal book is loaded even when another is on display: a reported hash is looked up
    // among its peers and would find nothing in a book that is still empty.
    const std::shared_ptr<BaseAb> personalBook = book(kPersonalAddressBookName);
    if (!current()->isPersonal() && personalBook && !personalBook->initialized)
        co_await personalBook->pullAb(false);
}

// True means that the server answered with a record. pullBookList goes by personalGuid and not by
// this result, so a record without a guid leads to legacy mode as a 404 does.
QCoro::Task<bool> AbModel::getPersonalAbGuid()
{
    QPointer<AbModel> self(this);
    try {
        const std::optional<QJsonObject> reply =
            co_await postForRecord(self, context(), QStringLiteral("/api/ab/personal"),
                                   "current api server is legacy mode");
        if (!self || !reply)
            co_return false;
        personalGuid = kavs::textOrNull(*reply, "guid");
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcAb).noquote() << "get personal ab err: " + peerTextForLog(e.what());
    }
    co_return false;
}

QCoro::Task<bool> AbModel::getAbSettings()
{
    QPointer<AbModel> self(this);
    try {
        const std::optional<QJsonObject> reply =
            co_await postForRecord(self, context(), QStringLiteral("/api/ab/settings"),
                                   "api server doesn't support shared address book");
        if (!self || !reply)
            co_return false;
        // A reply without the field gives 0, the value that makes pullBookList ask again next
        // time.
        maxPeersPerBook = kavs::integer(*reply, "max_peer_one_ab", 0);
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcAb).noquote() << "get ab settings err: " + peerTextForLog(e.what());
    }
    co_return false;
}

QCoro::Task<bool> AbModel::getSharedAbProfiles(QList<AbProfile> *profiles)
{
    try {
        PagedPull pull;
        pull.method = HttpMethod::post;
        // Merged by name because the model finds its books by name. The pointer has to stay valid
        // until the pull ends, which it does since pullBookList awaits this coroutine with the
        // list in its own frame.
        pull.take = [profiles](const QJsonObject &record) {
            mergeRecord(*profiles, AbProfile::fromJson(record),
                        [](const AbProfile &p) { return p.name; });
        };
        co_await pullAccountList(context(), QStringLiteral("/api/ab/shared/profiles"),
                                 std::move(pull));
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcAb).noquote() << "_getSharedAbProfiles err: " + peerTextForLog(e.what());
    }
    co_return false;
}

// Selects the named book or else the first that exists of the personal book, the legacy book and
// none. With "team" asked for but already removed, the personal book is chosen. A book that is not
// loaded yet is pulled before the tab is refreshed.
QCoro::Task<void> AbModel::setCurrentName(QString name)
{
    QPointer<AbModel> self(this);
    const QString old = currentName.value();
    if (book(name))
        currentName.set(name);
    else if (book(kPersonalAddressBookName))
        currentName.set(kPersonalAddressBookName);
    else if (book(kLegacyAddressBookName))
        currentName.set(kLegacyAddressBookName);
    else
        currentName.set(QString());
    const std::shared_ptr<BaseAb> now = current();
    if (!now->initialized)
        co_await now->pullAb(false);
    if (!self)
        co_return;
    refreshTab();
    // Compared with the name from before the call, so choosing the same book again does not save
    // or restart the sync. After a real change firstSyncPending makes the next sync skip the list
    // of newly stored peers, which the previous book may have used up.
    if (currentName.value() != old) {
        firstSyncPending = true;
        saveCache();
    }
}

// Leaves currentName untouched when the stored name matches no book, so the caller has to choose a
// fallback.
void AbModel::trySetCurrentToLast()
{
    const QString last = coreReadOr(lcAb(), QString(), "get_local_vellum_option", [this] {
        return context().platformFFI().ffiBind().getLocalVellumOption(kCurrentAbOption);
    });
    if (book(last))
        currentName.set(last);
}

// Only the current book and a personal one are cached. With a personal book, "A" and "B" present
// and "A" current, the result has two entries and "B" is left out until it is selected and saved.
// The legacy book is written with an empty guid, by which deserializeCache tells it from a shared
// book of the same name.
QList<QJsonObject> AbModel::serializeCache() const
{
    QList<QJsonObject> entries;
    const QString currentKey = current()->name();
    for (const std::shared_ptr<BaseAb> &one : addressBooks.value()) {
        if (!one->isPersonal() && one->name() != currentKey)
            continue;
        const auto *ab = dynamic_cast<const Ab *>(one.get());
        QJsonObject entry{
            {QStringLiteral("guid"), ab ? ab->profile().guid : QString()},
            {QStringLiteral("name"), one->name()},
            {QStringLiteral("tags"), QJsonArray::fromStringList(one->tags.value())},
            {QStringLiteral("peers"), peersJson(one->peers.value(), one->isPersonal())},
            {QStringLiteral("tag_colors"), tagColorsText(one->tagColors.value())},
        };
        // The name does not tell a shared book that bears the personal book's name from the
        // personal one; the next start must know which of them receives hashes.
        if (ab)
            entry.insert(kCachePersonalKey, ab->isPersonal());
        entries.append(entry);
    }
    return entries;
}

// The first function runs before saveAccountCache returns, so it may capture this without a guard.
// The second runs at once too and only starts the core's call.
void AbModel::saveCache()
{
    saveAccountCache(
        context(), "save address books", lcAb, "ab save:",
        [this] {
            QJsonArray entries;
            for (const QJsonObject &entry : serializeCache())
                entries.append(entry);
            return QJsonObject{{QStringLiteral("ab_entries"), entries}};
        },
        [](bridge::LumivaneImpl &core, const QString &text) { return core.mainSaveAb(text); });
}

// Replaces the present books with the cached ones. It does not mark them as initialized, so they
// can be shown at once but are still pulled before a sync touches them. It may throw halfway
// through; the books read until then remain, and loadCache sets legacyMode to match them.
void AbModel::deserializeCache(const QJsonObject &data)
{
    addressBooks.set({});
    currentName.set(QString());
    const QJsonValue entries = data.value(QLatin1String("ab_entries"));
    if (!entries.isArray())
        return;
    const QJsonArray list = entries.toArray();
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        const std::optional<QString> guid = kavs::textOrNull(entry, "guid");
        const std::optional<QString> name = kavs::textOrNull(entry, "name");
        std::shared_ptr<BaseAb> made;
        // The legacy book has no profile; a shared profile's book of that name has its guid.
        if (name == kLegacyAddressBookName && guid.value_or(QString()).isEmpty()) {
            made = std::make_shared<LegacyAb>(*this);
        } else {
            // An entry without a name or guid is skipped and the reading goes on, unlike damaged
            // content further down, which throws.
            if (!name || !guid)
                continue;
            AbProfile profile;
            profile.guid = *guid;
            profile.name = *name;
            profile.rule = 1;
            // Personal only when it was cached as the personal profile's book: a cache without
            // the mark gets it back at the next list pull, which tells by the guid.
            const bool personal =
                *name == kPersonalAddressBookName && entry.value(kCachePersonalKey).toBool(false);
            made = std::make_shared<Ab>(*this, profile, personal);
        }
        // Added before its content is read, so if that throws, the book is still in the list with
        // what was read of it.
        putBook(made);
        const QJsonValue tagList = entry.value(QLatin1String("tags"));
        if (tagList.isArray())
            made->tags.set(textsOf(tagList.toArray()));
        const QJsonValue peerList = entry.value(QLatin1String("peers"));
        if (peerList.isArray()) {
            // A bad peer stops the reading there; the peers before it stay.
            QList<Peer> read;
            const auto keepRead = qScopeGuard([&] { made->peers.set(read); });
            for (const QJsonValue &one : peerList.toArray()) {
                if (!one.isObject())
                    throw PeerJsonError("a peer is not a JSON object");
                read.append(Peer::fromJson(one.toObject()));
            }
        }
        const QJsonValue colors = entry.value(QLatin1String("tag_colors"));
        if (colors.isString())
            made->tagColors.set(tagColorsFromText(colors.toString()));
    }
    if (!list.isEmpty())
        callbackPeerUpdate();
}

// Shows the stored books until a pull brings newer ones. cacheLoadStarted lets one attempt
// through, whatever comes of it. A call that finds a pull running returns before the flag is set,
// so a later call may still try.
QCoro::Task<void> AbModel::loadCache()
{
    QPointer<AbModel> self(this);
    if (cacheLoadStarted)
        co_return;
    try {
        if (currentAbLoading())
            co_return;
        cacheLoadStarted = true;
        bridge::LumivaneImpl &core = context().platformFFI().ffiBind();
        const QString token = core.mainGetLocalOption(kAccessTokenOption);
        if (token.isEmpty())
            co_return;
        const QString text = co_await core.mainLoadAb();
        // Tested again after the wait: a pull that began meanwhile brings newer content, and the
        // cache must not overwrite it.
        if (!self || currentAbLoading())
            co_return;
        if (text.isEmpty())
            co_return;
        QString why;
        const std::optional<QJsonObject> data = objectFromText(text, &why);
        if (!data)
            throw AccountRequestError(why);
        // The digest differs when the document was saved under another token, so books of an
        // earlier login are not shown.
        if (data->value(kCacheTokenKey).toString() != tokenDigest(token))
            co_return;
        const auto legacyBookRead = [this] {
            return dynamic_cast<const LegacyAb *>(book(kLegacyAddressBookName).get()) != nullptr;
        };
        try {
            deserializeCache(*data);
        } catch (...) {
            // The books read before the failure stay in use, so the mode has to be set for them
            // before the exception goes on to the outer catch.
            legacyMode.set(legacyBookRead());
            throw;
        }
        legacyMode.set(legacyBookRead());
        trySetCurrentToLast();
    } catch (const std::exception &e) {
        qCDebug(lcAb).noquote() << "load ab cache: " + peerTextForLog(e.what());
    }
}

// The books and the selection go at once, before the core is asked to clear its copy. Dropping
// listInitialized makes the next pull fetch the list even without force and restore the last used
// book again.
QCoro::Task<void> AbModel::reset()
{
    QPointer<AbModel> self(this);
    qCDebug(lcAb) << "reset ab model";
    addressBooks.set({});
    currentName.set(QString());
    co_await context().platformFFI().ffiBind().mainClearAb();
    if (self)
        listInitialized = false;
}

QCoro::Task<bool> AbModel::changePersonalHashPassword(QString id, QString hash)
{
    QPointer<AbModel> self(this);
    bool result = false;
    // The user's own book, found by what it is rather than by its name: a shared book may bear
    // the personal or the legacy book's name, and hashes must never reach it.
    const std::shared_ptr<BaseAb> personal = personalBook();
    // A profile-based book sends the hash without changing its own list, so a quiet pull follows
    // to fetch it. The legacy book writes the hash into its list itself and needs no pull. With no
    // personal book at all the result stays false.
    if (dynamic_cast<const Ab *>(personal.get())) {
        result = co_await personal->changePersonalHashPassword(id, hash);
        if (self)
            co_await personal->pullAb(true);
    } else if (personal) {
        result = co_await personal->changePersonalHashPassword(id, hash);
    }
    if (self)
        saveCache();
    co_return result;
}

// ---- the sync of recent sessions ----

bool AbModel::currentAcceptsSync() const
{
    // The dummy takes nothing, while personal and legacy books accept a sync. A shared book
    // depends on the rule in its profile: 2 and 3 let it through, another value such as 1 does
    // not.
    const std::shared_ptr<BaseAb> now = current();
    if (now == dummyBook)
        return false;
    if (const auto *ab = dynamic_cast<const Ab *>(now.get()); ab && !ab->isPersonal())
        return ab->profile().rule == 2 || ab->profile().rule == 3;
    return true;
}

void AbModel::onSyncTick()
{
    // The count before the increment is used, so ticks 0, 6, 12 and so on pass: the first half a
    // second after the timer starts, the others 3 seconds apart. If a condition below fails, the
    // next try is 3 seconds later.
    const int tick = tickCount++;
    if (tick % kTicksPerSync != 0)
        return;
    if (!globalUser(context()).isLogin() || !listInitialized || !current()->initialized)
        return;
    if (!currentAcceptsSync())
        return;
    reactive::spawn(syncFromRecent(), "address book sync");
}

// A sync may outlast the 3 seconds between two attempts; syncBusy then turns the new one away. The
// inner coroutine catches standard exceptions itself, so the flag is cleared after a failure as
// well.
QCoro::Task<void> AbModel::syncFromRecent()
{
    QPointer<AbModel> self(this);
    if (syncBusy)
        co_return;
    syncBusy = true;
    co_await syncFromRecentWithoutLock();
    if (self)
        syncBusy = false;
}

QCoro::Task<void> AbModel::syncFromRecentWithoutLock()
{
    QPointer<AbModel> self(this);
    try {
        if (!shouldSyncAb(context()))
            co_return;
        const QList<Peer> recent = co_await getRecentPeers();
        if (!self || recent.isEmpty())
            co_return;
        qCDebug(lcAb).noquote() << QStringLiteral("sync from recent, len: %1").arg(recent.size());
        // The timer checked this too, but the user may have switched books while the recent peers
        // were loading. The target is therefore chosen only now.
        if (!currentAcceptsSync())
            co_return;
        const std::shared_ptr<BaseAb> now = current();
        if (now->initialized)
            co_await now->syncFromRecent(recent);
    } catch (const std::exception &e) {
        qCDebug(lcAb).noquote() << "_syncFromRecentWithoutLock: " + peerTextForLog(e.what());
    }
}

// Gets the peers to sync in two steps: first the ids that narrow the request, then the peer
// records. An exception is logged and ends in an empty list, which the caller takes as nothing to
// do.
QCoro::Task<QList<Peer>> AbModel::getRecentPeers()
{
    QPointer<AbModel> self(this);
    try {
        QStringList ids;
        // The first sync after a change of book collects no ids and sends the filter []. Later
        // ones name the newly stored peers, for example ["123"].
        if (firstSyncPending) {
            firstSyncPending = false;
        } else {
            const QString stored =
                co_await context().platformFFI().ffiBind().mainGetNewStoredPeers();
            if (!self || stored.isEmpty())
                co_return {};
            QString why;
            const std::optional<QJsonArray> list = arrayFromText(stored, &why);
            if (!list)
                throw AccountRequestError(why);
            ids = textsOf(*list);
            // Must stop here, because an empty id list would send the same [] filter as the first
            // sync does.
            if (ids.isEmpty())
                co_return {};
        }
        const QString filter = QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
        const QString text =
            co_await context().platformFFI().ffiBind().mainLoadRecentPeersForAb(filter);
        if (!self || text.isEmpty())
            co_return {};
        QString why;
        const std::optional<QJsonArray> list = arrayFromText(text, &why);
        if (!list)
            throw AccountRequestError(why);
        QList<Peer> out;
        // Elements that are not objects are passed over, but an exception from reading a peer
        // discards the whole list.
        for (const QJsonValue &value : *list)
            if (value.isObject())
                out.append(Peer::fromJson(value.toObject()));
        co_return out;
    } catch (const std::exception &e) {
        qCDebug(lcAb).noquote() << "getRecentPeers: " + peerTextForLog(e.what());
    }
    co_return {};
}

} // namespace lv
