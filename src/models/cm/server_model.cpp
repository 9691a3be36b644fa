/*
 * Keeps the list of connections that the connection manager shows in step with the core, and
 * mirrors the core's status, ID and password options. Single events (a connection added, removed
 * or changed by a voice call) edit the list directly, while a poll has it rebuilt when the core
 * reports a mismatch. Selection is an index into the list, so code that adds, drops or reorders
 * clients settles it before signalling. Events raise a counter that lets a reload notice it was
 * overtaken; once closing starts, late connections are closed instead of listed. Coroutines hold a
 * QPointer to the model and test it after waiting, since the model may be destroyed while they are
 * suspended.
 */
#include "models/cm/server_model.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/cm/chat_model.h"
#include "models/common/common.h"
#include "models/common/formatter/id_text_editing_controller.h"
#include "models/common/log_redaction.h"
#include "models/common/option_helpers.h"
#include "models/common/tab_selection.h"
#include "models/common/text_editing_controller.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "reactive/tasks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>

#include <chrono>
#include <utility>
#include <vector>

namespace lv {

Q_LOGGING_CATEGORY(lcServer, "lumivane.server")

namespace {

// Throws instead of returning a default, so one bad key makes fromJson give up the whole record
// and no half-filled Client reaches the list.
bool requiredBool(const QJsonObject &json, const char *key)
{
    const std::optional<bool> value = boolField(json, key);
    if (!value)
        throw ClientDecodeError(QStringLiteral("\"%1\" is not a boolean").arg(key).toStdString());
    return *value;
}

QString requiredText(const QJsonObject &json, const char *key)
{
    const std::optional<QString> value = textField(json, key);
    if (!value)
        throw ClientDecodeError(QStringLiteral("\"%1\" is not a text").arg(key).toStdString());
    return *value;
}

// An optional key: absent or null gives fallback, another type fails.
template <typename T, typename Read>
T optionalField(const QJsonObject &json, const char *key, T fallback, Read read)
{
    // A missing key reads as undefined, which differs from null, so both are tested. With those
    // cases gone, an empty result from read can only mean a value of the wrong type.
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return fallback;
    const auto read_ = read(json, key);
    if (!read_)
        throw ClientDecodeError(QStringLiteral("\"%1\" has the wrong type").arg(key).toStdString());
    return *read_;
}

// The values verificationMethod() passes on as they are; it replaces any other with
// "use-both-passwords".
const char *const kVerificationMethods[] = {"use-temporary-password", "use-permanent-password",
                                            "use-both-passwords"};

// The selected index after a reload turned the list oldIds, of which oldSelected was selected
// (-1 for none), into newIds: as if each client gone had left and each new one had arrived. An
// arrival selects its own tab, so the last new client is selected; without one, a client gone
// in the background leaves the selection where it was and the selected one gone moves it as a
// tab that leaves does (nextTabSelection).
int selectionAfterReload(const QList<int> &oldIds, int oldSelected, const QList<int> &newIds)
{
    // With no client left there is no index to select; the -1 also reaches the page through
    // selectionChanged.
    if (newIds.isEmpty())
        return -1;
    // Searching from the end makes the last of several arrivals win: old ids 1, 2 and new ids 1,
    // 3, 4 give index 2, the client with id 4.
    for (qsizetype i = newIds.size() - 1; i >= 0; --i) {
        if (!oldIds.contains(newIds[i]))
            return int(i);
    }
    // From here on each new id was already listed, so only departures matter. They are replayed
    // one at a time on a copy of the old list, with selected adjusted at each step.
    QList<int> staying = oldIds;
    int selected = oldSelected >= 0 && oldSelected < staying.size() ? oldSelected : -1;
    // The index moves on only past a client that stays; after a removal the next client has slid
    // into the same place.
    for (qsizetype i = 0; i < staying.size();) {
        if (newIds.contains(staying[i])) {
            ++i;
            continue;
        }
        // Must run before removeAt, because it is given the index and the count as they were with
        // the leaving client still present.
        selected = nextTabSelection(int(i), selected, int(staying.size()));
        staying.removeAt(i);
    }
    // Nothing usable was selected, so the last client is taken rather than leaving a filled list
    // without a selection.
    if (selected < 0 || selected >= staying.size())
        return int(newIds.size()) - 1;
    // Looked up by id because the core's order may differ from the old one: old ids 1, 2 with 2
    // selected and new ids 2, 1 give index 0.
    return int(newIds.indexOf(staying[selected]));
}

// One connection's close: a close the core fails is logged; it never throws.
QCoro::Task<void> awaitConnectionClose(reactive::Future<void> call, int id)
{
    // closeAll awaits these calls one after another; an exception let out here would end its loop
    // before the remaining closes were awaited and the list cleared.
    try {
        co_await call;
    } catch (const std::exception &e) {
        qCWarning(lcServer).noquote()
            << QStringLiteral("Cannot close connection %1:").arg(id) << e.what();
    }
}

} // namespace

// ---- Client ----

Client Client::fromJson(const QJsonObject &json)
{
    // Strict by design of the helpers: the first missing or mistyped required key throws. The
    // unread chat count is not read from the record, so a caller that replaces a listed client has
    // to carry it over.
    Client c;
    const std::optional<int> id = exactInteger<int>(json.value(QLatin1String("id")));
    if (!id)
        throw ClientDecodeError("\"id\" is not an integer");
    c.id = *id;
    c.authorized = requiredBool(json, "authorized");
    c.isFileTransfer = requiredBool(json, "is_file_transfer");
    c.isViewCamera = requiredBool(json, "is_view_camera");
    // This flag and the avatar are the only keys that may be absent or null; they then become
    // false and an empty text.
    c.isTerminal = optionalField(json, "is_terminal", false, boolField);
    c.portForward = requiredText(json, "port_forward");
    c.name = requiredText(json, "name");
    c.avatar = optionalField(json, "avatar", QString(), textField);
    c.peerId = requiredText(json, "peer_id");
    c.keyboard = requiredBool(json, "keyboard");
    c.clipboard = requiredBool(json, "clipboard");
    c.audio = requiredBool(json, "audio");
    c.file = requiredBool(json, "file");
    c.restart = requiredBool(json, "restart");
    c.recording = requiredBool(json, "recording");
    c.blockInput = requiredBool(json, "block_input");
    c.disconnected = requiredBool(json, "disconnected");
    c.fromSwitch = requiredBool(json, "from_switch");
    c.inVoiceCall = requiredBool(json, "in_voice_call");
    c.incomingVoiceCall = requiredBool(json, "incoming_voice_call");
    return c;
}

// Unreadable text and a bad record both end in ClientDecodeError, so a caller needs only one
// handler.
Client Client::fromJsonText(const QString &text)
{
    QString why;
    const std::optional<QJsonObject> object = objectFromText(text, &why);
    if (!object)
        throw ClientDecodeError(why.toStdString());
    return fromJson(*object);
}

// Writes the same keys fromJson reads. The unread chat count is left out, as it is kept on this
// side only.
QJsonObject Client::toJson() const
{
    // QJsonObject sorts its keys; the record's order is kept by the text form of the core.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("authorized"), authorized},
                       {QStringLiteral("is_file_transfer"), isFileTransfer},
                       {QStringLiteral("is_view_camera"), isViewCamera},
                       {QStringLiteral("is_terminal"), isTerminal},
                       {QStringLiteral("port_forward"), portForward},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("avatar"), avatar},
                       {QStringLiteral("peer_id"), peerId},
                       {QStringLiteral("keyboard"), keyboard},
                       {QStringLiteral("clipboard"), clipboard},
                       {QStringLiteral("audio"), audio},
                       {QStringLiteral("file"), file},
                       {QStringLiteral("restart"), restart},
                       {QStringLiteral("recording"), recording},
                       {QStringLiteral("block_input"), blockInput},
                       {QStringLiteral("disconnected"), disconnected},
                       {QStringLiteral("from_switch"), fromSwitch},
                       {QStringLiteral("in_voice_call"), inVoiceCall},
                       {QStringLiteral("incoming_voice_call"), incomingVoiceCall}};
}

