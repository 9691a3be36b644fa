// The menus of the session toolbar's row: pin, mobile actions, control actions, display,
// keyboard, chat, voice call, recording and close.

#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/toolbar/remote_toolbar.h"
#include "desktop/toolbar/toolbar_display_menu.h"
#include "desktop/toolbar/toolbar_keyboard_menu.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "desktop/toolbar/toolbar_monitor_menu.h"
#include "desktop/toolbar/toolbar_state.h"
#include "desktop/widgets/audio_input.h"
#include "generated_bridge.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/recording_model.h"
#include "models/session/state_model.h"
#include "reactive/tasks.h"
#include "ui/dialogs/conn_end_audit_dialog.h"
#include "ui/dialogs/peer_dialogs.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/widgets/language_follower.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// Where the chat window first opens: at the chat button's left, 12 units down, and below the
// toolbar's row and show/hide bar, which it would otherwise cover (the buttons right of the chat,
// the close button among them).
QPointF chatStartUnder(QWidget &opener)
{
    // Everything here is in the coordinates of the opener's window, so the button's corner and the
    // toolbar's region can be compared directly.
    QWidget *top = opener.window();
    const QPoint corner = opener.mapTo(top, QPoint(0, 0));
    int y = corner.y() + 12;
    // The toolbar is looked up among the opener's ancestors. If none is found, the place under the
    // button's own top edge stands.
    for (QWidget *w = &opener; w; w = w->parentWidget()) {
        if (auto *toolbar = qobject_cast<RemoteToolbar *>(w)) {
            const QRect shown = toolbar->inputRegion().boundingRect();
            // QRect::bottomLeft() is the last row inside the rectangle, so 1 leads to the first
            // row below it and 12 is the gap. A region from 0 to 59 in a toolbar at the window's
            // top gives 59 + 1 + 12 = 72; a button at y 8 alone would give 20, and the larger
            // value wins. An empty region, when nothing of the toolbar shows, leaves the button's
            // value.
            if (!shown.isEmpty())
                y = std::max(y, toolbar->mapTo(top, shown.bottomLeft()).y() + 1 + 12);
            break;
        }
    }
    return QPointF(corner.x(), y);
}

// The width at which a device name is cut with an ellipsis, measured with the default font.
constexpr int kDeviceNameWidth = 250;

// One place of the row whose button is made anew when what it shows changes; nothing shows
// while the builder makes nothing. With a key (a text naming what the builder would show), a
// refresh makes nothing anew while the key stays the same: the session's model reports many
// changes, and a button made anew between a press and its release would lose the click.
class ToolbarSlot : public QWidget
{
public:
    using Builder = std::function<QWidget *(QWidget *parent)>;
    using Key = std::function<QString()>;

    // Builds the first content at once, so the builder and the key must already be callable when
    // the slot is made. onRebuilt also runs here, before the caller has put the slot into the row;
    // a callback that lays out the row therefore has to defer its work.
    ToolbarSlot(const QString &name, Builder builder, std::function<void()> onRebuilt,
                QWidget *parent, Key key = {})
        : QWidget(parent)
        , m_builder(std::move(builder))
        , m_onRebuilt(std::move(onRebuilt))
        , m_key(std::move(key))
    {
        // The name sits on the slot and not on its button, so it stays valid across rebuilds.
        setObjectName(name);
        setAttribute(Qt::WA_NoSystemBackground);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        rebuild();
    }

    // For sources that report more than this slot shows. Without a key each call rebuilds; with
    // one, the button survives until the key's text differs from the one stored by the last
    // rebuild.
    void refresh()
    {
        if (m_key && m_key() == m_shownKey)
            return;
        rebuild();
    }

