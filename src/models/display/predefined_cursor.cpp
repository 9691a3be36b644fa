/*
 * Turns two built-in PNG texts into ready-made cursors. Each accessor builds its PredefinedCursor
 * once, runs init() on it and hands out the same object by reference from then on. init() goes
 * from base64 to PNG to raw RGBA bytes, passes those through decodeImageFromPixels() and fills
 * image and cache from the result, so on a new cursor both stay unset when a step fails.
 */
#include "models/display/predefined_cursor.h"

#include "models/display/frame_decoder.h"
#include "models/session/session_records.h"

namespace lv {

namespace {

// A blue half-transparent disc with an opaque centre dot, 32 x 32.
const char kDefaultCursorPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAUklEQVR42mNgGAWjYBSMAjKAXP7NPGx4wCymi0OItZ"
    "wmjiDVcqo7YkAdQK7lVHMEHsP/"
    "o+FRB4w8Bwz+nDB8CqIBL4oHRWU0KKrjUTAKRsGwBAAC5YVgPcKOzAAAAABJRU5ErkJggg==";

// A red prohibition sign with a black-outlined white arrow over its lower right, 32 x 32.
const char kForbiddenCursorPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAsElEQVR42u3XWwqAIBCF4ZbS/lfVTiaCBInUOeNvF/"
    "CAT3n5IhltWWb+lm1drdZeW3gYRF0YhaiTooieiboR1JuEx5PfVB5Lbyx57F1nEhHWkpsyLKUQXZ2y5xICA6R+OcCD"
    "QAFnJMQjAG+ZxgBHvAgZ4EBYSgshzUsBSoWMLJ2Wp4QI1Y0oADvInAPtmhaCvpDYXVr7gbyYuAGj7oVWinpORPdFFT"
    "D8/yCV4kab+X528rbof6ZxfS0AAAAASUVORK5CYII=";

} // namespace

PredefinedCursor::PredefinedCursor(QString png, QString id_, HotFromSize hotx, HotFromSize hoty)
    : pngBase64(std::move(png))
    , id(std::move(id_))
    , hotxFromWidth(std::move(hotx))
    , hotyFromHeight(std::move(hoty))
{}

void PredefinedCursor::init()
{
    QImage decoded;
    if (!decoded.loadFromData(QByteArray::fromBase64(pngBase64.toLatin1()), "PNG"))
        return;
    // Every shape is handled as 4 channels of 8 bits.
    decoded = decoded.convertToFormat(QImage::Format_RGBA8888);
    // Set before the second decode, so it can hold a picture while image and cache are still
    // empty.
    decodedImage = decoded;
    QByteArray rgba;
    rgba.reserve(qsizetype(decoded.width()) * decoded.height() * 4);
    // Copies width * 4 bytes of each row, so the result has no gaps between rows: a 32 x 32 shape
    // gives 32 rows of 128 bytes, 4096 in all.
    for (int row = 0; row < decoded.height(); ++row)
        rgba.append(reinterpret_cast<const char *>(decoded.constScanLine(row)),
                    decoded.width() * 4);
    image.reset();
    const std::optional<QImage> painted =
        decodeImageFromPixels(rgba, decoded.width(), decoded.height());
    if (!painted) {
        qCWarning(lcSession).noquote()
            << QStringLiteral("decodeImageFromPixels failed, pre-defined cursor %1").arg(id);
        return;
    }
    image = painted;
    // Without a function the hot spot is 0, the left or top edge; w / 2.0 of the default cursor
    // gives 16 for a width of 32.
    const double hx = hotxFromWidth ? hotxFromWidth(painted->width()) : 0;
    const double hy = hotyFromHeight ? hotyFromHeight(painted->height()) : 0;
    cache = CursorData(QString(), id, *painted, 1.0, toBgraBytes(*painted), hx, hy,
                       painted->width(), painted->height());
}

PredefinedCursor &preDefaultCursor()
{
    // The lambda runs on the first call only, and C++ makes concurrent first calls wait for it.
    // Callers share one object that is not const.
    static PredefinedCursor cursor = [] {
        PredefinedCursor c(
            QString::fromLatin1(kDefaultCursorPng), QStringLiteral("-1"),
            [](int w) { return w / 2.0; }, [](int h) { return h / 2.0; });
        c.init();
        return c;
    }();
    return cursor;
}

PredefinedCursor &preForbiddenCursor()
{
    static PredefinedCursor cursor = [] {
        // No hot-spot functions are passed, so init() puts the hot spot at (0, 0).
        PredefinedCursor c(QString::fromLatin1(kForbiddenCursorPng), QStringLiteral("-2"));
        c.init();
        return c;
    }();
    return cursor;
}

} // namespace lv
