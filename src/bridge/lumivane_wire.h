#pragma once

#include "bridge/wire_abi.h"

#include <functional>
#include <vector>

namespace lv::bridge {

// Looks an export of the core up by name; nullptr when there is none.
using LookupFn = std::function<void *(const char *name)>;

// The opened core's exports as the bridge uses them: each is looked up at its first use and kept
// for the life of the bridge. A failed lookup leaves the entry unset, so the next use tries again.
class LumivaneWire
{
public:
    explicit LumivaneWire(LookupFn lookup);

    // The entry of operation op's export ("wire_" + name); throws BridgeException when missing.
    void *operation(int op);

    wire_uint_8_list *newUint8List(int32_t len);
    wire_int_32_list *newInt32List(int32_t len);
    void freeWireSyncReturn(WireSyncReturn ret);
    void storeUiPostCobject(LvPostFn post);

private:
    void *resolve(size_t index, const char *exportName);

    LookupFn m_lookup;
    std::vector<void *> m_entries; // operations first, then the four helper exports
};

} // namespace lv::bridge