// Gives a copy of this record the other's unread count before comparing, so that a difference in
// that count alone is not taken for a change made by the core.
bool Client::sameRecord(const Client &other) const
{
    Client mine = *this;
    mine.unreadChatMessageCount = other.unreadChatMessageCount;
    return mine == other;
}

// The order of the tests decides when several apply: a client with isFileTransfer set and a
// non-empty portForward is a file client. Remote control is what remains when none match.
ClientType Client::type() const
{
    if (isFileTransfer)
        return ClientType::file;
    if (isViewCamera)
        return ClientType::camera;
    if (isTerminal)
        return ClientType::terminal;
    if (!portForward.isEmpty())
        return ClientType::portForward;
    return ClientType::remote;
}

// The pointer leads into this record, so writing through it changes the client itself, and it is
// valid only as long as the record lives. An unknown key gives nullptr, which the caller must test
// for.
bool *Client::permission(const QString &key)
{
    if (key == QLatin1String("keyboard"))
        return &keyboard;
    if (key == QLatin1String("clipboard"))
        return &clipboard;
    if (key == QLatin1String("audio"))
        return &audio;
    if (key == QLatin1String("file"))
        return &file;
    if (key == QLatin1String("restart"))
        return &restart;
    if (key == QLatin1String("recording"))
        return &recording;
    if (key == QLatin1String("block_input"))
        return &blockInput;
    return nullptr;
}

