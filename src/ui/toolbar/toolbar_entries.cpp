/*
 * Builds the list of action entries for one session's toolbar and holds the work that runs when
 * they are pressed. toolbarControls gathers the session's state in a ControlsSession that lives
 * only for the build, and the group builders each turn it into zero or more TTextMenu records,
 * appended in menu order. The callbacks in those records outlive that snapshot, so they carry
 * copied ids and QPointers, which are checked again once the press is handled. Work that has to
 * wait runs as a coroutine started through reactive::spawn. The OS-password entry and its edit
 * button are tied together by one flag on the session's dialog manager, which the button sets and
 * the entry reads.
 */
#include "ui/toolbar/toolbar_entries.h"

#include "bridge/core_call_exception.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/session/elevation_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "models/windows/connect.h"
#include "models/windows/multi_window_manager.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/caller_focus.h"
#include "ui/dialogs/conn_end_audit_dialog.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/os_account_dialogs.h"
#include "ui/dialogs/peer_dialogs.h"
#include "ui/dialogs/restart_remote_device_dialog.h"
#include "ui/dialogs/session_dialog_parts.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/widgets/app_images.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QLoggingCategory>
#include <QTimer>
#include <QToolButton>

namespace lv {

Q_LOGGING_CATEGORY(lcToolbarEntries, "lumivane.remote.toolbar.entries")

namespace {

// How long a requested screenshot may stay unanswered, 30 seconds, before the entry can be pressed
// again.
constexpr int kScreenshotWaitMs = 30000;
constexpr int kEditIconSize = 16;

// Set by the OS-password entry's edit button until its dialog has ended: the entry itself may get
// the same press and must not type the password then. It belongs to the session, so it lives on
// the session's dialog manager: another window's entry never sees it, and it goes with the session.
constexpr const char *kEditingOsPassword = "lvEditingOsPassword";

// A property that was never set gives an invalid QVariant, which reads as false, so the flag needs
// no initial value. A null manager also counts as not editing.
bool editingOsPassword(const OverlayDialogManager *dialogs)
{
    return dialogs && dialogs->property(kEditingOsPassword).toBool();
}

void setEditingOsPassword(OverlayDialogManager *dialogs, bool editing)
{
    // The manager may already be gone when a dialog's end is reported; the flag went with it, so
    // there is nothing left to clear.
    if (dialogs)
        dialogs->setProperty(kEditingOsPassword, editing);
}

// Clears the session's flag once the OS-password dialog has ended, however it ended.
std::function<void()> clearEditingOsPassword(QPointer<OverlayDialogManager> dialogs)
{
    // The QPointer is copied into the callback, which may therefore run after the manager has been
    // destroyed.
    return [dialogs] {
        setEditingOsPassword(dialogs, false);
    };
}

// A permission missing from the map counts as granted: with an empty map granted(perms, "restart")
// is true, and only a stored false denies it.
bool granted(const QMap<QString, bool> &permissions, const char *key)
{
    return permissions.value(QLatin1String(key), true);
}

// Opens a further connection to the peer with the token of the running session. The parameters are
// taken by value because a coroutine keeps them in its frame, where references to a caller's
// locals would dangle after the first suspension.
QCoro::Task<void> connectWithToken(QPointer<WindowContext> context, QPointer<QWidget> caller,
                                   QString peerId, QUuid sessionId, ConnectOptions options)
{
    if (!context)
        co_return;
    // The token is not required. When reading it fails, the options keep the connToken they came
    // with and the connection is still attempted.
    try {
        options.connToken = context->platformFFI().ffiBind().sessionGetConnToken(sessionId);
    } catch (const bridge::CoreCallException &e) {
        qCWarning(lcToolbarEntries) << "reading the connection token failed:" << e.what();
    }
    co_await connect(*context, releaseChildFocus(caller), peerId, options);
}

QCoro::Task<void> sendClipboardKeystrokes(QPointer<WindowContext> context, QUuid sessionId)
{
    // The clipboard is read when the press is handled, not when the menu is built. Content without
    // a text form, such as an image, gives an empty string and nothing is sent.
    const QString text = QApplication::clipboard()->text();
    if (!context || text.isEmpty())
        co_return;
    co_await context->platformFFI().ffiBind().sessionInputString(sessionId, text);
}

// Signs the user in first when no token is stored locally, then shows the note dialog. Context and
// session are held weakly, since either may go away during the waits.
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
        // login is a copy of the installed function, so the callable stays alive for as long as
        // this coroutine waits on it.
        const bool signedIn = co_await login(*context);
        // The window may have closed while the sign-in dialog was up, so the context is checked
        // again before it is used.
        if (!signedIn || !context)
            co_return;
        // The main window is called and its answer awaited before the note dialog opens, so the
        // dialog comes after the refresh request has been dealt with.
        co_await context->lumiVaneWinManager().call(
            WindowType::Main, QStringLiteral("refresh_current_user"), QJsonValue(QString()));
    }
    // The session may have ended during either wait above, so the check at the top no longer holds
    // here.
    if (ffi)
        co_await showAuditDialog(*ffi);
}

