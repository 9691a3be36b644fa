#pragma once

// The message boxes a session shows when the core asks for one: the type text alone decides the
// buttons, the icon and the colour. Also the text helpers of those boxes, the titled box with
// caller-given content, and closing the session tab a fatal box ends in.

#include "context/tab_closer.h"
#include "ui/dialogs/msg_box_icon.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace lv {

class OverlayDialogManager;
class WindowContext;

// Reconnects the session: (its dialog manager, the session id, force relay).
using ReconnectCallback = std::function<void(OverlayDialogManager &dialogManager,
                                             const QUuid &sessionId, bool forceRelay)>;

struct MsgBoxOptions
{
    // When absent: no Cancel for types containing "error" or "nocancel" and for "restarting".
    std::optional<bool> hasCancel{};
    ReconnectCallback reconnect{};
    // Whole seconds the Reconnect button counts down from.
    std::optional<int> reconnectTimeout{};
};

// The buttons of a message box, left to right.
enum class MsgBoxButton { jumpLink, reconnect, close, cancel, ok };

inline constexpr unsigned kMsgBoxSuccessColor = 0xFF32BEA6;
inline constexpr unsigned kMsgBoxErrorColor = 0xFFE04F5F;
inline constexpr unsigned kMsgBoxDefaultColor = 0xFFB8892A;
inline constexpr unsigned kMsgBoxLinkColor = 0xFFB8892A;

// Dismisses every dialog of the manager and shows the box for type under the tag
// "<session id>-<type>-<title>-<text>-<link>".
void msgBox(const QUuid &sessionId, const QString &type, const QString &title, const QString &text,
            const QString &link, OverlayDialogManager &dialogManager, MsgBoxOptions options = {});

// The buttons a box of type shows, left to right.
QList<MsgBoxButton> msgBoxButtons(const QString &type, const QString &title, const QString &link,
                                  const MsgBoxOptions &options);
// The tag a message box is shown under.
QString msgBoxTag(const QUuid &sessionId, const QString &type, const QString &title,
                  const QString &text, const QString &link);

MsgBoxIconKind msgboxIcon(const QString &type);
QColor msgboxColor(const QString &type);

// The content of a message box, also used by the session dialogs: the type's icon beside the
// translated title over the translated text, both following the window's language.
QWidget *msgboxContent(WindowContext &context, const QString &type, const QString &title,
                       const QString &text);
// The same with a text made of several translated parts: text makes it in the window's language,
// now and after every switch.
QWidget *msgboxContent(WindowContext &context, const QString &type, const QString &title,
                       std::function<QString(WindowContext &context)> text);

// Translation of a message box text: an error "Failed...: ...: ..." part by part, a "<key>_tip"
// first word apart from the words after it, anything else whole.
QString translateText(WindowContext &context, const QString &text);

// Selectable text in which http and https addresses are links that open in the browser (without
// trailing punctuation). The text is never read as markup.
QLabel *createDialogContent(WindowContext &context, const QString &text);
// Shows text in a label createDialogContent made, in its place (the same text in another
// language).
void setDialogContentText(QLabel *label, const QString &text);
// The address a link of the text opens: the link without a trailing run of . , ; ! ?
QString linkTarget(const QString &link);

// Shows, under an automatic tag, a dialog titled with the translated title (following the
// window's language) over content, with buttons; Esc closes it.
void msgBoxCommon(OverlayDialogManager &dialogManager, const QString &title, QWidget *content,
                  const QList<QWidget *> &buttons);

} // namespace lv