// ---- ServerModel ----

ServerModel::ServerModel(FFI *parent)
    : QObject(parent)
    , m_parent(parent)
    , m_serverId(std::make_unique<IDTextEditingController>())
    , m_passwordField(std::make_unique<TextEditingController>())
{
    // Placeholders until real values arrive: the password field is replaced by
    // updatePasswordModel, the ID by fetchID.
    if (parent) {
        const QString generating = translate(parent->context(), QStringLiteral("Generating ..."));
        m_serverId->setText(generating);
        m_passwordField->setText(generating);
    }
    // Runs once control is back in the event loop, after the constructor has returned, so the
    // first poll does not wait for a full timer interval.
    QTimer::singleShot(0, this, [this] {
        if (!m_parent)
            return;
        QPointer<ServerModel> self = this;
        // The model is passed as a parameter, not captured: a coroutine keeps its parameters in
        // its own frame, while captures would go with the lambda object as soon as this callback
        // returns.
        auto first = [](QPointer<ServerModel> model) -> QCoro::Task<void> {
            const bool synced =
                co_await model->m_parent->context().platformFFI().ffiBind().optionSynced();
            // The options are read only after they have been synced, and the model may have been
            // destroyed during that wait.
            if (model && synced)
                co_await model->timerCallback();
        };
        reactive::spawn(first(self), "server model first poll");
    });
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollIntervalMs);
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (m_parent)
            reactive::spawn(timerCallback(), "server model poll");
    });
    m_poll->start();
}

ServerModel::~ServerModel() = default;

// An unknown or empty option reads as "use-both-passwords", but the member keeps the raw value, so
// updatePasswordModel compares raw with raw and does not report a change at every poll.
QString ServerModel::verificationMethod() const
{
    for (const char *method : kVerificationMethods) {
        if (m_verificationMethod == QLatin1String(method))
            return m_verificationMethod;
    }
    return QStringLiteral("use-both-passwords");
}

// Window hooks are called only behind this check, so a model in another kind of window, or one
// whose FFI is gone, leaves the window alone.
bool ServerModel::isCmWindow() const
{
    return m_parent && m_parent->context().currentDesktopType == DesktopType::cm;
}

// Hands out the listed record itself, not a copy: a change made through it shows in the list, but
// the views learn of it only from clientChanged. An unknown id gives null.
std::shared_ptr<Client> ServerModel::clientById(int id) const
{
    const int index = indexOfClient(id);
    return index < 0 ? nullptr : m_clients[index];
}

// The index holds only until the list next changes; keep the id, not the index, across a wait or a
// signal.
int ServerModel::indexOfClient(int id) const
{
    for (int i = 0; i < m_clients.size(); ++i) {
        if (m_clients[i]->id == id)
            return i;
    }
    return -1;
}

// An index out of range, including the -1 of an unknown client, changes nothing and emits nothing.
// onSelected is not called here; jumpTo does that after a true result.
bool ServerModel::selectIndex(int index)
{
    if (index < 0 || index >= m_clients.size())
        return false;
    m_selected = index;
    emit selectionChanged(index);
    return true;
}

bool ServerModel::cmHiddenTimerActive() const
{
    return m_cmHiddenTimer && m_cmHiddenTimer->isActive();
}

// Clearing the pointer matters as much as stopping the timer: cmHiddenTimerActive reads it, and
// the timeout handler compares itself with it before minimising.
void ServerModel::cancelCmHiddenTimer()
{
    if (!m_cmHiddenTimer)
        return;
    m_cmHiddenTimer->stop();
    m_cmHiddenTimer->deleteLater();
    m_cmHiddenTimer = nullptr;
    qCDebug(lcServer) << "CM hidden timer has been canceled";
}

