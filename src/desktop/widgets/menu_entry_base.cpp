/*
 * Keeps the settings that menu entries share, supplies their enabled and disabled text styles, and
 * flattens a list of entries into one list of popup items.
 */
#include "desktop/widgets/menu_entry_base.h"

namespace lv {

MenuEntryBase::MenuEntryBase(bool dismissOnClicked, std::function<void()> dismissCallback,
                             EnabledFlag enabled)
    : dismissOnClicked(dismissOnClicked)
    , dismissCallback(std::move(dismissCallback))
    , enabled(std::move(enabled))
{}

MenuEntryBase::~MenuEntryBase() = default;

ThemeTextStyle MenuEntryBase::enabledStyle(const QWidget *context)
{
    ThemeTextStyle style;
    style.pixelSize = 14;
    style.weight = QFont::Normal;
    // The colour is read from the theme at the time of the call, so a style kept across a theme
    // change goes stale.
    style.color = MyTheme::of(context).titleLarge.color;
    return style;
}

ThemeTextStyle MenuEntryBase::disabledStyle(const QWidget *)
{
    ThemeTextStyle style;
    style.pixelSize = 14;
    style.weight = QFont::Normal;
    style.color = QColor(Qt::gray);
    return style;
}

QList<PopupMenuItem> buildMenuItems(const MenuEntries &entries, const MenuConfig &config)
{
    QList<PopupMenuItem> items;
    for (const auto &entry : entries) {
        // Null entries are skipped, and one entry may add several items.
        if (entry)
            items += entry->build(config);
    }
    return items;
}

} // namespace lv
