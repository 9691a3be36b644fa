// The entry builders of the display and keyboard menus: view style, image quality, codec, the
// cursor and display switches, privacy mode and the mouse and keyboard switches.

#include "bridge/core_call_exception.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/display/canvas_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/quality_monitor_model.h"
#include "models/session/state_model.h"
#include "models/windows/window_position.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_image_quality_dialog.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/toolbar/toggle_privacy_mode_time.h"
#include "ui/toolbar/toolbar_entries.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

namespace lv {

Q_LOGGING_CATEGORY(lcDisplayEntries, "lumivane.remote.toolbar.display")

namespace {

// A key the map does not hold counts as granted, so it takes an explicit false to drop an entry.
// With an empty map every check made through here passes.
bool grantedPermission(const QMap<QString, bool> &permissions, const char *key)
{
    return permissions.value(QLatin1String(key), true);
}

// A peer that does not report the key yields an invalid QVariant, whose toBool() is false, so it
// is treated as not running Wayland.
bool isWayland(const PeerInfo &pi)
{
    return pi.platformAdditions.value(QStringLiteral("is_wayland")).toBool();
}

// What the switch builders of a session read first.
struct SessionEntryScope
{
    WindowContext &context;
    bridge::LumivaneImpl &bind;
    QUuid sessionId;
    // A reference into the session's ffiModel, not a copy. The builders read it before their first
    // wait, because the peer information can be replaced while they are suspended; after a wait,
    // fetch it again through ffiModel->pi().
    const PeerInfo &pi;

