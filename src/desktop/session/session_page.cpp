#include "desktop/session/session_page.h"

#include "bridge/core_call_exception.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/session/image_paint.h"
#include "desktop/session/picture_region.h"
#include "desktop/toolbar/kb_layout_type_chooser.h"
#include "desktop/toolbar/remote_toolbar.h"
#include "desktop/toolbar/toolbar_state.h"
#include "generated_bridge.h"
#include "models/cm/chat_model.h"
#include "models/common/common.h"
#include "models/common/wakelock.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/display/image_model.h"
#include "models/display/texture_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/quality_monitor_model.h"
#include "models/session/recording_model.h"
#include "models/session/state_model.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/dialogs/conn_end_audit_dialog.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/gestures/raw_key_focus_scope.h"
#include "ui/gestures/raw_touch_gesture_detector_region.h"
#include "ui/overlays/blockable_overlay.h"
#include "ui/overlays/blockable_overlay_state.h"
#include "ui/overlays/mobile_actions_overlay.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/overlays/quality_monitor.h"
#include "ui/toolbar/toggle_privacy_mode_time.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

namespace lv {

namespace {

constexpr int kQualityMonitorMargin = 10;

// Per window: two windows may show the same peer, and a tab moving out of one must not decide
// what the other's page does with its session.
struct CloseSessionOnDispose
{
    QMap<QString, bool> byPeer;
};

// The session-side half of a page going away: runs after the page's widgets are gone, holding
// what it needs by value.
QCoro::Task<void> finishDispose(QPointer<WindowContext> context, std::shared_ptr<FFI> ffi,
                                QString id, bool closeSession, QString wakelockKey)
{
    // Every later step runs whatever the close did: the page is gone either way.
    try {
        co_await ffi->close(closeSession);
    } catch (const std::exception &e) {
        qCWarning(lcSession).noquote() << "The session did not close cleanly:" << e.what();
    }
    sessionDialogManager(*ffi).dismissAll();
    WakelockManager::disable(wakelockKey);
    if (!context)
        co_return;
    reactive::Registry &registry = context->registry();
    // Another page for the same peer may have registered its own session meanwhile: only this
    // page's entry goes, and the peer's shared states stay while a session of the peer remains.
    if (registry.tryFind<FFI>(id) == ffi)
        registry.remove<FFI>(id);
    if (!registry.tryFind<FFI>(id))
        removeSharedStates(registry, id);
}

QualityMonitorSnapshot qualitySnapshot(const QPointer<FFI> &ffi)
{
    QualityMonitorSnapshot out;
    if (!ffi)
        return out;
    const QualityMonitorModel &model = *ffi->qualityMonitorModel;
    const QualityMonitorData &data = model.data();
    out.show = model.visible();
    out.speed = data.speedText;
    out.fps = data.fpsText;
    out.delay = data.delayText;
    out.targetBitrate = data.bitrateText;
    out.codecFormat = data.codecText;
    out.chroma = data.chromaText;
    return out;
}

} // namespace

QMap<QString, bool> &SessionPage::closeSessionMap(WindowContext &context, const QString &pageKind)
{
    reactive::Registry &registry = context.registry();
    if (auto found = registry.tryFind<CloseSessionOnDispose>(pageKind))
        return found->byPeer;
    return registry.putPermanent(pageKind, std::make_shared<CloseSessionOnDispose>())->byPeer;
}

SessionPage::SessionPage(WindowContext &context, Args args, bool camera, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_overImage(std::make_shared<reactive::Rx<bool>>(false))
    , m_common(std::move(args))
    , m_camera(camera)
    , m_wakelockKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_overlayState(std::make_shared<BlockableOverlayState>(&context))
{
    reactive::Registry &registry = m_context.registry();
    // Every shared state of the peer exists before the page is built.
    initSharedStates(registry, m_common.id);
    m_ffi = std::make_shared<FFI>(m_context, m_common.sessionId);
    // The session's prompts show in this page's overlay.
    SessionDialogs::of(*m_ffi);
    registry.put(m_common.id, m_ffi);
}

SessionPage::~SessionPage() = default;

OverlayDialogManager &SessionPage::dialogManager() const
{
    return sessionDialogManager(*m_ffi);
}

void SessionPage::watchFirstImage()
{
    QPointer<SessionPage> self(this);
    m_ffi->imageModel->addCallbackOnFirstImage([self](const QString &) {
        if (self)
            self->onFirstImage();
    });
}

void SessionPage::buildBodyWidget(const QString &objectName)
{
    m_body = new QWidget;
    m_body->setObjectName(objectName);
    // The picture area is black wherever no remote screen is drawn.
    QPalette palette = m_body->palette();
    palette.setColor(QPalette::Window, Qt::black);
    m_body->setPalette(palette);
    m_body->setAutoFillBackground(true);
    m_body->installEventFilter(this);
}

RawTouchGestureDetectorRegion *SessionPage::buildTouchRegion(QWidget *child, QWidget *parent)
{
    auto *touch = new RawTouchGestureDetectorRegion(m_ffi.get(), child, m_camera, parent);
    // Cursor positions are the view's, which the canvas offsets refer to.
    touch->setLocalOrigin(m_imagePaint);
    connect(touch, &RawTouchGestureDetectorRegion::pointerDown, this, [this] { onPointerDown(); });
    return touch;
}

void SessionPage::placeInputLayer(QWidget *inputLayer)
{
    // The picture's pointer input goes through a region that covers the picture exactly; the
    // region reports entering, leaving and presses.
    PictureRegion *region = m_imagePaint->inputLayer();
    region->setFocusPolicy(Qt::NoFocus);
    // Touches and pens over the picture go through the gesture layer around the pointer region.
    m_touchRegion = buildTouchRegion(inputLayer, nullptr);
    auto *regionLayout = new QVBoxLayout(region);
    regionLayout->setContentsMargins(0, 0, 0, 0);
    regionLayout->addWidget(m_touchRegion);
}

void SessionPage::buildQualityMonitor(const std::function<QWidget *(QWidget *monitor)> &makeRegion)
{
    QPointer<FFI> ffi(m_ffi.get());
    m_qualityMonitor = new QualityMonitor([ffi] { return qualitySnapshot(ffi); });
    // Pointer input over the monitor goes through the same regions as over the picture; the
    // pointer is not over the picture there, so the region reports no entering or leaving.
    m_qualityMonitorRegion = makeRegion(m_qualityMonitor);
    m_qualityMonitorRegion->setObjectName(QStringLiteral("QualityMonitorRegion"));
    m_monitorTouch = buildTouchRegion(m_qualityMonitorRegion, m_body);
    connect(m_ffi->qualityMonitorModel, &QualityMonitorModel::changed, m_qualityMonitor, [this] {
        m_qualityMonitor->refresh();
        m_qualityMonitor->adjustSize();
        resizeEvent(nullptr);
    });
    m_qualityMonitor->refresh();

    m_toolbarHost = new QWidget(m_body);
    m_toolbarHost->setObjectName(QStringLiteral("RemoteToolbarHost"));
    m_toolbarHost->setAttribute(Qt::WA_NoSystemBackground);
    m_toolbarHost->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The first click on a toolbar button while the chat has the keyboard acts at once.
    m_toolbarHost->setProperty(BlockableOverlay::kTakesFreeingPressProperty, true);
}

void SessionPage::finishBody(QWidget *keyHolder)
{
    m_keyHolder = keyHolder;
    m_overlay = new BlockableOverlay(m_keyHolder, m_overlayState, this);
    m_overlay->installEventFilter(this);

    PeerInfo &pi = m_ffi->ffiModel->pi();
    pi.isSet.subscribe(this, [this] { onSessionPhaseChanged(); });
    m_ffi->ffiModel->waitForFirstImage().subscribe(this, [this] { onSessionPhaseChanged(); });
    connect(m_ffi->ffiModel, &FfiModel::changed, this, [this] {
        if (currentPhase() != m_phase) {
            onSessionPhaseChanged();
        } else {
            sessionChanged();
            updateMobileActions();
        }
    });
    // The shown display decides which textures exist; the picture follows it.
    CurrentDisplayState::find(m_context.registry(), m_common.id)
        ->subscribe(this, [this](int display) {
            if (m_phase != Phase::beforePeerInfo)
                m_ffi->textureModel->updateCurrentDisplay(display);
        });
    m_phase = currentPhase();
    m_imagePaint->setVisible(m_phase != Phase::beforePeerInfo);
    restack();
}

void SessionPage::startSession(std::optional<QString> switchUuid, std::optional<QString> connToken)
{
    FFI::StartOptions start;
    start.password = m_common.password;
    start.isSharedPassword = m_common.isSharedPassword;
    start.forceRelay = m_common.forceRelay;
    start.switchUuid = std::move(switchUuid);
    start.connToken = std::move(connToken);
    start.isViewCamera = m_camera;
    start.tabWindowId = m_common.tabWindowId;
    start.display = m_common.display;
    start.displays = m_common.displays;
    try {
        m_ffi->start(m_common.id, start);
    } catch (const std::exception &e) {
        // The core would not take the session: the tab stays with the connection-error box, in
        // the program's words (the core's go to the log), and its reconnect starts the session
        // again. The page is still built to its end: its first paint names the window after the
        // peer, and a start that succeeds later needs nothing more of it.
        qCWarning(log()).noquote() << "The session cannot start:" << e.what();
        m_ffi->showStartFailure();
    }
    // A page that cannot be built still ends the session it started: its destructor, which
    // would, does not run. The toolbar goes first, as in beginDispose: it unregisters its hover
    // callback from the page, whose members go before the page's children do.
    auto unbuilt = qScopeGuard([this] {
        delete m_toolbar;
        m_toolbar = nullptr;
        reactive::spawnClosing(finishDispose(QPointer<WindowContext>(&m_context), m_ffi,
                                             m_common.id, true, m_wakelockKey),
                               "session page not built");
    });

    WakelockManager::enable(m_context, m_wakelockKey);
    m_ffi->ffiModel->updateEventListener(m_ffi->sessionId, m_common.id);
    auto &bind = m_context.platformFFI().ffiBind();
    // Both page kinds sync the remote page's plug-in location.
    reactive::spawn(reactive::awaitCall(bind.pluginSyncUi(QStringLiteral("remote"))),
                    "plugin_sync_ui");
    reactive::spawn(m_ffi->qualityMonitorModel->checkShowQualityMonitor(m_ffi->sessionId),
                    "quality monitor switch");
    dialogManager().loadMobileActionsOverlayVisible();
    dialogManager().mobileActionsOverlayVisible().subscribe(this,
                                                            [this] { updateMobileActions(); });
    connectWindowEvents();
    m_overlayState->applyFfi(*m_ffi);

    // The steps that wait for the page's first paint.
    QTimer::singleShot(0, this, &SessionPage::afterFirstPaint);
    unbuilt.dismiss();
}

bool SessionPage::beginDispose(QMap<QString, bool> &closeMap, const char *logPrefix)
{
    // The toolbar unregisters its hover callback from the page while the page is whole.
    delete m_toolbar;
    m_toolbar = nullptr;
    const bool closeSession = closeMap.contains(id()) ? closeMap.take(id()) : true;
    qCDebug(log()).noquote() << QStringLiteral("%1 dispose session %2 %3")
                                    .arg(QLatin1String(logPrefix),
                                         m_ffi->sessionId.toString(QUuid::WithoutBraces), id());
    return closeSession;
}

void SessionPage::releaseSession(bool closeSession, const char *what)
{
    dialogManager().hideMobileActionsOverlay();
    m_ffi->imageModel->disposeImage();
    m_ffi->cursorModel->disposeImages();
    // The dialogs the session still shows go with their overlay below; the manager forgets them.
    dialogManager().setOverlayKeyState(nullptr);
    // The program ends only once the session is closed in the core.
    reactive::spawnClosing(finishDispose(QPointer<WindowContext>(&m_context), m_ffi, m_common.id,
                                         closeSession, m_wakelockKey),
                           what);
}

SessionPage::Phase SessionPage::currentPhase() const
{
    if (!m_ffi->ffiModel->pi().isSet.value())
        return Phase::beforePeerInfo;
    return m_ffi->ffiModel->waitForFirstImage().value() ? Phase::waitingForImage : Phase::ready;
}

void SessionPage::onSessionPhaseChanged()
{
    // The layers move about below: the picture into a new overlay, the toolbar between the
    // overlay and the body. A widget moved while it has the keys loses them along the focus chain,
    // and the remote view's key scope takes them whenever it shows again. Keys the user gave to
    // something that stays (an open toolbar menu, one still loading, the session's chat) stay
    // with it: the first frame often comes while the user works in them.
    QWidget *focus = window()->focusWidget();
    const QPointer<QWidget> keptFocus =
        focus && focus != m_keyHolder && !m_keyHolder->isAncestorOf(focus) ? focus : nullptr;
    auto *scope = qobject_cast<RawKeyFocusScope *>(m_keyHolder);
    if (scope && keptFocus)
        scope->setTakesKeysWhenShown(false);
    // Cleared rather than handed along the chain to the picture for a moment, which would tell
    // the peer the pointer came in and went.
    if (keptFocus && m_toolbarHost->isAncestorOf(keptFocus))
        keptFocus->clearFocus();

    const Phase before = m_phase;
    m_phase = currentPhase();
    if (before == Phase::beforePeerInfo && m_phase != Phase::beforePeerInfo)
        m_ffi->textureModel->updateCurrentDisplay(
            CurrentDisplayState::find(m_context.registry(), m_common.id)->value());
    m_imagePaint->setVisible(m_phase != Phase::beforePeerInfo);
    // Reaching the picture (again, after a reconnect) closes what the session still shows and
    // gives the dialogs a fresh overlay. A rebuild of the page alone (a theme change) does not:
    // a dialog the user is filling in stays open. Shortly after a privacy-mode toggle the boxes
    // that the toggle brings up stay too.
    if (m_phase == Phase::ready && TogglePrivacyModeTime::of(m_context).dialogGraceOver())
        renewOverlayState();
    layersChanged();
    restack();
    updateMobileActions();

    if (scope)
        scope->setTakesKeysWhenShown(true);
    QWidget *now = window()->focusWidget();
    if (keptFocus && keptFocus->isVisible() && keptFocus->isEnabled() &&
        keptFocus->window() == window()) {
        if (!keptFocus->hasFocus())
            keptFocus->setFocus(Qt::OtherFocusReason);
    } else if (scope && scope->isVisible() && (!now || !now->isVisible())) {
        // What had the keys went with the old layers (a box the picture closed) and gave them
        // to nothing: the picture takes them, as it does when it shows.
        scope->setFocus(Qt::OtherFocusReason);
    }
}

void SessionPage::renewOverlayState()
{
    dialogManager().dismissAll();
    auto state = std::make_shared<BlockableOverlayState>(&m_context);
    BlockableOverlay *old = m_overlay;
    old->removeEventFilter(this);
    // The toolbar may sit on the old overlay (while the first frame was awaited); it stays.
    if (m_toolbarHost->parentWidget() == old)
        m_toolbarHost->setParent(m_body);
    // So does the session's chat window, which the user may have opened from the toolbar then:
    // it is not one of the session's boxes that the picture closes.
    ChatModel *chat = m_ffi->chatModel();
    QPointer<QWidget> chatWindow = chat ? qobject_cast<QWidget *>(chat->chatWindow()) : nullptr;
    if (chatWindow && chatWindow->parentWidget() != old)
        chatWindow = nullptr;
    m_overlay = new BlockableOverlay(m_keyHolder, state, this);
    m_overlay->installEventFilter(this);
    m_overlay->setGeometry(rect());
    m_overlay->show();
    m_overlayState = std::move(state);
    m_overlayState->applyFfi(*m_ffi);
    if (chatWindow) {
        // Moved while it has the keys, it would hand them along the focus chain: the page gives
        // them back once its layers are in place.
        QWidget *focus = window()->focusWidget();
        if (focus && chatWindow->isAncestorOf(focus))
            focus->clearFocus();
        m_overlay->insertEntry(chatWindow);
        // Still the active part of the page, it blocks the page as it did.
        if (chat->chatWindowFocused()->value())
            m_overlayState->setMiddleBlocked(true);
    }
    delete old;
}

void SessionPage::restack()
{
    // While the first frame is awaited the toolbar stays usable above the session's dialogs;
    // before and after that the dialogs cover it.
    if (m_phase == Phase::waitingForImage) {
        if (m_toolbarHost->parentWidget() != m_overlay)
            m_toolbarHost->setParent(m_overlay);
        m_toolbarHost->raise();
    } else if (m_toolbarHost->parentWidget() != m_body) {
        m_toolbarHost->setParent(m_body);
    }
    m_toolbarHost->setGeometry(m_toolbarHost->parentWidget()->rect());
    updateToolbarVisibility();
}

void SessionPage::updateToolbarVisibility()
{
    m_toolbarHost->setVisible(!toolbarHidden());
}

void SessionPage::mountToolbar()
{
    m_toolbarState =
        m_common.toolbarState ? m_common.toolbarState : std::make_shared<ToolbarState>(m_context);
    QPointer<SessionPage> self(this);
    m_toolbar = new RemoteToolbar(
        m_context, m_common.id, m_ffi.get(), m_toolbarState,
        [self](const void *key, std::function<void(bool)> callback) {
            if (self)
                self->setImageHoverCallback(key, std::move(callback));
        },
        [self](const void *key) {
            if (self)
                self->clearImageHoverCallback(key);
        },
        m_toolbarHost);
    auto *layout = new QVBoxLayout(m_toolbarHost);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolbar);
    connect(m_toolbar, &RemoteToolbar::regionChanged, this, &SessionPage::updateToolbarMask);
    updateToolbarMask();
}

void SessionPage::updateToolbarMask()
{
    if (!m_toolbar)
        return;
    // The host covers the page; only where the toolbar shows does it take the pointer, the rest
    // of the page stays the picture's.
    const QRegion region = m_toolbar->inputRegion().translated(m_toolbar->pos());
    m_toolbarHost->setAttribute(Qt::WA_TransparentForMouseEvents, region.isEmpty());
    if (region.isEmpty())
        m_toolbarHost->clearMask();
    else
        m_toolbarHost->setMask(region);
}

void SessionPage::updateMobileActions()
{
    // Only an Android peer gets the bar, and not while the first frame is awaited.
    const bool wanted = m_phase != Phase::waitingForImage &&
                        m_ffi->ffiModel->pi().platform == QLatin1String("Android");
    if (!wanted) {
        if (m_mobileActions) {
            m_mobileActions->hide();
            m_mobileActions->deleteLater();
            m_mobileActions = nullptr;
        }
        return;
    }
    if (!m_mobileActions) {
        QPointer<InputModel> input(m_ffi->inputModel);
        QPointer<CanvasModel> canvas(m_ffi->canvasModel);
        MobileActionsSession session;
        session.canvasScale = [canvas] {
            return canvas ? canvas->scale() : 1.0;
        };
        session.back = [input] {
            if (input)
                reactive::spawn(input->onMobileBack(), "mobile back");
        };
        session.home = [input] {
            if (input)
                reactive::spawn(input->onMobileHome(), "mobile home");
        };
        session.recent = [input] {
            if (input)
                reactive::spawn(input->onMobileApps(), "mobile recent apps");
        };
        // The manager is not handed the bar: its going away with the page must not store the
        // bar as hidden.
        QPointer<OverlayDialogManager> manager(&dialogManager());
        auto hide = [manager] {
            if (manager)
                manager->setMobileActionsOverlayVisible(false);
        };
        m_mobileActions = makeMobileActionsOverlayEntry(m_context, hide, session, m_body);
        m_mobileActions->setObjectName(QStringLiteral("RemoteMobileActions"));
        // Above the picture and the monitor, below the toolbar.
        if (m_toolbarHost->parentWidget() == m_body)
            m_toolbarHost->raise();
    }
    m_mobileActions->setVisible(dialogManager().mobileActionsOverlayVisible().value());
}

void SessionPage::afterFirstPaint()
{
    // "Connecting..." stands for a session that has heard nothing yet. On a busy machine the first
    // paint can come after the core answered: a start it refused shows its error box, a peer's
    // information being applied (or applied) has already closed the session's dialogs, and a box
    // or prompt of the core is up; a "Connecting..." raised then would hide that, or stay over the
    // picture for good, as nothing closes it once the picture is up.
    const bool stillConnecting = !m_ffi->startFailed() && currentPhase() == Phase::beforePeerInfo &&
                                 m_ffi->ffiModel->peerInfoInFlight() == 0 &&
                                 dialogManager().tags().isEmpty();
    if (stillConnecting)
        dialogManager().showLoading(
            QStringLiteral("Connecting..."),
            [context = QPointer<WindowContext>(&m_context), id = m_common.id] {
                if (context)
                    closeConnection(*context, id);
            });
    afterFirstPaintSteps();
    emit firstPainted(m_common.id);
}

void SessionPage::onFirstImage()
{
    // A macOS peer maps this keyboard's keys by its layout type, asked once.
    reactive::spawn(
        showKBLayoutTypeChooserIfNeeded(m_ffi->ffiModel->pi().platform,
                                        QPointer<OverlayDialogManager>(&dialogManager())),
        "keyboard type chooser");
    try {
        m_ffi->recordingModel->updateStatus(
            m_context.platformFFI().ffiBind().sessionGetIsRecording(m_ffi->sessionId));
    } catch (const bridge::CoreCallException &e) {
        qCWarning(log()) << "reading the recording state failed:" << e.what();
    }
}

void SessionPage::setImageHoverCallback(const void *key, std::function<void(bool)> callback)
{
    m_hoverKey = key;
    m_hoverCallback = std::move(callback);
}

void SessionPage::clearImageHoverCallback(const void *key)
{
    if (key != m_hoverKey)
        return;
    m_hoverKey = nullptr;
    m_hoverCallback = nullptr;
}

bool SessionPage::handleBackNavigation()
{
    // The newest dialog of the session answers before the page does.
    if (dialogManager().handleBackNavigation())
        return true;
    reactive::spawn(clientClose(m_ffi->sessionId, *m_ffi), "close on back navigation");
    return true;
}

void SessionPage::setPointerOverImage(bool over)
{
    m_overImage->set(over);
    if (m_hoverCallback) {
        try {
            m_hoverCallback(over);
        } catch (...) {
            // The toolbar's trouble; the flag is set all the same.
        }
    }
}

void SessionPage::onPointerDown()
{
    if (m_windowBlurred) {
        qCDebug(log()) << "Unexpected status: onPointerDown is triggered while the remote "
                          "window is in blur status";
        m_windowBlurred = false;
    }
    if (!m_keyHolder->hasFocus())
        m_keyHolder->setFocus(Qt::MouseFocusReason);
}

void SessionPage::connectWindowEvents()
{
    platform::WindowController *controller = nullptr;
    try {
        controller = &m_context.controller();
    } catch (const std::logic_error &) {
        return; // a window that closed already sends nothing
    }
    connect(controller, &platform::WindowController::focusChanged, this,
            [this](bool focused) { focused ? onWindowFocus() : onWindowBlur(); });
    connect(controller, &platform::WindowController::minimized, this,
            [this] { onWindowMinimize(); });
    connect(controller, &platform::WindowController::maximized, this,
            [this] { onWindowMaximize(); });
    connect(controller, &platform::WindowController::restored, this, [this] { onWindowRestore(); });
}

void SessionPage::onWindowFocus()
{
    m_windowBlurred = false;
}

void SessionPage::onWindowBlur()
{
    m_windowBlurred = true;
    m_keyHolder->clearFocus();
}

void SessionPage::onWindowMinimize()
{
    WakelockManager::disable(m_wakelockKey);
}

void SessionPage::onWindowMaximize()
{
    WakelockManager::enable(m_context, m_wakelockKey);
}

void SessionPage::onWindowRestore()
{
    m_windowBlurred = false;
    WakelockManager::enable(m_context, m_wakelockKey);
}

void SessionPage::placeBodyLayers()
{
    m_imagePaint->setGeometry(m_body->rect());
    if (m_toolbarHost->parentWidget() == m_body)
        m_toolbarHost->setGeometry(m_body->rect());
    layersChanged();
}

void SessionPage::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
    m_imagePaint->setGeometry(m_body->rect());
    layersChanged();
    const QSize monitor = m_qualityMonitorRegion->sizeHint();
    m_monitorTouch->setGeometry(m_body->width() - kQualityMonitorMargin - monitor.width(),
                                kQualityMonitorMargin, monitor.width(), monitor.height());
    m_monitorTouch->raise();
    if (m_mobileActions)
        m_mobileActions->raise();
    if (m_toolbarHost->parentWidget() == m_body)
        m_toolbarHost->raise();
    m_toolbarHost->setGeometry(m_toolbarHost->parentWidget()->rect());
}

