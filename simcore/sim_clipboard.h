#pragma once

// The machine's clipboard as the core writes it: the program's process owns it through its
// interface, so the copy is made on the interface's thread.

#include <cstdint>
#include <string>
#include <vector>

namespace lvsim {

// Puts the RGBA picture on the clipboard. Answers "" once the copy is on its way to the
// interface's thread (it is made there without this thread waiting: that thread may itself be
// waiting on the core), or why there is no clipboard to copy to.
std::string copyImageToClipboard(const std::vector<uint8_t> &rgba, int width, int height);

} // namespace lvsim
