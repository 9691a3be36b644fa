/*
 * Builds the small widgets the session dialogs are put together from, and hands core calls to the
 * task runner. Labels, boxes and buttons are returned without a parent, so the caller must place
 * them in a layout or dialog that takes ownership.
 */
#include "ui/dialogs/session_dialog_parts.h"

#include "models/common/common.h"
#include "reactive/tasks.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"
#include "ui/widgets/language_follower.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace lv {

QWidget *dialogTitleRow(WindowContext &context, DialogIconKind icon, const QColor &color,
                        const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *iconLabel = new QLabel;
    iconLabel->setObjectName(QStringLiteral("titleIcon"));
    iconLabel->setPixmap(dialogIcon(icon, color, 24).pixmap(24, 24));
    layout->addWidget(iconLabel);
    auto *label = setTranslatedText(new QLabel, context, text);
    label->setObjectName(QStringLiteral("titleText"));
    // Plain text keeps Qt from guessing at rich text, so a "<" in a title is shown as typed.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(21);
    label->setFont(font);
    // The stretch of 1 gives the text the width the icon leaves over.
    layout->addWidget(label, 1);
    return row;
}

QLabel *dialogTipLabel(WindowContext &context, const QString &text)
{
    auto *label = setTranslatedText(new QLabel, context, text);
    label->setObjectName(QStringLiteral("dialogTip"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(16);
    label->setFont(font);
    // The limit is measured from the font just set, so it must follow the size change: a line
    // spacing of 19 pixels allows 57. Text beyond three lines is cut off.
    label->setMaximumHeight(QFontMetrics(font).lineSpacing() * 3);
    return label;
}

QLabel *unreadValueLabel(WindowContext &context, const QString &text)
{
    auto *label = setTranslatedText(new QLabel, context, text);
    label->setObjectName(QStringLiteral("unreadValue"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ThemeController::of(context).theme().error);
    label->setPalette(palette);
    return label;
}

QCheckBox *denseCheckBox(WindowContext &context, const QString &text, bool checked,
                         std::function<void(bool)> onToggled)
{
    auto *box = setTranslatedText(new QCheckBox, context, text);
    // Set before the signal is connected, so that the starting state does not reach onToggled as
    // if the user had clicked.
    box->setChecked(checked);
    QObject::connect(box, &QCheckBox::toggled, box, [onToggled = std::move(onToggled)](bool on) {
        if (onToggled)
            onToggled(on);
    });
    return box;
}

QPushButton *cancelButton(WindowContext &context, std::function<void()> onPressed)
{
    // The icon takes the light theme's primary colour whatever theme the window uses.
    return dialogButton(context, QStringLiteral("Cancel"), std::move(onPressed),
                        {.icon = dialogIcon(DialogIconKind::close, MyTheme::lightTheme().primary),
                         .isOutline = true});
}

QPushButton *okButton(WindowContext &context, std::function<void()> onPressed)
{
    return dialogButton(context, QStringLiteral("OK"), std::move(onPressed),
                        {.icon = dialogIcon(DialogIconKind::done, Qt::white)});
}

void detachCoreCall(reactive::Future<void> call, const char *what)
{
    reactive::spawn(reactive::awaitCall(std::move(call)), what);
}

void warnIfNotShown(const reactive::Future<std::optional<bool>> &shown, const char *what)
{
    // The future is only looked at, not awaited, so this is meant to be called right after show.
    if (shown.hasError())
        qCWarning(lcDialogs) << what << "No overlay to show the dialog on";
}

} // namespace lv
