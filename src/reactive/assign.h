#pragma once

#include <utility>

namespace lv::reactive {

// Stores value into a model's member and answers whether that changed it, so that a setter
// emits its change signal only on a real change.
template <typename T, typename U> bool assignIfChanged(T &member, U &&value)
{
    if (member == value)
        return false;
    member = std::forward<U>(value);
    return true;
}

} // namespace lv::reactive
