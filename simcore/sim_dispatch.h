#pragma once

// The stand-in core's call entry: the generated "wire_" exports decode their arguments with the
// take*() helpers and hand the call to dispatch() or dispatchSync().

#include "bridge/wire_abi.h"

#include <nlohmann/json.hpp>

#include <cstdint>

#define LVSIM_EXPORT __attribute__((visibility("default")))

namespace lvsim {

// Each helper reads a list the front end passed and frees it: the core owns it after the call.
nlohmann::json takeString(wire_uint_8_list *list);
nlohmann::json takeOptString(wire_uint_8_list *list);
nlohmann::json takeUuid(wire_uint_8_list *list);
nlohmann::json takeBytes(wire_uint_8_list *list);
nlohmann::json takeInt32List(wire_int_32_list *list);

void dispatch(int op, int64_t port, nlohmann::json args);
WireSyncReturn dispatchSync(int op, nlohmann::json args);

} // namespace lvsim