    static SessionEntryScope of(FFI &ffi)
    {
        WindowContext &context = ffi.context();
        return {context, context.platformFFI().ffiBind(), ffi.sessionId, ffi.ffiModel->pi()};
    }
};

// Flips a session toggle and answers its new value.
QCoro::Task<bool> flipToggle(QPointer<FFI> ffi, QString key)
{
    // A false answer means either that the toggle is now off or that the session has gone, so
    // callers that use the answer check ffi again before they act on it.
    if (!ffi)
        co_return false;
    auto &bind = ffi->context().platformFFI().ffiBind();
    const QUuid sessionId = ffi->sessionId;
    co_await bind.sessionToggleOption(sessionId, key);
    // The session can be destroyed while the call is pending, which sets the QPointer to null. The
    // new value is read back from the core instead of being worked out from the old one.
    if (!ffi)
        co_return false;
    co_return bind.sessionGetToggleOptionSync(sessionId, key);
}

QCoro::Task<void> setImageQuality(QPointer<FFI> ffi, QString peerId, QString value)
{
    if (!ffi)
        co_return;
    auto &bind = ffi->context().platformFFI().ffiBind();
    // The fixed qualities are complete once they are set; "custom" also needs a number from the
    // user and goes on to the dialog below.
    if (value != QLatin1String("custom")) {
        co_await bind.sessionSetImageQuality(ffi->sessionId, value);
        co_return;
    }
    // Spawned rather than awaited, so the dialog opens without waiting for the core to finish
    // switching to "custom".
    reactive::spawn(reactive::awaitCall(bind.sessionSetImageQuality(ffi->sessionId, value)),
                    "image quality");
    co_await customImageQualityDialog(ffi->sessionId, peerId, *ffi, sessionDialogManager(*ffi));
}

QCoro::Task<void> setCodecPreference(QPointer<FFI> ffi, QString value)
{
    if (!ffi)
        co_return;
    auto &bind = ffi->context().platformFFI().ffiBind();
    const QUuid sessionId = ffi->sessionId;
    // The option has to be in place first: sessionChangePreferCodec receives the session id alone
    // and carries no codec. The id was copied above, so ffi is not touched after the first wait.
    co_await bind.sessionPeerOption(sessionId, QStringLiteral("codec-preference"), value);
    co_await bind.sessionChangePreferCodec(sessionId);
}

QCoro::Task<void> toggleShowRemoteCursor(QPointer<FFI> ffi, QString peerId)
{
    // The shared state of this peer gets the value read back from the core, not the one the check
    // box asked for, so whoever reads the state agrees with the session.
    const bool shown = co_await flipToggle(ffi, QStringLiteral("show-remote-cursor"));
    if (ffi)
        ShowRemoteCursorState::find(ffi->context().registry(), peerId)->set(shown);
}

// showWasOff is what the menu saw when it was built. Turning follow on while the remote cursor was
// hidden sets the lock and then flips the cursor on as well, as a followed cursor has to be
// visible. With showWasOff false the cursor option is left alone.
QCoro::Task<void> toggleFollowRemoteCursor(QPointer<FFI> ffi, QString peerId, bool showWasOff)
{
    const bool follow = co_await flipToggle(ffi, QStringLiteral("follow-remote-cursor"));
    if (!ffi)
        co_return;
    // While this state is true, toolbarCursor builds the "Show remote cursor" entry without a
    // handler, so the cursor cannot be hidden while it is followed.
    ShowRemoteCursorLockState::find(ffi->context().registry(), peerId)->set(follow);
    if (showWasOff)
        co_await toggleShowRemoteCursor(ffi, peerId);
}

QCoro::Task<void> toggleZoomCursor(QPointer<FFI> ffi, QString peerId)
{
    // The result goes into the peer's PeerBoolOption as well, since that is where toolbarCursor
    // reads the check mark of "Zoom cursor" from.
    const bool zoom = co_await flipToggle(ffi, QStringLiteral("zoom-cursor"));
    if (ffi)
        PeerBoolOption::find(ffi->context().registry(), peerId, QStringLiteral("zoom-cursor"))
            ->set(zoom);
}

QCoro::Task<void> toggleQualityMonitor(QPointer<FFI> ffi)
{
    // The flip must have finished before the model checks, or it could still find the old setting.
    // The returned value is not needed, because the model does its own check.
    co_await flipToggle(ffi, QStringLiteral("show-quality-monitor"));
    if (ffi)
        co_await ffi->qualityMonitorModel->checkShowQualityMonitor(ffi->sessionId);
}

QCoro::Task<void> toggleTrueColour(QPointer<FFI> ffi)
{
    // The flip alone changes just the option; the codec change is requested afterwards, as in
    // setCodecPreference, so that it runs with the new setting.
    co_await flipToggle(ffi, QStringLiteral("i444"));
    if (ffi)
        co_await ffi->context().platformFFI().ffiBind().sessionChangePreferCodec(ffi->sessionId);
}

// Drops flipToggle's answer for options that have no shared state or model to bring up to date.
QCoro::Task<void> plainToggle(QPointer<FFI> ffi, QString key)
{
    co_await flipToggle(ffi, key);
}

QCoro::Task<void> setReverseWheel(QPointer<FFI> ffi, bool on)
{
    const QString value = on ? QStringLiteral("Y") : QStringLiteral("N");
    if (ffi)
        co_await ffi->context().platformFFI().ffiBind().sessionSetReverseMouseWheel(ffi->sessionId,
                                                                                    value);
}

// A check box that flips a session toggle.
TToggleMenu toggleEntry(FFI &ffi, const char *label, const QString &key, bool enabled)
{
    TToggleMenu entry;
    entry.child = translatedLabel(QString::fromLatin1(label));
    // Read once, while the menu is being built; the entry does not follow later changes of the
    // option.
    entry.value =
        ffi.context().platformFFI().ffiBind().sessionGetToggleOptionSync(ffi.sessionId, key);
    // Without a handler the entry is shown but cannot be switched. Callers also pass false when
    // they install a handler of their own that has more to do than the flip.
    if (enabled) {
        const QPointer<FFI> session(&ffi);
        // The handler flips the option and does not pass on the wanted value; v is just tested for
        // being present. It holds the session weakly, so a menu that outlives the session does
        // nothing.
        entry.onChanged = [session, key](std::optional<bool> v) {
            if (v)
                reactive::spawn(plainToggle(session, key), "toggle option");
        };
    }
    return entry;
}

// group is the value in force now and the same for all entries of one menu. When it equals none of
// their values, for instance because it is empty, no entry is the selected one.
TRadioMenu<QString> radioEntry(MenuLabel label, const QString &value, const QString &group,
                               std::function<void(std::optional<QString>)> onChanged)
{
    TRadioMenu<QString> entry;
    entry.child = std::move(label);
    entry.value = value;
    entry.groupValue = group;
    entry.onChanged = std::move(onChanged);
    return entry;
}

} // namespace

QCoro::Task<void> setSessionViewStyle(QPointer<FFI> ffi, QString value)
{
    if (!ffi)
        co_return;
    // The canvas is updated after the core has taken the new style, so the order of the two waits
    // matters; the session may have closed between them.
    co_await ffi->context().platformFFI().ffiBind().sessionSetViewStyle(ffi->sessionId, value);
    if (ffi)
        co_await ffi->canvasModel->updateViewStyle();
}

QCoro::Task<QList<TRadioMenu<QString>>> toolbarViewStyle(QPointer<FFI> ffi)
{
    if (!ffi)
        co_return {};
    // No answer becomes an empty string, which matches none of the three styles. Nothing after
    // this wait dereferences ffi, so it needs no second check here; the handler's coroutine makes
    // its own when it runs.
    const QString group =
        (co_await ffi->context().platformFFI().ffiBind().sessionGetViewStyle(ffi->sessionId))
            .value_or(QString());
    auto changed = [ffi](std::optional<QString> value) {
        if (value)
            reactive::spawn(setSessionViewStyle(ffi, *value), "view style");
    };
    co_return QList<TRadioMenu<QString>>{
        radioEntry(translatedLabel(QStringLiteral("Scale original")), QStringLiteral("original"),
                   group, changed),
        radioEntry(translatedLabel(QStringLiteral("Scale adaptive")), QStringLiteral("adaptive"),
                   group, changed),
        radioEntry(translatedLabel(QStringLiteral("Scale custom")), QStringLiteral("custom"), group,
                   changed)};
}

QCoro::Task<QList<TRadioMenu<QString>>> toolbarImageQuality(QString peerId, QPointer<FFI> ffi)
{
    if (!ffi)
        co_return {};
    const QString group =
        (co_await ffi->context().platformFFI().ffiBind().sessionGetImageQuality(ffi->sessionId))
            .value_or(QString());
    // peerId travels with the handler because choosing "custom" opens a dialog that needs it.
    auto changed = [ffi, peerId](std::optional<QString> value) {
        if (value)
            reactive::spawn(setImageQuality(ffi, peerId, *value), "image quality");
    };
    QList<TRadioMenu<QString>> v;
    v << radioEntry(translatedLabel(QStringLiteral("Good image quality")), QStringLiteral("best"),
                    group, changed);
    v << radioEntry(translatedLabel(QStringLiteral("Balanced")), QStringLiteral("balanced"), group,
                    changed);
    v << radioEntry(translatedLabel(QStringLiteral("Optimize reaction time")),
                    QStringLiteral("low"), group, changed);
    v << radioEntry(translatedLabel(QStringLiteral("Custom")), QStringLiteral("custom"), group,
                    changed);
    co_return v;
}

// An empty list means there is no codec choice to show: the session has gone, the core's answer
// cannot be read, or none of the four optional codecs is offered. Otherwise the list starts with
// Auto, and VP9 is in it whatever the answer says.
QCoro::Task<QList<TRadioMenu<QString>>> toolbarCodec(QPointer<FFI> ffi)
{
    if (!ffi)
        co_return {};
    auto &bind = ffi->context().platformFFI().ffiBind();
    const QUuid sessionId = ffi->sessionId;
    // The answer is JSON text, such as {"vp8":false,"av1":true,"h264":false}. That example ends up
    // as the entries Auto, VP9 and AV1.
    const QString alternatives = co_await bind.sessionAlternativeCodecs(sessionId);
    if (!ffi)
        co_return {};
    const QString preference =
        (co_await bind.sessionGetOption(sessionId, QStringLiteral("codec-preference")))
            .value_or(QString());
    if (!ffi)
        co_return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(alternatives.toUtf8(), &error);
    // Two separate failures: text that is not JSON, and valid JSON of another shape, such as an
    // array. The second sets no parse error, so the log message is chosen accordingly.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCDebug(lcDisplayEntries).noquote()
            << "Show Codec Preference err="
            << (error.error != QJsonParseError::NoError ? error.errorString()
                                                        : QStringLiteral("not an object"));
        co_return {};
    }
    const QJsonObject codecs = doc.object();
    QMap<QString, bool> offered;
    for (const char *key : {"vp8", "av1", "h264", "h265"}) {
        const QJsonValue value = codecs.value(QLatin1String(key));
        // A missing or null key passes and counts as not offered through toBool(false) below. A
        // value of any other type, say the string "true", rejects the whole answer instead of
        // skipping one codec.
        if (!value.isUndefined() && !value.isNull() && !value.isBool()) {
            qCDebug(lcDisplayEntries).noquote()
                << "Show Codec Preference err=" << key << "is not a bool";
            co_return {};
        }
        offered[QLatin1String(key)] = value.toBool(false);
    }
    // VP9 is not among the four keys, so if all of them are false the menu is left out entirely,
    // even though VP9 itself would have been listed.
    if (!std::any_of(offered.cbegin(), offered.cend(), [](bool b) { return b; }))
        co_return {};

