#include "models/input/input_keys.h"

#include <QKeyEvent>

#include <array>

namespace lv {

namespace {

// Linux input event codes (the XKB key code less 8) to USB HID keyboard usage ids.
struct ScanEntry
{
    quint16 evdev;
    quint16 usage;
};

constexpr ScanEntry kEvdevToHid[] = {
    {1, 0x29},                                                      // Escape
    {2, 0x1E},   {3, 0x1F},   {4, 0x20},   {5, 0x21},   {6, 0x22},  // 1 to 5
    {7, 0x23},   {8, 0x24},   {9, 0x25},   {10, 0x26},  {11, 0x27}, // 6 to 0
    {12, 0x2D},                                                     // minus
    {13, 0x2E},                                                     // equal
    {14, 0x2A},                                                     // backspace
    {15, 0x2B},                                                     // tab
    {16, 0x14},  {17, 0x1A},  {18, 0x08},  {19, 0x15},  {20, 0x17}, // Q W E R T
    {21, 0x1C},  {22, 0x18},  {23, 0x0C},  {24, 0x12},  {25, 0x13}, // Y U I O P
    {26, 0x2F},                                                     // left bracket
    {27, 0x30},                                                     // right bracket
    {28, 0x28},                                                     // enter
    {29, 0xE0},                                                     // left control
    {30, 0x04},  {31, 0x16},  {32, 0x07},  {33, 0x09},  {34, 0x0A}, // A S D F G
    {35, 0x0B},  {36, 0x0D},  {37, 0x0E},  {38, 0x0F},              // H J K L
    {39, 0x33},                                                     // semicolon
    {40, 0x34},                                                     // apostrophe
    {41, 0x35},                                                     // grave
    {42, 0xE1},                                                     // left shift
    {43, 0x31},                                                     // backslash
    {44, 0x1D},  {45, 0x1B},  {46, 0x06},  {47, 0x19},  {48, 0x05}, // Z X C V B
    {49, 0x11},  {50, 0x10},                                        // N M
    {51, 0x36},                                                     // comma
    {52, 0x37},                                                     // period
    {53, 0x38},                                                     // slash
    {54, 0xE5},                                                     // right shift
    {55, 0x55},                                                     // keypad *
    {56, 0xE2},                                                     // left alt
    {57, 0x2C},                                                     // space
    {58, 0x39},                                                     // caps lock
    {59, 0x3A},  {60, 0x3B},  {61, 0x3C},  {62, 0x3D},  {63, 0x3E}, // F1 to F5
    {64, 0x3F},  {65, 0x40},  {66, 0x41},  {67, 0x42},  {68, 0x43}, // F6 to F10
    {69, 0x53},                                                     // num lock
    {70, 0x47},                                                     // scroll lock
    {71, 0x5F},  {72, 0x60},  {73, 0x61},                           // keypad 7 8 9
    {74, 0x56},                                                     // keypad -
    {75, 0x5C},  {76, 0x5D},  {77, 0x5E},                           // keypad 4 5 6
    {78, 0x57},                                                     // keypad +
    {79, 0x59},  {80, 0x5A},  {81, 0x5B},                           // keypad 1 2 3
    {82, 0x62},                                                     // keypad 0
    {83, 0x63},                                                     // keypad .
    {85, 0x94},                                                     // zenkaku/hankaku
    {86, 0x64},                                         // the extra key of ISO keyboards
    {87, 0x44},  {88, 0x45},                            // F11 F12
    {89, 0x87},                                         // ro
    {90, 0x92},                                         // katakana
    {91, 0x93},                                         // hiragana
    {92, 0x8A},                                         // henkan
    {93, 0x88},                                         // katakana/hiragana
    {94, 0x8B},                                         // muhenkan
    {95, 0x8C},                                         // keypad JP comma
    {96, 0x58},                                         // keypad enter
    {97, 0xE4},                                         // right control
    {98, 0x54},                                         // keypad /
    {99, 0x46},                                         // print screen
    {100, 0xE6},                                        // right alt
    {102, 0x4A},                                        // home
    {103, 0x52},                                        // up
    {104, 0x4B},                                        // page up
    {105, 0x50},                                        // left
    {106, 0x4F},                                        // right
    {107, 0x4D},                                        // end
    {108, 0x51},                                        // down
    {109, 0x4E},                                        // page down
    {110, 0x49},                                        // insert
    {111, 0x4C},                                        // delete
    {113, 0x7F},                                        // mute
    {114, 0x81},                                        // volume down
    {115, 0x80},                                        // volume up
    {116, 0x66},                                        // power
    {117, 0x67},                                        // keypad =
    {119, 0x48},                                        // pause
    {121, 0x85},                                        // keypad comma
    {122, 0x90},                                        // hangeul
    {123, 0x91},                                        // hanja
    {124, 0x89},                                        // yen
    {125, 0xE3},                                        // left meta
    {126, 0xE7},                                        // right meta
    {127, 0x65},                                        // compose (application)
    {128, 0x78},                                        // stop
    {129, 0x79},                                        // again
    {130, 0x76},                                        // props
    {131, 0x7A},                                        // undo
    {133, 0x7C},                                        // copy
    {134, 0x74},                                        // open
    {135, 0x7D},                                        // paste
    {136, 0x7E},                                        // find
    {137, 0x7B},                                        // cut
    {138, 0x75},                                        // help
    {183, 0x68}, {184, 0x69}, {185, 0x6A}, {186, 0x6B}, // F13 to F16
    {187, 0x6C}, {188, 0x6D}, {189, 0x6E}, {190, 0x6F}, // F17 to F20
    {191, 0x70}, {192, 0x71}, {193, 0x72}, {194, 0x73}, // F21 to F24
};

constexpr int kXkbOffset = 8;

// Indexed by XKB key code, built once from the table above.
constexpr auto kByKeyCode = [] {
    std::array<quint16, 256> table{};
    for (const ScanEntry &entry : kEvdevToHid)
        table[entry.evdev + kXkbOffset] = entry.usage;
    return table;
}();

// The modifiers by their usage id: E0 left control ... E7 right meta.
constexpr quint64 kModifierLogical[8] = {
    LogicalKeys::controlLeft, LogicalKeys::shiftLeft,    LogicalKeys::altLeft,
    LogicalKeys::metaLeft,    LogicalKeys::controlRight, LogicalKeys::shiftRight,
    LogicalKeys::altRight,    LogicalKeys::metaRight,
};

quint64 logicalKeyOf(quint32 physical, int qtKey)
{
    const quint32 id = physical & 0xFFFF;
    if ((physical & 0xFFFF0000) == kHidKeyboardPage && id >= 0xE0 && id <= 0xE7)
        return kModifierLogical[id - 0xE0];
    switch (qtKey) {
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return LogicalKeys::superKey;
    // Without a physical key the side is unknown; the left key is the common one.
    case Qt::Key_Control:
        return LogicalKeys::controlLeft;
    case Qt::Key_Shift:
        return LogicalKeys::shiftLeft;
    case Qt::Key_Alt:
        return LogicalKeys::altLeft;
    case Qt::Key_Meta:
        return LogicalKeys::metaLeft;
    default:
        return LogicalKeys::qtKeyBase + quint64(quint32(qtKey));
    }
}

bool isTypedText(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

quint32 usbHidFromScanCode(quint32 scanCode)
{
    if (scanCode >= kByKeyCode.size() || kByKeyCode[scanCode] == 0)
        return 0;
    return kHidKeyboardPage | kByKeyCode[scanCode];
}

std::optional<RemoteKeyEvent> toRemoteKeyEvent(const QKeyEvent &event)
{
    RemoteKeyEvent out;
    if (event.type() == QEvent::KeyRelease) {
        if (event.isAutoRepeat())
            return std::nullopt;
        out.kind = RemoteKeyEvent::Kind::up;
    } else {
        out.kind = event.isAutoRepeat() ? RemoteKeyEvent::Kind::repeat : RemoteKeyEvent::Kind::down;
    }
    out.physicalKey = usbHidFromScanCode(event.nativeScanCode());
    out.logicalKey = logicalKeyOf(out.physicalKey, event.key());
    if (out.kind != RemoteKeyEvent::Kind::up && isTypedText(event.text()))
        out.character = event.text();
    out.timeStamp = event.timestamp();
    return out;
}

} // namespace lv
