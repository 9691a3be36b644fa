#pragma once

// Readers of JSON values that come from outside (the core, other windows, servers): a value is
// taken only when it is exactly of the kind asked for.

#include <QJsonValue>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace lv {

// value when it is a JSON number holding a whole number that T can hold; otherwise nothing. A
// number out of T's range is refused, never converted (that conversion is undefined).
template <typename T> std::optional<T> exactInteger(const QJsonValue &value)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d))
        return std::nullopt;
    // Both bounds are powers of two (or 0), which a double holds exactly: the lowest value and
    // one past the highest.
    constexpr double lowest = double(std::numeric_limits<T>::min());
    constexpr double pastHighest = (double(std::numeric_limits<T>::max() / 2) + 1.0) * 2.0;
    if (d < lowest || d >= pastHighest)
        return std::nullopt;
    return static_cast<T>(d);
}

} // namespace lv
