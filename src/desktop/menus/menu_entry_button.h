#pragma once

#include "desktop/menus/menu_entry_base.h"

#include <QMargins>

namespace lv {

class WindowContext;

// A button entry: its content is built from a text style (grey while disabled) and pressing it
// runs proc, closing the menu first when dismissOnClicked.
class MenuEntryButton : public MenuEntryBase
{
    Q_OBJECT
public:
    using ChildBuilder = std::function<QWidget *(const ThemeTextStyle &style, QWidget *parent)>;

    MenuEntryButton(ChildBuilder childBuilder, std::function<void()> proc, QMargins padding = {},
                    bool dismissOnClicked = false, std::function<void()> dismissCallback = {},
                    EnabledFlag enabled = {});

    ChildBuilder childBuilder;
    std::function<void()> proc;
    QMargins padding;

    QList<PopupMenuItem> build(const MenuConfig &config) override;

    // Runs the press as the menu's button would: nothing while disabled.
    void press(PopupMenuScope &scope);

    static constexpr int kRowHeight = 20;
};

// A label child builder for the common case of a text entry.
MenuEntryButton::ChildBuilder menuEntryText(const QString &text);
// The same for the translation of key, which follows the window's language while the menu is
// open.
MenuEntryButton::ChildBuilder menuEntryText(WindowContext &context, const QString &key);

} // namespace lv
