// Frames through the bridge from the stand-in core as fast as the front end hands them back:
// wait for the notice (the core renders and posts it), read the size, view the pixels, copy
// them out as a decoder would, hand the frame back. Next to it, a plain memcpy of the same bytes
// shows what the copy alone costs. "fps" is frames (or copies) per second.

#include "sim_bench_support.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

void BM_FetchFrames(benchmark::State &state)
{
    lvbench::FrameSession session(state, QStringLiteral("9"));
    if (!session.started())
        return;
    std::vector<uint8_t> image(size_t(session.width) * size_t(session.height) * 4);

    for (auto _ : state) {
        const int display = session.nextNotice();
        const qint64 size = session.frameSize(display);
        const uint8_t *pixels = session.pixels(display);
        if (pixels && size == qint64(image.size()))
            std::memcpy(image.data(), pixels, image.size());
        benchmark::DoNotOptimize(image.data());
        session.handBack(display);
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_FetchFrames)->Args({1920, 1080})->Args({3840, 2160})->UseRealTime();

void BM_Memcpy(benchmark::State &state)
{
    lvbench::memcpyFrames(state, false);
}
BENCHMARK(BM_Memcpy)->Args({1920, 1080})->Args({3840, 2160})->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
