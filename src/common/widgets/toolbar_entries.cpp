/*
 * Builds the session's menu entries from the peer's platform, version, permissions and state, and
 * carries out what each entry does when pressed. The list is a snapshot: toolbarControls checks
 * the conditions once, and only the texts are worked out later, when a label is asked for. Presses
 * come later still, so the callbacks hold guarded pointers and check them before use, and the
 * coroutines check again after a wait. Work that waits is spawned as a named task. One flag,
 * shared by all sessions in the process, links the OS-password entry with its edit button.
 */
#include "common/widgets/toolbar_entries.h"

#include "bridge/core_call_exception.h"
#include "common/common.h"
#include "common/connect.h"
#include "common/widgets/app_images.h"
#include "common/widgets/conn_end_audit_dialog.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/os_account_dialogs.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/peer_dialogs.h"
#include "common/widgets/restart_remote_device_dialog.h"
#include "common/widgets/session_dialogs.h"
#include "common/window_context.h"
#include "generated_bridge.h"
#include "models/elevation_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/native_model.h"
#include "models/state_model.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "utils/multi_window_manager.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QLoggingCategory>
#include <QTimer>
#include <QToolButton>

namespace lv {

Q_LOGGING_CATEGORY(lcToolbarEntries, "lumivane.remote.toolbar.entries")

namespace {

constexpr int kScreenshotWaitMs = 30000;
constexpr int kEditIconSize = 16;

// Set while a press of the OS-password entry's edit button is on its way: the entry itself gets
// the same press and must not type the password then.
bool g_isEditOsPassword = false;

// A permission missing from the map counts as granted; only an explicit false withholds it. With
// an empty map every key asked for is granted.
bool granted(const QMap<QString, bool> &permissions, const char *key)
{
    return permissions.value(QLatin1String(key), true);
}

// The options arrive by value, so the token is written into this call's own copy and the menu
// entry can be pressed again with its original options.
QCoro::Task<void> connectWithToken(QPointer<WindowContext> context, QPointer<QWidget> caller,
                                   QString peerId, QUuid sessionId, ConnectOptions options)
{
    if (!context)
        co_return;
    // A failed read is only logged: the connection is still attempted, with connToken as the
    // caller left it.
    try {
        options.connToken = context->platformFFI().ffiBind().sessionGetConnToken(sessionId);
    } catch (const bridge::CoreCallException &e) {
        qCWarning(lcToolbarEntries) << "reading the connection token failed:" << e.what();
    }
    co_await connect(*context, caller.data(), peerId, options);
}

// The clipboard is read when the task runs, not when the menu is built, so the text sent is the
// one current at the press. An empty clipboard sends nothing.
QCoro::Task<void> sendClipboardKeystrokes(QPointer<WindowContext> context, QUuid sessionId)
{
    const QString text = QApplication::clipboard()->text();
    if (!context || text.isEmpty())
        co_return;
    co_await context->platformFFI().ffiBind().sessionInputString(sessionId, text);
}

// An empty access token leads through the login dialog first; with a token present the audit
// dialog opens at once. Window and session are guarded separately, because either may go away
// during the waits.
QCoro::Task<void> openNote(QPointer<WindowContext> context, QPointer<FFI> ffi)
{
    if (!context || !ffi)
        co_return;
    auto &bind = context->platformFFI().ffiBind();
    if (bind.mainGetLocalOption(QStringLiteral("access_token")).isEmpty()) {
        // Without a sign-in dialog nobody can sign in here: that counts as cancelled.
        const auto login = ToolbarSeams::of(*context).loginDialog;
        if (!login)
            co_return;
        const bool signedIn = co_await login(*context);
        // The window may have closed while the login dialog was up, so context is checked again
        // before it is used for the call to the main window.
        if (!signedIn || !context)
            co_return;
        co_await context->lumiVaneWinManager().call(
            WindowType::Main, QStringLiteral("refresh_current_user"), QJsonValue(QString()));
    }
    // The session may have ended during the login or the call above, so the check at the top no
    // longer counts.
    if (ffi)
        co_await showAuditDialog(*ffi);
}

// The state flips as soon as the request is made: the peer's report of the new state may come
// before an awaited request would finish, and must not be flipped back then.
void toggleBlockInput(WindowContext &context, QUuid sessionId, const QString &peerId)
{
    auto state = BlockInputState::find(context.registry(), peerId);
    // The option names the change wanted, so it must be built before the state flips: a state of
    // true gives "unblock-input", false gives "block-input".
    const QString option =
        (state->value() ? QStringLiteral("un") : QString()) + QStringLiteral("block-input");
    reactive::spawn(
        reactive::awaitCall(context.platformFFI().ffiBind().sessionToggleOption(sessionId, option)),
        "block input");
    state->set(!state->value());
}

void takeScreenshot(QPointer<FFI> ffi)
{
    if (!ffi)
        return;
    WindowContext &context = ffi->context();
    const int display = ffi->ffiModel->pi().currentDisplay;
    // With a current display of -1 the user gets an explanatory box instead; no request is sent
    // and no timer starts, so the entry stays available.
    if (display == -1) {
        msgBox(ffi->sessionId, QStringLiteral("custom-nook-nocancel-hasclose-info"),
               QStringLiteral("Take screenshot"),
               QStringLiteral("screenshot-merged-screen-not-supported-tip"), QString(),
               sessionDialogManager(*ffi));
        return;
    }
    reactive::spawn(reactive::awaitCall(context.platformFFI().ffiBind().sessionTakeScreenshot(
                        ffi->sessionId, display)),
                    "take screenshot");
    // The model owns the timer and is also the context of its connection, so the callback below
    // cannot run once the model is gone.
    auto *timer = new QTimer(ffi->ffiModel);
    timer->setSingleShot(true);
    timer->setInterval(kScreenshotWaitMs);
    FfiModel *model = ffi->ffiModel;
    // No answer in time: the entry is offered again.
    QObject::connect(timer, &QTimer::timeout, model, [model] { model->stopScreenshotTimer(); });
    // While the model holds this timer, toolbarControls lists the entry as "Taking screenshot ..."
    // without an action, which keeps a second request from being started there.
    model->setScreenshotTimer(timer);
    timer->start();
}

QCoro::Task<void> refreshVideo(QPointer<FFI> ffi)
{
    if (!ffi)
        co_return;
    // pi refers into the session's model. It is read only to build the arguments, before the
    // coroutine can suspend, so a session that ends during the wait does no harm to it.
    const PeerInfo &pi = ffi->ffiModel->pi();
    co_await sessionRefreshVideo(ffi->context(), ffi->sessionId, pi.currentDisplay,
                                 int(pi.displays.size()));
}

// Makes the small edit button that sits at the end of the OS-password or OS-account entry. The
// button belongs to parent, and the choice between the two dialogs is fixed when it is made.
QWidget *osPasswordEditButton(QUuid sessionId, QPointer<OverlayDialogManager> dialogs,
                              bool headless, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("OsPasswordEdit"));
    button->setAutoRaise(true);
    // Drawn in the menu's text colour, as the window's theme has it.
    button->setIcon(QIcon(themedIcon(QStringLiteral("edit.svg"), kEditIconSize, parent)));
    button->setIconSize(QSize(kEditIconSize, kEditIconSize));
    // Clicking the button must not take the keyboard focus away from where it is.
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QToolButton::clicked, button, [sessionId, dialogs, headless] {
        if (!dialogs)
            return;
        if (headless)
            reactive::spawn(showSetOSAccount(sessionId, *dialogs), "os account");
        else
            handleOsPasswordEditIcon(sessionId, dialogs);
    });
    return button;
}

} // namespace

