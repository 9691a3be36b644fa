/*
 * Builds a push button from a translated label and a set of options, and connects its click to the
 * given callback. The button is created without a parent, so the caller has to place it in a
 * layout or widget.
 */
#include "ui/dialogs/dialog_button.h"

#include "ui/widgets/language_follower.h"

namespace lv {

QPushButton *dialogButton(WindowContext &context, const QString &text,
                          std::function<void()> onPressed, DialogButtonOptions options)
{
    auto *button = setTranslatedText(new QPushButton, context, text);
    button->setAutoDefault(true);
    if (!options.icon.isNull())
        button->setIcon(options.icon);
    // The outline wins: buttonStyle is ignored when both are set.
    if (options.isOutline)
        MyTheme::markOutlinedButton(button);
    else if (!options.buttonStyle.isEmpty())
        button->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(options.buttonStyle));
    if (options.style) {
        button->setFont(options.style->font(button->font()));
        if (options.style->color.isValid()) {
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, options.style->color);
            button->setPalette(palette);
        }
    }
    // Tested before the callback is moved into the connection below, as a moved-from std::function
    // has an unspecified state.
    button->setEnabled(bool(onPressed));
    if (onPressed)
        QObject::connect(button, &QPushButton::clicked, button,
                         [onPressed = std::move(onPressed)] { onPressed(); });
    return button;
}

} // namespace lv
