/*
 * Holds the two fixed tab bar palettes, picks one by the dark flag of the theme found for a
 * widget, and computes in-between palettes channel by channel, alpha included.
 */
#include "desktop/widgets/tabbar_theme.h"

#include "ui/theme.h"

namespace lv {

namespace {

QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

QColor blend(const QColor &a, const QColor &b, double t)
{
    // With x = 0.2, y = 0.6 and t = 0.25 this gives 0.3. t is not clamped, so callers keep it
    // within 0 to 1.
    auto mix = [t](double x, double y) {
        return x + (y - x) * t;
    };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

} // namespace

// The values are positional and follow the field order of TabbarTheme, so reordering the fields
// shifts colours. The top byte is alpha: 0x38 is 56 of 255, about 22 % opaque.
const TabbarTheme TabbarTheme::light{
    argb(0xFFB8892A), argb(0xFF4A5563), argb(0xFF12161C), argb(0xFF4A5563), argb(0xFF12161C),
    argb(0xFF4A5563), argb(0x3812161C), argb(0x66E8E2D4), argb(0xFFF3EFE6), argb(0x66E8E2D4),
};

const TabbarTheme TabbarTheme::dark{
    argb(0xFFB8892A), argb(0xFF1E4162), argb(0xFFFFFFFF), argb(0xFFC0C0C0), argb(0xFFC0C0C0),
    argb(0xFFFFFFFF), argb(0xFF404040), argb(0x42000000), argb(0xFF000000), argb(0x42000000),
};

const TabbarTheme &TabbarTheme::of(const QWidget *widget)
{
    return MyTheme::of(widget).dark ? dark : light;
}

TabbarTheme TabbarTheme::lerp(const TabbarTheme *other, double t) const
{
    if (!other)
        return *this;
    return TabbarTheme{
        blend(tabIconSelected, other->tabIconSelected, t),
        blend(tabIconUnselected, other->tabIconUnselected, t),
        blend(labelSelected, other->labelSelected, t),
        blend(labelUnselected, other->labelUnselected, t),
        blend(iconSelected, other->iconSelected, t),
        blend(iconUnselected, other->iconUnselected, t),
        blend(tabDivider, other->tabDivider, t),
        blend(actionHover, other->actionHover, t),
        blend(closeHover, other->closeHover, t),
        blend(selectedTabBackground, other->selectedTabBackground, t),
    };
}

} // namespace lv