    // Replaces the content whatever the key says, and is the one place where the shown key is
    // stored. Used directly when the observed value is itself what the button shows.
    void rebuild()
    {
        if (m_content) {
            // Hidden at once so that the layout stops counting it, but deleted only from the event
            // loop: the rebuild may have been started by a click on this very button, whose
            // handlers are still running.
            m_content->hide();
            m_content->deleteLater();
        }
        // Stored on each rebuild, also on a direct one, so that a later refresh compares with what
        // is really shown.
        if (m_key)
            m_shownKey = m_key();
        m_content = m_builder ? m_builder(this) : nullptr;
        if (m_content)
            layout()->addWidget(m_content);
        // An empty slot hides itself as a whole; otherwise it would still take part in the row's
        // layout and its spacing.
        setVisible(m_content != nullptr);
        updateGeometry();
        // Called also when the builder made nothing, since a button that disappears changes the
        // row's width too.
        if (m_onRebuilt)
            m_onRebuilt();
    }
    // Null while the builder makes nothing; the keyboard entry uses this to tell whether its
    // button is shown.
    QWidget *content() const { return m_content; }

private:
    Builder m_builder;
    std::function<void()> m_onRebuilt;
    Key m_key;
    // The key at the time of the last rebuild; stays empty and unused for a slot without a key.
    QString m_shownKey;
    // Guarded, so it turns null by itself if the content is deleted from elsewhere.
    QPointer<QWidget> m_content;
};

// What the display chooser shows of the peer: its displays, the current one and whether they
// can be shown together.
QString monitorMenuKey(const FFI &ffi)
{
    // Used only for comparing, never parsed. Display 0 of a peer with support for several UI
    // sessions and one 1920 by 1080 display at the origin with scale 1 gives "0m;0,0,1920,1080,1".
    // A changed order of displays changes the key as well.
    const PeerInfo &pi = ffi.ffiModel->pi();
    QString key = QString::number(pi.currentDisplay) + (pi.isSupportMultiUiSession ? "m" : "s");
    for (const Display &d : pi.displays)
        key += QStringLiteral(";%1,%2,%3,%4,%5")
                   .arg(d.x)
                   .arg(d.y)
                   .arg(d.width)
                   .arg(d.height)
                   .arg(d.scale);
    return key;
}

// The state is passed by value, so the coroutine keeps it alive across the wait even if the button
// that started it is replaced meanwhile.
QCoro::Task<void> switchPin(std::shared_ptr<ToolbarState> state)
{
    co_await state->switchPin();
}

// Asks for the closing note first and closes the tab only if that was not cancelled. The
// parameters are guarded pointers and a copied id because the window or the session can go away
// while the dialog is open.
QCoro::Task<void> closePressed(QPointer<WindowContext> context, QPointer<FFI> ffi, QString id)
{
    // While the session's note asks, its answer closes the tab: asking again would drop what the
    // user typed.
    if (!ffi || connectionNoteAsks(*ffi))
        co_return;
    const bool cancelled = co_await showConnEndAuditDialogCloseCanceled(*ffi);
    // The window is tested again after the wait. The session is not needed any more, as closing
    // goes by the id.
    if (cancelled || !context)
        co_return;
    closeConnection(*context, id);
}

// The session is tested when the coroutine runs; without one the press does nothing.
QCoro::Task<void> toggleRecording(QPointer<FFI> ffi)
{
    if (ffi)
        co_await ffi->recordingModel->toggle();
}

// The look is fixed at the moment of building: icon, tooltip and colours follow the pin value read
// here. A change of the pin shows only because addMenus rebuilds the slot on it.
QWidget *pinButton(WindowContext &context, std::shared_ptr<ToolbarState> state, QWidget *parent)
{
    const bool pinned = state->pin();
    IconMenuButton::Args args;
    args.svg = pinned ? QStringLiteral("assets/pinned.svg") : QStringLiteral("assets/unpinned.svg");
    args.tooltip = pinned ? QStringLiteral("Unpin Toolbar") : QStringLiteral("Pin Toolbar");
    args.color = QColor::fromRgba(pinned ? ToolbarTheme::kAccent : ToolbarTheme::kInactive);
    args.hoverColor =
        QColor::fromRgba(pinned ? ToolbarTheme::kAccent : ToolbarTheme::kHoverInactive);
    args.topLevel = true;
    args.onPressed = [state] {
        reactive::spawn(switchPin(state), "pin toolbar");
    };
    return new IconMenuButton(context, std::move(args), parent);
}

