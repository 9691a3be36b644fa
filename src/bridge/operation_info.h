#pragma once

// Description of one core operation, as the operation table gives it. Plain C++ (no Qt): the
// stand-in core is built from the same table.

namespace lv::ops {

enum class CallMode { Async, Sync, Stream };

struct OperationInfo
{
    const char *name;   // "main_get_option"; the export is "wire_" followed by it
    const char *method; // "mainGetOption", the bridge method
    CallMode mode;
    const char *resultType; // "String", "()", "EventToUI", ...
    int argCount;
    const char *const *argNames;
    const char *const *argTypes; // "String", "String?", "Uuid", "bytes", "Int32List", "bool", ...
};

// The 235 operations, indexed by lv::ops::Id (generated_operations.h).
extern const OperationInfo kOperations[];

} // namespace lv::ops
