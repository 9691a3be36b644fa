#pragma once

#include "desktop/menus/menu_entry_base.h"
#include "reactive/tasks.h"

#include <QMargins>
#include <QString>

namespace lv {

enum class SwitchType { sswitch, scheckbox };

// A check-box entry: a text and, at the row's end, a check box with the current value. Pressing
// the row writes the opposite value, changing the box writes the new one; either first closes
// the menu when dismissOnClicked.
class MenuEntrySwitchBase : public MenuEntryBase
{
    Q_OBJECT
public:
    SwitchType switchType;
    QString text;
    QMargins padding;
    // Made on the first build, with the enabled style's values (it does not grey out).
    std::optional<ThemeTextStyle> textStyle;

    QList<PopupMenuItem> build(const MenuConfig &config) override;

    bool isEnabled() const { return !enabled || enabled->value(); }
    // Closes the menu and calls dismissCallback when dismissOnClicked and the menu can close.
    void tryPop(PopupMenuScope &scope);

    // The value the check box shows.
    virtual reactive::Rx<bool> &curOption() = 0;
    virtual QCoro::Task<void> setOption(std::optional<bool> value) = 0;

    static constexpr int kRowHeight = 20;

protected:
    MenuEntrySwitchBase(SwitchType switchType, QString text, QMargins padding,
                        bool dismissOnClicked, std::function<void()> dismissCallback,
                        EnabledFlag enabled);

private:
    void activate(PopupMenuScope &scope, bool value);
};

} // namespace lv