// Returns null for a peer whose platform is not exactly "Android", which leaves the slot hidden.
// Colours show whether the overlay is visible at build time.
QWidget *mobileActionButton(WindowContext &context, FFI &ffi, QWidget *parent)
{
    if (ffi.ffiModel->pi().platform != QLatin1String("Android"))
        return nullptr;
    OverlayDialogManager &dialogs = sessionDialogManager(ffi);
    const bool visible = dialogs.mobileActionsOverlayVisible().value();
    IconMenuButton::Args args;
    args.svg = QStringLiteral("assets/actions_mobile.svg");
    args.tooltip = QStringLiteral("Mobile Actions");
    args.color = QColor::fromRgba(visible ? ToolbarTheme::kAccent : ToolbarTheme::kInactive);
    args.hoverColor =
        QColor::fromRgba(visible ? ToolbarTheme::kAccent : ToolbarTheme::kHoverInactive);
    args.topLevel = true;
    // The press goes through a guarded pointer and reads the visibility again, so it flips the
    // current value and not the one the button was drawn with.
    const QPointer<OverlayDialogManager> manager(&dialogs);
    args.onPressed = [manager] {
        if (manager)
            manager->setMobileActionsOverlayVisible(
                !manager->mobileActionsOverlayVisible().value());
    };
    return new IconMenuButton(context, std::move(args), parent);
}

// The entries are not gathered here but on each call of the getter, so they follow the state the
// session has then. With the session or the window gone the list is empty.
QWidget *controlMenu(WindowContext &context, const QString &id, FFI &ffi, QWidget *parent)
{
    const QPointer<FFI> session(&ffi);
    const QPointer<WindowContext> window(&context);
    auto getter = [session, window, id](IconSubmenuButton &button) -> QList<PopupMenuItem> {
        if (!session || !window)
            return {};
        return toolbarMenuItems(*window, session, toolbarControls(&button, id, *session));
    };
    auto *button = new IconSubmenuButton(context, &ffi, getter, QStringLiteral("Control Actions"),
                                         QStringLiteral("assets/actions.svg"), 32, parent);
    button->setObjectName(QStringLiteral("ControlMenu"));
    return button;
}

// Offers the text chat and the voice call under one button. Returns null when the window has no
// function for toggling the chat, so the caller must test the result before adding it.
QWidget *chatMenu(WindowContext &context, FFI &ffi, QWidget *parent)
{
    const auto toggle = ToolbarSeams::of(context).toggleChatOverlay;
    if (!toggle)
        return nullptr;
    const QPointer<FFI> session(&ffi);
    const QPointer<WindowContext> window(&context);
    auto getter = [session, window, toggle](IconSubmenuButton &button) -> QList<PopupMenuItem> {
        if (!session || !window)
            return {};
        // Guarded because the entry may be chosen after the row has replaced or hidden the button.
        const QPointer<QWidget> opener(&button);
        QList<PopupMenuItem> items;
        items << toolbarMenuButton(*window, session, translatedLabel(QStringLiteral("Text chat")),
                                   [session, opener, toggle] {
                                       if (!session)
                                           return;
                                       // Left without a value when the button is gone or hidden,
                                       // since its position would then mean nothing; the toggle is
                                       // called in both cases.
                                       std::optional<QPointF> start;
                                       if (opener && opener->isVisible())
                                           start = chatStartUnder(*opener);
                                       toggle(*session, start);
                                   });
        items << toolbarMenuButton(
            *window, session, translatedLabel(QStringLiteral("Voice call")), [session, window] {
                if (session && window)
                    reactive::spawn(
                        reactive::awaitCall(window->platformFFI().ffiBind().sessionRequestVoiceCall(
                            session->sessionId)),
                        "request voice call");
            });
        return items;
    };
    auto *button = new IconSubmenuButton(context, &ffi, getter, QStringLiteral("Chat"),
                                         QStringLiteral("assets/chat.svg"), 32, parent);
    button->setObjectName(QStringLiteral("ChatMenu"));
    return button;
}

