/*
 * Runs one peer session from its start to its close. start() registers the session with the core
 * or attaches to an existing one, then listenToSession() opens the event stream. Each item goes
 * through onStreamItem(): event texts to the sink, frames to the image model, texture notices to
 * the texture model, and the last two also set off the first-frame work. The closed flag is shared
 * by all these paths and stops them, while coroutines that suspend check through a QPointer that
 * the object still exists. The flags set by start() and the stream decide how restartSession()
 * tries again.
 */
#include "models/session/ffi.h"

#include "bridge/core_call_exception.h"
#include "bridge/event_to_ui.h"
#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/accounts/ab_model.h"
#include "models/accounts/group_model.h"
#include "models/accounts/user_model.h"
#include "models/cm/chat_model.h"
#include "models/cm/cm_file_model.h"
#include "models/cm/server_model.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/display/image_model.h"
#include "models/display/texture_model.h"
#include "models/files/file_model.h"
#include "models/files/job_controller.h"
#include "models/input/input_model.h"
#include "models/peers/peer_tab_model.h"
#include "models/session/elevation_model.h"
#include "models/session/ffi_model.h"
#include "models/session/quality_monitor_model.h"
#include "models/session/recording_model.h"
#include "models/session/session_event_dispatcher.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"

#include <QJsonDocument>

