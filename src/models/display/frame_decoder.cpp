#include "models/display/frame_decoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LV_FRAME_DECODER_AVX2 1
#endif

namespace lv {

namespace {

// R, G, B, A bytes read as a little-endian word are 0xAABBGGRR; Format_RGB32 wants 0xffRRGGBB.
inline uint32_t swizzle(uint32_t p)
{
    return 0xff000000u | ((p & 0xffu) << 16) | (p & 0xff00u) | ((p >> 16) & 0xffu);
}

bool validSide(int side)
{
    return side >= 1 && side <= kMaxFrameSide;
}

#if defined(LV_FRAME_DECODER_AVX2)
// Eight pixels a step, the bytes of each pixel reordered in one shuffle: with 32-byte stores the
// conversion keeps up with a plain copy of the frame. Returns how many pixels it converted; the
// caller does the rest.
__attribute__((target("avx2"))) qint64 rgbaToRgb32Avx2(const uint8_t *src, uint32_t *dst,
                                                       qint64 pixels)
{
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2,
                                           1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i alpha = _mm256_set1_epi32(int(0xff000000u));
    // A lambda would not take the function's target: the step is spelt out where it is used.
#define LV_CONVERT8(from)                                                                          \
    _mm256_or_si256(                                                                               \
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(from)), order),   \
        alpha)
    qint64 i = 0;
    if (pixels * 4 >= kStreamingStoreBytes) {
        for (; i < pixels && (reinterpret_cast<uintptr_t>(dst + i) & 31) != 0; ++i) {
            uint32_t p;
            std::memcpy(&p, src + i * 4, 4);
            dst[i] = swizzle(p);
        }
        for (; i + 16 <= pixels; i += 16) {
            _mm256_stream_si256(reinterpret_cast<__m256i *>(dst + i), LV_CONVERT8(src + i * 4));
            _mm256_stream_si256(reinterpret_cast<__m256i *>(dst + i + 8),
                                LV_CONVERT8(src + i * 4 + 32));
        }
        _mm_sfence();
    } else {
        for (; i + 8 <= pixels; i += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), LV_CONVERT8(src + i * 4));
    }
#undef LV_CONVERT8
    return i;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

void rgbaToRgb32(const uint8_t *src, uint32_t *dst, qint64 pixels)
{
    qint64 i = 0;
#if defined(LV_FRAME_DECODER_AVX2)
    if (hasAvx2()) {
        i = rgbaToRgb32Avx2(src, dst, pixels);
        for (; i < pixels; ++i) {
            uint32_t p;
            std::memcpy(&p, src + i * 4, 4);
            dst[i] = swizzle(p);
        }
        return;
    }
#endif
#if defined(__SSE2__)
    const __m128i green = _mm_set1_epi32(0x0000ff00);
    const __m128i low = _mm_set1_epi32(0x000000ff);
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    const auto convert = [&](const uint8_t *from) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i r = _mm_slli_epi32(_mm_and_si128(p, low), 16);
        const __m128i b = _mm_and_si128(_mm_srli_epi32(p, 16), low);
        return _mm_or_si128(_mm_or_si128(r, b), _mm_or_si128(_mm_and_si128(p, green), alpha));
    };
    if (pixels * 4 >= kStreamingStoreBytes) {
        // A run larger than the cache is written around it: the stores need not read the old
        // contents of the target first, which saves a third of the memory traffic.
        for (; i < pixels && (reinterpret_cast<uintptr_t>(dst + i) & 15) != 0; ++i) {
            uint32_t p;
            std::memcpy(&p, src + i * 4, 4);
            dst[i] = swizzle(p);
        }
        for (; i + 4 <= pixels; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i *>(dst + i), convert(src + i * 4));
        _mm_sfence();
    } else {
        for (; i + 4 <= pixels; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), convert(src + i * 4));
    }
#endif
    for (; i < pixels; ++i) {
        uint32_t p;
        std::memcpy(&p, src + i * 4, 4);
        dst[i] = swizzle(p);
    }
}

FrameDecodeError decodeRgbaFrame(const uint8_t *rgba, qint64 available, int width, int height,
                                 qint64 stride, QImage &target)
{
    if (!rgba)
        return FrameDecodeError::noPixels;
    if (!validSide(width) || !validSide(height) || stride < qint64(width) * 4)
        return FrameDecodeError::badSize;
    // Sides are capped, so this cannot overflow.
    const qint64 needed = stride * (height - 1) + qint64(width) * 4;
    if (available < needed)
        return FrameDecodeError::shortView;
    if (target.width() != width || target.height() != height ||
        target.format() != QImage::Format_RGB32) {
        target = QImage(width, height, QImage::Format_RGB32);
        if (target.isNull())
            return FrameDecodeError::badSize; // out of memory
    }
    // bits() detaches only while someone else holds a copy of the picture.
    uchar *out = target.bits();
    const qsizetype outStride = target.bytesPerLine();
    if (stride == qint64(width) * 4 && outStride == qsizetype(width) * 4) {
        rgbaToRgb32(rgba, reinterpret_cast<uint32_t *>(out), qint64(width) * height);
    } else {
        for (int row = 0; row < height; ++row)
            rgbaToRgb32(rgba + stride * row, reinterpret_cast<uint32_t *>(out + outStride * row),
                        width);
    }
    return FrameDecodeError::none;
}

const char *toString(FrameDecodeError error)
{
    switch (error) {
    case FrameDecodeError::none:
        return "none";
    case FrameDecodeError::noPixels:
        return "no pixels";
    case FrameDecodeError::badSize:
        return "size out of range";
    case FrameDecodeError::shortView:
        return "frame shorter than width x height x 4";
    }
    return "unknown";
}

std::optional<QImage> decodeImageFromPixels(const QByteArray &pixels, int width, int height)
{
    if (!validSide(width) || !validSide(height) ||
        qint64(pixels.size()) != qint64(width) * height * 4)
        return std::nullopt;
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
    for (int row = 0; row < height; ++row)
        std::memcpy(image.scanLine(row), pixels.constData() + qsizetype(row) * width * 4,
                    size_t(width) * 4);
    return image;
}

} // namespace lv
