#pragma once
// Menu entry records: callers describe a menu's entries once (buttons, dividers, check boxes) and
// build the popup items from them for whichever menu shows them.

#include "desktop/menus/popup_menu.h"
#include "reactive/rx.h"
#include "ui/theme.h"

#include <QColor>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

// How entries are drawn.
struct MenuConfig
{
    double itemHeight = 20;
    double dividerHeight = 3;
    // Fixed width of each entry; empty: as wide as the menu.
    std::optional<double> boxWidth;
    QColor commonColor = QColor::fromRgba(0xFFB8892A);

    static constexpr QRgb kCommonColor = 0xFFB8892A;
};

class MenuEntryBase : public QObject
{
    Q_OBJECT
public:
    using EnabledFlag = std::shared_ptr<reactive::Rx<bool>>;

    ~MenuEntryBase() override;

    // Activating the entry closes the menu.
    bool dismissOnClicked = false;
    // Called right after the menu was closed by the entry.
    std::function<void()> dismissCallback;
    // Absent counts as enabled.
    EnabledFlag enabled;

    virtual QList<PopupMenuItem> build(const MenuConfig &config) = 0;

    // Texts of enabled entries: the theme's large title colour, 14 pixels, normal weight.
    static ThemeTextStyle enabledStyle(const QWidget *context);
    static ThemeTextStyle disabledStyle(const QWidget *context);

protected:
    MenuEntryBase(bool dismissOnClicked, std::function<void()> dismissCallback,
                  EnabledFlag enabled);
};

using MenuEntries = QList<std::shared_ptr<MenuEntryBase>>;

// The popup items of every entry, in order; the items keep the entries alive.
QList<PopupMenuItem> buildMenuItems(const MenuEntries &entries, const MenuConfig &config);

} // namespace lv