// The state flips as soon as the request is made: the peer's report of the new state may come
// before an awaited request would finish, and must not be flipped back then.
void toggleBlockInput(WindowContext &context, QUuid sessionId, const QString &peerId)
{
    auto state = BlockInputState::find(context.registry(), peerId);
    // Names the opposite of the current state: false gives "block-input", true gives
    // "unblock-input". It has to be worked out before the state is flipped below.
    const QString option =
        (state->value() ? QStringLiteral("un") : QString()) + QStringLiteral("block-input");
    reactive::spawn(
        reactive::awaitCall(context.platformFFI().ffiBind().sessionToggleOption(sessionId, option)),
        "block input");
    // This is the state object that blockInputEntry looks up under the same peer id and uses as
    // label source, so an open menu changes its label with this call.
    state->set(!state->value());
}

void takeScreenshot(QPointer<FFI> ffi)
{
    if (!ffi)
        return;
    WindowContext &context = ffi->context();
    const int display = ffi->ffiModel->pi().currentDisplay;
    // A current display of -1 gets the merged-screen message instead; no request is sent and no
    // timer is started, so the entry stays enabled.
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
    // The model is the timer's parent, so a timer still waiting when the session's model is
    // destroyed goes with it.
    auto *timer = new QTimer(ffi->ffiModel);
    timer->setSingleShot(true);
    timer->setInterval(kScreenshotWaitMs);
    // The raw pointer may be captured below because the model is also the connection's context
    // object: Qt drops the connection when the model is destroyed.
    FfiModel *model = ffi->ffiModel;
    // No answer in time: the entry is offered again.
    QObject::connect(timer, &QTimer::timeout, model, [model] { model->stopScreenshotTimer(); });
    // The stored timer is what marks a screenshot as pending. screenshotEntries looks for it and
    // offers a disabled entry while it is there.
    model->setScreenshotTimer(timer);
    timer->start();
}

QCoro::Task<void> refreshVideo(QPointer<FFI> ffi)
{
    if (!ffi)
        co_return;
    // pi refers into the model, so the display number and count are taken from it before the await
    // can suspend.
    const PeerInfo &pi = ffi->ffiModel->pi();
    co_await sessionRefreshVideo(ffi->context(), ffi->sessionId, pi.currentDisplay,
                                 int(pi.displays.size()));
}

// Makes the small button at the end of the OS-password entry's row. The parent owns it, and
// headless is the value decided when the entry was built, so button and entry agree on which
// dialog to open.
QWidget *osPasswordEditButton(QUuid sessionId, QPointer<OverlayDialogManager> dialogs,
                              bool headless, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("OsPasswordEdit"));
    button->setAutoRaise(true);
    // Drawn in the menu's text colour, as the window's theme has it.
    button->setIcon(QIcon(themedIcon(QStringLiteral("edit.svg"), kEditIconSize, parent)));
    button->setIconSize(QSize(kEditIconSize, kEditIconSize));
    // Clicking the button leaves the keyboard focus where it is.
    button->setFocusPolicy(Qt::NoFocus);
    // Only the password case goes through handleOsPasswordEditIcon and sets the editing flag. In
    // the headless case the account dialog opens directly and the flag stays untouched.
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

