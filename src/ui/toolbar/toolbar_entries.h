#pragma once

// What the session toolbar's menus offer, decided apart from the menus: builders look at the
// session (connection kind, permissions, the peer's platform and version, stored options) and
// answer plain entry records, which the menus turn into buttons, check boxes and radio items.

#include "models/session/voice_call_status.h"
#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lv {

class FFI;
class OverlayDialogManager;
class WindowContext;

// An entry's label, worked out in the window's language each time it is shown or the language
// changes.
using MenuLabel = std::function<QString(WindowContext &context)>;
// The translation of key.
MenuLabel translatedLabel(const QString &key);

// An action entry, or a divider.
struct TTextMenu
{
    MenuLabel child;
    // Null shows the entry disabled.
    std::function<void()> onPressed;
    // Built after the label, on the entry's row.
    std::function<QWidget *(QWidget *parent)> trailingIcon;
    bool divider = false;
    // While the menu is open the label is worked out again whenever this notifies.
    std::shared_ptr<reactive::RxBase> labelSource;

    static TTextMenu makeDivider()
    {
        TTextMenu entry;
        entry.divider = true;
        return entry;
    }
};

// A check-box entry.
struct TToggleMenu
{
    MenuLabel child;
    bool value = false;
    // Null shows the entry disabled.
    std::function<void(std::optional<bool>)> onChanged;
};

// A radio entry of a group of T; selected when value equals groupValue.
template <typename T> struct TRadioMenu
{
    MenuLabel child;
    T value;
    T groupValue;
    // Null shows the entry disabled.
    std::function<void(std::optional<T>)> onChanged;
};

// Seams for what later parts of the program provide; the entries that need them are left out
// while they are not installed.
struct ToolbarSeams
{
    // The sign-in dialog; answers whether the user is signed in afterwards.
    std::function<QCoro::Task<bool>(WindowContext &context)> loginDialog;
    // The session's chat: makes the controlled peer's conversation the current one and opens its
    // floating window at chatInitPos (window coordinates) when hidden, or closes it when open.
    std::function<void(FFI &ffi, std::optional<QPointF> chatInitPos)> toggleChatOverlay;
    // The state of the session's voice call, as the chat model follows it.
    std::function<std::shared_ptr<reactive::Rx<VoiceCallStatus>>(FFI &ffi)> voiceCallStatus;

    static ToolbarSeams &of(WindowContext &context);
};

// The control actions of the session, in menu order, built anew at every call. caller is the
// widget the menu opens from (the new session's request starts there).
QList<TTextMenu> toolbarControls(QWidget *caller, const QString &peerId, FFI &ffi);

// Sets the session's view style and shows the picture in it.
QCoro::Task<void> setSessionViewStyle(QPointer<FFI> ffi, QString value);
// The view style ("original", "adaptive", "custom"), the image quality and the codec preference
// of the session; the codec list is empty when the peer offers nothing but VP9.
QCoro::Task<QList<TRadioMenu<QString>>> toolbarViewStyle(QPointer<FFI> ffi);
QCoro::Task<QList<TRadioMenu<QString>>> toolbarImageQuality(QString peerId, QPointer<FFI> ffi);
QCoro::Task<QList<TRadioMenu<QString>>> toolbarCodec(QPointer<FFI> ffi);
// The remote-cursor switches. Building them may switch the remote cursor on: following it forces
// it on and locks its switch.
QCoro::Task<QList<TToggleMenu>> toolbarCursor(QString peerId, QPointer<FFI> ffi);
// The display switches (quality monitor, sound, clipboard, lock, windows and displays, colour).
QCoro::Task<QList<TToggleMenu>> toolbarDisplayToggle(QString peerId, QPointer<FFI> ffi);

// The privacy-mode switches for the peer's implementations: none, one, or one per
// implementation. privacyModeState is the peer's active implementation, empty while off.
QList<TToggleMenu>
toolbarPrivacyMode(const std::shared_ptr<reactive::Rx<QString>> &privacyModeState, FFI &ffi);
// Whether the peer offers virtual displays to plug in.
bool showVirtualDisplayMenu(FFI &ffi);
// The mouse and keyboard switches of the keyboard menu.
QList<TToggleMenu> toolbarKeyboardToggles(FFI &ffi);

// The OS-password entry: types the stored password on the peer, or asks for one when none is
// stored or it cannot be read. Does nothing right after the same session's edit button was
// pressed (the press reaches both); that mark is cleared however the edit dialog ends.
QCoro::Task<void> handleOsPasswordAction(QUuid sessionId, QPointer<OverlayDialogManager> dialogs);
// The entry's edit button: asks for the password and only stores it.
void handleOsPasswordEditIcon(QUuid sessionId, QPointer<OverlayDialogManager> dialogs);

} // namespace lv