// Ignored once closeAll has begun. hideCm is not looked at here: the poll, the reload and
// addConnection test it first, while askShowWindow shows the window regardless.
void ServerModel::askShow()
{
    if (!m_closing && isCmWindow() && cmWindowHooks.show)
        cmWindowHooks.show();
}

// Unlike askShow this also works while the connections close, since hiding is then still wanted.
void ServerModel::askHide()
{
    if (isCmWindow() && cmWindowHooks.hide)
        cmWindowHooks.hide();
}

void ServerModel::askShowWindow()
{
    askShow();
}

void ServerModel::bringWindowOnTop()
{
    if (!m_closing && isCmWindow() && cmWindowHooks.onTop)
        cmWindowHooks.onTop();
}

// The started state is announced before the core is asked, so the views change at once. Without an
// FFI only the flag is set.
QCoro::Task<void> ServerModel::startService()
{
    QPointer<ServerModel> self = this;
    isStart = true;
    emit changed();
    if (!m_parent)
        co_return;
    m_parent->ffiModel->updateEventListener(m_parent->sessionId, QString());
    co_await m_parent->context().platformFFI().ffiBind().mainStartService();
    if (self)
        co_await self->updateClientState();
}

// One poll: the connection status, then the client list if this is the connection-manager window,
// then the password options.
QCoro::Task<void> ServerModel::timerCallback()
{
    QPointer<ServerModel> self = this;
    if (!m_parent)
        co_return;
    bridge::LumivaneImpl &core = m_parent->context().platformFFI().ffiBind();
    const QString status = co_await core.mainGetConnectStatus();
    if (!self)
        co_return;
    // An answer that cannot be read, or lacks an integer status, leaves the last known status in
    // place.
    if (const std::optional<QJsonObject> object = objectFromText(status)) {
        if (const std::optional<int> num =
                exactInteger<int>(object->value(QLatin1String("status_num")));
            num && *num != connectStatus) {
            connectStatus = *num;
            emit changed();
        }
    }
    if (isCmWindow()) {
        // No answer means the count matches the core's; any answer means it does not and the list
        // must be reloaded. A record that changed while the count stayed the same does not show
        // here.
        const std::optional<QString> answer = co_await core.cmCheckClientsLength(m_clients.size());
        if (!self)
            co_return;
        if (!answer) {
            if (!m_clients.isEmpty()) {
                emptyClientTicks = 0;
                if (!hideCm)
                    askShow();
            } else {
                askHide();
                // Counts polls in a row that found the list empty. The old value is compared, so
                // if kEmptyTicksToClose were 3, before would run 0, 1, 2 and the third empty poll
                // would close the window. The equality keeps later polls from calling the hook
                // again.
                const int before = emptyClientTicks++;
                if (before == kEmptyTicksToClose - 1 && cmWindowHooks.close) {
                    cmWindowHooks.close();
                    co_return;
                }
            }
        } else {
            qCDebug(lcServer) << "clients not match!";
            co_await updateClientState();
            if (!self)
                co_return;
        }
    }
    co_await updatePasswordModel();
}