// What the control entries are decided on, read once per build.
struct ControlsSession
{
    // Members are initialised in the order they are declared, not in the order written here.
    // context must stay declared before bind, model before pi and perms, perms before keyboard,
    // and pi before platform, or a member would be set from one that is not yet bound.
    ControlsSession(QWidget *caller, const QString &peerIdIn, FFI &ffiIn)
        : ffi(ffiIn)
        , context(ffiIn.context())
        , bind(context.platformFFI().ffiBind())
        , ctx(&context)
        , session(&ffiIn)
        , from(caller)
        , peerId(peerIdIn)
        , sessionId(ffiIn.sessionId)
        , dialogs(&sessionDialogManager(ffiIn))
        , model(*ffiIn.ffiModel)
        , pi(model.pi())
        , perms(model.permissions())
        , isDefaultConn(ffiIn.connType == ConnType::defaultConn)
        , keyboard(granted(perms, "keyboard"))
        , viewOnly(model.viewOnly())
        , platform(pi.platform)
    {}

    // The plain references in this struct are for use during the build only. A callback that
    // captured one could outlive the session, so callbacks take the QPointer and value members
    // instead.
    FFI &ffi;
    WindowContext &context;
    bridge::LumivaneImpl &bind;
    QPointer<WindowContext> ctx;
    QPointer<FFI> session;
    QPointer<QWidget> from;
    QString peerId;
    QUuid sessionId;
    QPointer<OverlayDialogManager> dialogs;
    const FfiModel &model;
    const PeerInfo &pi;
    const QMap<QString, bool> &perms;
    bool isDefaultConn;
    bool keyboard;
    bool viewOnly;
    QString platform;
};

// The key is kept in the label and translated only when the label is asked for. An empty pressed
// function gives a disabled entry.
TTextMenu textEntry(const char *key, std::function<void()> pressed)
{
    TTextMenu entry;
    entry.child = translatedLabel(QString::fromLatin1(key));
    entry.onPressed = std::move(pressed);
    return entry;
}

// Appends what build answers, or nothing when a core call on the way failed.
void appendGroup(QList<TTextMenu> &entries, const char *group,
                 const std::function<QList<TTextMenu>()> &build)
{
    try {
        // build finishes before anything is appended, so a group that throws halfway adds none of
        // its entries. Exceptions of other types pass through to the caller of toolbarControls.
        entries << build();
    } catch (const bridge::CoreCallException &e) {
        qCWarning(lcToolbarEntries) << "the" << group << "entries are left out:" << e.what();
    }
}

// canElevate and running are read once, at build time; a later change shows only after
// toolbarControls has been called again.
QList<TTextMenu> elevationEntries(const ControlsSession &s)
{
    if (!s.isDefaultConn || !s.keyboard || !s.ffi.elevationModel->canElevate ||
        s.ffi.elevationModel->running)
        return {};
    return {textEntry("Request Elevation", [sessionId = s.sessionId, dialogs = s.dialogs] {
        if (dialogs)
            showRequestElevationDialog(sessionId, *dialogs);
    })};
}

QList<TTextMenu> osPasswordEntries(const ControlsSession &s)
{
    if (!s.isDefaultConn || !s.keyboard)
        return {};
    const QUuid sessionId = s.sessionId;
    const QPointer<OverlayDialogManager> dialogs = s.dialogs;
    // Decided once here and copied into both callbacks, so that label, press and edit button keep
    // to the same choice for the life of the entry.
    const bool headless = s.pi.isHeadless();
    TTextMenu entry =
        textEntry(headless ? "OS Account" : "OS Password", [sessionId, dialogs, headless] {
            if (!dialogs)
                return;
            if (headless)
                reactive::spawn(showSetOSAccount(sessionId, *dialogs), "os account");
            else
                reactive::spawn(handleOsPasswordAction(sessionId, dialogs), "os password");
        });
    // A factory rather than a finished widget: the menu calls it with the row that is to own the
    // button, and the record itself holds no widget.
    entry.trailingIcon = [sessionId, dialogs, headless](QWidget *parent) {
        return osPasswordEditButton(sessionId, dialogs, headless, parent);
    };
    return {entry};
}