// The voice call's input devices, one radio entry per device; choosing one closes the menu.
PopupMenuItem voiceCallDevices(WindowContext &context)
{
    PopupMenuItem item;
    // No padding or height of its own: the item is only a shell around the device list made by its
    // child function.
    item.padding = QMargins();
    item.height = 0;
    const QPointer<WindowContext> window(&context);
    item.child = [window](PopupMenuScope &scope, QWidget *parent) -> QWidget * {
        if (!window)
            return nullptr;
        // The builder keeps a plain pointer to the menu's scope, so the scope has to outlive the
        // widgets built here.
        PopupMenuScope *menu = &scope;
        // Handed to AudioInput, which supplies the devices, the current one and the setter. An
        // empty device list gives no widget.
        auto builder = [window, menu](const QStringList &devices, const QString &current,
                                      AudioInput::SetDevice setDevice, QWidget *host) -> QWidget * {
            if (devices.isEmpty() || !window)
                return nullptr;
            auto *column = new QWidget(host);
            auto *layout = new QVBoxLayout(column);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            for (const QString &device : devices) {
                // Only the label is shortened. Both the comparison with the current device and the
                // setter use the full name, so two long names that look alike once cut remain
                // distinct.
                PopupMenuItem entry = rdoMenuButton(
                    *window, nullptr,
                    [device](WindowContext &) {
                        return QFontMetrics(QFont()).elidedText(device, Qt::ElideRight,
                                                                kDeviceNameWidth);
                    },
                    device == current, [setDevice, device] { setDevice(device); }, false);
                QWidget *row = entry.child(*menu, column);
                // A second connection beside the entry's own action, which only sets the device.
                // The column is its context, so it ends together with the list.
                if (auto *button = qobject_cast<QAbstractButton *>(row))
                    QObject::connect(button, &QAbstractButton::clicked, column, [menu] {
                        // Popping is tried only while the scope still allows it, as the menu may
                        // already be closing.
                        if (menu->canPop())
                            menu->pop();
                    });
                layout->addWidget(row);
            }
            return column;
        };
        return new AudioInput(*window, builder, false, true, parent);
    };
    return item;
}

// Builds for the status at the time of the call: a plain button that ends the call while waiting,
// a submenu with devices and an end entry once connected, and null otherwise. The slot in addMenus
// calls it again on each change of the status.
QWidget *voiceCallMenu(WindowContext &context, FFI &ffi,
                       const std::shared_ptr<reactive::Rx<VoiceCallStatus>> &status,
                       QWidget *parent)
{
    const QPointer<FFI> session(&ffi);
    const QPointer<WindowContext> window(&context);
    // Shared by the waiting button and the "End call" entry, so giving up a request and hanging up
    // send the same call.
    auto close = [session, window] {
        if (session && window)
            reactive::spawn(
                reactive::awaitCall(
                    window->platformFFI().ffiBind().sessionCloseVoiceCall(session->sessionId)),
                "close voice call");
    };
    switch (status->value()) {
    case VoiceCallStatus::waitingForResponse: {
        IconMenuButton::Args args;
        args.svg = QStringLiteral("assets/call_wait.svg");
        args.tooltip = QStringLiteral("Waiting");
        args.color = QColor::fromRgba(ToolbarTheme::kRedAccent);
        args.hoverColor = QColor::fromRgba(ToolbarTheme::kRed);
        args.topLevel = true;
        args.onPressed = close;
        return new IconMenuButton(context, std::move(args), parent);
    }
    case VoiceCallStatus::connected: {
        auto getter = [session, window, close](IconSubmenuButton &) -> QList<PopupMenuItem> {
            if (!session || !window)
                return {};
            return {voiceCallDevices(*window), toolbarMenuDivider(nullptr),
                    toolbarMenuButton(*window, session, translatedLabel(QStringLiteral("End call")),
                                      close)};
        };
        return new IconSubmenuButton(context, &ffi, getter, QStringLiteral("Voice call"),
                                     QStringLiteral("assets/voice_call.svg"), 32, parent);
    }
    // Listed by name instead of a default branch, so that a compiler warning about switches can
    // point here when a new status is added. Both hide the slot.
    case VoiceCallStatus::notStarted:
    case VoiceCallStatus::incoming:
        break;
    }
    return nullptr;
}

// Shows the button when the peer allows recording or when a recording runs.
QWidget *recordMenu(WindowContext &context, FFI &ffi, QWidget *parent)
{
    const bool recording = ffi.recordingModel->recording();
    // A permission the peer has not reported counts as granted. A running recording keeps its
    // button even after the permission is withdrawn, because the button is the way to stop it.
    if (!recording && !ffi.ffiModel->permissions().value(QStringLiteral("recording"), true))
        return nullptr;
    IconMenuButton::Args args;
    args.svg = QStringLiteral("assets/rec.svg");
    args.tooltip = recording ? QStringLiteral("Stop session recording")
                             : QStringLiteral("Start session recording");
    args.color = QColor::fromRgba(recording ? ToolbarTheme::kRedAccent : ToolbarTheme::kAccent);
    args.hoverColor = QColor::fromRgba(recording ? ToolbarTheme::kRed : ToolbarTheme::kAccent);
    args.topLevel = true;
    const QPointer<FFI> session(&ffi);
    args.onPressed = [session] {
        reactive::spawn(toggleRecording(session), "toggle recording");
    };
    return new IconMenuButton(context, std::move(args), parent);
}

