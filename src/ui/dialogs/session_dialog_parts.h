#pragma once

// Pieces the session dialogs share: the title row with a leading icon, the explanation line, the
// dense check box, the standard Cancel / OK buttons, handing a core call nobody waits for to
// the task runner, and reading the stored values a dialog starts from. Their texts are
// translations that follow the window's language.

#include "models/common/common.h"
#include "reactive/coro_task.h"
#include "reactive/future.h"
#include "ui/dialogs/dialog_icons.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace lv {

class WindowContext;

// The colour of the session dialogs' warning and account icons.
inline const QColor kDialogGold = QColor::fromRgba(0xFFB8892A);

// The icon (24 pixels, in color) followed by the translated text.
QWidget *dialogTitleRow(WindowContext &context, DialogIconKind icon, const QColor &color,
                        const QString &text);
// A translated explanation at 16 points, at most three lines.
QLabel *dialogTipLabel(WindowContext &context, const QString &text);
// The translated label after the box; toggling calls onToggled with the new state.
QCheckBox *denseCheckBox(WindowContext &context, const QString &text, bool checked,
                         std::function<void(bool)> onToggled);
// "Cancel" outlined with a close icon, "OK" with a done icon.
QPushButton *cancelButton(WindowContext &context, std::function<void()> onPressed);
QPushButton *okButton(WindowContext &context, std::function<void()> onPressed);
// Lets a core call run to its end without anyone waiting; a failure is logged under what.
void detachCoreCall(reactive::Future<void> call, const char *what);
// A stored value a dialog starts from: the core's answer, or nothing when the read failed (logged
// under what). A dialog that could not read a value opens all the same, says so
// (unreadValueLabel), and writes back only what the user changed: the default it shows in the
// value's place is not the user's choice and must not replace what the core holds.
template <typename T>
QCoro::Task<std::optional<T>> readStoredValue(const char *what, reactive::Future<T> read)
{
    try {
        co_return co_await std::move(read);
    } catch (const std::exception &e) {
        logFailedCoreRead(lcDialogs(), what, e);
    }
    co_return std::nullopt;
}
// The translated line, in the theme's error colour, that tells the user a stored value could not
// be read.
QLabel *unreadValueLabel(WindowContext &context, const QString &text);
// Logs under what when a dialog could not be shown (its window has no overlay).
void warnIfNotShown(const reactive::Future<std::optional<bool>> &shown, const char *what);

} // namespace lv