QList<TTextMenu> clipboardEntries(const ControlsSession &s)
{
    if (!s.isDefaultConn || s.platform == QLatin1String("Android") || !s.keyboard)
        return {};
    // The clipboard is not looked at here, so the entry is offered even when it is empty; the
    // press then does nothing.
    return {textEntry("Send clipboard keystrokes", [ctx = s.ctx, sessionId = s.sessionId] {
        reactive::spawn(sendClipboardKeystrokes(ctx, sessionId), "clipboard keystrokes");
    })};
}

// File transfer, camera, terminal and tunnel: new connections to the same peer.
QList<TTextMenu> connectionEntries(const ControlsSession &s)
{
    // Turns one set of options into a press callback. Each press hands a fresh copy of the options
    // to connectWithToken, which fills in the token, so a second press reads the token again
    // instead of reusing the first one.
    auto open = [ctx = s.ctx, from = s.from, peerId = s.peerId,
                 sessionId = s.sessionId](ConnectOptions options) {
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
    // Built by hand because textEntry can only show a plain translation, while this label adds a
    // fixed suffix after the translated word.
    TTextMenu term;
    term.child = [](WindowContext &c) {
        return translate(c, QStringLiteral("Terminal")) + QStringLiteral(" (beta)");
    };
    term.onPressed = open(terminal);
    return {textEntry("Transfer file", open(files)), textEntry("View camera", open(camera)), term,
            textEntry("TCP tunneling", open(tunnel))};
}

QList<TTextMenu> noteEntries(const ControlsSession &s)
{
    // A core that cannot say whether accounts are disabled counts as not disabled (logged), as the
    // account models take it: the entry stays.
    if (coreReadOr(lcToolbarEntries(), false, "is_disable_account",
                   [&s] { return s.bind.isDisableAccount(); }))
        return {};
    // Offered whether or not the user is signed in; openNote deals with the sign-in when the entry
    // is pressed.
    return {textEntry("Note", [ctx = s.ctx, session = s.session] {
        reactive::spawn(openNote(ctx, session), "note");
    })};
}

TTextMenu blockInputEntry(const ControlsSession &s)
{
    auto blocked = BlockInputState::find(s.context.registry(), s.peerId);
    TTextMenu entry;
    // The label below reads this same object, so each change it notifies is followed by a label
    // worked out from the new value.
    entry.labelSource = blocked;
    // The first letters depend on the state and go in front of the translated rest. Where the
    // translation equals the key, false gives "Block user input" and true gives "Unblock user
    // input".
    entry.child = [blocked](WindowContext &c) {
        return (blocked->value() ? QStringLiteral("Unb") : QStringLiteral("B")) +
               translate(c, QStringLiteral("lock user input"));
    };
    entry.onPressed = [ctx = s.ctx, sessionId = s.sessionId, peerId = s.peerId] {
        if (ctx)
            toggleBlockInput(*ctx, sessionId, peerId);
    };
    return entry;
}

// What reaches the remote device itself: Ctrl+Alt+Del, restart, lock, blocking its user's input.
QList<TTextMenu> remoteDeviceEntries(const ControlsSession &s)
{
    QList<TTextMenu> v;
    const QPointer<WindowContext> ctx = s.ctx;
    const QUuid sessionId = s.sessionId;
    // A Linux peer gets this without a look at sasEnabled; a peer on another platform needs
    // sasEnabled. View-only mode or a denied keyboard permission hides it for both.
    if (!s.viewOnly && s.keyboard && (s.platform == QLatin1String("Linux") || s.pi.sasEnabled))
        v << textEntry("Insert Ctrl + Alt + Del", [ctx, sessionId] {
            if (ctx)
                reactive::spawn(
                    reactive::awaitCall(ctx->platformFFI().ffiBind().sessionCtrlAltDel(sessionId)),
                    "ctrl alt del");
        });
    static const QStringList restartable{QStringLiteral("Linux"), QStringLiteral("Windows"),
                                         QStringLiteral("Mac OS")};
    // Depends on the restart permission and the platform alone, so it is offered in view-only mode
    // and without keyboard permission too. The platform must match a list item exactly, including
    // case.
    if (granted(s.perms, "restart") && restartable.contains(s.platform))
        v << textEntry("Restart remote device",
                       [session = s.session, peerId = s.peerId, sessionId, dialogs = s.dialogs] {
                           if (session && dialogs)
                               reactive::spawn(showRestartRemoteDevice(session->ffiModel->pi(),
                                                                       peerId, sessionId, *dialogs),
                                               "restart remote device");
                       });
    if (!s.viewOnly && s.keyboard)
        v << textEntry("Insert Lock", [ctx, sessionId] {
            if (ctx)
                reactive::spawn(
                    reactive::awaitCall(ctx->platformFFI().ffiBind().sessionLockScreen(sessionId)),
                    "lock screen");
        });
    // Offered for Windows peers only. A peer that has reported nothing about block_input counts as
    // allowing it, and view-only mode is not consulted.
    if (s.keyboard && granted(s.perms, "block_input") && s.platform == QLatin1String("Windows"))
        v << blockInputEntry(s);
    return v;
}

// Offered while this is the peer's only session of its kind.
QList<TTextMenu> switchSidesEntries(const ControlsSession &s)
{
    // Peers older than 1.2.0 are left out: 1.1.9 compares below zero and is refused, 1.2.0
    // compares equal and passes. These local checks come first, so the core is not asked about a
    // peer they already rule out.
    if (!s.keyboard || s.platform == QLatin1String("Android") ||
        s.platform == QLatin1String("Mac OS") ||
        versionCmp(s.context, s.pi.version, QStringLiteral("1.2.0")) < 0)
        return {};
    // The count includes this session, so 1 means it is alone; with 2 the entry is left out.
    if (s.bind.peerGetSessionsCount(s.peerId, connTypeNumber(s.ffi.connType)) != 1)
        return {};
    return {textEntry(
        "Switch Sides", [sessionId = s.sessionId, peerId = s.peerId, dialogs = s.dialogs] {
            if (dialogs)
                reactive::spawn(showConfirmSwitchSidesDialog(sessionId, peerId, *dialogs),
                                "switch sides");
        })};
}

QList<TTextMenu> refreshEntries(const ControlsSession &s)
{
    if (s.pi.version.isEmpty())
        return {};
    // Display number and count are read when the entry is pressed, so the refresh goes to the
    // display shown then and not to the one shown when the menu was built.
    return {textEntry("Refresh", [session = s.session] {
        reactive::spawn(refreshVideo(session), "refresh video");
    })};
}

QList<TTextMenu> screenshotEntries(const ControlsSession &s)
{
    const std::optional<QString> supported = s.bind.sessionGetCommonSync(
        s.sessionId, QStringLiteral("is_screenshot_supported"), QString());
    // The core answers in text and only the exact word "true" counts. No answer at all is turned
    // into an empty string and so means not supported.
    if (supported.value_or(QString()) != QLatin1String("true"))
        return {};
    TTextMenu entry;
    // While a timer is stored the entry gets no onPressed and shows disabled, which keeps a second
    // request from being made while the first is pending. The choice is made per build.
    if (s.model.screenshotTimer()) {
        entry.child = [](WindowContext &c) {
            return translate(c, QStringLiteral("Taking screenshot")) + QStringLiteral(" ...");
        };
    } else {
        entry.child = translatedLabel(QStringLiteral("Take screenshot"));
        entry.onPressed = [session = s.session] {
            takeScreenshot(session);
        };
    }
    return {entry};
}

} // namespace

