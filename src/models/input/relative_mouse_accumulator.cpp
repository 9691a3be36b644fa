/*
 * Adds motion to a remainder per axis and takes out the whole pixels, cut toward zero.
 */
#include "models/input/relative_mouse_accumulator.h"

#include <algorithm>
#include <cmath>

namespace lv {

std::optional<RelativeMouseDelta> RelativeMouseAccumulator::add(double dx, double dy)
{
    m_remainderX += dx;
    m_remainderY += dy;
    const double ix = std::trunc(m_remainderX);
    const double iy = std::trunc(m_remainderY);
    if (ix == 0 && iy == 0)
        return std::nullopt;
    const double limit = kMaxDelta;
    const double x = std::clamp(ix, -limit, limit);
    const double y = std::clamp(iy, -limit, limit);
    // A remainder of 12000.5 yields 10000 and leaves 2000.5 for the next add.
    m_remainderX -= x;
    m_remainderY -= y;
    return RelativeMouseDelta{int(x), int(y)};
}

void RelativeMouseAccumulator::reset()
{
    m_remainderX = 0;
    m_remainderY = 0;
}

} // namespace lv
