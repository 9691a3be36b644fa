#pragma once

// The controlled side's model of the local service and of the incoming connections: this
// machine's ID and shown password, the service state, and the clients the core reports, one per
// connection. In the connection-manager window its poll also keeps the window's visibility in
// step with the clients and closes the window when none has been left for a while.

#include "models/session/session_event_targets.h"
#include "reactive/coro_task.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

class QTimer;

namespace lv {

class FFI;
class IDTextEditingController;
class TextEditingController;

enum class ClientType { camera, file, portForward, remote, terminal };

// A client record the core sent that lacks a required key or has one of the wrong type.
class ClientDecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One incoming connection as the core describes it.
struct Client
{
    int id = 0;
    bool authorized = false;
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTerminal = false;
    QString portForward;
    QString name;
    QString avatar;
    QString peerId;
    bool keyboard = false;
    bool clipboard = false;
    bool audio = false;
    bool file = false;
    bool restart = false;
    bool recording = false;
    bool blockInput = false;
    bool disconnected = false;
    bool fromSwitch = false;
    bool inVoiceCall = false;
    bool incomingVoiceCall = false;
    // Not part of the record: chat messages of this client the local user has not seen.
    int unreadChatMessageCount = 0;

    // Throws ClientDecodeError.
    static Client fromJson(const QJsonObject &json);
    static Client fromJsonText(const QString &text);
    QJsonObject toJson() const;
    ClientType type() const;
    // Whether both describe the connection alike: every field but the unread count, which is
    // this program's and not the core's.
    bool sameRecord(const Client &other) const;
    bool operator==(const Client &other) const = default;
    // The permission flag under its record key ("keyboard", ..., "block_input"), or nullptr.
    bool *permission(const QString &key);
};

// What the connection-manager window does for the model; each may be empty elsewhere.
struct CmWindowHooks
{
    std::function<void()> show;
    std::function<void()> hide;
    std::function<void()> onTop;
    std::function<void()> minimise;
    std::function<void()> close;
};

class ServerModel : public QObject, public ServerEventTarget
{
    Q_OBJECT
public:
    // Starts the poll: once after a zero delay (when the core's options are synced), then every
    // 500 ms for the model's life.
    explicit ServerModel(FFI *parent);
    ~ServerModel() override;

    static constexpr int kPollIntervalMs = 500;
    // The consecutive empty polls after which the connection-manager window closes.
    static constexpr int kEmptyTicksToClose = 13;
    static constexpr int kCmHiddenTimerMs = 3000;

    bool isStart = false;
    bool showElevation = false;
    bool hideCm = false;
    int connectStatus = 0;
    QString temporaryPasswordLength;
    QString approveMode;
    bool allowNumericOneTimePassword = false;
    int emptyClientTicks = 0;

    QString verificationMethod() const;
    // This machine's ID, shown grouped; id() reads it without spaces.
    IDTextEditingController &serverId() const { return *m_serverId; }
    TextEditingController &passwordField() const { return *m_passwordField; }

    const QList<std::shared_ptr<Client>> &clients() const { return m_clients; }
    std::shared_ptr<Client> clientById(int id) const;
    int indexOfClient(int id) const;
    // The selected client's index (the connection manager's selected tab), -1 for none.
    int selectedIndex() const { return m_selected; }
    // Selects the client at index; false for an index outside the list.
    bool selectIndex(int index);
    bool cmHiddenTimerActive() const;
    // Pointer activity in the window: the pending minimise no longer happens.
    void cancelCmHiddenTimer();

    // Filled by the connection-manager start-up.
    CmWindowHooks cmWindowHooks;
    // Called with the tab key (the client's id in decimal) whenever a client is selected: by
    // the user, by its card's first showing, or by the model (a reload, a client that leaves, a
    // listed client authorised).
    std::function<void(const QString &key)> onSelected;

    QCoro::Task<void> startService();
    QCoro::Task<void> updateClientState();
    QCoro::Task<void> updatePasswordModel();
    QCoro::Task<void> fetchID();
    // One run of the poll's body.
    QCoro::Task<void> timerCallback();

    void addConnection(const QJsonObject &evt) override;
    void onClientRemove(const QJsonObject &evt) override;
    void updateVoiceCallState(const QJsonObject &evt) override;
    void setShowElevation(bool show) override;

    void sendLoginResponse(const std::shared_ptr<Client> &client, bool accepted);
    // Closes every connection, all together; a connection the core fails to close is logged and
    // the others still close. Never throws. It is the window's close: from its start on, nothing
    // shows the window again and a connection that arrives meanwhile is closed as well.
    QCoro::Task<void> closeAll();
    // Whether closeAll has begun.
    bool isClosing() const { return m_closing; }
    void jumpTo(int connId);
    static QString getLoginDialogTag(int connId);

    // The connection-manager window's steps that the chat asks for: shown (also while it is to
    // stay hidden) and brought to the front.
    void askShowWindow();
    void bringWindowOnTop();

    // A listed client's record changed in place (a permission, the unread count).
    void notifyClientChanged(int id);

signals:
    void changed();
    // The list itself changed: clients added, removed or reloaded.
    void clientsChanged();
    void selectionChanged(int index);
    void clientChanged(int id);

private:
    bool isCmWindow() const;
    void addTab(const std::shared_ptr<Client> &client, bool select = true);
    void removeAt(int index);
    void dismissLoginDialog(int connId);
    void askShow();
    void askHide();
    // A connection found while every connection closes: asked to close too, once, as a closing
    // task the process's end waits for.
    void closeLateConnection(int id);

    QPointer<FFI> m_parent;
    std::unique_ptr<IDTextEditingController> m_serverId;
    std::unique_ptr<TextEditingController> m_passwordField;
    QString m_verificationMethod;
    QList<std::shared_ptr<Client>> m_clients;
    // Counts the core's notices that changed the list; a reload whose answer was made before
    // one of them is older than the list and is dropped.
    quint64 m_clientNotices = 0;
    int m_selected = -1;
    bool m_closing = false;
    // The connections asked to close since the close began.
    QSet<int> m_closeAsked;
    QTimer *m_poll = nullptr;
    QPointer<QTimer> m_cmHiddenTimer;
};

} // namespace lv
