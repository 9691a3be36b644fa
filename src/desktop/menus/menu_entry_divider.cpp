/*
 * Makes a menu's separator: one item without content, its height rounded, so 2.5 gives 3.
 */
#include "desktop/menus/menu_entry_divider.h"

#include <cmath>

namespace lv {

MenuEntryDivider::MenuEntryDivider()
    : MenuEntryBase(false, {}, {})
{}

QList<PopupMenuItem> MenuEntryDivider::build(const MenuConfig &config)
{
    return {PopupMenuItem::divider(int(std::lround(config.dividerHeight)))};
}

} // namespace lv
