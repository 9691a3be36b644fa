#pragma once

// Which lock keys of the local keyboard are on. Read from the X server's keyboard indicators
// when the window runs on X11; other window systems do not tell, and report none.

namespace lv::platform {

struct LockKeys
{
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};

LockKeys readLockKeys();

} // namespace lv::platform
