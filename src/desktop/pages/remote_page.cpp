#include "desktop/pages/remote_page.h"

#include "bridge/core_call_exception.h"
#include "common/common.h"
#include "common/wakelock.h"
#include "common/widgets/blockable_overlay.h"
#include "common/widgets/blockable_overlay_state.h"
#include "common/widgets/conn_end_audit_dialog.h"
#include "common/widgets/mobile_actions_overlay.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/quality_monitor.h"
#include "common/widgets/raw_key_focus_scope.h"
#include "common/widgets/raw_pointer_mouse_region.h"
#include "common/widgets/raw_touch_gesture_detector_region.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/toggle_privacy_mode_time.h"
#include "common/window_context.h"
#include "desktop/pages/cursor_paint.h"
#include "desktop/pages/image_paint.h"
#include "desktop/pages/picture_region.h"
#include "desktop/pages/view_style_updater.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/toolbar_state.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/native_model.h"
#include "models/quality_monitor_model.h"
#include "models/recording_model.h"
#include "models/state_model.h"
#include "models/texture_model.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace lv {

Q_LOGGING_CATEGORY(lcRemotePage, "lumivane.remote.page")

namespace {

constexpr int kPointerLockCenterDebounceMs = 100;
constexpr int kQualityMonitorMargin = 10;

// Per window: two windows may show the same peer, and a tab moving out of one must not decide
// what the other's page does with its session.
struct CloseSessionOnDispose
{
    QMap<QString, bool> byPeer;
};

QCoro::Task<void> awaitCall(reactive::Future<void> call)
{
    co_await call;
}

// The session-side half of a page going away: runs after the page's widgets are gone, holding
// what it needs by value.
QCoro::Task<void> finishDispose(QPointer<WindowContext> context, std::shared_ptr<FFI> ffi,
                                QString id, bool closeSession, QString wakelockKey)
{
    co_await ffi->close(closeSession);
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

QMap<QString, bool> &RemotePage::closeSessionOnDispose(WindowContext &context)
{
    reactive::Registry &registry = context.registry();
    if (auto found = registry.tryFind<CloseSessionOnDispose>())
        return found->byPeer;
    return registry.putPermanent(QString(), std::make_shared<CloseSessionOnDispose>())->byPeer;
}

RemotePage::RemotePage(WindowContext &context, Args args, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_args(std::move(args))
    , m_overImage(std::make_shared<reactive::Rx<bool>>(false))
    , m_wakelockKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_overlayState(std::make_shared<BlockableOverlayState>(&context))
{
    setObjectName(QStringLiteral("RemotePage"));
    reactive::Registry &registry = m_context.registry();
    // Every shared state of the peer exists before the page is built.
    initSharedStates(registry, m_args.id);
    m_showRemoteCursor = ShowRemoteCursorState::find(registry, m_args.id);
    m_zoomCursor = PeerBoolOption::find(registry, m_args.id, QStringLiteral("zoom-cursor"));
    m_keyboardEnabled = KeyboardEnabledState::find(registry, m_args.id);
    m_remoteCursorMoved = RemoteCursorMovedState::find(registry, m_args.id);

    m_ffi = std::make_shared<FFI>(m_context, m_args.sessionId);
    // The session's prompts show in this page's overlay.
    SessionDialogs::of(*m_ffi);
    registry.put(m_args.id, m_ffi);

    QPointer<RemotePage> self(this);
    m_ffi->imageModel->addCallbackOnFirstImage([self](const QString &) {
        if (self)
            self->onFirstImage();
    });
    m_ffi->canvasModel->initializeEdgeScrollFallback(this);

    buildBody();
    installInputModel();
    mountToolbar();

    FFI::StartOptions start;
    start.password = m_args.password;
    start.isSharedPassword = m_args.isSharedPassword;
    start.forceRelay = m_args.forceRelay;
    start.switchUuid = m_args.switchUuid;
    start.tabWindowId = m_args.tabWindowId;
    start.display = m_args.display;
    start.displays = m_args.displays;
    m_ffi->start(m_args.id, start);

    WakelockManager::enable(m_context, m_wakelockKey);
    m_ffi->ffiModel->updateEventListener(m_ffi->sessionId, m_args.id);
    auto &bind = m_context.platformFFI().ffiBind();
    reactive::spawn(awaitCall(bind.pluginSyncUi(QStringLiteral("remote"))), "plugin_sync_ui");
    reactive::spawn(m_ffi->qualityMonitorModel->checkShowQualityMonitor(m_ffi->sessionId),
                    "quality monitor switch");
    dialogManager().loadMobileActionsOverlayVisible();
    dialogManager().mobileActionsOverlayVisible().subscribe(this,
                                                            [this] { updateMobileActions(); });
    connectWindowEvents();
    m_overlayState->applyFfi(*m_ffi);

    m_pointerLockCenterTimer.setSingleShot(true);
    m_pointerLockCenterTimer.setInterval(kPointerLockCenterDebounceMs);
    connect(&m_pointerLockCenterTimer, &QTimer::timeout, this, [this] {
        if (relativeMouseMode() && m_hooks.updatePointerLockCenter)
            m_hooks.updatePointerLockCenter();
    });

    // The steps that wait for the page's first paint.
    QTimer::singleShot(0, this, &RemotePage::afterFirstPaint);
}

RemotePage::~RemotePage()
{
    // The toolbar unregisters its hover callback from the page while the page is whole.
    delete m_toolbar;
    m_toolbar = nullptr;
    QMap<QString, bool> &keep = closeSessionOnDispose(m_context);
    const bool closeSession = keep.contains(m_args.id) ? keep.take(m_args.id) : true;
    qCDebug(lcRemotePage).noquote()
        << QStringLiteral("REMOTE PAGE dispose session %1 %2")
               .arg(m_ffi->sessionId.toString(QUuid::WithoutBraces), m_args.id);
    auto &bind = m_context.platformFFI().ffiBind();
    reactive::spawn(awaitCall(bind.hostStopSystemKeyPropagate(true)),
                    "host_stop_system_key_propagate");
    m_pointerLockCenterTimer.stop();
    // The session object outlives the page while it closes: its input model must not call back.
    m_ffi->inputModel->setCancelPointerLockCenterDebounce(nullptr);
    reactive::spawn(m_ffi->textureModel->onRemotePageDispose(closeSession), "release textures");
    if (closeSession && m_hooks.enterOrLeave)
        m_hooks.enterOrLeave(false);
    dialogManager().hideMobileActionsOverlay();
    m_ffi->imageModel->disposeImage();
    m_ffi->cursorModel->disposeImages();
    // The dialogs the session still shows go with their overlay below; the manager forgets them.
    dialogManager().setOverlayKeyState(nullptr);
    reactive::spawn(finishDispose(QPointer<WindowContext>(&m_context), m_ffi, m_args.id,
                                  closeSession, m_wakelockKey),
                    "remote page dispose");
}

OverlayDialogManager &RemotePage::dialogManager() const
{
    return sessionDialogManager(*m_ffi);
}

void RemotePage::installInputModel()
{
    QPointer<InputModel> input(m_ffi->inputModel);
    InputHooks hooks;
    hooks.enterOrLeave = [input](bool enter) {
        if (input)
            input->enterOrLeave(enter);
    };
    hooks.relativeMouseMode = [input] {
        return input && input->relativeMouseMode().value();
    };
    hooks.onWindowFocus = [input] {
        if (input)
            input->onWindowFocus();
    };
    hooks.onWindowBlur = [input] {
        if (input)
            input->onWindowBlur();
    };
    hooks.updatePointerLockCenter = [input] {
        if (input)
            input->updatePointerLockCenter();
    };
    hooks.tryMoveEdgeOnExit = [input](QPointF position) {
        if (input)
            input->tryMoveEdgeOnExit(position);
    };
    hooks.updateImageWidgetSize = [input](QSizeF size) {
        if (input)
            input->updateImageWidgetSize(size);
    };
    setInputHooks(std::move(hooks));
    input->setCancelPointerLockCenterDebounce([self = QPointer<RemotePage>(this)] {
        if (self)
            self->cancelPointerLockCenterDebounceTimer();
    });
    // Relative mouse mode hides the toolbar while it is on.
    input->relativeMouseMode().subscribe(this, [this] { updateToolbarVisibility(); });
}

void RemotePage::setInputHooks(InputHooks hooks)
{
    m_hooks = std::move(hooks);
    m_imagePaint->setRelativeMouseModeSource(m_hooks.relativeMouseMode);
    updateToolbarVisibility();
}

bool RemotePage::relativeMouseMode() const
{
    return m_hooks.relativeMouseMode && m_hooks.relativeMouseMode();
}

RawTouchGestureDetectorRegion *RemotePage::buildTouchRegion(QWidget *child, QWidget *parent)
{
    auto *touch = new RawTouchGestureDetectorRegion(m_ffi.get(), child, false, parent);
    // Cursor positions are the view's, which the canvas offsets refer to.
    touch->setLocalOrigin(m_imagePaint);
    connect(touch, &RawTouchGestureDetectorRegion::pointerDown, this, [this] { onPointerDown(); });
    return touch;
}

void RemotePage::buildBody()
{
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("RemotePageBody"));
    // The picture area is black wherever no remote screen is drawn.
    QPalette palette = m_body->palette();
    palette.setColor(QPalette::Window, Qt::black);
    m_body->setPalette(palette);
    m_body->setAutoFillBackground(true);
    m_body->installEventFilter(this);

    m_imagePaint = new ImagePaint(m_ffi.get(), m_zoomCursor, m_overImage, m_keyboardEnabled,
                                  m_remoteCursorMoved, m_body);
    // The picture's pointer input goes to the session's input model through a region that
    // covers the picture exactly; the region reports entering, leaving and presses.
    PictureRegion *region = m_imagePaint->inputLayer();
    region->setFocusPolicy(Qt::NoFocus);
    m_inputLayer = new RawPointerMouseRegion(m_ffi->inputModel, nullptr);
    connect(m_inputLayer, &RawPointerMouseRegion::entered, this, [this] { enterView(); });
    connect(m_inputLayer, &RawPointerMouseRegion::left, this,
            [this](QPointF position) { leaveView(position); });
    connect(m_inputLayer, &RawPointerMouseRegion::pressed, this, [this] { onPointerDown(); });
    m_inputLayer->setObjectName(QStringLiteral("RemoteInputLayer"));
    // Touches and pens over the picture go through the gesture layer around the pointer region.
    m_touchRegion = buildTouchRegion(m_inputLayer, nullptr);
    auto *regionLayout = new QVBoxLayout(region);
    regionLayout->setContentsMargins(0, 0, 0, 0);
    regionLayout->addWidget(m_touchRegion);

    m_viewStyleUpdater = new ViewStyleUpdater(m_ffi->canvasModel, m_body, [this](QSizeF size) {
        if (m_hooks.updateImageWidgetSize)
            m_hooks.updateImageWidgetSize(size);
    });

    m_cursorPaint = new CursorPaint(m_ffi.get(), m_zoomCursor, m_body);
    // With scrollbars the drawn cursor follows the scroll position, which the canvas does not
    // announce.
    connect(m_imagePaint, &ImagePaint::scrolled, m_cursorPaint, &CursorPaint::refresh);
    m_showRemoteCursor->subscribe(m_cursorPaint, [this] { updateCursorLayer(); });
    m_remoteCursorMoved->subscribe(m_cursorPaint, [this] { updateCursorLayer(); });
    updateCursorLayer();

    QPointer<FFI> ffi(m_ffi.get());
    m_qualityMonitor = new QualityMonitor([ffi] { return qualitySnapshot(ffi); });
    // Pointer input over the monitor goes to the session as over the picture; the pointer is not
    // over the picture there, so the region reports no entering or leaving.
    m_qualityMonitorRegion =
        new RawPointerMouseRegion(m_ffi->inputModel, m_qualityMonitor, std::nullopt, m_body);
    connect(m_qualityMonitorRegion, &RawPointerMouseRegion::pressed, this,
            [this] { onPointerDown(); });
    m_qualityMonitorRegion->setObjectName(QStringLiteral("QualityMonitorRegion"));
    // Over the picture's corner: relative moves there continue those over the picture.
    m_qualityMonitorRegion->setLocalOrigin(m_inputLayer);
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

    // The whole body sits in the key scope: while it has the focus, every key goes to the peer.
    m_keyScope = new RawKeyFocusScope(m_ffi->inputModel, m_body);
    connect(m_keyScope, &RawKeyFocusScope::focusChanged, this,
            [this](bool hasFocus) { onFocusChange(hasFocus); });
    m_keyScope->setObjectName(QStringLiteral("rawkeyFocusNode"));
    // No focus on click: a press takes the focus through onPointerDown, which first repairs a
    // stale blurred flag; a click focus would come before it and be given up at once.
    m_keyScope->setFocusPolicy(Qt::TabFocus);
    m_overlay = new BlockableOverlay(m_keyScope, m_overlayState, this);
    m_overlay->installEventFilter(this);

    PeerInfo &pi = m_ffi->ffiModel->pi();
    pi.isSet.subscribe(this, [this] { onSessionPhaseChanged(); });
    m_ffi->ffiModel->waitForFirstImage().subscribe(this, [this] { onSessionPhaseChanged(); });
    connect(m_ffi->ffiModel, &FfiModel::changed, this, [this] {
        if (phase() != m_phase) {
            onSessionPhaseChanged();
        } else {
            updateCursorLayer();
            updateMobileActions();
        }
    });
    // The shown display decides which textures exist; the picture follows it.
    CurrentDisplayState::find(m_context.registry(), m_args.id)
        ->subscribe(this, [this](int display) {
            if (m_phase != Phase::beforePeerInfo)
                m_ffi->textureModel->updateCurrentDisplay(display);
        });
    m_phase = phase();
    m_imagePaint->setVisible(m_phase != Phase::beforePeerInfo);
    restack();
}

RemotePage::Phase RemotePage::phase() const
{
    if (!m_ffi->ffiModel->pi().isSet.value())
        return Phase::beforePeerInfo;
    return m_ffi->ffiModel->waitForFirstImage().value() ? Phase::waitingForImage : Phase::ready;
}

void RemotePage::onSessionPhaseChanged()
{
    const Phase before = m_phase;
    m_phase = phase();
    if (before == Phase::beforePeerInfo && m_phase != Phase::beforePeerInfo)
        m_ffi->textureModel->updateCurrentDisplay(
            CurrentDisplayState::find(m_context.registry(), m_args.id)->value());
    m_imagePaint->setVisible(m_phase != Phase::beforePeerInfo);
    // Reaching the picture (again, after a reconnect) closes what the session still shows and
    // gives the dialogs a fresh overlay. A rebuild of the page alone (a theme change) does not:
    // a dialog the user is filling in stays open. Shortly after a privacy-mode toggle the boxes
    // that the toggle brings up stay too.
    if (m_phase == Phase::ready && TogglePrivacyModeTime::of(m_context).dialogGraceOver())
        renewOverlayState();
    updateCursorLayer();
    restack();
    updateMobileActions();
}

void RemotePage::renewOverlayState()
{
    dialogManager().dismissAll();
    auto state = std::make_shared<BlockableOverlayState>(&m_context);
    BlockableOverlay *old = m_overlay;
    old->removeEventFilter(this);
    // The toolbar may sit on the old overlay (while the first frame was awaited); it stays.
    if (m_toolbarHost->parentWidget() == old)
        m_toolbarHost->setParent(m_body);
    m_overlay = new BlockableOverlay(m_keyScope, state, this);
    m_overlay->installEventFilter(this);
    m_overlay->setGeometry(rect());
    m_overlay->show();
    m_overlayState = std::move(state);
    m_overlayState->applyFfi(*m_ffi);
    delete old;
}

void RemotePage::restack()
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

void RemotePage::updateToolbarVisibility()
{
    m_toolbarHost->setVisible(!relativeMouseMode());
}

void RemotePage::mountToolbar()
{
    m_toolbarState =
        m_args.toolbarState ? m_args.toolbarState : std::make_shared<ToolbarState>(m_context);
    QPointer<RemotePage> self(this);
    m_toolbar = new RemoteToolbar(
        m_context, m_args.id, m_ffi.get(), m_toolbarState,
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
    connect(m_toolbar, &RemoteToolbar::regionChanged, this, &RemotePage::updateToolbarMask);
    updateToolbarMask();
}

void RemotePage::updateToolbarMask()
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

void RemotePage::updateCursorLayer()
{
    if (!m_cursorPaint)
        return;
    // A peer that draws its cursor into the frames gets no cursor layer.
    m_cursorPaint->setVisible(!m_ffi->canvasModel->cursorEmbedded() &&
                              m_showRemoteCursor->value() && m_remoteCursorMoved->value());
}

void RemotePage::updateMobileActions()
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

void RemotePage::afterFirstPaint()
{
    dialogManager().showLoading(QStringLiteral("Connecting..."),
                                [context = QPointer<WindowContext>(&m_context)] {
                                    if (context)
                                        closeConnection(*context);
                                });
    auto &bind = m_context.platformFFI().ffiBind();
    try {
        m_showRemoteCursor->set(bind.sessionGetToggleOptionSync(
            m_ffi->sessionId, QStringLiteral("show-remote-cursor")));
        m_zoomCursor->set(
            bind.sessionGetToggleOptionSync(m_ffi->sessionId, QStringLiteral("zoom-cursor")));
    } catch (const bridge::CoreCallException &e) {
        qCWarning(lcRemotePage) << "reading the cursor switches failed:" << e.what();
    }
    emit firstPainted(m_args.id);
}

void RemotePage::onFirstImage()
{
    m_ffi->canvasModel->activateLocalCursor();
    // A macOS peer maps this keyboard's keys by its layout type, asked once.
    reactive::spawn(
        showKBLayoutTypeChooserIfNeeded(m_ffi->ffiModel->pi().platform,
                                        QPointer<OverlayDialogManager>(&dialogManager())),
        "keyboard type chooser");
    try {
        m_ffi->recordingModel->updateStatus(
            m_context.platformFFI().ffiBind().sessionGetIsRecording(m_ffi->sessionId));
    } catch (const bridge::CoreCallException &e) {
        qCWarning(lcRemotePage) << "reading the recording state failed:" << e.what();
    }
}

void RemotePage::setImageHoverCallback(const void *key, std::function<void(bool)> callback)
{
    m_hoverKey = key;
    m_hoverCallback = std::move(callback);
}

void RemotePage::clearImageHoverCallback(const void *key)
{
    if (key != m_hoverKey)
        return;
    m_hoverKey = nullptr;
    m_hoverCallback = nullptr;
}

bool RemotePage::handleBackNavigation()
{
    // The newest dialog of the session answers before the page does.
    if (dialogManager().handleBackNavigation())
        return true;
    reactive::spawn(clientClose(m_ffi->sessionId, *m_ffi), "close on back navigation");
    return true;
}

void RemotePage::enterView()
{
    m_ffi->canvasModel->rearmEdgeScroll();
    m_overImage->set(true);
    if (m_hoverCallback) {
        try {
            m_hoverCallback(true);
        } catch (...) {
            // The toolbar's trouble; the pointer is over the picture all the same.
        }
    }
}

void RemotePage::leaveView(QPointF position)
{
    m_ffi->canvasModel->disableEdgeScroll();
    if (m_ffi->ffiModel->keyboard() && m_hooks.tryMoveEdgeOnExit)
        m_hooks.tryMoveEdgeOnExit(position);
    m_overImage->set(false);
    if (m_hoverCallback) {
        try {
            m_hoverCallback(false);
        } catch (...) {
        }
    }
}

void RemotePage::onPointerDown()
{
    if (m_windowBlurred) {
        qCDebug(lcRemotePage) << "Unexpected status: onPointerDown is triggered while the remote "
                                 "window is in blur status";
        m_windowBlurred = false;
    }
    if (!m_keyScope->hasFocus())
        m_keyScope->setFocus(Qt::MouseFocusReason);
}

void RemotePage::onFocusChange(bool hasFocus)
{
    qCDebug(lcRemotePage).noquote()
        << QStringLiteral("onFocusChange(window active:%1) %2")
               .arg(!m_windowBlurred ? "true" : "false", hasFocus ? "true" : "false");
    if (m_windowBlurred) {
        QPointer<RawKeyFocusScope> scope = m_keyScope;
        QTimer::singleShot(0, this, [scope] {
            if (scope)
                scope->clearFocus();
        });
        if (m_hooks.enterOrLeave)
            m_hooks.enterOrLeave(false);
        return;
    }
    if (m_hooks.enterOrLeave)
        m_hooks.enterOrLeave(hasFocus);
}

void RemotePage::connectWindowEvents()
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
            &RemotePage::onWindowMinimize);
    connect(controller, &platform::WindowController::maximized, this,
            &RemotePage::onWindowMaximize);
    connect(controller, &platform::WindowController::restored, this, &RemotePage::onWindowRestore);
    connect(controller, &platform::WindowController::resized, this, &RemotePage::onWindowResize);
    connect(controller, &platform::WindowController::moved, this, &RemotePage::onWindowMove);
}

void RemotePage::onWindowFocus()
{
    m_windowBlurred = false;
    // Without this the window would hand the focus to its first focusable widget (a tab's
    // button) and the keys typed after coming back would never reach the peer.
    const bool restoreKeyFocus = m_keyFocusBeforeBlur;
    m_keyFocusBeforeBlur = false;
    if (restoreKeyFocus && !relativeMouseMode() && m_keyScope->isVisible())
        m_keyScope->setFocus(Qt::ActiveWindowFocusReason);
    if (relativeMouseMode()) {
        m_keyScope->setFocus(Qt::ActiveWindowFocusReason);
        if (m_hooks.onWindowFocus)
            m_hooks.onWindowFocus();
    }
}

void RemotePage::onWindowBlur()
{
    // The window's own record of its focus widget: the application's may already be gone.
    m_keyFocusBeforeBlur = m_keyFocusBeforeBlur || window()->focusWidget() == m_keyScope;
    m_windowBlurred = true;
    m_keyScope->clearFocus();
    if (relativeMouseMode() && m_hooks.onWindowBlur)
        m_hooks.onWindowBlur();
}

void RemotePage::onWindowMinimize()
{
    WakelockManager::disable(m_wakelockKey);
    if (relativeMouseMode() && m_hooks.onWindowBlur)
        m_hooks.onWindowBlur();
}

void RemotePage::onWindowMaximize()
{
    WakelockManager::enable(m_context, m_wakelockKey);
    updatePointerLockCenter();
}

void RemotePage::onWindowRestore()
{
    m_windowBlurred = false;
    WakelockManager::enable(m_context, m_wakelockKey);
    updatePointerLockCenter();
}

void RemotePage::onWindowResize()
{
    updatePointerLockCenter();
}

void RemotePage::onWindowMove()
{
    updatePointerLockCenter();
}

void RemotePage::updatePointerLockCenter()
{
    if (!relativeMouseMode())
        return;
    // A burst of moves and resizes leads to one recomputation after the last of them.
    m_pointerLockCenterTimer.start();
}

void RemotePage::cancelPointerLockCenterDebounceTimer()
{
    m_pointerLockCenterTimer.stop();
}

void RemotePage::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
    m_imagePaint->setGeometry(m_body->rect());
    if (m_cursorPaint)
        m_cursorPaint->setGeometry(m_body->rect());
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

bool RemotePage::event(QEvent *event)
{
    // The platform's back navigation. Over the picture the key scope has taken every key for the
    // peer already, this one too; a dialog's entry answers it through the dialog manager.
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

bool RemotePage::eventFilter(QObject *watched, QEvent *event)
{
    auto &bind = m_context.platformFFI().ffiBind();
    if (watched == m_body) {
        if (event->type() == QEvent::Resize) {
            // The body changes size on its own too (the tab bar or the window frame around
            // it); the layers over the picture, the toolbar's among them, follow it.
            m_imagePaint->setGeometry(m_body->rect());
            if (m_cursorPaint)
                m_cursorPaint->setGeometry(m_body->rect());
            if (m_toolbarHost->parentWidget() == m_body)
                m_toolbarHost->setGeometry(m_body->rect());
        } else if (event->type() == QEvent::Enter) {
            reactive::spawn(awaitCall(bind.hostStopSystemKeyPropagate(false)),
                            "host_stop_system_key_propagate");
        } else if (event->type() == QEvent::Leave) {
            reactive::spawn(awaitCall(bind.hostStopSystemKeyPropagate(true)),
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
