#pragma once

// Interface texts that follow the window's language. A switch of the interface language redraws
// the window in place: its widgets stay (typed text, open dialogs and tabs with them) and a
// QEvent::LanguageChange goes down the whole widget tree. Whatever a widget shows from translate()
// is worked out again then, from the parts it was first made of.

#include "models/common/common.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace lv {

class WindowContext;

// Runs apply now, and again each time a language change reaches widget. apply is kept (and only
// runs) as long as the widget lives. A later call for the same widget and slot replaces the
// earlier apply: a widget whose text changes from one key to another follows only the last one.
// apply must not delete widgets at once (the change is still on its way down the tree): let
// them go with deleteLater().
void followLanguage(QWidget *widget, std::function<void()> apply, const QString &slot = {});
// Like followLanguage, without the first run: for texts the widget has just been given.
void onLanguageChange(QWidget *widget, std::function<void()> apply, const QString &slot = {});
// The apply of widget's slot no longer runs: the widget shows something other than a
// translation now (the data that replaced a "Generating ..." text).
void stopFollowingLanguage(QWidget *widget, const QString &slot = {});

// The slots of the helpers below; a widget may follow the language in several of them.
inline const QString kTextSlot = QStringLiteral("text");
inline const QString kToolTipSlot = QStringLiteral("toolTip");
inline const QString kPlaceholderSlot = QStringLiteral("placeholder");

// The translation of key as the text of widget (a label, a button, a check box), in the window's
// language now and after every switch. Answers widget.
template <typename W> W *setTranslatedText(W *widget, WindowContext &context, const QString &key)
{
    const QPointer<WindowContext> window(&context);
    followLanguage(
        widget,
        [widget, window, key] {
            if (window)
                widget->setText(translate(*window, key));
        },
        kTextSlot);
    return widget;
}

// The translation of key as the placeholder of an input (a line or a text edit).
template <typename W>
W *setTranslatedPlaceholder(W *widget, WindowContext &context, const QString &key)
{
    const QPointer<WindowContext> window(&context);
    followLanguage(
        widget,
        [widget, window, key] {
            if (window)
                widget->setPlaceholderText(translate(*window, key));
        },
        kPlaceholderSlot);
    return widget;
}

// The translation of key as the tooltip of widget, never read as markup.
void setTranslatedToolTip(QWidget *widget, WindowContext &context, const QString &key);

} // namespace lv
