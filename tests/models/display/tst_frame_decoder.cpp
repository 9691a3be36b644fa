// Frames and cursor shapes turned into images: the colour order Qt paints, strides, the reuse of
// the target's memory and every way a view can be too short or out of range.

#include "models/display/frame_decoder.h"
#include "support/test_registry.h"

#include <QColor>
#include <QTest>

#include <vector>

using namespace lv;

// Lets the error type be a test data column and be fetched by QFETCH. The macro has to stand at
// global scope.
Q_DECLARE_METATYPE(lv::FrameDecodeError)

namespace {

// width x height pixels, rows stride bytes apart; pixel i is (i, 2i, 3i, 7) in R, G, B, A.
std::vector<uint8_t> frame(int width, int height, int stride)
{
    // Padding keeps the value 0xee, so a decoder that ignores the stride and reads padding as
    // pixels gives wrong colours.
    std::vector<uint8_t> bytes(size_t(stride) * size_t(height), 0xee);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Counts pixels without padding. The channels wrap at 256: pixel 184 of the 37 x 5
            // frame has green 368 - 256 = 112 and blue 552 - 512 = 40.
            const int i = y * width + x;
            uint8_t *p = bytes.data() + size_t(y) * stride + size_t(x) * 4;
            p[0] = uint8_t(i);
            p[1] = uint8_t(2 * i);
            p[2] = uint8_t(3 * i);
            p[3] = 7;
        }
    return bytes;
}

} // namespace

class TestFrameDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("stride");
        QTest::newRow("packed, pixel count a multiple of four") << 8 << 4 << 32;
        QTest::newRow("packed, odd pixel count") << 5 << 3 << 20;
        // 37 * 5 is 185 pixels, or 23 groups of eight and one left over, so both the vector loop
        // and the single-pixel tail run.
        QTest::newRow("packed, several vector steps and a tail") << 37 << 5 << 148;
        QTest::newRow("one pixel") << 1 << 1 << 4;
        // A row holds 7 * 4 = 28 bytes of pixels and 12 of padding.
        QTest::newRow("rows with padding") << 7 << 3 << 40;
    }
    void decodes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, stride);
        const auto bytes = frame(width, height, stride);
        QImage image;
        // The last row needs no padding after its pixels.
        const qint64 available = qint64(stride) * (height - 1) + qint64(width) * 4;
        QCOMPARE(decodeRgbaFrame(bytes.data(), available, width, height, stride, image),
                 FrameDecodeError::none);
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int i = y * width + x;
                // Opaque whatever alpha the core sent: the remote screen has no transparency.
                QCOMPARE(image.pixel(x, y), qRgba(uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 255));
            }
    }

    // Runs larger than the cache take another store path; it must convert the same, whatever the
    // target's alignment and with a tail of single pixels.
    void largeRunsConvertTheSame_data()
    {
        QTest::addColumn<int>("offset"); // pixels past a 32-byte boundary
        QTest::addColumn<int>("extra");  // pixels past the streaming threshold
        QTest::newRow("aligned") << 0 << 0;
        QTest::newRow("one pixel off, odd tail") << 1 << 3;
        QTest::newRow("three pixels off") << 3 << 5;
        QTest::newRow("half a vector off, tail below one step") << 4 << 15;
        QTest::newRow("seven pixels off, tail of one vector") << 7 << 8;
    }
    void largeRunsConvertTheSame()
    {
        QFETCH(int, offset);
        QFETCH(int, extra);
        const qint64 pixels = kStreamingStoreBytes / 4 + extra;
        std::vector<uint8_t> src(size_t(pixels) * 4);
        // The i / 5 term keeps the bytes from repeating every 256, so pixels written one place or
        // one vector off do not match by chance.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i * 7 + i / 5);
        // Room for the shifts below: at most 7 pixels to reach a 32-byte boundary and at most 7 of
        // offset, 14 of the 16 spare ones.
        std::vector<uint32_t> storage(size_t(pixels) + 16);
        uint32_t *dst = storage.data();
        while ((reinterpret_cast<uintptr_t>(dst) & 31) != 0)
            ++dst;
        dst += offset;
        rgbaToRgb32(src.data(), dst, pixels);
        for (qint64 i = 0; i < pixels; ++i) {
            const uint8_t *p = src.data() + i * 4;
            // Checked by hand, so that the first wrong pixel ends the test with its index and its
            // value in hex.
            if (dst[i] != qRgb(p[0], p[1], p[2]))
                QFAIL(qPrintable(QStringLiteral("pixel %1 is %2").arg(i).arg(dst[i], 8, 16)));
        }
    }

    // A 4 x 4 frame with stride 16 needs 64 bytes; most rows start from that and break one thing.
    // The null row claims a full 64 bytes, so the pointer itself must be checked.
    void refuses_data()
    {
        QTest::addColumn<bool>("nullData");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<qint64>("stride");
        QTest::addColumn<lv::FrameDecodeError>("error");
        QTest::newRow("no pixels")
            << true << qint64(64) << 4 << 4 << qint64(16) << FrameDecodeError::noPixels;
        QTest::newRow("one byte short")
            << false << qint64(63) << 4 << 4 << qint64(16) << FrameDecodeError::shortView;
        QTest::newRow("empty view")
            << false << qint64(0) << 4 << 4 << qint64(16) << FrameDecodeError::shortView;
        QTest::newRow("stride below a row")
            << false << qint64(64) << 4 << 4 << qint64(12) << FrameDecodeError::badSize;
        QTest::newRow("zero width")
            << false << qint64(64) << 0 << 4 << qint64(16) << FrameDecodeError::badSize;
        QTest::newRow("negative height")
            << false << qint64(64) << 4 << -4 << qint64(16) << FrameDecodeError::badSize;
        // This view is too short as well, so badSize shows which check comes first.
        QTest::newRow("side beyond the cap, checked before the byte count")
            << false << qint64(64) << kMaxFrameSide + 1 << 1 << qint64(4 * (kMaxFrameSide + 1))
            << FrameDecodeError::badSize;
    }
    void refuses()
    {
        QFETCH(bool, nullData);
        QFETCH(qint64, available);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(qint64, stride);
        QFETCH(lv::FrameDecodeError, error);
        // A buffer exactly as long as the view claims, so a read past it is caught by ASan.
        std::vector<uint8_t> bytes(size_t(std::max<qint64>(available, 1)), 0x42);
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        // A deep copy: a plain one would share the image's memory, and a write by the decoder
        // could then detach or change both.
        const QImage before = image.copy();
        QCOMPARE(decodeRgbaFrame(nullData ? nullptr : bytes.data(), available, width, height,
                                 stride, image),
                 error);
        // The last good picture stays.
        QCOMPARE(image, before);
    }

    void reusesTheTargetsMemory()
    {
        const auto bytes = frame(16, 8, 64);
        QImage image;
        QCOMPARE(decodeRgbaFrame(bytes.data(), qint64(bytes.size()), 16, 8, 64, image),
                 FrameDecodeError::none);
        const uchar *memory = image.constBits();
        QCOMPARE(decodeRgbaFrame(bytes.data(), qint64(bytes.size()), 16, 8, 64, image),
                 FrameDecodeError::none);
        QCOMPARE(image.constBits(), memory);

        // A held copy keeps its picture: the next frame goes elsewhere.
        const QImage held = image;
        auto other = frame(16, 8, 64);
        // The red of pixel 0 is 0 in the first frame, so this single byte tells the two pictures
        // apart.
        other[0] = 0x99;
        QCOMPARE(decodeRgbaFrame(other.data(), qint64(other.size()), 16, 8, 64, image),
                 FrameDecodeError::none);
        QCOMPARE(qRed(held.pixel(0, 0)), 0);
        QCOMPARE(qRed(image.pixel(0, 0)), 0x99);
    }

    void decodesCursorPixels_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("exact") << 2 * 3 * 4 << 2 << 3 << true;
        QTest::newRow("one byte short") << 2 * 3 * 4 - 1 << 2 << 3 << false;
        QTest::newRow("one byte long") << 2 * 3 * 4 + 1 << 2 << 3 << false;
        QTest::newRow("zero size") << 0 << 0 << 0 << false;
        // -1 * -1 * 4 is 4, the number of bytes given, so the signs must be checked apart from the
        // product.
        QTest::newRow("negative sides whose product fits") << 4 << -1 << -1 << false;
    }
    void decodesCursorPixels()
    {
        QFETCH(int, bytes);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, decoded);
        QByteArray pixels(bytes, '\0');
        for (int i = 0; i < bytes; ++i)
            pixels[i] = char(i);
        const std::optional<QImage> image = decodeImageFromPixels(pixels, width, height);
        QCOMPARE(image.has_value(), decoded);
        if (decoded) {
            QCOMPARE(image->format(), QImage::Format_RGBA8888);
            // Pixel (1, 0) is made of bytes 4 to 7. Its alpha of 7 survives, since cursor shapes
            // keep their transparency while frames are forced opaque.
            QCOMPARE(QColor::fromRgba(image->pixel(1, 0)), QColor(4, 5, 6, 7));
        }
    }
};

// These tests touch only QImage and QColor, which work without a GUI application.
LV_TEST_GUILESS_MAIN(TestFrameDecoder)
#include "tst_frame_decoder.moc"