MenuLabel translatedLabel(const QString &key)
{
    // The key is copied into the label, which can be called later and repeatedly, each time with
    // the context whose language is wanted.
    return [key](WindowContext &context) {
        return translate(context, key);
    };
}

// The first call for a context's registry creates the seams with all functions empty; later calls
// find that same object, so what one caller installs the others see. Callers must test a function
// before calling it, as openNote does.
ToolbarSeams &ToolbarSeams::of(WindowContext &context)
{
    reactive::Registry &registry = context.registry();
    if (auto found = registry.tryFind<ToolbarSeams>())
        return *found;
    return *registry.putPermanent(QString(), std::make_shared<ToolbarSeams>());
}

QCoro::Task<void> handleOsPasswordAction(QUuid sessionId, QPointer<OverlayDialogManager> dialogs)
{
    if (!dialogs)
        co_return;
    // The flag is used up by the press it was meant for. After a click on the edit button the
    // entry's own press clears it and stops here, while a further press goes on to the password
    // even if the dialog is still open.
    if (editingOsPassword(dialogs)) {
        setEditingOsPassword(dialogs, false);
        co_return;
    }
    auto &bind = dialogs->context().platformFFI().ffiBind();
    // Two levels of optional: the outer one is empty when the read failed, the inner one when the
    // read worked but gave no value.
    const std::optional<std::optional<QString>> stored = co_await readStoredValue(
        "session_get_option", bind.sessionGetOption(sessionId, QStringLiteral("os-password")));
    // The session's dialog manager may have gone away during the read.
    if (!dialogs)
        co_return;
    // A failed read and a missing value both become an empty string here and lead to the dialog.
    // stored itself is kept, because the two cases are told apart again below.
    const QString password = stored.value_or(std::nullopt).value_or(QString());
    if (!password.isEmpty()) {
        co_await dialogs->context().platformFFI().ffiBind().sessionInputOsPassword(sessionId,
                                                                                   password);
        co_return;
    }
    // None stored: the dialog asks for one. One that could not be read the dialog reads itself,
    // and says when it cannot.
    std::optional<QString> shown;
    if (stored)
        shown = QString();
    // The true marks the dialog as opened to use the password on the peer;
    // handleOsPasswordEditIcon passes false, for a dialog that only stores it.
    co_await showSetOSPassword(sessionId, true, *dialogs, shown, clearEditingOsPassword(dialogs));
}