    // Copied now, so the codec named in the Auto label is the one in use when the menu was built.
    const std::optional<QString> format = ffi->qualityMonitorModel->data().codecText;
    auto changed = [ffi](std::optional<QString> value) {
        if (value)
            reactive::spawn(setCodecPreference(ffi, *value), "codec preference");
    };
    auto plain = [](const char *text) {
        // The lambda keeps the bare pointer, so text must outlive the menu; the string literals
        // passed below do. Codec names are shown untranslated.
        return MenuLabel([text](WindowContext &) { return QString::fromLatin1(text); });
    };
    QList<TRadioMenu<QString>> v;
    v << radioEntry(
        [preference, format](WindowContext &context) {
            QString text = translate(context, QStringLiteral("Auto"));
            // The codec in use is added only while Auto is the stored preference: with "auto" and
            // VP9 the label reads "Auto (VP9)". With a stored "h264", or nothing stored, it is
            // plain "Auto".
            if (preference == QLatin1String("auto") && format)
                text += QStringLiteral(" (") + *format + QStringLiteral(")");
            return text;
        },
        QStringLiteral("auto"), preference, changed);
    if (offered.value(QStringLiteral("vp8")))
        v << radioEntry(plain("VP8"), QStringLiteral("vp8"), preference, changed);
    v << radioEntry(plain("VP9"), QStringLiteral("vp9"), preference, changed);
    if (offered.value(QStringLiteral("av1")))
        v << radioEntry(plain("AV1"), QStringLiteral("av1"), preference, changed);
    if (offered.value(QStringLiteral("h264")))
        v << radioEntry(plain("H264"), QStringLiteral("h264"), preference, changed);
    if (offered.value(QStringLiteral("h265")))
        v << radioEntry(plain("H265"), QStringLiteral("h265"), preference, changed);
    co_return v;
}

