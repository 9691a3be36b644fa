/*
 * Maps a modifier's logical key to its slot and hands out the key-up events still owed. Left and
 * right keys have slots of their own, so each side is released separately.
 */
#include "models/input/to_release_keys.h"

namespace lv {

std::optional<ToReleaseKeys::Slot> ToReleaseKeys::slotOf(quint64 logicalKey)
{
    switch (logicalKey) {
    case LogicalKeys::shiftLeft:
        return lShift;
    case LogicalKeys::shiftRight:
        return rShift;
    case LogicalKeys::controlLeft:
        return lCtrl;
    case LogicalKeys::controlRight:
        return rCtrl;
    case LogicalKeys::altLeft:
        return lAlt;
    case LogicalKeys::altRight:
        return rAlt;
    case LogicalKeys::metaLeft:
        return lMeta;
    case LogicalKeys::metaRight:
        return rMeta;
    case LogicalKeys::superKey:
        return superKey;
    default:
        return std::nullopt;
    }
}

bool ToReleaseKeys::isEmpty() const
{
    for (const auto &slot : m_slots) {
        if (slot)
            return false;
    }
    return true;
}

// The walk clears nothing itself: a handler that leaves the slots filled is given the same events
// again on the next call.
void ToReleaseKeys::release(const std::function<void(const RemoteKeyEvent &)> &handler) const
{
    // A copy: the handler empties the slots while they are walked.
    const auto pending = m_slots;
    for (const auto &slot : pending) {
        if (slot)
            handler(*slot);
    }
}

} // namespace lv
