#pragma once

// The modifier key releases the peer is still owed: one slot per modifier key, each empty or
// holding the key-up event to send.

#include "models/input/input_keys.h"

#include <array>
#include <functional>
#include <optional>

namespace lv {

class ToReleaseKeys
{
public:
    enum Slot { lShift, rShift, lCtrl, rCtrl, lAlt, rAlt, lMeta, rMeta, superKey, slotCount };

    // The slot of a modifier's logical key; none for other keys.
    static std::optional<Slot> slotOf(quint64 logicalKey);

    std::optional<RemoteKeyEvent> &operator[](Slot slot) { return m_slots[slot]; }
    const std::optional<RemoteKeyEvent> &operator[](Slot slot) const { return m_slots[slot]; }
    bool isEmpty() const;

    // Hands every filled slot, in slot order, to the handler; the handler empties them.
    void release(const std::function<void(const RemoteKeyEvent &)> &handler) const;

private:
    std::array<std::optional<RemoteKeyEvent>, slotCount> m_slots;
};

} // namespace lv
