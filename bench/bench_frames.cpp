// Frames through the bridge from the stand-in core as fast as the front end hands them back:
// wait for the notice (the core renders and posts it), read the size, view the pixels, copy
// them out as a decoder would, hand the frame back. Next to it, a plain memcpy of the same bytes
// shows what the copy alone costs. "fps" is frames (or copies) per second.

#include "sim_bench_support.h"

#include <QCoreApplication>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

using namespace lv::bridge;

namespace {

void BM_FetchFrames(benchmark::State &state)
{
    lvbench::SimCore &b = lvbench::simCore();
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    if (!b.configure || !b.getRgba) {
        state.SkipWithError("the core has no test controls");
        return;
    }
    const QString peer = QStringLiteral("9%1%2").arg(width).arg(height);
    b.configure(lvbench::oneDisplayPeer(peer, width, height).c_str());

    const QUuid id = QUuid::createUuid();
    const QByteArray idText = id.toString(QUuid::WithoutBraces).toUtf8();
    b.impl->sessionAddSync(id, peer, false, false, false, false, false, QString(), false, QString(),
                           false, std::nullopt);
    std::deque<int> notices;
    auto sub = b.impl->sessionStart(id, peer).listen([&](EventToUI item) {
        if (item.kind() == EventToUI::Kind::Rgba)
            notices.push_back(item.display());
    });
    std::vector<uint8_t> image(size_t(width) * size_t(height) * 4);

    for (auto _ : state) {
        while (notices.empty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const int display = notices.front();
        notices.pop_front();
        const qint64 size = b.impl->sessionGetRgbaSize(id, display);
        const uint8_t *pixels = b.getRgba(idText.constData(), display);
        if (pixels && size == qint64(image.size()))
            std::memcpy(image.data(), pixels, image.size());
        benchmark::DoNotOptimize(image.data());
        b.impl->sessionNextRgba(id, display);
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));

    sub.cancel();
    auto closed = b.impl->sessionClose(id);
    while (!closed.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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
