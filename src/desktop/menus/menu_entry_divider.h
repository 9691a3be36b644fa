#pragma once

#include "desktop/menus/menu_entry_base.h"

namespace lv {

// A divider of the config's divider height.
class MenuEntryDivider : public MenuEntryBase
{
    Q_OBJECT
public:
    MenuEntryDivider();
    QList<PopupMenuItem> build(const MenuConfig &config) override;
};

} // namespace lv
