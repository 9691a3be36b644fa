#pragma once

#include <algorithm>

namespace lv {

// The selection after the tab at index leaves count tabs of which selected was selected (-1 for
// none). A tab closed in the background leaves the selected tab selected (its index shifts when
// the closed one came before it): the keyboard, and what the user types, stay with the computer
// the user is looking at. The selected tab leaving selects the one before it when it was the
// last, else the first.
constexpr int nextTabSelection(int index, int selected, int count)
{
    if (index < selected)
        return selected - 1;
    if (index > selected)
        return std::max(0, selected);
    if (index == count - 1)
        return std::max(0, selected - 1);
    return 0;
}

} // namespace lv
