#pragma once

// Constants shared across the interface.

namespace lv {

// Shift of a restored session window, per window id and per display.
inline constexpr double kNewWindowOffset = 56.0;
// Width of the border the interface draws round a window.
inline constexpr double kWindowBorderWidth = 0.0;

} // namespace lv
