/*
 * Resolves the core's exports by name on first use, caches their addresses and calls the helper
 * exports through typed function pointers. One vector holds all addresses: operations come first,
 * under the name "wire_" plus their table name, and the helpers follow. A missing export throws
 * BridgeException when it is first needed, not on construction.
 */
#include "bridge/lumivane_wire.h"

#include "bridge/core_call_exception.h"
#include "generated_operations.h"

#include <string>

namespace lv::bridge {

namespace {

// The order has to match kHelperNames. Each value is also an offset behind the operations: with 10
// operations, FreeSyncReturn would use index 12.
enum Helper : size_t { NewUint8List, NewInt32List, FreeSyncReturn, StorePost, HelperCount };
constexpr const char *kHelperNames[HelperCount] = {"new_uint_8_list_0", "new_int_32_list_0",
                                                   "free_WireSyncReturn", "store_ui_post_cobject"};

} // namespace

LumivaneWire::LumivaneWire(LookupFn lookup)
    : m_lookup(std::move(lookup))
    , m_entries(size_t(ops::kOperationCount) + HelperCount, nullptr)
{}

void *LumivaneWire::resolve(size_t index, const char *exportName)
{
    // A reference into the cache, so the assignment below stores the address. A failed lookup
    // leaves null there and is tried again on the next call.
    void *&entry = m_entries[index];
    if (!entry) {
        entry = m_lookup ? m_lookup(exportName) : nullptr;
        if (!entry)
            throw BridgeException(
                QStringLiteral("Failed to look up the core export \"%1\"").arg(exportName));
    }
    return entry;
}

void *LumivaneWire::operation(int op)
{
    // Returns before the export name is built, which spares later calls the string work and the
    // lookup.
    if (void *entry = m_entries[size_t(op)])
        return entry;
    const std::string name = std::string("wire_") + ops::kOperations[op].name;
    return resolve(size_t(op), name.c_str());
}

wire_uint_8_list *LumivaneWire::newUint8List(int32_t len)
{
    auto fn = reinterpret_cast<LvNewUint8ListFn>(
        resolve(ops::kOperationCount + NewUint8List, kHelperNames[NewUint8List]));
    wire_uint_8_list *list = fn(len);
    // Checked here so that alloc() can write through the list without a null test.
    if (!list)
        throw BridgeException(QStringLiteral("The core could not allocate a list of %1").arg(len));
    return list;
}

wire_int_32_list *LumivaneWire::newInt32List(int32_t len)
{
    auto fn = reinterpret_cast<LvNewInt32ListFn>(
        resolve(ops::kOperationCount + NewInt32List, kHelperNames[NewInt32List]));
    wire_int_32_list *list = fn(len);
    if (!list)
        throw BridgeException(QStringLiteral("The core could not allocate a list of %1").arg(len));
    return list;
}

void LumivaneWire::freeWireSyncReturn(WireSyncReturn ret)
{
    auto fn = reinterpret_cast<LvFreeSyncReturnFn>(
        resolve(ops::kOperationCount + FreeSyncReturn, kHelperNames[FreeSyncReturn]));
    fn(ret);
}

void LumivaneWire::storeUiPostCobject(LvPostFn post)
{
    // The entry is an untyped address, so this cast has to match the signature of the export named
    // on the next line.
    auto fn = reinterpret_cast<LvStorePostFn>(
        resolve(ops::kOperationCount + StorePost, kHelperNames[StorePost]));
    fn(post);
}

} // namespace lv::bridge