// Needs no slot, since nothing about the button depends on the session's state. The id is copied
// into the press handler for use after the dialog.
QWidget *closeMenu(WindowContext &context, const QString &id, FFI &ffi, QWidget *parent)
{
    IconMenuButton::Args args;
    args.svg = QStringLiteral("assets/close.svg");
    args.tooltip = QStringLiteral("Close");
    args.color = QColor::fromRgba(ToolbarTheme::kRedAccent);
    args.hoverColor = QColor::fromRgba(ToolbarTheme::kRed);
    args.topLevel = true;
    const QPointer<FFI> session(&ffi);
    const QPointer<WindowContext> window(&context);
    args.onPressed = [window, session, id] {
        reactive::spawn(closePressed(window, session, id), "close session");
    };
    return new IconMenuButton(context, std::move(args), parent);
}

} // namespace

// Fills the row from left to right; the order of the addWidget calls is the order on screen.
// Entries that can change or vanish are slots with their own subscriptions, the others are added
// as they are. The context is captured by reference in the builders, so it must outlive the
// toolbar.
void RemoteToolbar::addMenus(QHBoxLayout *row)
{
    QPointer<RemoteToolbar> self(this);
    // Runs after each slot rebuild. The layout is queued because slots report from inside their
    // constructor, before they are in the row, and because the change may come from a click still
    // being handled. The guard is tested again when the queued call runs.
    auto changed = [self] {
        if (self && self->m_row)
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self)
                        self->relayout();
                },
                Qt::QueuedConnection);
    };
    WindowContext &context = m_context;
    const std::shared_ptr<ToolbarState> state = m_state;
    // Every place is made in the row: a parentless one would show as a window of its own.
    QWidget *host = row->parentWidget();

    auto *pin = new ToolbarSlot(
        QStringLiteral("PinMenu"),
        [&context, state](QWidget *parent) { return pinButton(context, state, parent); }, changed,
        host);
    // Rebuilt without a key: the subscription reports the pin alone, and each change of it alters
    // the button.
    state->pinState().subscribe(pin, [pin] { pin->rebuild(); });
    row->addWidget(pin);

    FFI *ffi = m_ffi;
    // Without a session the row ends after the pin, as everything below reads from it.
    if (!ffi)
        return;
    const QPointer<FFI> session(ffi);
    auto *mobile = new ToolbarSlot(
        QStringLiteral("MobileActionMenu"),
        [&context, session](QWidget *parent) -> QWidget * {
            return session ? mobileActionButton(context, *session, parent) : nullptr;
        },
        changed, host,
        [session]() -> QString {
            // Mirrors the builder's outcomes: empty for no button, else one text per look.
            // Whatever is added to the look of mobileActionButton must enter this key too, or a
            // refresh will not show it.
            if (!session || session->ffiModel->pi().platform != QLatin1String("Android"))
                return {};
            return sessionDialogManager(*session).mobileActionsOverlayVisible().value()
                       ? QStringLiteral("shown")
                       : QStringLiteral("hidden");
        });
    sessionDialogManager(*ffi).mobileActionsOverlayVisible().subscribe(
        mobile, [mobile] { mobile->refresh(); });
    // The platform arrives with the peer's data, possibly after the row was built, so the model is
    // watched in addition to the overlay's visibility.
    connect(ffi->ffiModel, &FfiModel::changed, mobile, [mobile] { mobile->refresh(); });
    row->addWidget(mobile);

    const QString peerId = m_id;
    auto *monitors = new ToolbarSlot(
        QStringLiteral("MonitorMenuSlot"),
        [&context, session, peerId](QWidget *parent) -> QWidget * {
            // Whether the chooser is shown at all is decided anew on each rebuild, so it can
            // appear or vanish as displays come and go.
            if (!session || !monitorMenuShown(context, peerId, *session))
                return nullptr;
            return monitorMenu(context, peerId, *session, parent);
        },
        changed, host);
    // Made anew when the displays, the current display or privacy mode change. The rebuild waits
    // for the event loop: a press of one of its own buttons may be what changed the display.
    const QPointer<ToolbarSlot> monitorSlot(monitors);
    auto rebuildMonitors = [monitorSlot] {
        QMetaObject::invokeMethod(
            monitorSlot,
            [monitorSlot] {
                if (monitorSlot)
                    monitorSlot->rebuild();
            },
            Qt::QueuedConnection);
    };
    // The state may not be registered for this peer; then there is simply nothing to subscribe to.
    if (auto current = CurrentDisplayState::tryFind(context.registry(), peerId))
        current->subscribe(monitors, rebuildMonitors);
    if (auto privacy = PrivacyModeState::tryFind(context.registry(), peerId))
        privacy->subscribe(monitors, rebuildMonitors);
    // The peer record is replaced as a whole when the peer reports new displays.
    auto shownDisplays = std::make_shared<QString>(monitorMenuKey(*ffi));
    // The last key is held in a shared string so that it lasts between signals. A signal that
    // leaves the key equal is ignored, which keeps the chooser's buttons in place under the
    // pointer.
    connect(ffi->ffiModel, &FfiModel::changed, monitors, [session, shownDisplays, rebuildMonitors] {
        if (!session)
            return;
        QString now = monitorMenuKey(*session);
        if (now == *shownDisplays)
            return;
        *shownDisplays = std::move(now);
        rebuildMonitors();
    });
    row->addWidget(monitors);

    row->addWidget(controlMenu(context, m_id, *ffi, host));
    row->addWidget(displayMenuButton(
        context, m_id, *ffi,
        [self](bool on) {
            if (self)
                self->setFullscreen(on);
        },
        host));
    // Other connection types get no keyboard menu, not even a hidden slot.
    if (ffi->connType == ConnType::defaultConn) {
        const QString id = m_id;
        auto *keyboard = new ToolbarSlot(
            QStringLiteral("KeyboardMenuSlot"),
            [&context, session, id](QWidget *parent) -> QWidget * {
                return session ? keyboardMenuButton(context, id, *session, parent) : nullptr;
            },
            changed, host);
        // Shown only while the peer grants the keyboard.
        connect(ffi->ffiModel, &FfiModel::changed, keyboard, [keyboard, session] {
            // The presence of a button stands for the permission last shown. Only a difference
            // leads to a rebuild: with a button there and the permission gone it is removed, with
            // neither there nothing happens.
            const bool shown = keyboard->content() != nullptr;
            if (session && shown != session->ffiModel->keyboard())
                keyboard->rebuild();
        });
        row->addWidget(keyboard);
    }

    if (QWidget *chat = chatMenu(context, *ffi, host))
        row->addWidget(chat);

    if (const auto statusOf = ToolbarSeams::of(context).voiceCallStatus) {
        // Two steps can lack a value: the window may offer no status function, and the function
        // may have no status for this session. In either case the call menu is left out.
        if (auto status = statusOf(*ffi)) {
            auto *voice = new ToolbarSlot(
                QStringLiteral("VoiceCallMenu"),
                [&context, session, status](QWidget *parent) -> QWidget * {
                    return session ? voiceCallMenu(context, *session, status, parent) : nullptr;
                },
                changed, host);
            status->subscribe(voice, [voice] { voice->rebuild(); });
            row->addWidget(voice);
        }
    }

    auto *record = new ToolbarSlot(
        QStringLiteral("RecordMenu"),
        [&context, session](QWidget *parent) -> QWidget * {
            return session ? recordMenu(context, *session, parent) : nullptr;
        },
        changed, host,
        [session]() -> QString {
            // Follows the same order as recordMenu: a running recording first, then the
            // permission. If the permission is withdrawn while recording, the key stays
            // "recording"; once it stops, the key becomes empty and the refresh removes the
            // button.
            if (!session)
                return {};
            if (session->recordingModel->recording())
                return QStringLiteral("recording");
            return session->ffiModel->permissions().value(QStringLiteral("recording"), true)
                       ? QStringLiteral("allowed")
                       : QString();
        });
    connect(ffi->ffiModel, &FfiModel::changed, record, [record] { record->refresh(); });
    // Both models feed the key, so both are watched; the key keeps their unrelated reports from
    // replacing the button.
    connect(ffi->recordingModel, &RecordingModel::changed, record, [record] { record->refresh(); });
    row->addWidget(record);

    QWidget *close = closeMenu(context, m_id, *ffi, host);
    close->setObjectName(QStringLiteral("CloseMenu"));
    row->addWidget(close);
}

} // namespace lv
