#pragma once

// Turns the core's raw frames (4 bytes a pixel in R, G, B, A order) into images Qt paints without
// converting them again: Format_RGB32 (0xffRRGGBB per pixel). The bytes are read once and written
// once; the target's memory is reused whenever its size already fits.

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace lv {

// Frames and shapes beyond this side are refused before anything is allocated.
inline constexpr int kMaxFrameSide = 16384;

enum class FrameDecodeError {
    none,
    noPixels,  // null data
    badSize,   // width or height not in 1..kMaxFrameSide, or a stride below width x 4
    shortView, // fewer bytes than the rows need
};

// Copies width x height pixels (rows stride bytes apart; the last row needs only width x 4) into
// target, which becomes width x height Format_RGB32 (and is reallocated only when it was not).
// On error target is untouched.
FrameDecodeError decodeRgbaFrame(const uint8_t *rgba, qint64 available, int width, int height,
                                 qint64 stride, QImage &target);

// The same conversion of one run of pixels (dst may not overlap src). Runs of at least
// kStreamingStoreBytes are written past the cache: larger than it, they would only evict it.
inline constexpr qint64 kStreamingStoreBytes = qint64(16) << 20;
void rgbaToRgb32(const uint8_t *src, uint32_t *dst, qint64 pixels);

const char *toString(FrameDecodeError error);

// Packed RGBA pixels (cursor shapes, built-in cursors) as a Format_RGBA8888 image of its own;
// none when the bytes are not width x height x 4 or a side is not in 1..kMaxFrameSide.
std::optional<QImage> decodeImageFromPixels(const QByteArray &pixels, int width, int height);

} // namespace lv
