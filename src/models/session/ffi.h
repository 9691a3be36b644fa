#pragma once

// The session object: one per connection to a peer. It owns the session ID, the connection kind,
// the session's models and the presenter of its prompts, adds the session in the core, consumes its
// event stream (event texts, frame notices, texture notices), runs the first-frame work and closes
// the session.

#include "bridge/stream.h"
#include "models/session/session_event_sink.h"
#include "models/session/session_event_targets.h"
#include "models/session/session_prompts.h"
#include "models/session/session_records.h"
#include "reactive/coro_task.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace lv {

namespace bridge {
class EventToUI;
}

class AbModel;
class CanvasModel;
class ChatModel;
class CmFileModel;
class CursorModel;
class ElevationModel;
class FfiModel;
class FileModel;
class GroupModel;
class ImageModel;
class InputModel;
class PeerTabModel;
class QualityMonitorModel;
class RecordingModel;
class ServerModel;
class TextureModel;
class UserModel;
class WindowContext;

class FFI : public QObject
{
    Q_OBJECT
    // Declared first, so it is bound before the models below are made: their constructors may
    // reach the window through context().
    WindowContext &m_context;

public:
    struct StartOptions
    {
        std::optional<QString> password;
        std::optional<bool> isSharedPassword;
        std::optional<bool> forceRelay;
        std::optional<QString> connToken;
        std::optional<QString> switchUuid;
        // The window that held the session before its tab moved here.
        std::optional<int> tabWindowId;
        std::optional<int> display;
        std::optional<QList<int>> displays;
        bool isFileTransfer = false;
        bool isViewCamera = false;
        bool isPortForward = false;
        bool isTerminal = false;
        bool isRdp = false;
    };

    // Without a session ID a new random one is made.
    explicit FFI(WindowContext &context, std::optional<QUuid> sessionId = std::nullopt,
                 QObject *parent = nullptr);
    ~FFI() override;

    WindowContext &context() const { return m_context; }

    QString id; // the peer ID while started
    ConnType connType = ConnType::defaultConn;
    bool closed = false;
    const QUuid sessionId;

    // Owned by the session object; each holds it weakly.
    ImageModel *const imageModel;
    FfiModel *const ffiModel;
    CursorModel *const cursorModel;
    CanvasModel *const canvasModel;
    QualityMonitorModel *const qualityMonitorModel;
    RecordingModel *const recordingModel;
    ElevationModel *const elevationModel;
    TextureModel *const textureModel;
    InputModel *const inputModel;
    // Used by file-transfer sessions only.
    FileModel *const fileModel;

    // The chat and the host-side file log, made with the session object; they receive its events.
    ChatModel *chatModel() const { return m_chatModel; }
    CmFileModel *cmFileModel() const { return m_cmFileModel; }
    // The local service and its incoming connections, made on first use (its poll asks the core
    // every 500 ms from then on); it then receives the session object's server events.
    ServerModel *serverModel();
    ServerModel *serverModelIfMade() const { return m_serverModel; }
    // Used in the window's global session object only.
    UserModel *const userModel;
    PeerTabModel *const peerTabModel;
    // The address books and device groups, made on first use (the window's start makes the
    // global object's); each then installs its pull and reset in userModel.
    AbModel *abModel();
    GroupModel *groupModel();

    // Where decoded events go: start() makes the session's dispatcher unless one was set.
    void setEventSink(std::shared_ptr<SessionEventSink> sink) { m_sink = std::move(sink); }
    std::shared_ptr<SessionEventSink> eventSink() const { return m_sink; }
    // What the session asks or tells its user goes through the presenter the view installs; until
    // then prompts are logged and dropped.
    SessionPrompts &prompts();
    bool hasPrompts() const { return bool(m_prompts); }
    SessionPrompts *installedPrompts() const { return m_prompts.get(); }
    void setPrompts(std::shared_ptr<SessionPrompts> prompts) { m_prompts = std::move(prompts); }
    // The models of other areas that receive this session's events; each connects itself.
    SessionEventTargets eventTargets;

    void start(const QString &peerId) { start(peerId, StartOptions()); }
    void start(const QString &peerId, StartOptions options);
    // Whether the core refused the session's start: start() failed, or its stream ended before it
    // brought anything.
    bool startFailed() const { return m_startFailed; }
    // After start() failed (the core would not take the session): the connection-error box with
    // its reconnect, which starts the session again from the beginning.
    void showStartFailure();
    // Starts again after a start the core refused: from the beginning when start() itself failed,
    // else by asking the core for the session's stream again.
    void restartSession();
    // closeSession false keeps the core's session alive for the window the tab moved to.
    QCoro::Task<void> close(bool closeSession = true);
    // Signs in to the peer: the OS account, the connection password, whether to remember it.
    QCoro::Task<void> login(QString osUsername, QString osPassword, QUuid sessionId,
                            QString password, bool remember);
    QCoro::Task<void> send2FA(QUuid sessionId, QString code, bool trustThisDevice);
    // The first-frame work, run for every frame and accepted texture notice.
    QCoro::Task<void> onEvent2UIRgba();

    void registerTerminalModel(int terminalId, std::shared_ptr<SessionTerminal> model);
    // Given a model, only that one is removed: a page going after its window was taken again must
    // not take away the model a new terminal of the same id registered meanwhile.
    void unregisterTerminalModel(int terminalId, const SessionTerminal *model = nullptr);
    QList<std::shared_ptr<SessionTerminal>> terminalModels() const
    {
        return m_terminalModels.values();
    }

    // Decodes one event text of the stream and hands it to the event sink; a text that is not a
    // JSON map is logged and dropped, a failing event is logged.
    QCoro::Task<void> handleEventText(QString text);
    // Hands a "terminal_response" event to the terminal registered under its id.
    void routeTerminalResponse(const QJsonObject &evt);

private:
    void listenToSession(const QString &peerId);
    void onStreamEnded();
    void onStreamItem(const bridge::EventToUI &item);
    void handleFrame(int display);
    void handleTexture(int display, bool gpu);
    QCoro::Task<void> requestCachedData(int tabWindowId, QString peerId, bool closeOld);

    ChatModel *m_chatModel = nullptr;
    CmFileModel *m_cmFileModel = nullptr;
    ServerModel *m_serverModel = nullptr;
    AbModel *m_abModel = nullptr;
    GroupModel *m_groupModel = nullptr;
    std::shared_ptr<SessionEventSink> m_sink;
    std::shared_ptr<SessionPrompts> m_prompts;
    QMap<int, std::shared_ptr<SessionTerminal>> m_terminalModels;
    bridge::StreamSubscription m_stream;
    // The displays the stream was asked for (a tab moved here with its displays).
    std::optional<QList<int>> m_streamDisplays;
    // The last start's peer and options, and whether it ran to its end.
    QString m_startPeer;
    StartOptions m_startOptions;
    bool m_startDone = false;
    bool m_streamItemSeen = false;
    bool m_startFailed = false;
    std::optional<int> m_tabWindowId;
    bool m_startedWithDisplay = false;
    bool m_cachedDataRequested = false;
    // The session showed a picture: its canvas is saved when it closes, also after the page
    // that showed it already let the picture go.
    bool m_hadFirstFrame = false;
    bool m_hasGpuTextureRender = false;
};

} // namespace lv
