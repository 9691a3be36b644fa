#include "desktop/session/image_painter.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace lv {

FilterQuality filterQualityForScale(double scale)
{
    if (!(std::abs(scale - 1) > 0.001))
        return FilterQuality::none;
    return scale > 10 ? FilterQuality::high : FilterQuality::medium;
}

void drawScaledImage(QPainter &painter, const QRectF &target, const QImage &image,
                     FilterQuality quality)
{
    // The raster engine knows one smooth filter; every quality above none asks for it.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, quality != FilterQuality::none);
    painter.drawImage(target, image, QRectF(image.rect()));
}

QRectF ImagePainter::targetRect() const
{
    if (!m_image || m_image->isNull() || !std::isfinite(m_x) || !std::isfinite(m_y) ||
        !std::isfinite(m_scale))
        return {};
    // The corner is truncated to whole units of the scaled space.
    return QRectF(std::trunc(m_x) * m_scale, std::trunc(m_y) * m_scale, m_image->width() * m_scale,
                  m_image->height() * m_scale);
}

void ImagePainter::paint(QPainter &painter) const
{
    const QRectF target = targetRect();
    if (target.isEmpty())
        return;
    painter.save();
    drawScaledImage(painter, target, *m_image, filterQualityForScale(m_scale));
    painter.restore();
}

} // namespace lv
