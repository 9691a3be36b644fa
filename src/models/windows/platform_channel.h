#pragma once

#include "reactive/future.h"

namespace lv {

// The interface's channel to the window's host program.
class LvPlatformChannel
{
public:
    // Moves the system's mouse pointer by (dx, dy) pixels. Answers whether it moved; false where
    // the platform does not let a program place the pointer (the offscreen platform, Wayland).
    static reactive::Future<bool> bumpMouse(int dx, int dy);
};

} // namespace lv
