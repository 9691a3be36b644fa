#pragma once
// Shared pictures: platform symbols, the application icon, the hard-drive symbol, and the tint
// for monochrome icons.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

namespace lv {

// "mac" for "Mac OS", "linux" for "Linux", "android" for "Android", "win" for anything else.
QString platformImageName(const QString &platform);
// Where a picture asset of the application lives ("assets/<file>" next to the program).
QString assetPath(const QString &file);

// The platform's picture at size x size; an empty box of that size for "".
QWidget *getPlatformImage(const QString &platform, int size = 50, QWidget *parent = nullptr);

// The application icon at size x size: "assets/icon.png", else "assets/icon.svg".
QPixmap loadIcon(int size);

// Paints a colour over a picture's own shapes (source-in), to tint monochrome icons.
struct ColorFilter
{
    QColor color;
    QPixmap apply(const QPixmap &picture) const;
};
std::optional<ColorFilter> svgColor(std::optional<QColor> color);
// A monochrome icon asset at size x size in the text colour of the theme that widget shows in.
QPixmap themedIcon(const QString &file, int size, const QWidget *widget);

// A 200 x 200 hard-drive symbol, drawn once on first use, monochrome so it can be tinted.
const QImage &iconHardDrive();

} // namespace lv
