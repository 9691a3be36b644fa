// The coordinate records other remote-desktop windows send while a button is held: read strictly,
// a record is either refused whole or read, and what is read writes back to a text that reads
// again.

#include "models/display/remote_window_coords.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto record = lv::RemoteWindowCoords::fromJsonText(text)) {
        const QString written = record->toJsonText();
        // Numbers out of range are written as null, which reads as nothing; every other record
        // reads back.
        if (!written.contains(QLatin1String("null")) &&
            !lv::RemoteWindowCoords::fromJsonText(written))
            __builtin_trap();
    }
    (void)lv::CanvasCoords::fromJsonText(text);
    (void)lv::CursorCoords::fromJsonText(text);
    return 0;
}
