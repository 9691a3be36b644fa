// The frame path from a frame-ready notice to a paintable picture: read the frame's size, view its
// pixels in the core's memory, copy them once into the display's reused picture in the format Qt
// paints (RGB32, so red and blue swap on the way), hand the frame back. Timed per frame from the
// notice's arrival to the picture being ready; the core drawing the next frame is not counted.
// Next to it, in the same run, a plain memcpy of the same bytes: the core's frame copied as it
// arrives, in the same loop, so both read memory another thread has just written. The ratio of the
// two is printed at the end, with whether any frame needed a new picture buffer (steady state must
// not). A memcpy between two buffers this thread keeps warm in its cache is printed too, for
// comparison: at 1920x1080 both buffers fit in the last-level cache, which no arriving frame does.

#include "models/display/frame_decoder.h"
#include "sim_bench_support.h"

#include <QCoreApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// Frames of each size that needed a new picture buffer after the first one.
std::map<int, int64_t> g_reallocations;

enum class Copy { decode, memcpy };

void runFrames(benchmark::State &state, Copy copy)
{
    lvbench::FrameSession session(state, QStringLiteral("8"));
    if (!session.started())
        return;
    const int width = session.width;
    const int height = session.height;

    QImage picture; // the display's reused buffer
    std::vector<uint8_t> plain;
    const uchar *buffer = nullptr;
    int64_t reallocated = 0;
    int64_t refused = 0;
    for (auto _ : state) {
        const int display = session.nextNotice();
        const auto start = std::chrono::steady_clock::now();
        const qint64 size = session.frameSize(display);
        const uint8_t *pixels = session.pixels(display);
        if (copy == Copy::decode) {
            if (lv::decodeRgbaFrame(pixels, size, width, height, qint64(width) * 4, picture) !=
                lv::FrameDecodeError::none)
                ++refused;
        } else if (pixels && size >= qint64(width) * height * 4) {
            plain.resize(size_t(width) * height * 4);
            std::memcpy(plain.data(), pixels, plain.size());
            benchmark::DoNotOptimize(plain.data());
            benchmark::ClobberMemory();
        } else {
            ++refused;
        }
        session.handBack(display);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (copy == Copy::decode) {
            if (buffer && picture.constBits() != buffer)
                ++reallocated;
            buffer = picture.constBits();
        }
    }
    if (refused)
        state.SkipWithError("frames were refused");
    if (copy == Copy::decode)
        g_reallocations[width] += reallocated;
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(width) * height * 4);
}

void BM_FramePath(benchmark::State &state)
{
    runFrames(state, Copy::decode);
}
BENCHMARK(BM_FramePath)->Args({1920, 1080})->Args({3840, 2160})->UseManualTime();

void BM_FrameMemcpy(benchmark::State &state)
{
    runFrames(state, Copy::memcpy);
}
BENCHMARK(BM_FrameMemcpy)->Args({1920, 1080})->Args({3840, 2160})->UseManualTime();

void BM_Memcpy(benchmark::State &state)
{
    lvbench::memcpyFrames(state, true);
}
BENCHMARK(BM_Memcpy)->Args({1920, 1080})->Args({3840, 2160})->UseManualTime();

// Keeps each benchmark's time per frame so the ratio can be printed after the table: the median of
// the repetitions when there are several, otherwise the single run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> seconds; // "<name>/<w>/<h>/manual_time" -> time per iteration

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds.try_emplace(run.run_name.str(), run.GetAdjustedRealTime());
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                seconds[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The frame path and its reference run interleaved and repeated, so that a burst of other work
    // on the machine does not land on one of them only; arguments given on the command line win.
    std::vector<char *> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *size : {"1920/1080", "3840/2160"}) {
        const auto path =
            reporter.seconds.find(std::string("BM_FramePath/") + size + "/manual_time");
        const auto copy =
            reporter.seconds.find(std::string("BM_FrameMemcpy/") + size + "/manual_time");
        const auto warm = reporter.seconds.find(std::string("BM_Memcpy/") + size + "/manual_time");
        if (path == reporter.seconds.end() || copy == reporter.seconds.end() || copy->second <= 0)
            continue;
        const int width = std::atoi(size);
        std::printf("frame path %s: %.2fx one memcpy of the same bytes (goal: at most 1.3x); "
                    "picture buffers made in steady state: %lld\n",
                    size, path->second / copy->second,
                    static_cast<long long>(g_reallocations[width]));
        if (warm != reporter.seconds.end() && warm->second > 0)
            std::printf("frame path %s: %.2fx a memcpy between two buffers warm in this "
                        "thread's cache\n",
                        size, path->second / warm->second);
    }
    benchmark::Shutdown();
    return 0;
}
