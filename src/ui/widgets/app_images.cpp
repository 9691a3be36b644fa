/*
 * Makes widgets, pixmaps and images of a requested size from asset files beside the program, and
 * one symbol drawn in code. File names become paths through assetPath. Tinting goes through
 * ColorFilter, which keeps a picture's transparency and replaces its colour, so one monochrome
 * asset serves every text colour. In getPlatformImage and loadIcon a missing file leaves the box
 * or the pixmap empty.
 */
#include "ui/widgets/app_images.h"

#include "ui/theme.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPainter>

namespace lv {

QString platformImageName(const QString &platform)
{
    if (platform == QLatin1String("Mac OS"))
        return QStringLiteral("mac");
    if (platform == QLatin1String("Linux"))
        return QStringLiteral("linux");
    if (platform == QLatin1String("Android"))
        return QStringLiteral("android");
    return QStringLiteral("win");
}

QString assetPath(const QString &file)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/assets/") + file;
}

QWidget *getPlatformImage(const QString &platform, int size, QWidget *parent)
{
    auto *box = new QLabel(parent);
    box->setObjectName(QStringLiteral("platformImage"));
    box->setFixedSize(size, size);
    // An empty name has to stop here: platformImageName would answer "win" for it and the box
    // would show that picture.
    if (platform.isEmpty())
        return box;
    const QString file = platformImageName(platform) + QStringLiteral(".svg");
    // Set before the file is looked for, so the property names the chosen picture even when the
    // box stays empty.
    box->setProperty("asset", file);
    if (QFileInfo::exists(assetPath(file)))
        box->setPixmap(QIcon(assetPath(file)).pixmap(size, size));
    return box;
}

QPixmap loadIcon(int size)
{
    QPixmap png(assetPath(QStringLiteral("icon.png")));
    // The picture is stretched to the square: a 512 x 256 file at size 64 becomes 64 x 64, not 64
    // x 32.
    if (!png.isNull())
        return png.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString svg = assetPath(QStringLiteral("icon.svg"));
    return QFileInfo::exists(svg) ? QIcon(svg).pixmap(size, size) : QPixmap();
}

QPixmap ColorFilter::apply(const QPixmap &picture) const
{
    // The copy shares its pixels until the painter opens on it and detaches it, so the caller's
    // picture keeps its colours.
    QPixmap tinted = picture;
    QPainter p(&tinted);
    // Source-in multiplies the colour by the alpha already there: a half transparent edge pixel
    // gets the colour at half strength, and a clear pixel stays clear.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(tinted.rect(), color);
    return tinted;
}

QPixmap themedIcon(const QString &file, int size, const QWidget *widget)
{
    const QColor ink = MyTheme::of(widget).palette.color(QPalette::WindowText);
    return ColorFilter{ink}.apply(QIcon(assetPath(file)).pixmap(size, size));
}

std::optional<ColorFilter> svgColor(std::optional<QColor> color)
{
    if (!color)
        return std::nullopt;
    return ColorFilter{*color};
}

const QImage &iconHardDrive()
{
    static const QImage image = [] {
        QImage drive(200, 200, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before shapes are drawn on
        // it.
        drive.fill(Qt::transparent);
        QPainter p(&drive);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The case, a slot line cut out of it, and the activity light.
        p.drawRoundedRect(QRectF(20, 60, 160, 80), 14, 14);
        // Clear mode makes the next two shapes holes in the alpha. Painted in another colour
        // instead, they would vanish once a tint covers the whole symbol.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawRect(QRectF(36, 118, 90, 6));
        p.drawEllipse(QPointF(158, 121), 7, 7);
        return drive;
    }();
    return image;
}

} // namespace lv
