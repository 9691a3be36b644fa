#pragma once

// The colours of a window's tab bar, carried by the light and the dark theme.

#include <QColor>

class QWidget;

namespace lv {

struct TabbarTheme
{
    QColor tabIconSelected;
    QColor tabIconUnselected;
    QColor labelSelected;
    QColor labelUnselected;
    QColor iconSelected;
    // Close button on other tabs, and the glyph of every ActionIcon.
    QColor iconUnselected;
    QColor tabDivider;
    QColor actionHover;
    QColor closeHover;
    QColor selectedTabBackground;

    static const TabbarTheme light;
    static const TabbarTheme dark;

    // The tab bar colours of the theme in use by widget's window.
    static const TabbarTheme &of(const QWidget *widget);

    // Every colour blended linearly at t towards other's; this theme unchanged without other.
    TabbarTheme lerp(const TabbarTheme *other, double t) const;

    bool operator==(const TabbarTheme &other) const = default;
};

} // namespace lv
