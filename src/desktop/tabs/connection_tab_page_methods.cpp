// The inter-window methods a remote-control or camera window answers, and the tab menu.

#include "desktop/tabs/connection_tab_page.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/menus/menu_entry_button.h"
#include "desktop/menus/menu_entry_divider.h"
#include "desktop/toolbar/remote_menu_entry.h"
#include "desktop/toolbar/toolbar_state.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/display/remote_window_coords.h"
#include "models/input/input_model.h"
#include "models/session/cached_session_data.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "ui/dialogs/restart_remote_device_dialog.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/toast.h"

#include <stdexcept>

namespace lv {

namespace {

// Gives the argument as a map, or throws std::invalid_argument. handleMethod doesn't catch it, so
// a malformed call ends the coroutine with that exception, which reaches whoever awaits the task,
// and not with an empty reply.
QJsonObject decodeMap(const QJsonValue &argument)
{
    const std::optional<QJsonObject> decoded = tabWindowRequest(argument);
    if (!decoded)
        throw std::invalid_argument("the argument is not a JSON map");
    return *decoded;
}

// This window as another remote-desktop window sees it while a drag crosses over: the frame, the
// session's canvas, its cursor (brought in line with the canvas first) and its displays. None
// before the session knows its displays, and while the window is hidden (its frame means nothing
// then).
std::optional<QString> windowCoordsOf(const platform::MultiWindow &multiWindow, int windowId,
                                      FFI *ffi)
{
    // Null when the window has no selected tab or that tab has no session; handleMethod then
    // leaves its reply null.
    if (!ffi)
        return std::nullopt;
    const std::optional<QRectF> remoteRect = ffi->ffiModel->displaysRect();
    if (!remoteRect)
        return std::nullopt;
    // In the unit the asking window reads its own frame in, so the two frames can be subtracted.
    const std::optional<QRectF> frame = InputModel::physicalFrame(multiWindow.controller(windowId));
    if (!frame) {
        qCDebug(lcTabs).noquote()
            << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(windowId);
        return std::nullopt;
    }
    ffi->cursorModel->moveLocal();
    // The parts are read one after another with no suspension between them, so they describe the
    // same moment.
    RemoteWindowCoords coords;
    coords.windowRect = *frame;
    coords.canvas = CanvasCoords::fromCanvasModel(*ffi->canvasModel);
    coords.cursor = CursorCoords::fromCursorModel(*ffi->cursorModel);
    coords.remoteRect = *remoteRect;
    return coords.toJsonText();
}

// Flips the stored option in the core directly, for a tab that has no ToolbarState to go through.
// The context comes as a QPointer because the window may go before the task runs.
QCoro::Task<void> toggleToolbar(QPointer<WindowContext> context, QUuid sessionId)
{
    if (context)
        co_await context->platformFFI().ffiBind().sessionToggleOption(
            sessionId, QStringLiteral("hide-toolbar"));
}

// Taking the shared pointer by value keeps the toolbar state alive until the switch ends, even if
// its tab closes meanwhile.
QCoro::Task<void> switchToolbarHide(std::shared_ptr<ToolbarState> state, QUuid sessionId)
{
    co_await state->switchHide(sessionId);
}

} // namespace

// Answers one call from another window, chosen by method name. The lookups at the top return their
// answer at once; the later branches change tabs or window state, or hand the call on, and fall
// through to updateRemoteCount at the end. The function is static and holds the page in a QPointer
// because the page may be destroyed while the coroutine is suspended.
QCoro::Task<QJsonValue> ConnectionTabPage::handleMethod(QPointer<ConnectionTabPage> self,
                                                        QString method, QJsonValue argument,
                                                        int fromWindowId)
{
    if (!self || !self->m_context)
        co_return QJsonValue();
    // Session arguments may carry a password: they are logged without it.
    qCDebug(lcTabs).noquote() << QStringLiteral("%1 call %2 with args %3 from window %4")
                                     .arg(self->logPrefix(), method, redactedJson(argument))
                                     .arg(fromWindowId);
    // This reference is good only while the page lives. The one suspension is in the last branch,
    // and nothing after it uses the controller.
    DesktopTabController &controller = *self->m_controller;
    const bool camera = self->m_kind == Kind::camera;
    // A window answers only the new-session call of its own kind: in a camera window
    // "new_remote_desktop" matches no branch here and goes on to handleFrameMethod.
    const QString newSession =
        camera ? QStringLiteral("new_view_camera") : QStringLiteral("new_remote_desktop");

    if (method == QLatin1String("active_session")) {
        // The argument is the bare tab key, not a map. Raising the window is spawned and not
        // awaited, so the answer doesn't wait for it; false tells the caller that no tab here has
        // that key.
        const bool found = controller.jumpToByKey(argument.toString());
        if (found)
            reactive::spawn(bringTabWindowOnTop(self->m_context, self->m_windowId), "windowOnTop");
        co_return found;
    }
    if (method == QLatin1String("active_display_session")) {
        // A map without "display" asks for display 0, since toInt falls back to 0.
        const QJsonObject query = decodeMap(argument);
        const bool found =
            controller.jumpToByKeyAndDisplay(query.value(QLatin1String("id")).toString(),
                                             query.value(QLatin1String("display")).toInt(), camera);
        if (found)
            reactive::spawn(bringTabWindowOnTop(self->m_context, self->m_windowId), "windowOnTop");
        co_return found;
    }
    if (method == QLatin1String("get_remote_list")) {
        QStringList keys;
        // Tabs with the keys 111 and 222 give "111,222"; a window without tabs gives an empty
        // string.
        for (const TabInfo &tab : controller.tabs())
            keys << tab.key;
        co_return keys.join(QLatin1Char(','));
    }
    if (method == QLatin1String("get_session_id_list")) {
        QStringList items;
        // Each item is the tab key, a comma and the session id without braces, and items are split
        // by semicolons. A tab whose session can't be found keeps its item with nothing after the
        // comma, as in "222,", so the list still names every tab.
        for (const TabInfo &tab : controller.tabs()) {
            FFI *ffi = self->sessionOf(tab.key);
            items << tab.key + QLatin1Char(',') +
                         (ffi ? ffi->sessionId.toString(QUuid::WithoutBraces) : QString());
        }
        co_return items.join(QLatin1Char(';'));
    }

    QJsonValue reply;
    if (method == newSession) {
        // Decoding comes first: an argument that is not a map throws before a placement is spawned
        // or a tab added.
        const SessionArgs args = parseSessionArgs(decodeMap(argument));
        // Counted before addSessionTab runs, so the placement learns how many tabs the window had
        // without the new one: 0 for its first session.
        const int before = controller.length();
        reactive::spawn(
            placeForNewSession(self, args.page.id, before, args.page.display, args.screenRect),
            "place window for a new session");
        // The connection type entry for this peer is put in the registry before addSessionTab
        // makes the tab, so that it exists by the time the tab is there.
        ConnectionTypeState::init(self->m_context->registry(), args.page.id);
        self->addSessionTab(args.page);
    } else if (method == QLatin1String("get_cached_session_data")) {
        ConnectionTabPage *page = self;
        const auto answer = answerCachedSessionData(
            *self->m_context, fromWindowId, argument, [page](const QString &id) -> FFI * {
                FFI *ffi = page->sessionOf(id);
                if (!ffi)
                    qCDebug(lcTabs).noquote()
                        << QStringLiteral("Failed to get cached session data: no session for %1")
                               .arg(id);
                return ffi;
            });
        // Without an answer the reply stays null and the tab is left alone.
        if (answer) {
            reply = answer->data;
            if (answer->request.close) {
                // The window that asked took the session over: let go without closing it.
                const QString &id = answer->request.peerId;
                // This has to come before closeBy: the page is looked up through its tab's id, and
                // it must know to keep the session before closing the tab disposes of it.
                if (self->m_pages.keepSessionOnDispose)
                    self->m_pages.keepSessionOnDispose(self->pageOf(id));
                controller.closeBy(id);
            }
        }
    } else if (method == QLatin1String("remote_window_coords")) {
        const QList<TabInfo> &tabs = controller.tabs();
        // The index is checked against the list because a window without tabs has no valid
        // selection; the null session then yields a null reply.
        const int selected = controller.selected();
        FFI *ffi = selected >= 0 && selected < tabs.size() ? self->sessionOf(tabs.at(selected).key)
                                                           : nullptr;
        if (auto coords = windowCoordsOf(self->m_context->multiWindow(), self->m_windowId, ffi))
            reply = *coords;
    } else if (method == QLatin1String("set_fullscreen")) {
        // The flag travels as text. Anything but the string "true" leaves fullscreen, a JSON
        // boolean too, because toString gives an empty string for it.
        self->m_context->stateGlobal().setFullscreen(argument.toString() == QLatin1String("true"));
    } else {
        // The page may go during this wait, which is why self is tested again before the count is
        // updated.
        co_await handleFrameMethod(self.data(), method);
    }
    // "disable_grab_keyboard" and anything else: no reply.
    if (self)
        self->updateRemoteCount();
    co_return reply;
}

// Builds the right-click menu of one tab from the state at the moment of the click. The actions
// run later, when the tab or window may be gone, so they carry ids by value and test their
// QPointers first. An empty list means no menu: DesktopTab::showRightMenu opens nothing for it.
QList<PopupMenuItem> ConnectionTabPage::tabMenu(const QString &peerId,
                                                std::function<void()> dismiss)
{
    FFI *ffi = sessionOf(peerId);
    // The menu opens once the session knows its peer.
    if (!m_context || !ffi || !ffi->ffiModel->pi().isSet.value())
        return {};
    WindowContext &context = *m_context;
    const QUuid sessionId = ffi->sessionId;
    QPointer<ConnectionTabPage> self(this);
    const QMargins padding(8, 0, 5, 0);
    QList<std::shared_ptr<MenuEntryBase>> entries;

    // Until the toolbar has read its switches, the menu reads what the core stored.
    std::shared_ptr<ToolbarState> toolbar = m_toolbarStates.value(peerId);
    // Stays false when the stored option can't be read, so the entry then offers "Hide Toolbar".
    bool hidden = false;
    if (toolbar && toolbar->initialized().value()) {
        hidden = toolbar->hide().value();
    } else {
        try {
            hidden = context.platformFFI().ffiBind().sessionGetToggleOptionSync(
                sessionId, QStringLiteral("hide-toolbar"));
        } catch (const std::exception &e) {
            qCWarning(lcTabs) << "Cannot read the toolbar state:" << e.what();
        }
    }
    entries << std::make_shared<MenuEntryButton>(
        menuEntryText(context,
                      hidden ? QStringLiteral("Show Toolbar") : QStringLiteral("Hide Toolbar")),
        [self, toolbar, sessionId, dismiss] {
            if (!self)
                return;
            // Only the existence of the toolbar state counts here, not whether it has been
            // initialized: the label may come from the stored option while the click still goes
            // through the toolbar.
            if (toolbar)
                reactive::spawn(switchToolbarHide(toolbar, sessionId), "hide-toolbar");
            else
                reactive::spawn(toggleToolbar(self->m_context, sessionId), "hide-toolbar");
            dismiss();
        },
        padding);
    // A lone tab gets no such entry, as moving it would just trade one window for another.
    if (m_controller->length() > 1) {
        entries << std::make_shared<MenuEntryButton>(
            menuEntryText(context, QStringLiteral("Move tab to new window")),
            [self, peerId, dismiss] {
                reactive::spawn(moveTabToNewWindow(self, peerId, dismiss),
                                "move_tab_to_new_window");
            },
            padding);
    }
    if (m_kind == Kind::remoteControl) {
        const auto &permissions = ffi->ffiModel->permissions();
        const PeerInfo &pi = ffi->ffiModel->pi();
        static const QStringList restartable{QStringLiteral("Linux"), QStringLiteral("Windows"),
                                             QStringLiteral("Mac OS")};
        // A permission missing from the map counts as granted. The platform must match one of the
        // listed names exactly, so an "Android" peer gets no restart entry.
        if (permissions.value(QStringLiteral("restart"), true) &&
            restartable.contains(pi.platform)) {
            const QPointer<FFI> session(ffi);
            // This action and the fingerprint one below never call dismiss; they pass true as the
            // last argument, which the entries that dismiss by themselves leave out.
            entries << std::make_shared<MenuEntryButton>(
                menuEntryText(context, QStringLiteral("Restart remote device")),
                [session, peerId, sessionId] {
                    if (session)
                        reactive::spawn(showRestartRemoteDevice(session->ffiModel->pi(), peerId,
                                                                sessionId,
                                                                sessionDialogManager(*session)),
                                        "restart remote device");
                },
                padding, true);
        }
        // Both entries act on the remote side as key input would, so they need the keyboard
        // permission and a session that is not view-only. A Windows peer with sasEnabled false
        // gets the lock entry alone.
        if (permissions.value(QStringLiteral("keyboard"), true) && !ffi->ffiModel->viewOnly()) {
            entries << RemoteMenuEntry::insertLock(context, sessionId, dismiss);
            if (pi.platform == QLatin1String("Linux") || pi.sasEnabled)
                entries << RemoteMenuEntry::insertCtrlAltDel(context, sessionId, dismiss);
        }
    }
    entries << std::make_shared<MenuEntryDivider>();
    WindowContext *ctx = &context;
    entries << std::make_shared<MenuEntryButton>(
        menuEntryText(context, QStringLiteral("Copy Fingerprint")),
        [ctx, peerId] {
            QString fingerprint;
            // Looked up at the click, not when the menu is built, so a fingerprint that arrives
            // while the menu is open is still found. Without one an empty string is passed on.
            if (auto fp = FingerprintState::tryFind(ctx->registry(), peerId))
                fingerprint = fp->value();
            onCopyFingerprint(*ctx, fingerprint);
        },
        padding, true);
    entries << std::make_shared<MenuEntryButton>(
        menuEntryText(context, QStringLiteral("Close")),
        [self, peerId, dismiss] { reactive::spawn(closeTab(self, peerId, dismiss), "close tab"); },
        padding);

    MenuConfig config;
    config.itemHeight = 20;
    config.dividerHeight = 12;
    return buildMenuItems(entries, config);
}

} // namespace lv