// Builds the cursor switches and, on the way, brings the peer's shared lock and show states into
// line with the core. It is therefore not a pure query: it can switch the remote cursor on.
QCoro::Task<QList<TToggleMenu>> toolbarCursor(QString peerId, QPointer<FFI> ffi)
{
    QList<TToggleMenu> v;
    if (!ffi)
        co_return v;
    const auto [context, bind, sessionId, pi] = SessionEntryScope::of(*ffi);
    const bool android = pi.platform == QLatin1String("Android");
    const bool cursorCondition = !android && !ffi->canvasModel->cursorEmbedded() && !isWayland(pi);
    const bool multiUi = bind.sessionIsMultiUiSession(sessionId);
    // Includes cursorCondition, so whenever the follow entries are built the show entry already
    // stands first in the list. A 1.2.4 peer with two displays, viewed at display 0 in a session
    // that is not multi-UI, qualifies; with one display, or with currentDisplay at -1, it does
    // not.
    const bool followCondition = cursorCondition &&
                                 versionCmp(context, pi.version, QStringLiteral("1.2.4")) >= 0 &&
                                 pi.displays.size() > 1 && pi.currentDisplay != -1 && !multiUi;
    const auto showState = ShowRemoteCursorState::find(context.registry(), peerId);
    const auto lockState = ShowRemoteCursorLockState::find(context.registry(), peerId);

    // 1
    if (cursorCondition) {
        // Here followCondition is false, so no follow entry is built that could release the lock.
        // A lock left from an earlier state would keep the show entry disabled, so it is cleared
        // before lockState is read below.
        if (pi.currentDisplay == -1 || multiUi)
            lockState->set(false);
        TToggleMenu entry;
        entry.child = translatedLabel(QStringLiteral("Show remote cursor"));
        entry.value = showState->value();
        // In view-only mode, or while following holds the lock, the entry stays visible but gets
        // no handler.
        if (!ffi->ffiModel->viewOnly() && !lockState->value())
            entry.onChanged = [ffi, peerId](std::optional<bool> value) {
                if (value)
                    reactive::spawn(toggleShowRemoteCursor(ffi, peerId), "show remote cursor");
            };
        v << entry;
    }
    // 2 and 3
    if (followCondition) {
        const bool follow =
            bind.sessionGetToggleOptionSync(sessionId, QStringLiteral("follow-remote-cursor"));
        const bool show =
            bind.sessionGetToggleOptionSync(sessionId, QStringLiteral("show-remote-cursor"));
        // The core's option is the source; the shared state is overwritten with it each time the
        // follow entries are built.
        lockState->set(follow);
        // Following with the cursor hidden is corrected here: with follow on and show off, the
        // flip turns show on. If show is already on, nothing is flipped, as a flip would hide it.
        if (follow && !show) {
            const bool shown = co_await flipToggle(ffi, QStringLiteral("show-remote-cursor"));
            if (!ffi)
                co_return {};
            showState->set(shown);
            // The show entry above was built before: it now shows the forced cursor, locked.
            if (!v.isEmpty()) {
                v.first().value = shown;
                v.first().onChanged = nullptr;
            }
        }
        TToggleMenu entry;
        entry.child = translatedLabel(QStringLiteral("Follow remote cursor"));
        entry.value = follow;
        // show still holds the value from before the correction above. If follow was on and show
        // had to be forced on, switching follow off flips show again and so hides the cursor as it
        // was before.
        entry.onChanged = [ffi, peerId, show](std::optional<bool> value) {
            if (value)
                reactive::spawn(toggleFollowRemoteCursor(ffi, peerId, !show),
                                "follow remote cursor");
        };
        v << entry;
        v << toggleEntry(*ffi, "Follow remote window focus", QStringLiteral("follow-remote-window"),
                         true);
    }
    // 4
    const QString style = (co_await bind.sessionGetViewStyle(sessionId)).value_or(QString());
    if (!ffi)
        co_return {};
    // This entry does not depend on cursorCondition, so a Wayland peer can have it too. A style
    // the core did not report is empty, differs from "original" and lets the entry through.
    if (style != QLatin1String("original") && !android) {
        TToggleMenu entry;
        entry.child = translatedLabel(QStringLiteral("Zoom cursor"));
        entry.value =
            PeerBoolOption::find(context.registry(), peerId, QStringLiteral("zoom-cursor"))
                ->value();
        entry.onChanged = [ffi, peerId](std::optional<bool> value) {
            if (value)
                reactive::spawn(toggleZoomCursor(ffi, peerId), "zoom cursor");
        };
        v << entry;
    }
    co_return v;
}

