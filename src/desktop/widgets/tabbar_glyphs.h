#pragma once

// The glyphs of the tab bar, drawn as vector shapes so that no icon font is needed.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace lv {

enum class TabbarGlyph {
    minimize,
    maximize,
    restore,
    close,
    add,
    settings,
    settingsOutlined,
    dropDown,
    desktopSharp,
    desktopOutlined,
    homeSharp,
    homeOutlined,
    mouse,
    forwardSharp,
    forwardOutlined,
    terminalSharp,
    terminalOutlined,
    fileCopySharp,
    fileCopyOutlined,
};

// Draws glyph centred in box at size pixels.
void paintTabbarGlyph(QPainter &painter, const QRectF &box, TabbarGlyph glyph, const QColor &color,
                      double size);

// A single-colour icon of the glyph; the strip tints it with the tab's icon colour.
QIcon tabbarIcon(TabbarGlyph glyph, int size = 18);

} // namespace lv