// The key is kept by value and looked up each time the label is asked for, in the window passed
// then, so no translated text is stored.
MenuLabel translatedLabel(const QString &key)
{
    return [key](WindowContext &context) {
        return translate(context, key);
    };
}

// Returns the window's one set of seams, creating it on first use. Code that sets a seam, such as
// loginDialog, and code that reads it thus meet in the same object.
ToolbarSeams &ToolbarSeams::of(WindowContext &context)
{
    reactive::Registry &registry = context.registry();
    if (auto found = registry.tryFind<ToolbarSeams>())
        return *found;
    return *registry.putPermanent(QString(), std::make_shared<ToolbarSeams>());
}

// Sends the saved OS password to the peer, or opens the dialog for setting one when none is saved.
// A press that really belonged to the edit button does neither.
QCoro::Task<void> handleOsPasswordAction(QUuid sessionId, QPointer<OverlayDialogManager> dialogs)
{
    if (g_isEditOsPassword) {
        // The flag is used up here, so that it swallows just this one press and the next press of
        // the entry acts normally.
        g_isEditOsPassword = false;
        co_return;
    }
    if (!dialogs)
        co_return;
    auto &bind = dialogs->context().platformFFI().ffiBind();
    const QString password =
        (co_await bind.sessionGetOption(sessionId, QStringLiteral("os-password")))
            .value_or(QString());
    // Reading the option may suspend, and the session's dialog manager may be gone by the time it
    // resumes.
    if (!dialogs)
        co_return;
    if (!password.isEmpty()) {
        co_await dialogs->context().platformFFI().ffiBind().sessionInputOsPassword(sessionId,
                                                                                   password);
        co_return;
    }
    // An unset option and an empty one both end here, since value_or turned the first into an
    // empty string. The callback clears the edit flag.
    co_await showSetOSPassword(sessionId, true, *dialogs, QString(),
                               [] { g_isEditOsPassword = false; });
}