// Apart from the quality monitor, what appears depends on the connection type, the permissions,
// the peer and the screens. View-only mode removes none of the entries; it takes the handler from
// the file, clipboard and lock switches.
QCoro::Task<QList<TToggleMenu>> toolbarDisplayToggle(QString peerId, QPointer<FFI> ffi)
{
    QList<TToggleMenu> v;
    if (!ffi)
        co_return v;
    const auto [context, bind, sessionId, pi] = SessionEntryScope::of(*ffi);
    // A reference into the model, used before the wait for the screen list and not after it.
    const QMap<QString, bool> &perms = ffi->ffiModel->permissions();
    const bool isDefaultConn = ffi->connType == ConnType::defaultConn;
    const bool keyboard = grantedPermission(perms, "keyboard");
    const bool viewOnly = ffi->ffiModel->viewOnly();
    const QPointer<FFI> session = ffi;

    // 1
    {
        // Built with enabled false just to skip the plain handler; the one set below also makes
        // the quality monitor model check the option again.
        TToggleMenu entry = toggleEntry(*ffi, "Show quality monitor",
                                        QStringLiteral("show-quality-monitor"), false);
        entry.onChanged = [session](std::optional<bool> value) {
            if (value)
                reactive::spawn(toggleQualityMonitor(session), "quality monitor");
        };
        v << entry;
    }
    // 2
    if (isDefaultConn && grantedPermission(perms, "audio"))
        v << toggleEntry(*ffi, "Mute", QStringLiteral("disable-audio"), true);
    // 3
    if (isDefaultConn && keyboard && grantedPermission(perms, "file")) {
        // Peers before 1.2.4 are judged by platform alone, later ones by what both sides report. A
        // 1.2.3 peer on Linux gets no entry; a 1.2.4 one does if this side has a file clipboard
        // and the peer sent the key. The key's presence counts, its value is not looked at.
        const bool older = versionCmp(context, pi.version, QStringLiteral("1.2.4")) < 0;
        const bool fileClipboard =
            older ? pi.platform == QLatin1String("Windows")
                  : bind.mainHasFileClipboard() &&
                        pi.platformAdditions.contains(QStringLiteral("has_file_clipboard"));
        if (fileClipboard)
            v << toggleEntry(*ffi, "Enable file copy and paste",
                             QStringLiteral("enable-file-copy-paste"), !viewOnly);
    }
    // 4
    if (isDefaultConn && keyboard && grantedPermission(perms, "clipboard")) {
        TToggleMenu entry =
            toggleEntry(*ffi, "Disable clipboard", QStringLiteral("disable-clipboard"), !viewOnly);
        // In view-only mode the box is shown ticked whatever the stored option says, and
        // toggleEntry was given no handler, so it cannot be unticked.
        if (viewOnly)
            entry.value = true;
        v << entry;
    }
    // 5
    if (isDefaultConn && keyboard && pi.platform != QLatin1String("Android"))
        v << toggleEntry(*ffi, "Lock after session end", QStringLiteral("lock-after-session-end"),
                         !viewOnly);
    // 6
    const auto privacy = PrivacyModeState::tryFind(context.registry(), peerId);
    // A peer without a privacy state counts the same as one whose state is empty: privacy mode is
    // off. While it is on, this entry is left out.
    if (pi.isSupportMultiUiSession && (!privacy || privacy->value().isEmpty()) &&
        pi.displaysCount.value() > 1 &&
        bind.mainGetUserDefaultOption(QStringLiteral("show_monitors_toolbar")) ==
            QLatin1String("Y")) {
        TToggleMenu entry;
        entry.child = translatedLabel(QStringLiteral("Show displays as individual windows"));
        entry.value = bind.sessionGetDisplaysAsIndividualWindows(sessionId).value_or(QString()) ==
                      QLatin1String("Y");
        // Unlike the toggles above, this stores the chosen value as "Y" or "N" instead of
        // flipping, so choosing the same value twice changes nothing more.
        entry.onChanged = [session](std::optional<bool> value) {
            if (value && session)
                reactive::spawn(
                    reactive::awaitCall(session->context()
                                            .platformFFI()
                                            .ffiBind()
                                            .sessionSetDisplaysAsIndividualWindows(
                                                session->sessionId, *value ? QStringLiteral("Y")
                                                                           : QStringLiteral("N"))),
                    "displays as windows");
        };
        v << entry;
    }
    // 7
    if (pi.isSupportMultiUiSession) {
        // These are the screens on this side, not the peer's displays. Fetching them suspends the
        // builder, so from here on neither pi nor perms may be used without reading it again.
        const QList<QRectF> screens = co_await WindowFrames::of(context).getScreenRectList();
        if (!ffi)
            co_return {};
        if (screens.size() > 1) {
            TToggleMenu entry;
            entry.child =
                translatedLabel(QStringLiteral("Use all my displays for the remote session"));
            entry.value = bind.sessionGetUseAllMyDisplaysForTheRemoteSession(sessionId).value_or(
                              QString()) == QLatin1String("Y");
            entry.onChanged = [session](std::optional<bool> value) {
                if (value && session)
                    reactive::spawn(reactive::awaitCall(
                                        session->context()
                                            .platformFFI()
                                            .ffiBind()
                                            .sessionSetUseAllMyDisplaysForTheRemoteSession(
                                                session->sessionId, *value ? QStringLiteral("Y")
                                                                           : QStringLiteral("N"))),
                                    "use all my displays");
            };
            v << entry;
        }
    }
    // 8, read anew: a tab closed during the wait above replaced the peer information that pi
    // refers to.
    const std::optional<QString> format = ffi->qualityMonitorModel->data().codecText;
    const QString version = ffi->ffiModel->pi().version;
    // Depends on the codec in use now, not on the preferred one: with H264, or before a codec is
    // known, there is no entry.
    if (versionCmp(context, version, QStringLiteral("1.2.4")) >= 0 && format &&
        (*format == QLatin1String("AV1") || *format == QLatin1String("VP9"))) {
        TToggleMenu entry = toggleEntry(*ffi, "True color (4:4:4)", QStringLiteral("i444"), false);
        entry.onChanged = [session](std::optional<bool> value) {
            if (value)
                reactive::spawn(toggleTrueColour(session), "true colour");
        };
        v << entry;
    }
    co_return v;
}

