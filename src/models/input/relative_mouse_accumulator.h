#pragma once

// Relative pointer motion arrives in fractions of a pixel; the peer takes whole pixels. The
// accumulator keeps the fractions until they add up, and holds back motion beyond a sane step so
// one huge jump reaches the peer over several messages.

#include <optional>

namespace lv {

struct RelativeMouseDelta
{
    int dx = 0;
    int dy = 0;
    bool operator==(const RelativeMouseDelta &) const = default;
};

class RelativeMouseAccumulator
{
public:
    // The largest step on either axis one add() yields.
    static constexpr int kMaxDelta = 10000;

    // Adds motion; answers the whole pixels it makes (each at most kMaxDelta in size), none when
    // both are 0. What is not answered stays for later adds.
    std::optional<RelativeMouseDelta> add(double dx, double dy);
    void reset();

    double remainderX() const { return m_remainderX; }
    double remainderY() const { return m_remainderY; }

private:
    double m_remainderX = 0;
    double m_remainderY = 0;
};

} // namespace lv
