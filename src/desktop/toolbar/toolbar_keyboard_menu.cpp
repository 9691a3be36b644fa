/*
 * Builds the rows of the session toolbar's keyboard menu and carries out what they switch. The
 * button asks for the rows at every opening; keyboardMenuChildren then hands a table of group
 * coroutines to buildMenuGroups, with a MenuScope naming the peer, the session and the window. A
 * row reflects the session as it was when its group ran, and a row without a callback is shown
 * disabled. Pressing a row spawns a coroutine that changes the core first and updates the
 * session's models afterwards. The session can go away at a suspension point, so it is held by
 * QPointer and tested again before further use.
 */
#include "desktop/toolbar/toolbar_keyboard_menu.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/toolbar/kb_layout_type_chooser.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "desktop/toolbar/toolbar_menu_groups.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "reactive/tasks.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/dialogs/trackpad_speed_dialog.h"
#include "ui/theme.h"
#include "ui/toolbar/toolbar_entries.h"
#include "ui/widgets/app_images.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>

namespace lv {

Q_LOGGING_CATEGORY(lcKeyboardMenu, "lumivane.remote.toolbar.menus")

namespace {

// Added to the usual left padding of 12, so that a subordinate row starts at 12 + 26 = 38 pixels.
constexpr int kIndent = 26;

// The parameters are taken by value because the coroutine outlives the press that spawned it;
// references into the menu row's callback could dangle after the first suspension.
QCoro::Task<void> chooseKeyboardMode(QPointer<FFI> ffi, QString mode)
{
    if (!ffi)
        co_return;
    co_await ffi->context().platformFFI().ffiBind().sessionSetKeyboardMode(ffi->sessionId, mode);
    // The input model is updated only once the core has finished the change, and only if the
    // session survived the wait.
    if (ffi)
        co_await ffi->inputModel->updateKeyboardMode();
}

// The order matters: the source decides which modes may be offered (see onlyKeyboardMode), so the
// mode is checked after the source is set, and the input model is updated last.
QCoro::Task<void> chooseInputSource(QPointer<FFI> ffi, QString source)
{
    if (!ffi)
        co_return;
    co_await ffi->context().stateGlobal().setInputSource(ffi->sessionId, source);
    if (!ffi)
        co_return;
    co_await ffi->ffiModel->checkDesktopKeyboardMode();
    if (ffi)
        co_await ffi->inputModel->updateKeyboardMode();
}

// Flips a session toggle and answers the value the core then reads (fallback when it has none);
// none when the session went meanwhile.
QCoro::Task<std::optional<bool>> flipAndReadToggle(QPointer<FFI> ffi, QString key, bool fallback)
{
    if (!ffi)
        co_return std::nullopt;
    auto &bind = ffi->context().platformFFI().ffiBind();
    // A copy, so that the calls after a suspension need not reach through the session for its id.
    const QUuid sessionId = ffi->sessionId;
    co_await bind.sessionToggleOption(sessionId, key);
    if (!ffi)
        co_return std::nullopt;
    // The value is read back rather than assumed, so a toggle the core did not carry out shows as
    // it really stands. With fallback true, an answer of false gives false, and no answer gives
    // true.
    const bool value = (co_await bind.sessionGetToggleOption(sessionId, key)).value_or(fallback);
    if (!ffi)
        co_return std::nullopt;
    co_return value;
}

// Flips view mode, then brings both model flags in line with the core. The chosen value serves
// only as the fallback for a toggle the core has no value for.
QCoro::Task<void> switchViewMode(QPointer<FFI> ffi, QString peerId, bool chosen)
{
    const std::optional<bool> viewOnly =
        co_await flipAndReadToggle(ffi, QStringLiteral("view-only"), chosen);
    if (!viewOnly)
        co_return;
    // A value from flipAndReadToggle means the session was still there when it returned, so ffi
    // needs no test of its own here.
    ffi->ffiModel->setViewOnly(peerId, *viewOnly);
    // Read without flipping, after the view-mode change, so that the model shows the pointer
    // setting the core holds now.
    const bool showMine = (co_await ffi->context().platformFFI().ffiBind().sessionGetToggleOption(
                               ffi->sessionId, QStringLiteral("show-my-cursor")))
                              .value_or(chosen);
    if (ffi)
        ffi->ffiModel->setShowMyCursor(showMine);
}

// Turning the pointer on also turns view mode on if it was off; turning it off leaves view mode as
// it is.
QCoro::Task<void> switchShowMyCursor(QPointer<FFI> ffi, QString peerId, bool chosen)
{
    const std::optional<bool> shown =
        co_await flipAndReadToggle(ffi, QStringLiteral("show-my-cursor"), chosen);
    if (!shown)
        co_return;
    ffi->ffiModel->setShowMyCursor(*shown);
    // Showing this side's pointer to the peer only makes sense while not controlling it.
    if (*shown && !ffi->ffiModel->viewOnly()) {
        // This call flips the option and does not set it, so the viewOnly() test above is
        // essential: with view mode already on, a second flip would turn it off.
        const std::optional<bool> viewOnly =
            co_await flipAndReadToggle(ffi, QStringLiteral("view-only"), chosen);
        if (viewOnly)
            ffi->ffiModel->setViewOnly(peerId, *viewOnly);
    }
}

QCoro::Task<QList<PopupMenuItem>> openKeyboardMenu(QString peerId, QPointer<FFI> ffi)
{
    co_return co_await keyboardMenuChildren(peerId, ffi);
}

// The keyboard menu's groups, in their order in the menu. Each reads the session as it is when
// its turn comes.

// The mode offered by the input source alone, if it restricts them.
std::optional<QString> onlyKeyboardMode(FFI &ffi)
{
    // Under "Input source 2" map wins over legacy: with both supported the answer is map, with
    // legacy alone it is legacy. With neither, the answer is none, which means no restriction, and
    // the caller's own support test still applies.
    WindowContext &context = ffi.context();
    auto &bind = context.platformFFI().ffiBind();
    if (context.stateGlobal().getInputSource() != QLatin1String("Input source 2"))
        return std::nullopt;
    if (bind.sessionIsKeyboardModeSupported(ffi.sessionId, QStringLiteral("map")))
        return QStringLiteral("map");
    if (bind.sessionIsKeyboardModeSupported(ffi.sessionId, QStringLiteral("legacy")))
        return QStringLiteral("legacy");
    return std::nullopt;
}

// Offers the modes that pass the filters below, in the order of kModes. The filters add up, so the
// group may come out empty, and no row is selected when the current mode is filtered out.
MenuGroup keyboardModeGroup(MenuScope s)
{
    auto &bind = s.window->platformFFI().ffiBind();
    const QUuid sessionId = s.ffi->sessionId;
    const QString mode =
        (co_await bind.sessionGetKeyboardMode(sessionId)).value_or(QStringLiteral("legacy"));
    if (!s.alive())
        co_return {};
    const QPointer<FFI> ffi = s.ffi;
    // Nothing suspends from here to the end, so this reference into the model and the session
    // pointer stay usable without another test.
    const PeerInfo &pi = ffi->ffiModel->pi();
    const bool viewOnly = ffi->ffiModel->viewOnly();
    const std::optional<QString> only = onlyKeyboardMode(*ffi);
    const bool wayland = pi.platformAdditions.value(QStringLiteral("is_wayland")).toBool();
    static const std::pair<const char *, const char *> kModes[] = {
        {"legacy", "Legacy mode"}, {"map", "Map mode"}, {"translate", "Translate mode"}};
    QList<PopupMenuItem> items;
    for (const auto &[key, label] : kModes) {
        const QString value = QString::fromLatin1(key);
        if (only && *only != value)
            continue;
        if (!bind.sessionIsKeyboardModeSupported(sessionId, value))
            continue;
        if (wayland && value == QLatin1String("legacy"))
            continue;
        // A Wayland peer gets this mode from 1.4.6 on: 1.4.5 compares below it and is skipped,
        // 1.4.6 compares equal and is kept.
        if (wayland && value == QLatin1String("translate") &&
            versionCmp(*s.window, pi.version, QStringLiteral("1.4.6")) < 0)
            continue;
        const bool translateMode = value == QLatin1String("translate");
        // The label is translated when it is run, not here, so the row can follow a change of
        // language. The captured pointer is to a string literal and stays valid.
        const MenuLabel text = [label = label, translateMode](WindowContext &c) {
            return translate(c, QString::fromLatin1(label)) +
                   (translateMode ? QStringLiteral(" beta") : QString());
        };
        // Left empty in view mode, which makes rdoMenuButton show the row disabled, with its
        // selection still visible.
        std::function<void()> chosen;
        if (!viewOnly)
            chosen = [ffi, value] {
                reactive::spawn(chooseKeyboardMode(ffi, value), "keyboard mode");
            };
        items << rdoMenuButton(*s.window, ffi, text, value == mode, chosen, true);
    }
    co_return items;
}

// The local keyboard's layout type.
MenuGroup layoutTypeGroup(MenuScope s)
{
    const QString local = getLocalPlatformForKBLayoutType(s.ffi->ffiModel->pi().platform);
    if (local.isEmpty())
        co_return {};
    WindowContext &context = *s.window;
    const QPointer<FFI> session = s.ffi;
    std::function<void()> pressed;
    if (!session->ffiModel->viewOnly())
        pressed = [session, local] {
            // The menu may still be open when the session goes, so the press tests it again.
            if (session)
                showKBLayoutTypeChooser(local, sessionDialogManager(*session));
        };
    KBLayoutType &type = KBLayoutType::of(context);
    // The type is captured by reference and read whenever the label is run, so the object must
    // outlive the menu's rows.
    const MenuLabel label = [&type](WindowContext &c) {
        return translate(c, QStringLiteral("Local keyboard type")) + QStringLiteral(": ") +
               type.value();
    };
    // The divider belongs to the group, so a group that returned early leaves no stray line
    // behind.
    QList<PopupMenuItem> items{toolbarMenuDivider(nullptr)};
    items << toolbarMenuButton(context, session, label, pressed, [](QWidget *row) {
        auto *mark = new QLabel(row);
        mark->setPixmap(themedIcon(QStringLiteral("settings.svg"), 16, row));
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        return mark;
    });
    co_return items;
}

// The input sources, when there is a choice.
MenuGroup inputSourceGroup(MenuScope s)
{
    WindowContext &context = *s.window;
    const QString sources = context.platformFFI().ffiBind().mainSupportedInputSource();
    if (sources.isEmpty())
        co_return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(sources.toUtf8(), &error);
    // This one test catches both text that does not parse and valid JSON of another shape, such as
    // an object; the message tells the two apart.
    if (!doc.isArray()) {
        qCDebug(lcKeyboardMenu).noquote()
            << "Failed to decode " + sources + ", " +
                   (error.error != QJsonParseError::NoError ? error.errorString()
                                                            : QStringLiteral("not a list"));
        co_return {};
    }
    if (doc.array().size() < 2)
        co_return {};
    const QPointer<FFI> ffi = s.ffi;
    const bool viewOnly = ffi->ffiModel->viewOnly();
    const QString current = context.stateGlobal().getInputSource();
    QList<PopupMenuItem> items{toolbarMenuDivider(nullptr)};
    // An entry is a pair of key and label: ["a", "b"] gives the key a and the label b. An entry of
    // another shape reads as empty strings instead of failing.
    for (const QJsonValue &pair : doc.array()) {
        const QJsonArray entry = pair.toArray();
        const QString key = entry.at(0).toString();
        const QString label = entry.at(1).toString();
        std::function<void()> chosen;
        if (!viewOnly)
            chosen = [ffi, key] {
                reactive::spawn(chooseInputSource(ffi, key), "input source");
            };
        items << rdoMenuButton(context, ffi, translatedLabel(label), key == current, chosen, true);
    }
    co_return items;
}

// View mode and showing this side's pointer.
MenuGroup viewModeGroup(MenuScope s)
{
    WindowContext &context = *s.window;
    const QPointer<FFI> ffi = s.ffi;
    const QString peerId = s.peerId;
    FfiModel &model = *ffi->ffiModel;
    const PeerInfo &pi = model.pi();
    std::function<void(std::optional<bool>)> viewModeChanged;
    // Without this callback the row stays visible but disabled: a peer at 1.1.9 gets that, one at
    // 1.2.0 can switch if the keyboard permission is there. View mode itself does not disable the
    // row, since it is also the way out of that mode.
    if (versionCmp(context, pi.version, QStringLiteral("1.2.0")) >= 0 && model.keyboard())
        viewModeChanged = [ffi, peerId](std::optional<bool> v) {
            if (v)
                reactive::spawn(switchViewMode(ffi, peerId, *v), "view mode");
        };
    QList<PopupMenuItem> items;
    items << ckbMenuButton(context, ffi, translatedLabel(QStringLiteral("View Mode")),
                           model.viewOnly(), viewModeChanged);
    static const QStringList desktops{QStringLiteral("Windows"), QStringLiteral("Mac OS"),
                                      QStringLiteral("Linux")};
    // The match is exact and case-sensitive, so a platform reported under another spelling gets no
    // pointer row.
    if (desktops.contains(pi.platform)) {
        PopupMenuItem mine = ckbMenuButton(
            context, ffi, translatedLabel(QStringLiteral("Show my cursor")), model.showMyCursor(),
            [ffi, peerId](std::optional<bool> v) {
                if (v)
                    reactive::spawn(switchShowMyCursor(ffi, peerId, *v), "show my cursor");
            });
        mine.padding = QMargins(12 + kIndent, 0, 12, 0);
        items << mine;
    }
    co_return items;
}

// The mouse and keyboard switches.
MenuGroup mouseKeyboardTogglesGroup(MenuScope s)
{
    const QList<TToggleMenu> toggles = toolbarKeyboardToggles(*s.ffi);
    if (toggles.isEmpty())
        co_return {};
    QList<PopupMenuItem> items = toggleItems(*s.window, s.ffi, toggles);
    // This group's divider trails its rows, setting them apart from what follows, and is absent
    // when there are no switches.
    items << toolbarMenuDivider(nullptr);
    co_return items;
}

// A missing keyboard permission removes the row altogether, while view mode only disables it.
MenuGroup trackpadSpeedGroup(MenuScope s)
{
    const QPointer<FFI> ffi = s.ffi;
    if (!ffi->ffiModel->keyboard())
        co_return {};
    std::function<void()> pressed;
    if (!ffi->ffiModel->viewOnly())
        pressed = [ffi] {
            if (ffi)
                reactive::spawn(trackpadSpeedDialog(ffi->sessionId, *ffi), "trackpad speed");
        };
    PopupMenuItem speed = toolbarMenuButton(
        *s.window, ffi, translatedLabel(QStringLiteral("Trackpad speed")), pressed);
    speed.padding = QMargins(12 + kIndent, 0, 12, 0);
    co_return QList<PopupMenuItem>{speed};
}

// Needs an Android peer of at least 1.2.7; for 1.2.6 or another platform the group is empty,
// divider included.
MenuGroup androidKeysGroup(MenuScope s)
{
    const QPointer<FFI> ffi = s.ffi;
    const PeerInfo &pi = ffi->ffiModel->pi();
    if (pi.platform != QLatin1String("Android") ||
        versionCmp(*s.window, pi.version, QStringLiteral("1.2.7")) < 0)
        co_return {};
    using Action = QCoro::Task<void> (InputModel::*)();
    static const std::pair<const char *, Action> kActions[] = {
        {"Back", &InputModel::onMobileBack},
        {"Home", &InputModel::onMobileHome},
        {"Apps", &InputModel::onMobileApps},
        {"Volume up", &InputModel::onMobileVolumeUp},
        {"Volume down", &InputModel::onMobileVolumeDown},
        {"Power", &InputModel::onMobilePower}};
    QList<PopupMenuItem> items{toolbarMenuDivider(nullptr)};
    for (const auto &[label, action] : kActions) {
        // A named copy for the lambda to capture, since action is a structured binding.
        const Action run = action;
        items << toolbarMenuButton(
            *s.window, ffi, translatedLabel(QString::fromLatin1(label)), [ffi, run] {
                if (ffi)
                    reactive::spawn((ffi->inputModel->*run)(), "mobile action");
            });
    }
    co_return items;
}

} // namespace

QCoro::Task<QList<PopupMenuItem>> keyboardMenuChildren(QString peerId, QPointer<FFI> ffi)
{
    if (!ffi)
        co_return {};
    MenuScope scope{peerId, ffi, &ffi->context()};
    // The order here is the order in the menu. The groups bring their own dividers where these
    // depend on their rows; the two divider entries stand between groups on their own.
    static constexpr std::pair<const char *, MenuGroup (*)(MenuScope)> kGroups[] = {
        {"keyboard mode", keyboardModeGroup},
        {"layout type", layoutTypeGroup},
        {"input source", inputSourceGroup},
        {"divider", menuDividerGroup<MenuScope>},
        {"view mode", viewModeGroup},
        {"divider", menuDividerGroup<MenuScope>},
        {"mouse and keyboard", mouseKeyboardTogglesGroup},
        {"trackpad speed", trackpadSpeedGroup},
        {"android keys", androidKeysGroup},
    };
    co_return co_await buildMenuGroups(lcKeyboardMenu(), "keyboard menu:", scope, kGroups);
}

// The permission is read once, when the button is made; the rows are read from the session at each
// opening. The caller must be ready for a null result.
QWidget *keyboardMenuButton(WindowContext &context, const QString &peerId, FFI &ffi,
                            QWidget *parent)
{
    if (!ffi.ffiModel->keyboard())
        return nullptr;
    const QPointer<FFI> session(&ffi);
    // The lambda is not itself a coroutine: it passes its captures by value to one, whose frame
    // keeps its own copies while the entries load. The button it is given goes unused, as these
    // rows do not rebuild the menu.
    IconSubmenuButton::AsyncChildrenGetter getter = [peerId, session](QPointer<IconSubmenuButton>) {
        return openKeyboardMenu(peerId, session);
    };
    auto *button =
        new IconSubmenuButton(context, &ffi, std::move(getter), QStringLiteral("Keyboard Settings"),
                              QStringLiteral("assets/keyboard_mouse.svg"), 32, parent);
    button->setObjectName(QStringLiteral("KeyboardMenu"));
    return button;
}

} // namespace lv
