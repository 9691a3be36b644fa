#pragma once

#include <QRectF>

class QImage;
class QPainter;

namespace lv {

// How smoothly a picture is resampled when it is drawn scaled.
enum class FilterQuality { none, low, medium, high };

// Medium once the picture is really scaled (beyond 0.001), high beyond ten-fold magnification;
// unscaled pictures are copied pixel for pixel.
FilterQuality filterQualityForScale(double scale);

// Paints one image with its top-left corner at (x, y) in unscaled units, the painter scaled by
// scale. The image is never copied: the painter resamples it while drawing, and only inside the
// painter's clip.
class ImagePainter
{
public:
    ImagePainter(const QImage *image, double x, double y, double scale)
        : m_image(image)
        , m_x(x)
        , m_y(y)
        , m_scale(scale)
    {}

    // Nothing is drawn without an image or when x or y is not a number.
    void paint(QPainter &painter) const;
    // Where paint() draws, in the painter's unscaled coordinates; empty when it draws nothing.
    QRectF targetRect() const;

private:
    const QImage *m_image;
    double m_x;
    double m_y;
    double m_scale;
};

// Draws image into target, resampled with the given quality.
void drawScaledImage(QPainter &painter, const QRectF &target, const QImage &image,
                     FilterQuality quality);

} // namespace lv
