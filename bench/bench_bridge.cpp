// The cost of crossing the bridge to the real core library: a synchronous call (encode, call,
// read, release) and an asynchronous round trip (encode, call, post from the core's thread,
// queued delivery, decode), plus reading a posted list.

#include "bridge/bridge_scope.h"
#include "bridge/core_library.h"
#include "bridge/wire_value.h"
#include "generated_bridge.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace lv::bridge;

namespace {

// The library and scope come before impl because its creation uses both, and they outlive it
// because members are destroyed in reverse order.
struct Bridge
{
    CoreLibrary lib;
    BridgeScope scope;
    std::unique_ptr<LumivaneImpl> impl;
    Bridge()
        : impl(LumivaneImpl::create(lib.lookupFunction(), scope))
    {}
};

Bridge &bridge()
{
    static Bridge b;
    return b;
}

void BM_SyncCall(benchmark::State &state)
{
    // The first call to bridge() loads the library, so it stays outside the timed loop.
    LumivaneImpl &impl = *bridge().impl;
    const QString key = QStringLiteral("enable-udp-punch");
    for (auto _ : state)
        benchmark::DoNotOptimize(impl.mainGetLocalOption(key));
}
BENCHMARK(BM_SyncCall);

void BM_AsyncRoundTrip(benchmark::State &state)
{
    LumivaneImpl &impl = *bridge().impl;
    const QString key = QStringLiteral("custom-rendezvous-server");
    for (auto _ : state) {
        auto f = impl.mainGetOption(key);
        // The answer arrives through this thread's event loop, which must run for f to finish.
        // Waiting for events sleeps instead of spinning, so the time includes the thread's
        // wake-up. One call is in flight at a time: this is latency, not throughput.
        while (!f.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(f.result());
    }
}
BENCHMARK(BM_AsyncRoundTrip);

void BM_ReadPostedList(benchmark::State &state)
{
    const int n = int(state.range(0));
    // Sized up front because pointers keeps the address of each element; growing the vector later
    // would leave them dangling. All items share the one text buffer, which must outlive the loop.
    std::vector<PostedObject> items(static_cast<size_t>(n));
    std::vector<PostedObject *> pointers;
    std::string text = "{\"name\":\"update_quality_status\",\"speed\":\"1.2MB/s\"}";
    for (auto &item : items) {
        item.kind = LV_KIND_STRING;
        item.value.as_string = text.data();
        pointers.push_back(&item);
    }
    PostedObject list{};
    list.kind = LV_KIND_ARRAY;
    list.value.as_array.length = n;
    list.value.as_array.values = pointers.data();
    for (auto _ : state)
        benchmark::DoNotOptimize(WireValue::fromPosted(&list));
    // Counts elements, not lists: one iteration at n = 100 adds 100, so the rates of both sizes
    // compare per element.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReadPostedList)->Arg(1)->Arg(100);

} // namespace

int main(int argc, char **argv)
{
    // Needed before the benchmarks run, as the asynchronous one processes events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
