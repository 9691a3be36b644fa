#pragma once

// Keys as the input model sees them: the physical key as a USB HID usage (page in the upper 16
// bits, usage id in the lower 16), a logical key id, the character the key typed and the kind of
// event. Qt's key events are translated here; the left and right modifier keys are told apart by
// their physical key.

#include <QString>
#include <QtGlobal>

#include <optional>

class QKeyEvent;

namespace lv {

// The logical ids of the modifier keys the model tracks.
namespace LogicalKeys {
inline constexpr quint64 controlLeft = 0x200000100;
inline constexpr quint64 controlRight = 0x200000101;
inline constexpr quint64 shiftLeft = 0x200000102;
inline constexpr quint64 shiftRight = 0x200000103;
inline constexpr quint64 altLeft = 0x200000104;
inline constexpr quint64 altRight = 0x200000105;
inline constexpr quint64 metaLeft = 0x200000106;
inline constexpr quint64 metaRight = 0x200000107;
inline constexpr quint64 superKey = 0x10000010E;
// Every other key carries Qt's key code, offset so it never meets the ids above.
inline constexpr quint64 qtKeyBase = 0x1100000000;
} // namespace LogicalKeys

// The keyboard usage page of USB HID.
inline constexpr quint32 kHidKeyboardPage = 0x70000;

struct RemoteKeyEvent
{
    enum class Kind { down, repeat, up };

    quint32 physicalKey = 0; // USB HID usage; 0 when the key is unknown
    quint64 logicalKey = 0;
    QString character; // empty when the key typed nothing, and always on a release
    Kind kind = Kind::down;
    quint64 timeStamp = 0;

    bool operator==(const RemoteKeyEvent &other) const = default;
};

// The USB HID usage of a native scan code of this platform (on X11 and Wayland the XKB key code,
// the evdev code plus 8); 0 when the table has none.
quint32 usbHidFromScanCode(quint32 scanCode);

// Translates a Qt key event; none for the release half of an automatic repeat, which is no real
// release. Releases carry no character; control characters are not text a peer could type, so
// they are dropped as well.
std::optional<RemoteKeyEvent> toRemoteKeyEvent(const QKeyEvent &event);

} // namespace lv
