#pragma once

#include "desktop/menus/menu_entry_switch_base.h"

namespace lv {

// A check-box entry over an option owned elsewhere: the box shows what getter reports, read at
// construction and again after every write, so a refused write shows the owner's value.
class MenuEntrySwitch : public MenuEntrySwitchBase
{
    Q_OBJECT
public:
    using Getter = std::function<QCoro::Task<bool>()>;
    using Setter = std::function<QCoro::Task<void>(bool)>;

    MenuEntrySwitch(Getter getter, Setter setter, QString text, QMargins padding = {},
                    bool dismissOnClicked = false, std::function<void()> dismissCallback = {},
                    EnabledFlag enabled = {});
    ~MenuEntrySwitch() override;

    reactive::Rx<bool> &curOption() override { return m_curOption; }
    // Nothing for an empty value; else awaits the setter, then the getter, and shows its answer.
    QCoro::Task<void> setOption(std::optional<bool> value) override;

private:
    QCoro::Task<void> readOption();

    Getter m_getter;
    Setter m_setter;
    reactive::Rx<bool> m_curOption{false};
};

} // namespace lv