// Gathers the differences in one flag, so that a poll that finds several options changed emits
// changed() once and one that finds none stays quiet.
QCoro::Task<void> ServerModel::updatePasswordModel()
{
    QPointer<ServerModel> self = this;
    if (!m_parent)
        co_return;
    WindowContext &context = m_parent->context();
    bridge::LumivaneImpl &core = context.platformFFI().ffiBind();
    bool update = false;
    const QString temporaryPassword = co_await core.mainGetTemporaryPassword();
    const QString verification = co_await core.mainGetOption(QStringLiteral("verification-method"));
    const QString length = co_await core.mainGetOption(QStringLiteral("temporary-password-length"));
    const QString approve = co_await core.mainGetOption(QStringLiteral("approve-mode"));
    // The FFI is tested along with the model because context, used by the next call, is reached
    // through it.
    if (!self || !m_parent)
        co_return;
    const bool numeric =
        co_await mainGetBoolOption(context, QStringLiteral("allow-numeric-one-time-password"));
    if (!self || !m_parent)
        co_return;
    if (approve != approveMode) {
        approveMode = approve;
        update = true;
    }
    const bool stopped = co_await mainGetBoolOption(context, QStringLiteral("stop-service"));
    if (!self)
        co_return;
    // The field shows "-" when a one-time password is of no use: service stopped, permanent
    // password only, or approval by click. Otherwise an empty password from the core is ignored
    // and the field keeps its text.
    const QString oldPassword = m_passwordField->text();
    if (stopped || verification == QLatin1String("use-permanent-password") ||
        approveMode == QLatin1String("click")) {
        m_passwordField->setText(QStringLiteral("-"));
    } else if (m_passwordField->text() != temporaryPassword && !temporaryPassword.isEmpty()) {
        m_passwordField->setText(temporaryPassword);
    }
    // Compared with the text from before, so both branches above count as a change only if the
    // shown text really differs.
    if (m_passwordField->text() != oldPassword)
        update = true;
    if (verification != m_verificationMethod) {
        m_verificationMethod = verification;
        update = true;
    }
    // The first length learned is only remembered; a later change, say from "6" to "8", asks the
    // core for a new password. That call is not awaited and this run has already read the old
    // password, so the new one appears at a later poll.
    if (length != temporaryPasswordLength) {
        if (!temporaryPasswordLength.isEmpty())
            reactive::spawn(reactive::awaitCall(core.mainUpdateTemporaryPassword()),
                            "new temporary password");
        temporaryPasswordLength = length;
        update = true;
    }
    if (numeric != allowNumericOneTimePassword) {
        allowNumericOneTimePassword = numeric;
        emit changed();
    } else if (update) {
        emit changed();
    }
}

// The field is rewritten and the change announced only if the ID differs, so repeated calls are
// quiet.
QCoro::Task<void> ServerModel::fetchID()
{
    QPointer<ServerModel> self = this;
    if (!m_parent)
        co_return;
    const QString id = co_await m_parent->context().platformFFI().ffiBind().mainGetMyId();
    if (self && id != m_serverId->id()) {
        m_serverId->setId(id);
        emit changed();
    }
}

