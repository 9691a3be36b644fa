#pragma once

// The synthetic desktop a simulated peer shows: drawn so that a person and a test can both see
// what happened on the connection.

#include <cstdint>
#include <string>
#include <vector>

namespace lvsim {

struct DesktopFacts
{
    int display = 0;
    uint64_t counter = 0;
    int originX = 0; // the display's place on the peer's screens
    int originY = 0;
    int pointerX = -1; // last pointer position received, on the peer's screens
    int pointerY = -1;
    std::string typed;
    // Rows at the desktop's bottom painted in kBottomMark, so that a test can tell whether the
    // picture's very last rows are on screen; 0 paints none.
    int bottomMarkRows = 0;
};

// The colour of the bottom mark: found nowhere else on the synthetic desktop.
inline constexpr uint8_t kBottomMark[3] = {0xff, 0x00, 0xff};

// The first eight bytes of every frame carry its identity for tests: 'L', 'V', 'F', the display
// index, then the frame counter as 32-bit little endian. The rest is the picture.
inline constexpr uint8_t kFrameMagic[3] = {'L', 'V', 'F'};

// Draws the desktop into buffer, resized to width * height * 4 bytes of RGBA. False, with the
// buffer untouched, when the size is out of range.
bool renderDesktop(std::vector<uint8_t> &buffer, int width, int height, const DesktopFacts &facts);

} // namespace lvsim
