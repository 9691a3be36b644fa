#include "desktop/session/remote_page.h"

#include "bridge/core_call_exception.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/session/cursor_paint.h"
#include "desktop/session/image_paint.h"
#include "desktop/session/view_style_updater.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/texture_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/gestures/raw_key_focus_scope.h"
#include "ui/gestures/raw_pointer_mouse_region.h"

#include <QLoggingCategory>

namespace lv {

Q_LOGGING_CATEGORY(lcRemotePage, "lumivane.remote.page")

namespace {

constexpr int kPointerLockCenterDebounceMs = 100;

} // namespace

QMap<QString, bool> &RemotePage::closeSessionOnDispose(WindowContext &context)
{
    return closeSessionMap(context, QStringLiteral("remote"));
}

RemotePage::RemotePage(WindowContext &context, Args args, QWidget *parent)
    : SessionPage(context, args, false, parent)
{
    setObjectName(QStringLiteral("RemotePage"));
    reactive::Registry &registry = m_context.registry();
    m_showRemoteCursor = ShowRemoteCursorState::find(registry, id());
    m_zoomCursor = PeerBoolOption::find(registry, id(), QStringLiteral("zoom-cursor"));
    m_keyboardEnabled = KeyboardEnabledState::find(registry, id());
    m_remoteCursorMoved = RemoteCursorMovedState::find(registry, id());

    watchFirstImage();
    m_ffi->canvasModel->initializeEdgeScrollFallback(this);

    buildBody();
    installInputModel();
    mountToolbar();

    m_pointerLockCenterTimer.setSingleShot(true);
    m_pointerLockCenterTimer.setInterval(kPointerLockCenterDebounceMs);
    connect(&m_pointerLockCenterTimer, &QTimer::timeout, this, [this] {
        if (relativeMouseMode() && m_hooks.updatePointerLockCenter)
            m_hooks.updatePointerLockCenter();
    });
    startSession(args.switchUuid, std::nullopt);
    platform::WindowController *controller = nullptr;
    try {
        controller = &m_context.controller();
    } catch (const std::logic_error &) {
        return; // a window that closed already sends nothing
    }
    connect(controller, &platform::WindowController::resized, this, &RemotePage::onWindowResize);
    connect(controller, &platform::WindowController::moved, this, &RemotePage::onWindowMove);
}

RemotePage::~RemotePage()
{
    const bool closeSession = beginDispose(closeSessionOnDispose(m_context), "REMOTE PAGE");
    auto &bind = m_context.platformFFI().ffiBind();
    reactive::spawn(reactive::awaitCall(bind.hostStopSystemKeyPropagate(true)),
                    "host_stop_system_key_propagate");
    m_pointerLockCenterTimer.stop();
    // The session object outlives the page while it closes: its input model must not call back.
    m_ffi->inputModel->setCancelPointerLockCenterDebounce(nullptr);
    reactive::spawn(m_ffi->textureModel->onRemotePageDispose(closeSession), "release textures");
    if (closeSession && m_hooks.enterOrLeave)
        m_hooks.enterOrLeave(false);
    releaseSession(closeSession, "remote page dispose");
}

SessionPage::LogCategory RemotePage::log() const
{
    return &lcRemotePage;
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

void RemotePage::buildBody()
{
    buildBodyWidget(QStringLiteral("RemotePageBody"));
    m_imagePaint = new ImagePaint(m_ffi.get(), m_zoomCursor, m_overImage, m_keyboardEnabled,
                                  m_remoteCursorMoved, m_body);
    m_inputLayer = new RawPointerMouseRegion(m_ffi->inputModel, nullptr);
    connectPointerRegion(m_inputLayer, true);
    m_inputLayer->setObjectName(QStringLiteral("RemoteInputLayer"));
    placeInputLayer(m_inputLayer);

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

    buildQualityMonitor([this](QWidget *monitor) {
        m_qualityMonitorRegion =
            new RawPointerMouseRegion(m_ffi->inputModel, monitor, std::nullopt, m_body);
        connectPointerRegion(m_qualityMonitorRegion, false);
        // Over the picture's corner: relative moves there continue those over the picture.
        m_qualityMonitorRegion->setLocalOrigin(m_inputLayer);
        return m_qualityMonitorRegion;
    });

    // The whole body sits in the key scope: while it has the focus, every key goes to the peer.
    m_keyScope = new RawKeyFocusScope(m_ffi->inputModel, m_body);
    connect(m_keyScope, &RawKeyFocusScope::focusChanged, this,
            [this](bool hasFocus) { onFocusChange(hasFocus); });
    m_keyScope->setObjectName(QStringLiteral("rawkeyFocusNode"));
    // No focus on click: a press takes the focus through onPointerDown, which first repairs a
    // stale blurred flag; a click focus would come before it and be given up at once.
    m_keyScope->setFocusPolicy(Qt::TabFocus);
    finishBody(m_keyScope);
}

void RemotePage::layersChanged()
{
    if (!m_cursorPaint)
        return;
    m_cursorPaint->setGeometry(m_body->rect());
    updateCursorLayer();
}

void RemotePage::sessionChanged()
{
    updateCursorLayer();
}

void RemotePage::updateCursorLayer()
{
    if (!m_cursorPaint)
        return;
    // A peer that draws its cursor into the frames gets no cursor layer.
    m_cursorPaint->setVisible(!m_ffi->canvasModel->cursorEmbedded() &&
                              m_showRemoteCursor->value() && m_remoteCursorMoved->value());
}

void RemotePage::afterFirstPaintSteps()
{
    auto &bind = m_context.platformFFI().ffiBind();
    try {
        m_showRemoteCursor->set(bind.sessionGetToggleOptionSync(
            m_ffi->sessionId, QStringLiteral("show-remote-cursor")));
        m_zoomCursor->set(
            bind.sessionGetToggleOptionSync(m_ffi->sessionId, QStringLiteral("zoom-cursor")));
    } catch (const bridge::CoreCallException &e) {
        qCWarning(lcRemotePage) << "reading the cursor switches failed:" << e.what();
    }
}

void RemotePage::onFirstImage()
{
    m_ffi->canvasModel->activateLocalCursor();
    SessionPage::onFirstImage();
}

void RemotePage::enterView()
{
    m_ffi->canvasModel->rearmEdgeScroll();
    setPointerOverImage(true);
}

void RemotePage::leaveView(QPointF position)
{
    m_ffi->canvasModel->disableEdgeScroll();
    // Also without keyboard and mouse control: the picture followed the pointer and follows it to
    // the edge it left by; the input model sends the peer nothing then.
    if (m_hooks.tryMoveEdgeOnExit)
        m_hooks.tryMoveEdgeOnExit(position);
    setPointerOverImage(false);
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

void RemotePage::onWindowFocus()
{
    SessionPage::onWindowFocus();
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
    SessionPage::onWindowBlur();
    if (relativeMouseMode() && m_hooks.onWindowBlur)
        m_hooks.onWindowBlur();
}

void RemotePage::onWindowMinimize()
{
    SessionPage::onWindowMinimize();
    if (relativeMouseMode() && m_hooks.onWindowBlur)
        m_hooks.onWindowBlur();
}

void RemotePage::onWindowMaximize()
{
    SessionPage::onWindowMaximize();
    updatePointerLockCenter();
}

void RemotePage::onWindowRestore()
{
    SessionPage::onWindowRestore();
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

} // namespace lv
