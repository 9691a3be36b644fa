/*
 * Holds what menu entries share: the closing options, the enabled flag, the two text styles and
 * the step from entries to popup items. buildMenuItems asks the entries for their items in list
 * order, skips null entries and wraps the child builders. enabledStyle finds the theme through the
 * widget it is given.
 */
#include "desktop/menus/menu_entry_base.h"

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
    style.color = MyTheme::of(context).titleLarge.color;
    return style;
}

// The context goes unused: disabled text has the same grey in every theme.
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
        if (!entry)
            continue;
        for (PopupMenuItem item : entry->build(config)) {
            // The entries live as long as the menu's items: their callbacks and switch states
            // are the entries' own.
            if (auto child = item.child) {
                // The captured list shares ownership of all entries, so one surviving item keeps
                // every one of them. Items without a child builder, such as dividers, hold no
                // reference.
                item.child = [child, entries](PopupMenuScope &scope, QWidget *parent) {
                    return child(scope, parent);
                };
            }
            items << item;
        }
    }
    return items;
}

} // namespace lv