QCoro::Task<void> ServerModel::updateClientState()
{
    QPointer<ServerModel> self = this;
    if (!m_parent)
        co_return;
    // Taken before the wait and compared after it. The event handlers raise the counter before
    // they decode anything, so even an event that turns out unreadable drops this reload.
    const quint64 noticesBefore = m_clientNotices;
    const QString text = co_await m_parent->context().platformFFI().ffiBind().cmGetClientsState();
    if (!self)
        co_return;
    // A connection that came or went while the core answered: the answer may be older than the
    // list (a closed card would come back). The next poll compares the lengths again.
    if (m_clientNotices != noticesBefore) {
        qCDebug(lcServer) << "clients changed during the reload: the reload is dropped";
        co_return;
    }
    QString why;
    const std::optional<QJsonArray> list = arrayFromText(text, &why);
    // An unreadable answer keeps the present list. The text is redacted before logging because
    // client records carry names and peer ids.
    if (!list) {
        qCDebug(lcServer).noquote()
            << QStringLiteral("Failed to decode clientsJson: '%1', error %2")
                   .arg(peerTextForLog(redactedText(text)), why);
        co_return;
    }
    if (m_closing) {
        // The window is going with its connections: the list stays as it is, and a connection
        // the core still has that was never asked to close is asked now.
        for (const QJsonValue &element : *list) {
            // Only the id is read, so a connection is closed even if the rest of its record would
            // not decode.
            if (const std::optional<int> id =
                    exactInteger<int>(element.toObject().value(QLatin1String("id"))))
                closeLateConnection(*id);
        }
        co_return;
    }
    // The old order is noted before the list is replaced; both the new selection and the final
    // test for a change need it.
    QList<int> oldIds;
    for (const auto &client : std::as_const(m_clients))
        oldIds.append(client->id);
    // The list is rebuilt in the core's order, but a client that is still there keeps its record
    // (updated from the core's) and so its card, its connected time and its unread count; only
    // new clients get new records, and gone ones drop out. Nobody ever sees the list empty in
    // between. A kept record the core now describes otherwise (renamed, other rights) is told
    // to its views by its id; the others are left alone.
    QList<std::shared_ptr<Client>> reloaded;
    QList<int> updatedIds;
    for (const QJsonValue &element : *list) {
        // The handler sits inside the loop, so a bad record costs only its own client and the
        // others are still taken.
        try {
            Client fresh = Client::fromJson(element.toObject());
            bool duplicate = false;
            // The first record of an id wins. Clients are found by id, so a second entry could
            // never be reached through indexOfClient.
            for (const auto &listed : std::as_const(reloaded))
                duplicate = duplicate || listed->id == fresh.id;
            if (duplicate)
                continue;
            // m_clients still holds the old list here; it is replaced only after the loop.
            if (std::shared_ptr<Client> kept = clientById(fresh.id)) {
                // The fresh record knows no unread count, so without this line the overwrite below
                // would reset it.
                fresh.unreadChatMessageCount = kept->unreadChatMessageCount;
                if (!kept->sameRecord(fresh)) {
                    updatedIds.append(fresh.id);
                    *kept = std::move(fresh);
                }
                reloaded.append(kept);
            } else {
                reloaded.append(std::make_shared<Client>(std::move(fresh)));
            }
        } catch (const ClientDecodeError &e) {
            qCDebug(lcServer).noquote()
                << QStringLiteral("Failed to decode clientJson '%1', error %2")
                       .arg(peerTextForLog(redactedJson(element)), QString::fromUtf8(e.what()));
        }
    }
    QList<int> newIds;
    for (const auto &client : std::as_const(reloaded))
        newIds.append(client->id);
    // Remembered by id, because the same client may sit at another index after the reload.
    const int selectedBefore =
        m_selected >= 0 && m_selected < oldIds.size() ? oldIds[m_selected] : -1;
    m_clients = reloaded;
    m_selected = selectionAfterReload(oldIds, m_selected, newIds);
    // addTab emits clientsChanged for each client, so an empty list would otherwise go
    // unannounced.
    if (m_clients.isEmpty())
        emit clientsChanged();
    for (const auto &client : std::as_const(reloaded))
        addTab(client, false);
    // The page learns the selection once the list is whole; when it is another client, the
    // chat, title and file log turn to it as they do for a tab the user selects.
    emit selectionChanged(m_selected);
    // Ids are compared, not indexes: if 2 is selected in 1, 2 and 1 leaves, the index goes from 1
    // to 0 but the client is the same, and the chat is not turned again.
    if (m_selected >= 0 && newIds[m_selected] != selectedBefore && onSelected)
        onSelected(QString::number(newIds[m_selected]));
    if (m_clients.isEmpty())
        askHide();
    else if (!hideCm)
        askShow();
    // Emitted after the new list is in place, so a receiver can look the client up by its id.
    for (const int id : std::as_const(updatedIds))
        emit clientChanged(id);
    // The comparison includes the order, so clients that merely changed places are reported too.
    if (newIds != oldIds || !updatedIds.isEmpty())
        emit changed();
}

// Appends nothing: the caller must have put the client in the list first, or indexOfClient would
// give -1 and the selection would be lost.
void ServerModel::addTab(const std::shared_ptr<Client> &client, bool select)
{
    // The list already holds the client: the tab for it is its index, selected as it is added
    // unless the caller settles the selection itself.
    if (select)
        m_selected = indexOfClient(client->id);
    // The list is announced before the selection, so that the page already has the tab it is told
    // to select.
    emit clientsChanged();
    if (select)
        emit selectionChanged(m_selected);
    // Deferred to the event loop, and the conditions are read there, so a close that starts in
    // between still keeps the window down.
    QTimer::singleShot(0, this, [this] {
        if (!m_closing && !hideCm && isCmWindow() && cmWindowHooks.onTop)
            cmWindowHooks.onTop();
    });
    if (client->authorized) {
        // A newer arrival restarts the wait: the earlier timer is cancelled.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(kCmHiddenTimerMs);
        // The handler deletes its own timer and then checks that it is still the current one, so a
        // timer that has been replaced or cancelled does not minimise the window. hideCm is read
        // when the time is up, not when the client came.
        connect(timer, &QTimer::timeout, this, [this, timer] {
            timer->deleteLater();
            if (m_cmHiddenTimer != timer)
                return;
            if (!hideCm && isCmWindow() && cmWindowHooks.minimise)
                cmWindowHooks.minimise();
            m_cmHiddenTimer = nullptr;
        });
        // A reload calls addTab for each client: three authorized ones create three timers, of
        // which the first two are stopped here, and the window is minimised once.
        if (m_cmHiddenTimer) {
            m_cmHiddenTimer->stop();
            m_cmHiddenTimer->deleteLater();
        }
        m_cmHiddenTimer = timer;
        timer->start();
    }
    if (m_parent)
        m_parent->chatModel()->updateConnIdOfKey(MessageKey{client->peerId, client->id});
}