// The result depends on the peer's supported_privacy_mode_impl. Not reported: one switch that
// flips the "privacy-mode" option. One usable pair: the same switch, bound to that pair's key.
// Several: a check box for each. Reported but without a usable pair: an empty list.
QList<TToggleMenu>
toolbarPrivacyMode(const std::shared_ptr<reactive::Rx<QString>> &privacyModeState, FFI &ffi)
{
    WindowContext &context = ffi.context();
    const QPointer<FFI> session(&ffi);
    const QPointer<WindowContext> window(&context);
    const QUuid sessionId = ffi.sessionId;
    const auto state = privacyModeState;
    // The state holds the key of the active implementation and is empty while privacy mode is off.
    // A null state counts as off.
    const bool on = state && !state->value().isEmpty();

    // The single switch, with its toggle function.
    auto defaultMenu = [&](std::function<void()> toggle) {
        // This lambda may capture by reference because it runs just within this function. The
        // handlers it creates outlive the call, so they capture the session weakly and toggle by
        // value.
        TToggleMenu entry;
        entry.child = translatedLabel(QStringLiteral("Privacy mode"));
        entry.value = on;
        if (!ffi.ffiModel->viewOnly())
            entry.onChanged = [session, toggle](std::optional<bool> value) {
                if (!value || !session)
                    return;
                // Looked up when the user clicks, since the display may have changed after the
                // menu was built. Numbering starts at 0: with currentDisplay 1, the second
                // display, the user is asked to go to Display 1 and nothing is toggled, while 0
                // and -1 go ahead.
                const int display = session->ffiModel->pi().currentDisplay;
                if (display != 0 && display != -1) {
                    msgBox(session->sessionId, QStringLiteral("custom-nook-nocancel-hasclose"),
                           QStringLiteral("info"),
                           QStringLiteral("Please switch to Display 1 first"), QString(),
                           sessionDialogManager(*session));
                    return;
                }
                toggle();
            };
        return entry;
    };

    const QVariant impls =
        ffi.ffiModel->pi().platformAdditions.value(QStringLiteral("supported_privacy_mode_impl"));
    if (!impls.isValid() || impls.isNull())
        return {defaultMenu([window, sessionId] {
            if (!window)
                return;
            reactive::spawn(reactive::awaitCall(window->platformFFI().ffiBind().sessionToggleOption(
                                sessionId, QStringLiteral("privacy-mode"))),
                            "privacy mode");
            // Stamped right away, not once the core has answered, so that the grace is already
            // running when the toggle brings up a dialog.
            TogglePrivacyModeTime::of(*window).setNow();
        })};
    QList<std::pair<QString, QString>> list;
    for (const QVariant &item : impls.toList()) {
        const QVariantList pair = item.toList();
        // An item is a [key, name] pair; shorter ones are dropped before counting. Of two reported
        // items, one without a name leaves a single pair and so leads to the single switch.
        if (pair.size() >= 2)
            list.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    if (list.isEmpty())
        return {};
    if (list.size() == 1) {
        const QString key = list.first().first;
        return {defaultMenu([window, sessionId, key, state] {
            if (!window)
                return;
            // Worked out from the state at the time of the click and not from the box, which may
            // be out of date: a non-empty state gives false, an empty or missing one true.
            const bool turnOn = !state || state->value().isEmpty();
            reactive::spawn(
                reactive::awaitCall(window->platformFFI().ffiBind().sessionTogglePrivacyMode(
                    sessionId, key, turnOn)),
                "privacy mode");
            TogglePrivacyModeTime::of(*window).setNow();
        })};
    }
    QList<TToggleMenu> v;
    for (const auto &[key, name] : list) {
        TToggleMenu entry;
        entry.child = translatedLabel(name);
        // The box is ticked when its own key is the active one; if another implementation is
        // active it stays clear.
        entry.value = state && state->value() == key;
        // A copy: a structured binding cannot be captured by every compiler in use (clang 14).
        entry.onChanged = [window, sessionId, key = key](std::optional<bool> value) {
            if (!value || !window)
                return;
            TogglePrivacyModeTime::of(*window).setNow();
            reactive::spawn(
                reactive::awaitCall(window->platformFFI().ffiBind().sessionTogglePrivacyMode(
                    sessionId, key, *value)),
                "privacy mode");
        };
        v << entry;
    }
    return v;
}

// True for an installed Windows peer that also passes one of the two Idd checks; neither being
// installed nor the driver is enough by itself.
bool showVirtualDisplayMenu(FFI &ffi)
{
    const PeerInfo &pi = ffi.ffiModel->pi();
    return pi.platform == QLatin1String("Windows") && pi.isInstalled() &&
           (pi.isLumiVaneIdd() || pi.isAmyuniIdd());
}

// Every entry needs the keyboard permission, so without it the list is empty. In view-only mode
// relative mouse mode is left out, while the others stay visible without a handler. Nothing here
// waits, so pi stays usable to the end.
QList<TToggleMenu> toolbarKeyboardToggles(FFI &ffi)
{
    QList<TToggleMenu> v;
    WindowContext &context = ffi.context();
    auto &bind = context.platformFFI().ffiBind();
    const QUuid sessionId = ffi.sessionId;
    const PeerInfo &pi = ffi.ffiModel->pi();
    const bool keyboard = grantedPermission(ffi.ffiModel->permissions(), "keyboard");
    const bool viewOnly = ffi.ffiModel->viewOnly();
    const QPointer<FFI> session(&ffi);
    // 1
    if (keyboard && pi.platform == QLatin1String("Mac OS"))
        v << toggleEntry(ffi, "Swap control-command key", QStringLiteral("allow_swap_key"),
                         !viewOnly);
    // 2
    if (ffi.connType == ConnType::defaultConn && keyboard && !viewOnly &&
        ffi.inputModel->isRelativeMouseModeSupported()) {
        TToggleMenu entry;
        entry.child = translatedLabel(QStringLiteral("Relative mouse mode"));
        entry.value = ffi.inputModel->relativeMouseMode().value();
        entry.onChanged = [session](std::optional<bool> value) {
            if (!value || !session)
                return;
            auto &mode = session->inputModel->relativeMouseMode();
            // Remembered before the attempt, so that the value can be put back if the switch is
            // refused.
            const bool before = mode.value();
            // A refused switch (the input model says why) leaves it as it was.
            if (!session->inputModel->setRelativeMouseMode(*value))
                mode.set(before);
        };
        v << entry;
    }
    // 3
    if (keyboard) {
        QString reverse = bind.sessionGetReverseMouseWheelSync(sessionId).value_or(QString());
        // The session's own setting wins, and the user default fills in when there is none. An
        // empty session value with default "Y" gives a ticked box; a session "N" stays clear
        // despite that default.
        if (reverse.isEmpty())
            reverse = bind.mainGetUserDefaultOption(QStringLiteral("reverse_mouse_wheel"));
        TToggleMenu entry;
        entry.child = translatedLabel(QStringLiteral("Reverse mouse wheel"));
        entry.value = reverse == QLatin1String("Y");
        if (!viewOnly)
            entry.onChanged = [session](std::optional<bool> value) {
                if (value)
                    reactive::spawn(setReverseWheel(session, *value), "reverse mouse wheel");
            };
        v << entry;
    }
    // 4
    if (keyboard)
        v << toggleEntry(ffi, "swap-left-right-mouse", QStringLiteral("swap-left-right-mouse"),
                         !viewOnly);
    return v;
}

} // namespace lv