namespace lv {

FFI::FFI(WindowContext &context, std::optional<QUuid> id, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , sessionId(id.value_or(QUuid::createUuid()))
    , imageModel(new ImageModel(this))
    , ffiModel(new FfiModel(this))
    , cursorModel(new CursorModel(this))
    , canvasModel(new CanvasModel(this))
    , qualityMonitorModel(new QualityMonitorModel(this))
    , recordingModel(new RecordingModel(this))
    , elevationModel(new ElevationModel)
    , textureModel(new TextureModel(this))
    , inputModel(new InputModel(this))
    , fileModel(new FileModel(this))
    , userModel(new UserModel(*this))
    , peerTabModel(new PeerTabModel(context.platformFFI(), this))
{
    // The models are children, so they go with the session object.
    for (QObject *model : std::initializer_list<QObject *>{
             imageModel, ffiModel, cursorModel, canvasModel, qualityMonitorModel, recordingModel,
             elevationModel, textureModel})
        model->setParent(this);
    // The dispatcher reaches the cursor and input models through their event interfaces. The
    // pointers do not own: the models go with this object, and so does eventTargets.
    eventTargets.cursor = std::shared_ptr<CursorEventTarget>(std::shared_ptr<void>(), cursorModel);
    // A shared_ptr that aliases an empty one yields the raw pointer but has a use count of 0.
    // Don't keep a weak_ptr made from these targets: it would count as expired at once.
    eventTargets.input = std::shared_ptr<InputEventTarget>(std::shared_ptr<void>(), inputModel);
    eventTargets.file = std::shared_ptr<FileEventTarget>(std::shared_ptr<void>(), fileModel);
    eventTargets.jobs =
        std::shared_ptr<JobEventTarget>(std::shared_ptr<void>(), &fileModel->jobController());
    // Made in the body, after the models of the initialiser list. These two may use those models
    // while they are built, but the constructors above must not ask for chatModel() or
    // cmFileModel().
    m_chatModel = new ChatModel(this);
    m_cmFileModel = new CmFileModel(this);
    eventTargets.chat = std::shared_ptr<ChatEventTarget>(std::shared_ptr<void>(), m_chatModel);
    eventTargets.cmFile =
        std::shared_ptr<CmFileEventTarget>(std::shared_ptr<void>(), m_cmFileModel);
}

ServerModel *FFI::serverModel()
{
    if (!m_serverModel) {
        m_serverModel = new ServerModel(this);
        // Until this first call the server target is empty, so asking for the model is also what
        // connects server events to it.
        eventTargets.server =
            std::shared_ptr<ServerEventTarget>(std::shared_ptr<void>(), m_serverModel);
    }
    return m_serverModel;
}

AbModel *FFI::abModel()
{
    if (!m_abModel)
        m_abModel = new AbModel(*this);
    return m_abModel;
}

GroupModel *FFI::groupModel()
{
    if (!m_groupModel)
        m_groupModel = new GroupModel(*this);
    return m_groupModel;
}

FFI::~FFI()
{
    // The QPointer guards in the stream's callbacks clear only in ~QObject, after this class's own
    // members are gone. The stream is therefore cancelled here, while those members still exist.
    m_stream.cancel();
}

SessionPrompts::~SessionPrompts() = default;

// Returns the installed presenter or one static fallback shared by all sessions. setPrompts() may
// free the presenter, so ask again after a suspension instead of keeping the reference.
SessionPrompts &FFI::prompts()
{
    // Nothing shows the session yet (or any more): what it would ask is only logged.
    class Unshown : public SessionPrompts
    {
    public:
        void messageBox(const MessageBoxPrompt &box) override { drop("message box", box.type); }
        void toast(const ToastPrompt &) override { drop("toast"); }
        void loading(const QString &, std::function<void()>) override { drop("waiting box"); }
        // Nothing was put up, so there is nothing to take down and no lost prompt to log.
        void dismissAll() override {}
        void dismiss(const QString &) override {}
        void askPassword(const QUuid &) override { drop("password prompt"); }
        void askSecondFactor(const QUuid &) override { drop("second factor prompt"); }
        void askOsAccount(const QUuid &, const QString &, bool, bool) override
        {
            drop("OS account prompt");
        }
        void wrongPassword(const QUuid &, const QString &type, const QString &,
                           const QString &) override
        {
            drop("password prompt", type);
        }
        void waitForAccept(const QString &type, const QString &, const QString &) override
        {
            drop("waiting box", type);
        }
        void blockedByElevation(const QUuid &, const QString &type, const QString &,
                                const QString &) override
        {
            drop("elevation box", type);
        }
        void waitForUac(const QUuid &, const QString &type) override { drop("UAC box", type); }
        void elevationError(const QUuid &, const QString &type, const QString &,
                            const QString &) override
        {
            drop("elevation box", type);
        }
        void chooseWindowsSession(const QUuid &, const QString &, const QString &,
                                  const QString &) override
        {
            drop("Windows session choice");
        }
        void waitingForImage(const QString &, const QString &type, const QString &, const QString &,
                             std::function<void()>) override
        {
            drop("waiting-for-image box", type);
        }
        reactive::Future<std::optional<RelayHintAnswer>>
        relayHint(const QString &, const QString &type, const QString &, const QString &) override
        {
            drop("relay hint", type);
            // A future that is already complete lets a waiting caller go on at once with no
            // answer; one that never completed would leave it suspended for good.
            return reactive::Future<std::optional<RelayHintAnswer>>::ready(std::nullopt);
        }
        QCoro::Task<bool> askConnectionNote(QString, QString, QString) override
        {
            drop("connection note");
            co_return false;
        }

    private:
        static void drop(const char *what, const QString &type = QString())
        {
            qCDebug(lcSession).noquote()
                << "Nothing shows the session's" << what << peerTextForLog(type);
        }
    };
    static Unshown unshown;
    return m_prompts ? *m_prompts : unshown;
}

// The request is stored before anything can fail, and m_startDone turns true only on the last
// line. An early return or an exception from the bridge therefore leaves it false, and
// restartSession() then repeats the whole start instead of only reopening the stream.
void FFI::start(const QString &peerId, StartOptions o)
{
    // When restartSession() calls, peerId refers to m_startPeer itself; the assignment to itself
    // is harmless, but clearing m_startPeer before this point would lose the ID.
    m_startPeer = peerId;
    m_startOptions = o;
    m_startDone = false;
    closed = false;
    // The first flag that is set decides the kind, in this order. isRdp picks none: with
    // isPortForward and isRdp both set, the kind is portForward and the RDP flag only goes on to
    // the core.
    if (o.isFileTransfer) {
        connType = ConnType::fileTransfer;
    } else if (o.isViewCamera) {
        connType = ConnType::viewCamera;
    } else if (o.isPortForward) {
        connType = ConnType::portForward;
    } else if (o.isTerminal) {
        connType = ConnType::terminal;
    } else {
        connType = ConnType::defaultConn;
        canvasModel->setId(peerId);
        cursorModel->setPeerId(peerId);
    }

    auto &bind = m_context.platformFFI().ffiBind();
    // Three cases: without an old window the session is added to the core; with an old window and
    // a display this session object joins the peer's existing session for the given displays; with
    // an old window and no display nothing is added, and only the stream is opened further down.
    if (!o.tabWindowId) {
        bind.sessionAddSync(sessionId, peerId, o.isFileTransfer, o.isViewCamera, o.isPortForward,
                            o.isRdp, o.isTerminal, o.switchUuid.value_or(QString()),
                            o.forceRelay.value_or(false), o.password.value_or(QString()),
                            o.isSharedPassword.value_or(false), o.connToken);
    } else if (o.display) {
        if (!o.displays) {
            qCWarning(lcSession).noquote()
                << QStringLiteral("Unreachable, failed to add existed session to %1, the displays "
                                  "is null while display is %2")
                       .arg(peerId)
                       .arg(*o.display);
            return;
        }
        const QString result =
            bind.sessionAddExistedSync(peerId, sessionId, *o.displays, o.isViewCamera);
        // An empty text means success; anything else is the core's reason for refusing.
        if (!result.isEmpty()) {
            qCWarning(lcSession).noquote()
                << QStringLiteral("Unreachable, failed to add existed session to %1, %2")
                       .arg(peerId, result);
            return;
        }
        ffiModel->pi().currentDisplay = *o.display;
    }

    // The textures follow the session's rendering, so it is read before they are made.
    imageModel->updateUserTextureRender();
    if (connType == ConnType::defaultConn || connType == ConnType::viewCamera)
        textureModel->updateCurrentDisplay(o.display.value_or(0));
    reactive::spawn(inputModel->updateTrackpadSpeed(), "trackpad speed");

    // Kept as a member because reopening the stream must ask for the same displays. It is emptied
    // first, so that a start without displays does not inherit those of an earlier one.
    m_streamDisplays.reset();
    if (o.tabWindowId && o.display && o.displays)
        m_streamDisplays = *o.displays;
    // The sink must be there before the stream opens, or the first events would be dropped. One
    // that was set beforehand, or by an earlier start, is kept.
    if (!m_sink)
        m_sink = ffiModel->startEventListener(sessionId, peerId);
    m_hasGpuTextureRender = coreReadOr(false, "main_has_gpu_texture_render",
                                       [&bind] { return bind.mainHasGpuTextureRender(); });
    // onStreamItem() reads these three values, so they have to be in place before the stream can
    // deliver anything.
    m_tabWindowId = o.tabWindowId;
    m_startedWithDisplay = o.display.has_value();
    m_cachedDataRequested = false;
    listenToSession(peerId);
    id = peerId;
    m_startDone = true;
}

void FFI::showStartFailure()
{
    // Marking the failure first also keeps onStreamEnded() from raising a second box for the same
    // start.
    m_startFailed = true;
    ffiModel->showConnectionFailure(sessionId);
}

void FFI::listenToSession(const QString &peerId)
{
    auto &bind = m_context.platformFFI().ffiBind();
    // The old subscription is dropped before the flags are cleared, so that they describe the new
    // stream only.
    m_stream.cancel();
    m_startFailed = false;
    m_streamItemSeen = false;
    bridge::Stream<bridge::EventToUI> stream =
        m_streamDisplays ? bind.sessionStartWithDisplays(sessionId, peerId, *m_streamDisplays)
                         : bind.sessionStart(sessionId, peerId);
    // The callbacks can outlast the session object, so they hold it weakly. The error callback
    // only logs and needs no session; whether the user sees a failure is decided in
    // onStreamEnded().
    QPointer<FFI> self(this);
    m_stream = stream.listen(
        [self](bridge::EventToUI item) {
            if (!self)
                return;
            self->m_streamItemSeen = true;
            self->onStreamItem(item);
        },
        [](std::exception_ptr error) {
            qCWarning(lcSession).noquote()
                << "session stream failed:" << bridge::describeException(error);
        },
        [self] {
            if (self)
                self->onStreamEnded();
        });
}

void FFI::onStreamEnded()
{
    // A stream that ends before it brought anything, while the session is still wanted, is a
    // start the core refused (an error, or a reply closed without a word): the tab says so and
    // offers to start again. One that ends after items is the end after "close", or a session
    // that went on in another window.
    if (closed || m_streamItemSeen || m_startFailed)
        return;
    m_startFailed = true;
    ffiModel->showConnectionFailure(sessionId);
}

// There are two ways back. If start() never reached its end, everything is repeated with the
// stored peer and options, and a new exception leads to the failure box again. If it did, the core
// already has the session, and adding it twice is avoided by only opening the stream anew. A
// closed session is left alone.
void FFI::restartSession()
{
    if (closed)
        return;
    if (!m_startDone && !m_startPeer.isEmpty()) {
        qCDebug(lcSession).noquote() << "starting the session again after a refused start";
        try {
            start(m_startPeer, m_startOptions);
        } catch (const std::exception &e) {
            qCWarning(lcSession).noquote() << "The session cannot start:" << e.what();
            showStartFailure();
        }
        return;
    }
    if (id.isEmpty())
        return;
    qCDebug(lcSession).noquote() << "starting the session again after a failed start";
    listenToSession(id);
}

void FFI::onStreamItem(const bridge::EventToUI &item)
{
    if (closed)
        return;
    const bool requestCache = m_tabWindowId && !m_cachedDataRequested;
    // Claimed before the item is handled, so that an item arriving during the handling cannot ask
    // a second time. With an old window set, the first item gives requestCache true and sets the
    // flag, and the second item gives false.
    m_cachedDataRequested = m_cachedDataRequested || requestCache;

    using Kind = bridge::EventToUI::Kind;
    switch (item.kind()) {
    case Kind::Event:
        if (item.text() == QLatin1String("close")) {
            closed = true;
            qCDebug(lcSession) << "Exit session event loop";
        } else {
            // Each event runs as its own task, so a handler that suspends does not hold up the
            // stream. A later event can therefore begin before an earlier one has finished.
            reactive::spawn(handleEventText(item.text()), "session event");
        }
        break;
    case Kind::Rgba:
        handleFrame(item.display());
        break;
    case Kind::Texture:
        handleTexture(item.display(), item.gpu());
        break;
    }

    // After the first item's handling has begun, and only once per start.
    if (requestCache)
        reactive::spawn(requestCachedData(*m_tabWindowId, id, !m_startedWithDisplay),
                        "cached session data");
}

// The text is taken by value because a coroutine's reference parameters may dangle once it has
// suspended. A text of "null" is passed over without a log line.
QCoro::Task<void> FFI::handleEventText(QString text)
{
    if (text.trimmed() == QLatin1String("null"))
        co_return;
    QString why;
    const std::optional<QJsonObject> event = objectFromText(text, &why);
    if (!event) {
        qCWarning(lcSession).noquote() << QStringLiteral("json.decode fail1(): %1, %2")
                                              .arg(why, peerTextForLog(redactedText(text)));
        co_return;
    }
    // This copy keeps the sink alive across the await, even if setEventSink() installs another one
    // meanwhile.
    const std::shared_ptr<SessionEventSink> sink = m_sink;
    const QString name = event->value(QLatin1String("name")).toString();
    if (!sink) {
        qCDebug(lcSession) << "no event handler for" << name;
        co_return;
    }
    try {
        co_await sink->handleEvent(*event);
    } catch (const std::exception &e) {
        // One bad event fails alone; the stream goes on.
        qCWarning(lcSession).noquote() << QStringLiteral("session event %1 failed: %2")
                                              .arg(peerTextForLog(name), peerTextForLog(e.what()));
    }
}

void FFI::routeTerminalResponse(const QJsonObject &evt)
{
    // An integer as it is, a decimal text parsed, anything else is terminal 0.
    const QJsonValue raw = evt.value(QLatin1String("terminal_id"));
    int terminalId = 0;
    // toInt() gives 0 for a number that is not whole, so the comparison tells them apart: 3 equals
    // 3 and is taken, while 2.5 does not equal 0 and leaves the ID at 0. The text "7" gives 7, and
    // "x" gives 0.
    if (raw.isDouble() && raw.toDouble() == double(raw.toInt()))
        terminalId = raw.toInt();
    else if (raw.isString())
        terminalId = raw.toString().toInt(nullptr, 10);
    // value() yields a null pointer for an unregistered ID, and the response is then dropped.
    if (const auto terminal = m_terminalModels.value(terminalId))
        terminal->handleTerminalResponse(evt);
}

void FFI::handleFrame(int display)
{
    std::optional<FrameLease> frame = m_context.platformFFI().takeFrame(sessionId, display);
    if (!frame)
        return; // already handed back
    // The first-frame work is started before the picture is handed over. The lease moves into the
    // image model, so the frame must not be touched here afterwards.
    reactive::spawn(onEvent2UIRgba(), "first frame");
    imageModel->onRgba(display, std::move(*frame));
}

void FFI::handleTexture(int display, bool gpu)
{
    qCDebug(lcSession).noquote() << QStringLiteral("EventToUI_Texture display:%1, gpuTexture:%2")
                                        .arg(display)
                                        .arg(gpu ? "true" : "false");
    // A refused texture notice does not count as a picture: the method returns before the
    // first-frame work, so the waiting box stays up.
    if (gpu && !textureModel->gpuTextureSupported()) {
        qCDebug(lcSession) << "the gpuTexture is not supported.";
        return;
    }
    textureModel->setTextureType(display, gpu);
    reactive::spawn(onEvent2UIRgba(), "first frame");
}

// Fetches the old window's snapshot, replays it into this session and then asks the core for fresh
// video. closeOld is true when the tab moved without a particular display, which means that the
// whole session moves. Each await may outlive the session object, so self is checked again before
// a member is used.
QCoro::Task<void> FFI::requestCachedData(int tabWindowId, QString peerId, bool closeOld)
{
    QPointer<FFI> self(this);
    // A zero delay gives the event loop a turn, so the request leaves after the stream callback
    // that spawned it has returned.
    co_await reactive::delay(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    const QJsonObject ask{{QStringLiteral("id"), peerId}, {QStringLiteral("close"), closeOld}};
    // Stays null when the call throws, so a failed call ends in the same check as an empty answer.
    QJsonValue answer;
    try {
        answer = co_await m_context.multiWindow().invokeMethod(
            m_context.windowId(), tabWindowId, QStringLiteral("get_cached_session_data"),
            QString::fromUtf8(QJsonDocument(ask).toJson(QJsonDocument::Compact)));
    } catch (const std::exception &e) {
        qCWarning(lcSession) << "get_cached_session_data failed:" << e.what();
    }
    if (!self)
        co_return;
    if (!answer.isString() || answer.toString().isEmpty()) {
        qCWarning(lcSession) << "Unreachable, the cached data is empty.";
        co_return;
    }
    const std::shared_ptr<SessionEventSink> sink = m_sink;
    const bool replayed = sink && co_await sink->replayCachedData(answer.toString(), peerId);
    if (!self)
        co_return;
    if (!replayed) {
        qCWarning(lcSession) << "Unreachable, the cached data cannot be decoded.";
        co_return;
    }
    // Read after the replay, which may have changed the peer info.
    const PeerInfo &pi = ffiModel->pi();
    co_await sessionRefreshVideo(m_context, sessionId, pi.currentDisplay, pi.displaysCount.value());
    if (!self)
        co_return;
    // The current display is read again here, because it may have changed during the refresh.
    co_await m_context.platformFFI().ffiBind().sessionRequestNewDisplayInitMsgs(
        sessionId, ffiModel->pi().currentDisplay);
}

// Runs for each frame but does its main work once. Any frame takes down the waiting box and its
// timer; the rest is skipped while the frame is held for the peer info, or when the first image
// has already been dealt with.
QCoro::Task<void> FFI::onEvent2UIRgba()
{
    QPointer<FFI> self(this);
    // First-frame work put off while a peer-info event was handled may come after the session
    // closed: it must not place the canvas again after the close reset it.
    if (closed)
        co_return;
    if (ffiModel->waitForImageDialogShow().value()) {
        ffiModel->waitForImageDialogShow().set(false);
        ffiModel->stopWaitForImageTimer();
        prompts().dismiss(sessionId.toString(QUuid::WithoutBraces) +
                          QStringLiteral("-waiting-for-image"));
    }
    if (ffiModel->holdFrameForPeerInfo())
        co_return;
    if (!ffiModel->waitForFirstImage().value())
        co_return;
    // Cleared before the first await, so that frames arriving while the canvas is being placed
    // stop at the check above instead of placing it again.
    ffiModel->waitForFirstImage().set(false);
    m_hadFirstFrame = true;
    prompts().dismissAll();
    // Handed to the canvas so that it can ask whether the session is still open; it answers false
    // once the object is gone or close() has begun.
    const std::function<bool()> open = [self] {
        return self && !self->closed;
    };
    const bool placed = co_await canvasModel->placeFirstFrame(open);
    if (!placed || !self || closed)
        co_return;
    // The loop runs over a copy, because a callback may change the list, for instance by calling
    // close(), which clears it.
    const auto callbacks = imageModel->callbacksOnFirstImage;
    for (const auto &callback : callbacks)
        callback(id);
}

QCoro::Task<void> FFI::close(bool closeSession)
{
    QPointer<FFI> self(this);
    // The window's bridge goes with its context: without it there is nothing left to tell.
    QPointer<WindowContext> context(&m_context);
    // Set before the first await: from here on, stream items are dropped and first-frame work ends
    // early, so neither can refill the models while they are being cleared.
    closed = true;
    m_chatModel->close();
    // The map is emptied before the models are disposed of, so that one that unregisters itself in
    // dispose() does not change the container being walked. The copy keeps the models alive until
    // the loop is done.
    const auto terminals = m_terminalModels;
    m_terminalModels.clear();
    for (const auto &terminal : terminals)
        terminal->dispose();

    // The exchange stands on the left of the "or", so the flag is cleared even when an image is
    // still there. Swapped, an existing image would skip it and a second close would save again.
    if (std::exchange(m_hadFirstFrame, false) || imageModel->image()) {
        // Saved once: a second close would write the emptied canvas over it.
        const PeerInfo &pi = ffiModel->pi();
        // A canvas that could not be saved, or not soon, does not keep the session open.
        try {
            // The cursor is saved relative to its origin: with x() at 2020 and originX() at 1920,
            // 100 is stored. All values are read before the wait starts, and the models must not
            // be cleared before that.
            co_await reactive::closingStep(
                setCanvasConfig(m_context, sessionId, pi.currentDisplay,
                                cursorModel->x() - cursorModel->originX(),
                                cursorModel->y() - cursorModel->originY(), canvasModel->x(),
                                canvasModel->y(), canvasModel->scale()),
                "save the canvas");
        } catch (const std::exception &e) {
            if (self)
                qCWarning(lcSession).noquote() << "Cannot save the canvas:" << e.what();
        }
        if (!self || !context)
            co_return;
    }
    imageModel->callbacksOnFirstImage.clear();
    co_await imageModel->update(std::nullopt);
    if (!self || !context)
        co_return;
    cursorModel->clear();
    ffiModel->clear();
    canvasModel->clear();
    inputModel->resetModifiers();
    inputModel->disposeRelativeMouseMode();
    if (closeSession) {
        // A core that refuses the close does not keep the session object open: what its owner
        // does after the close (dialogs, wake lock, registry) must still happen.
        try {
            co_await m_context.platformFFI().ffiBind().sessionClose(sessionId);
        } catch (const std::exception &e) {
            if (self)
                qCWarning(lcSession).noquote() << "Cannot close the session:" << e.what();
        }
        // Only self is checked, since nothing below uses the window context.
        if (!self)
            co_return;
    }
    // The log line needs the ID, so it comes before the ID is emptied.
    qCDebug(lcSession).noquote() << QStringLiteral("model %1 closed").arg(id);
    id.clear();
}

void FFI::registerTerminalModel(int terminalId, std::shared_ptr<SessionTerminal> model)
{
    qCDebug(lcSession).noquote()
        << QStringLiteral("[FFI] Registering terminal model for terminal %1").arg(terminalId);
    // insert() replaces a model already registered under this ID, and only the new one receives
    // responses from then on.
    m_terminalModels.insert(terminalId, std::move(model));
}

void FFI::unregisterTerminalModel(int terminalId, const SessionTerminal *model)
{
    // An ID with no entry gives null here, which also differs from the given model, so nothing
    // happens. Without a model, whichever one is registered is removed.
    if (model && m_terminalModels.value(terminalId).get() != model)
        return;
    qCDebug(lcSession).noquote()
        << QStringLiteral("[FFI] Unregistering terminal model for terminal %1").arg(terminalId);
    m_terminalModels.remove(terminalId);
}

QCoro::Task<void> FFI::login(QString osUsername, QString osPassword, QUuid sessionId,
                             QString password, bool remember)
{
    // The parameter hides the member of the same name: the login goes to the session the caller
    // passed, which need not be this object's own.
    co_await m_context.platformFFI().ffiBind().sessionLogin(sessionId, osUsername, osPassword,
                                                            password, remember);
}

QCoro::Task<void> FFI::send2FA(QUuid sessionId, QString code, bool trustThisDevice)
{
    co_await m_context.platformFFI().ffiBind().sessionSend2Fa(sessionId, code, trustThisDevice);
}

FFI &WindowContext::globalFFI()
{
    // m_globalFFI is assigned only after the constructor has returned. Nothing built in the FFI
    // constructor may call globalFFI(), because it would find the pointer still empty and start
    // building another object, without end.
    if (!m_globalFFI)
        m_globalFFI = std::make_shared<FFI>(*this);
    return *m_globalFFI;
}

} // namespace lv