// An index out of range is ignored; sendLoginResponse relies on this when the refused client has
// already left and its index is -1.
void ServerModel::removeAt(int index)
{
    if (index < 0 || index >= m_clients.size())
        return;
    const int count = int(m_clients.size());
    // As the tab windows do: a client that leaves while another is selected leaves that one
    // selected, so the chat's input goes on to the client it was typed for.
    const int next = nextTabSelection(index, m_selected, count);
    // List and selection are both updated before the first signal, so receivers never see an index
    // that belongs to the old list.
    m_clients.removeAt(index);
    m_selected = m_clients.isEmpty() ? -1 : next;
    emit clientsChanged();
    emit selectionChanged(m_selected);
    if (m_selected >= 0 && onSelected)
        onSelected(QString::number(m_clients[m_selected]->id));
    // The last tab gone closes the connection-manager window.
    if (m_clients.isEmpty() && isCmWindow() && cmWindowHooks.close)
        cmWindowHooks.close();
}

void ServerModel::dismissLoginDialog(int connId)
{
    if (m_parent)
        m_parent->prompts().dismiss(getLoginDialogTag(connId));
}

void ServerModel::addConnection(const QJsonObject &evt)
{
    // Raised before decoding, so that a reload waiting for the core's answer knows the list may
    // have moved on.
    ++m_clientNotices;
    try {
        // The event carries the client as JSON text inside a string, not as a nested object.
        auto client = std::make_shared<Client>(
            Client::fromJsonText(evt.value(QLatin1String("client")).toString()));
        if (m_closing) {
            // The window is going with every connection: one that comes now goes too, unseen.
            closeLateConnection(client->id);
            return;
        }
        const int index = indexOfClient(client->id);
        // For a client already listed, only the authorized flag is taken over; the rest of its
        // record stays as it was.
        if (client->authorized) {
            dismissLoginDialog(client->id);
            if (index >= 0)
                m_clients[index]->authorized = true;
            else
                m_clients.append(client);
        } else {
            // A repeated login request for a listed client changes nothing: no new tab, no
            // restarted timer, no raised window.
            if (index >= 0)
                return;
            m_clients.append(client);
        }
        addTab(index >= 0 ? m_clients[index] : client);
        // A listed client keeps its card, which told the page of it only when it first showed:
        // the page is told again, so that the chat, title and file log turn to it with its tab.
        if (index >= 0 && onSelected)
            onSelected(QString::number(client->id));
        // A peer that comes back takes the place of its disconnected entry. This runs after the
        // new client is listed: removing the old entry first could empty the list and make
        // removeAt close the window. The loop stops at the first match because the removal shifts
        // the indexes.
        for (int i = 0; i < m_clients.size(); ++i) {
            const auto &listed = m_clients[i];
            if (listed->disconnected && listed->peerId == client->peerId) {
                removeAt(i);
                break;
            }
        }
        if (!hideCm)
            askShow();
        emit changed();
    } catch (const std::exception &e) {
        qCDebug(lcServer).noquote()
            << "Failed to call loginRequest,error:" + QString::fromUtf8(e.what());
    }
}

void ServerModel::onClientRemove(const QJsonObject &evt)
{
    ++m_clientNotices;
    try {
        // The id comes as decimal text; anything else throws and leaves the list untouched.
        bool ok = false;
        const int id = evt.value(QLatin1String("id")).toString().toInt(&ok, 10);
        if (!ok)
            throw ClientDecodeError("\"id\" is not a decimal text");
        // Also a text: only "true" removes the entry. Any other value, or none, keeps it listed
        // and marked disconnected, where addConnection can later replace it.
        const bool close = evt.value(QLatin1String("close")).toString() == QLatin1String("true");
        const int index = indexOfClient(id);
        if (index >= 0) {
            if (close) {
                removeAt(index);
            } else {
                m_clients[index]->disconnected = true;
                emit clientChanged(id);
            }
            dismissLoginDialog(id);
        }
        if (m_clients.isEmpty())
            askHide();
        emit changed();
    } catch (const std::exception &e) {
        qCDebug(lcServer).noquote() << "onClientRemove failed,error:" + QString::fromUtf8(e.what());
    }
}