bool SessionPage::event(QEvent *event)
{
    // The platform's back navigation. Over a remote-control picture the key scope has taken
    // every key for the peer already, this one too; a dialog's entry answers it through the
    // dialog manager.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Back) {
            if (!key->isAutoRepeat())
                handleBackNavigation();
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool SessionPage::eventFilter(QObject *watched, QEvent *event)
{
    auto &bind = m_context.platformFFI().ffiBind();
    if (watched == m_body) {
        if (event->type() == QEvent::Resize) {
            // The body changes size on its own too (the tab bar or the window frame around
            // it); the layers over the picture, the toolbar's among them, follow it.
            placeBodyLayers();
        } else if (event->type() == QEvent::Enter) {
            reactive::spawn(reactive::awaitCall(bind.hostStopSystemKeyPropagate(false)),
                            "host_stop_system_key_propagate");
        } else if (event->type() == QEvent::Leave) {
            reactive::spawn(reactive::awaitCall(bind.hostStopSystemKeyPropagate(true)),
                            "host_stop_system_key_propagate");
        }
    } else if (watched == m_overlay) {
        // A dialog added while the first frame is awaited goes below the toolbar.
        if (event->type() == QEvent::ChildAdded && m_phase == Phase::waitingForImage)
            QTimer::singleShot(0, this, [this] {
                if (m_phase == Phase::waitingForImage)
                    m_toolbarHost->raise();
            });
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lv