// Opens the password dialog for editing, without sending anything to the peer itself. The flag
// goes up before the dialog is spawned, so that handleOsPasswordAction can recognise the same
// press; the dialog's callback takes it down as well.
void handleOsPasswordEditIcon(QUuid sessionId, QPointer<OverlayDialogManager> dialogs)
{
    g_isEditOsPassword = true;
    if (!dialogs)
        return;
    reactive::spawn(showSetOSPassword(sessionId, false, *dialogs, std::nullopt,
                                      [] { g_isEditOsPassword = false; }),
                    "os password");
}

// Adds the entries in a fixed order, each behind its own conditions; the numbers mark the places.
// A connection that is not of the default type can get only the last two, refresh and screenshot.
// ffi must be alive during the call, but the entries may outlive it.
QList<TTextMenu> toolbarControls(QWidget *caller, const QString &peerId, FFI &ffi)
{
    QList<TTextMenu> v;
    WindowContext &context = ffi.context();
    auto &bind = context.platformFFI().ffiBind();
    // These guarded pointers and the copied ids are what the callbacks capture. The references
    // bind, model, pi and perms are for this call only and must not be captured, as nothing would
    // tell a callback that they had gone stale.
    const QPointer<WindowContext> ctx(&context);
    const QPointer<FFI> session(&ffi);
    const QPointer<QWidget> from(caller);
    const QUuid sessionId = ffi.sessionId;
    const QPointer<OverlayDialogManager> dialogs(&sessionDialogManager(ffi));
    const FfiModel &model = *ffi.ffiModel;
    const PeerInfo &pi = model.pi();
    const QMap<QString, bool> &perms = model.permissions();
    const bool isDefaultConn = ffi.connType == ConnType::defaultConn;
    const bool keyboard = granted(perms, "keyboard");
    const bool viewOnly = model.viewOnly();
    const QString platform = pi.platform;
    auto action = [](TTextMenu entry) {
        return entry;
    };
    // The key doubles as the text to translate; the label is resolved later, so the entry holds no
    // window.
    auto textEntry = [](const char *key, std::function<void()> pressed) {
        TTextMenu entry;
        entry.child = translatedLabel(QString::fromLatin1(key));
        entry.onPressed = std::move(pressed);
        return entry;
    };

    // 1
    if (isDefaultConn && keyboard && ffi.elevationModel->canElevate && !ffi.elevationModel->running)
        v << textEntry("Request Elevation", [sessionId, dialogs] {
            if (dialogs)
                showRequestElevationDialog(sessionId, *dialogs);
        });
    // 2
    if (isDefaultConn && keyboard) {
        // One test decides the label, the action and what the edit button opens, so the three
        // always agree.
        const bool headless = pi.isHeadless();
        TTextMenu entry =
            textEntry(headless ? "OS Account" : "OS Password", [sessionId, dialogs, headless] {
                if (!dialogs)
                    return;
                if (headless)
                    reactive::spawn(showSetOSAccount(sessionId, *dialogs), "os account");
                else
                    reactive::spawn(handleOsPasswordAction(sessionId, dialogs), "os password");
            });
        // A factory rather than a finished button: each menu that shows the entry gets its own,
        // owned by the parent it passes in.
        entry.trailingIcon = [sessionId, dialogs, headless](QWidget *parent) {
            return osPasswordEditButton(sessionId, dialogs, headless, parent);
        };
        v << action(entry);
    }
    // 3
    if (isDefaultConn && platform != QLatin1String("Android") && keyboard)
        v << textEntry("Send clipboard keystrokes", [ctx, sessionId] {
            reactive::spawn(sendClipboardKeystrokes(ctx, sessionId), "clipboard keystrokes");
        });
    if (isDefaultConn) {
        // Works in two steps: open takes the options and returns a press handler with its own copy
        // of them. The four entries below differ only in which option is set.
        auto open = [ctx, from, peerId, sessionId](ConnectOptions options) {
            return [ctx, from, peerId, sessionId, options] {
                reactive::spawn(connectWithToken(ctx, from, peerId, sessionId, options),
                                "connect with token");
            };
        };
        ConnectOptions files;
        files.isFileTransfer = true;
        ConnectOptions camera;
        camera.isViewCamera = true;
        ConnectOptions terminal;
        terminal.isTerminal = true;
        ConnectOptions tunnel;
        tunnel.isTcpTunneling = true;
        // 4 to 7
        v << textEntry("Transfer file", open(files));
        v << textEntry("View camera", open(camera));
        TTextMenu term;
        // The suffix is added after the lookup, so the translation key stays plain "Terminal".
        term.child = [](WindowContext &c) {
            return translate(c, QStringLiteral("Terminal")) + QStringLiteral(" (beta)");
        };
        term.onPressed = open(terminal);
        v << term;
        v << textEntry("TCP tunneling", open(tunnel));
        // 8
        bool accountDisabled = true;
        // accountDisabled starts as true, so a failed call leaves the Note entry out instead of
        // offering something that may not be available.
        try {
            accountDisabled = bind.isDisableAccount();
        } catch (const bridge::CoreCallException &e) {
            qCWarning(lcToolbarEntries) << "is_disable_account failed:" << e.what();
        }
        if (!accountDisabled)
            v << textEntry("Note",
                           [ctx, session] { reactive::spawn(openNote(ctx, session), "note"); });
        // 9
        v << TTextMenu::makeDivider();
        // 10
        if (!viewOnly && keyboard && (platform == QLatin1String("Linux") || pi.sasEnabled))
            v << textEntry("Insert Ctrl + Alt + Del", [ctx, sessionId] {
                if (ctx)
                    reactive::spawn(reactive::awaitCall(
                                        ctx->platformFFI().ffiBind().sessionCtrlAltDel(sessionId)),
                                    "ctrl alt del");
            });
        // 11
        static const QStringList restartable{QStringLiteral("Linux"), QStringLiteral("Windows"),
                                             QStringLiteral("Mac OS")};
        // The platform has to match one of the three names exactly, including case and the space
        // in "Mac OS". A peer that has not sent the restart permission still gets the entry, since
        // missing means granted.
        if (granted(perms, "restart") && restartable.contains(platform))
            v << textEntry("Restart remote device", [session, peerId, sessionId, dialogs] {
                if (session && dialogs)
                    reactive::spawn(showRestartRemoteDevice(session->ffiModel->pi(), peerId,
                                                            sessionId, *dialogs),
                                    "restart remote device");
            });
        // 12
        if (!viewOnly && keyboard)
            v << textEntry("Insert Lock", [ctx, sessionId] {
                if (ctx)
                    reactive::spawn(reactive::awaitCall(
                                        ctx->platformFFI().ffiBind().sessionLockScreen(sessionId)),
                                    "lock screen");
            });
        // 13
        if (keyboard && granted(perms, "block_input") && platform == QLatin1String("Windows")) {
            // The entry keeps the state object itself, not its present value, so the label shows
            // whatever the state is when it is asked for.
            auto blocked = BlockInputState::find(context.registry(), peerId);
            TTextMenu entry;
            entry.labelSource = blocked;
            entry.child = [blocked](WindowContext &c) {
                // Only the rest of the phrase is looked up. If the lookup returns the key
                // unchanged, true gives "Unblock user input" and false gives "Block user input".
                return (blocked->value() ? QStringLiteral("Unb") : QStringLiteral("B")) +
                       translate(c, QStringLiteral("lock user input"));
            };
            entry.onPressed = [ctx, sessionId, peerId] {
                if (ctx)
                    toggleBlockInput(*ctx, sessionId, peerId);
            };
            v << entry;
        }
        // 14
        if (keyboard && platform != QLatin1String("Android") &&
            platform != QLatin1String("Mac OS") &&
            versionCmp(context, pi.version, QStringLiteral("1.2.0")) >= 0) {
            // The entry needs exactly one session with this peer and connection type. Starting
            // from 0 means that a failed call hides it, just as two or more sessions do.
            qint64 count = 0;
            try {
                count = qint64(bind.peerGetSessionsCount(peerId, connTypeNumber(ffi.connType)));
            } catch (const bridge::CoreCallException &e) {
                qCWarning(lcToolbarEntries) << "peer_get_sessions_count failed:" << e.what();
            }
            if (count == 1)
                v << textEntry("Switch Sides", [sessionId, peerId, dialogs] {
                    if (dialogs)
                        reactive::spawn(showConfirmSwitchSidesDialog(sessionId, peerId, *dialogs),
                                        "switch sides");
                });
        }
    }
    // 15
    if (!pi.version.isEmpty())
        v << textEntry("Refresh",
                       [session] { reactive::spawn(refreshVideo(session), "refresh video"); });
    // 16
    std::optional<QString> supported;
    // Only the exact answer "true" offers the screenshot. A failed call, no answer and any other
    // text are all treated as not supported.
    try {
        supported = bind.sessionGetCommonSync(sessionId, QStringLiteral("is_screenshot_supported"),
                                              QString());
    } catch (const bridge::CoreCallException &e) {
        qCWarning(lcToolbarEntries) << "is_screenshot_supported failed:" << e.what();
    }
    if (supported.value_or(QString()) == QLatin1String("true")) {
        TTextMenu entry;
        // A timer held by the model means a request is still waiting for its answer. The entry
        // then gets no onPressed and only reports progress; being part of the snapshot, it changes
        // back when the list is built again.
        if (model.screenshotTimer()) {
            entry.child = [](WindowContext &c) {
                return translate(c, QStringLiteral("Taking screenshot")) + QStringLiteral(" ...");
            };
        } else {
            entry.child = translatedLabel(QStringLiteral("Take screenshot"));
            entry.onPressed = [session] {
                takeScreenshot(session);
            };
        }
        v << entry;
    }
    return v;
}

} // namespace lv
