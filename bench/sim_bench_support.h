#pragma once

// What the frame benchmarks share: the stand-in core loaded with a bridge of its own and its test
// controls, a configuration of one peer with one display of a given size, and the plain memcpy of
// one frame's bytes they are compared with.

#include "bridge/bridge_scope.h"
#include "bridge/core_library.h"
#include "generated_bridge.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lvbench {

struct SimCore
{
    lv::bridge::CoreLibrary lib;
    lv::bridge::BridgeScope scope;
    std::unique_ptr<lv::bridge::LumivaneImpl> impl;
    int (*configure)(const char *) = nullptr;
    // The frame's pixels in the core's memory, without a copy (the bridge's call copies).
    const uint8_t *(*getRgba)(const char *, int32_t) = nullptr;

    SimCore()
        : impl(lv::bridge::LumivaneImpl::create(lib.lookupFunction(), scope))
    {
        configure = reinterpret_cast<int (*)(const char *)>(lib.lookup("lvsim_configure"));
        getRgba = reinterpret_cast<const uint8_t *(*)(const char *, int32_t)>(
            lib.lookup("session_get_rgba"));
    }
};

inline SimCore &simCore()
{
    static SimCore core;
    return core;
}

// Sends a configuration to the stand-in core without a bridge, for benchmarks whose window
// context brings its own; -1 when the core has no test controls.
inline int configureCore(const std::string &json)
{
    static lv::bridge::CoreLibrary lib;
    static auto fn = reinterpret_cast<int (*)(const char *)>(lib.lookup("lvsim_configure"));
    return fn ? fn(json.c_str()) : -1;
}

// One peer with one display of width x height, frames as fast as they are handed back and no
// quality reports in between.
inline std::string oneDisplayPeer(const QString &peer, int width, int height)
{
    return "{\"frames\": {\"fps\": 0, \"quality_interval_ms\": 0}, \"peers\": {\"" +
           peer.toStdString() + "\": {\"displays\": [{\"width\": " + std::to_string(width) +
           ", \"height\": " + std::to_string(height) + "}]}}}";
}

// range(0) x range(1) pixels of 4 bytes copied from one buffer to another, both warm in this
// thread's cache; with manualTime each copy is timed alone.
inline void memcpyFrames(benchmark::State &state, bool manualTime)
{
    const size_t size = size_t(state.range(0)) * size_t(state.range(1)) * 4;
    std::vector<uint8_t> from(size, 0x5a), to(size);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        if (manualTime)
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

} // namespace lvbench
