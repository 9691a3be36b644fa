/*
 * Turns a cursor shape and a requested scale into the size it is drawn at, a text key for that
 * size and the BGRA bytes to match. effectiveScale() bounds the request first, and keyAt() and
 * updateGetKey() both build on it, so a key names the bounded size. Bytes, scale and hot spot
 * change together in updateGetKey().
 */
#include "models/display/cursor_data.h"

#include <cmath>

namespace lv {

namespace {

// Rounding to seven decimals lets sizes that differ only by floating-point noise share one key;
// 48.0 becomes 480000000.
qint64 scaledKeyPart(double v)
{
    return qint64(std::llround(v * 1e7));
}

QByteArray bgraBytes(const QImage &image)
{
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32); // B, G, R, A in memory
    QByteArray out;
    out.reserve(qsizetype(bgra.width()) * bgra.height() * 4);
    for (int row = 0; row < bgra.height(); ++row)
        out.append(reinterpret_cast<const char *>(bgra.constScanLine(row)), bgra.width() * 4);
    return out;
}

} // namespace

CursorData::CursorData(QString peerId_, QString id_, QImage image_, double scale_, QByteArray data_,
                       double hotx_, double hoty_, int width_, int height_)
    : peerId(std::move(peerId_))
    , id(std::move(id_))
    , image(std::move(image_))
    , scale(scale_)
    , data(std::move(data_))
    , hotxOrigin(hotx_)
    , hotyOrigin(hoty_)
    , hotx(hotx_ * scale_)
    , hoty(hoty_ * scale_)
    , width(width_)
    , height(height_)
{}

// A 32x16 shape at 0.25 would be 8 wide, so the scale becomes max(0.375, 0.75) = 0.75, giving
// 24x12. The cap comes last and wins over the minimum.
double CursorData::effectiveScale(double s) const
{
    if (!std::isfinite(s))
        s = 1.0;
    if (width <= 0 || height <= 0)
        return s;
    // A cursor is never drawn smaller than 12 pixels.
    if (s != 1.0 && int(width * s) < 12)
        s = std::max(12.0 / width, 12.0 / height);
    // Nor larger than the cap: the scaled bytes are allocated from the scale.
    const int longest = std::max(width, height);
    if (longest * s > kMaxScaledSide)
        s = double(kMaxScaledSide) / longest;
    return s;
}

QString CursorData::keyAt(double scale) const
{
    const double s = effectiveScale(scale);
    return QStringLiteral("%1_%2_%3_%4")
        .arg(peerId, id)
        .arg(scaledKeyPart(width * s))
        .arg(scaledKeyPart(height * s));
}

QString CursorData::updateGetKey(double requested)
{
    const double s = effectiveScale(requested);
    if (scaledKeyPart(s) != scaledKeyPart(scale)) {
        const int w = int(width * s);
        const int h = int(height * s);
        // Scaled from the picture at scale 1, not from the current bytes, so repeated size changes
        // do not add up losses.
        if (w > 0 && h > 0 && !image.isNull())
            data = bgraBytes(image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    scale = s;
    hotx = hotxOrigin * s;
    hoty = hotyOrigin * s;
    return keyAt(s);
}

QByteArray toBgraBytes(const QImage &image)
{
    return bgraBytes(image);
}

} // namespace lv