void handleOsPasswordEditIcon(QUuid sessionId, QPointer<OverlayDialogManager> dialogs)
{
    if (!dialogs)
        return;
    // Set before the dialog is started, so that the flag is already there when the same press
    // reaches the entry and handleOsPasswordAction.
    setEditingOsPassword(dialogs, true);
    reactive::spawn(showSetOSPassword(sessionId, false, *dialogs, std::nullopt,
                                      clearEditingOsPassword(dialogs)),
                    "os password");
}

// The order of the calls below is the order of the menu. For a session that is not a default
// connection the first three groups answer nothing, so only refresh and screenshot can appear.
QList<TTextMenu> toolbarControls(QWidget *caller, const QString &peerId, FFI &ffi)
{
    // The builders below capture this local by reference, which works because appendGroup runs
    // each one before it returns and keeps none of them.
    const ControlsSession session(caller, peerId, ffi);
    QList<TTextMenu> v;
    // Each group is built on its own: a core call that fails leaves out that group's entries and
    // never the others.
    appendGroup(v, "elevation", [&] { return elevationEntries(session); });
    appendGroup(v, "os password", [&] { return osPasswordEntries(session); });
    appendGroup(v, "clipboard keystrokes", [&] { return clipboardEntries(session); });
    if (session.isDefaultConn) {
        appendGroup(v, "new connections", [&] { return connectionEntries(session); });
        appendGroup(v, "note", [&] { return noteEntries(session); });
        // Added outside appendGroup, so the divider is there for every default connection, even
        // when the groups next to it are empty or were left out.
        v << TTextMenu::makeDivider();
        appendGroup(v, "remote device", [&] { return remoteDeviceEntries(session); });
        appendGroup(v, "switch sides", [&] { return switchSidesEntries(session); });
    }
    appendGroup(v, "refresh", [&] { return refreshEntries(session); });
    appendGroup(v, "screenshot", [&] { return screenshotEntries(session); });
    return v;
}

} // namespace lv
