#pragma once

// One cursor shape of a peer: the decoded picture at scale 1 and its BGRA bytes at the scale it
// was last drawn at, from which a native mouse cursor is registered once per size.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace lv {

class CursorData
{
public:
    CursorData() = default;
    // image: the shape at scale 1; data: its BGRA bytes.
    CursorData(QString peerId, QString id, QImage image, double scale, QByteArray data,
               double hotxOrigin, double hotyOrigin, int width, int height);

    QString peerId;
    QString id;
    QImage image;
    double scale = 1.0;
    QByteArray data; // BGRA at the current scale
    double hotxOrigin = 0;
    double hotyOrigin = 0;
    double hotx = 0; // at the current scale
    double hoty = 0;
    int width = 0; // at scale 1
    int height = 0;

    // The longest side a scaled cursor gets: a large custom scale must not make the scaled bytes
    // (and the platform cursor) grow without bound, so the shape stops growing there.
    static constexpr int kMaxScaledSide = 512;

    // The scale the shape is actually drawn at for a requested one: never below 12 pixels wide
    // or high, never above kMaxScaledSide on the longer side; 1 for a scale that is no number.
    double effectiveScale(double scale) const;
    // The key of the shape at a requested scale, without touching the bytes.
    QString keyAt(double scale) const;
    // Brings the bytes to the scale (see effectiveScale) and answers the key of that size:
    // "<peerId>_<id>_<round(width x scale x 1e7)>_<...height...>".
    QString updateGetKey(double scale);
};

// The picture's pixels as packed B, G, R, A bytes (non-premultiplied).
QByteArray toBgraBytes(const QImage &image);

} // namespace lv
