#pragma once

// An in-process stand-in for the core library's exports, handed to the bridge through its
// lookup function, so that tests control exactly what the core sees and posts back.

#include "bridge/lumivane_wire.h"
#include "bridge/wire_abi.h"
#include "posted_builder.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lvtest {

struct FakeCall
{
    std::string op;
    int64_t port = 0;
    // Byte and text arguments as received: nullopt for a null pointer.
    std::vector<std::optional<QByteArray>> lists;
    std::vector<QList<int32_t>> intLists;
    std::vector<uint64_t> numbers; // bools, integers and usize, widened
};

class FakeCore
{
public:
    FakeCore();
    ~FakeCore();

    static FakeCore &current();

    // The lookup function to build a bridge with. Names in failLookups fail that many times.
    lv::bridge::LookupFn lookup();
    std::map<std::string, int> failLookups;
    std::map<std::string, int> lookupCounts;

    // What the bridge passed.
    std::vector<FakeCall> calls;
    const FakeCall &last() const { return calls.back(); }

    // Called inside every asynchronous or streaming export, after the call was recorded.
    std::function<void(const FakeCall &)> onCall;

    // What a synchronous export returns next, and what was released.
    PostedObject *syncReturn = nullptr;
    std::map<PostedObject *, int> released;

    // Posting as the core does, through the post function the bridge stored.
    bool post(int64_t port, PostedObject *obj) const;
    LvPostFn postFunction = nullptr;

    PostedBuilder build;

    // Record keeping used by the fake exports.
    void record(FakeCall call);

private:
    static FakeCore *s_current;
};

} // namespace lvtest