void ServerModel::updateVoiceCallState(const QJsonObject &evt)
{
    ++m_clientNotices;
    try {
        const Client client = Client::fromJsonText(evt.value(QLatin1String("client")).toString());
        const std::shared_ptr<Client> listed = clientById(client.id);
        if (!listed)
            return;
        // Only the two call flags are taken from the event; other differences in its record are
        // not applied.
        listed->inVoiceCall = client.inVoiceCall;
        listed->incomingVoiceCall = client.incomingVoiceCall;
        if (client.incomingVoiceCall) {
            // An offered call raises the window even while it is to stay hidden.
            QTimer::singleShot(0, this, [this] {
                if (!m_closing && isCmWindow() && cmWindowHooks.onTop)
                    cmWindowHooks.onTop();
            });
        }
        emit clientChanged(client.id);
        emit changed();
    } catch (const std::exception &e) {
        qCDebug(lcServer).noquote()
            << "updateVoiceCallState failed: " + QString::fromUtf8(e.what());
    }
}

void ServerModel::setShowElevation(bool show)
{
    if (show == showElevation)
        return;
    showElevation = show;
    emit changed();
}

void ServerModel::sendLoginResponse(const std::shared_ptr<Client> &client, bool accepted)
{
    if (!m_parent || !client)
        return;
    bridge::LumivaneImpl &core = m_parent->context().platformFFI().ffiBind();
    // The answer is sent without waiting for the core; the list below changes at once.
    reactive::spawn(reactive::awaitCall(core.cmLoginRes(client->id, accepted)), "login response");
    if (accepted) {
        client->authorized = true;
        emit clientChanged(client->id);
        emit changed();
    } else {
        removeAt(indexOfClient(client->id));
    }
}

// The closing flag is set before the first wait, so an event handled while the core works already
// finds it. There is no step that clears it again here.
QCoro::Task<void> ServerModel::closeAll()
{
    QPointer<ServerModel> self = this;
    // From here on the window stays hidden, whatever arrives while the core closes (which can
    // take as long as the end waits for it): nothing is to minimise it either.
    m_closing = true;
    if (m_cmHiddenTimer) {
        m_cmHiddenTimer->stop();
        m_cmHiddenTimer->deleteLater();
        m_cmHiddenTimer = nullptr;
    }
    if (!m_parent)
        co_return;
    bridge::LumivaneImpl &core = m_parent->context().platformFFI().ffiBind();
    // Every connection is asked to close at once; one the core fails to close keeps none of
    // the others open.
    std::vector<std::pair<int, reactive::Future<void>>> closing;
    // Starts every call before the next loop awaits the first, so the total wait is about that of
    // the slowest close, not the sum. Noting the ids keeps closeLateConnection from asking for the
    // same connection again.
    for (const auto &client : std::as_const(m_clients)) {
        m_closeAsked.insert(client->id);
        closing.emplace_back(client->id, core.cmCloseConnection(client->id));
    }
    for (auto &[id, call] : closing)
        co_await awaitConnectionClose(std::move(call), id);
    if (!self)
        co_return;
    // Cleared in one go rather than through removeAt, which would move the selection to each
    // remaining client in turn and call the close hook.
    m_clients.clear();
    m_selected = -1;
    emit clientsChanged();
}

// Both a new-connection event and a reload can report the same late connection; the set of asked
// ids makes sure the core is asked once.
void ServerModel::closeLateConnection(int id)
{
    if (!m_parent || m_closeAsked.contains(id))
        return;
    m_closeAsked.insert(id);
    qCDebug(lcServer) << "connection" << id << "came while the connections close: closed too";
    bridge::LumivaneImpl &core = m_parent->context().platformFFI().ffiBind();
    reactive::spawnClosing(awaitConnectionClose(core.cmCloseConnection(id), id),
                           "close a late connection");
}

// An unknown connection gives index -1, which selectIndex refuses, so onSelected is not called for
// it.
void ServerModel::jumpTo(int connId)
{
    const int index = indexOfClient(connId);
    if (selectIndex(index) && onSelected)
        onSelected(QString::number(connId));
}

// Opening and dismissing a prompt must use this same tag: connection 7 gives "LOGIN7".
QString ServerModel::getLoginDialogTag(int connId)
{
    return QStringLiteral("LOGIN") + QString::number(connId);
}

// For code that has changed a listed record itself: change the record first, then call this, so
// that the views read the new values.
void ServerModel::notifyClientChanged(int id)
{
    emit clientChanged(id);
    emit changed();
}

} // namespace lv
