// From a frame notice to painted pixels on the remote-control page's picture, against the
// stand-in core: the core renders and posts a frame, the session copies it into its image and
// hands it back, then the picture paints it into a view-sized target, 1:1 and scaled by the
// painter. Stages per frame: "receive+decode" (notice to image ready) and "paint" (image to
// pixels), both in microseconds; "fps" is frames per second. Next to it, a plain memcpy of one
// frame shows what a single copy costs.

#include "bridge/core_library.h"
#include "common/window_context.h"
#include "desktop/pages/image_paint.h"
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/native_model.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace lv;

namespace {

struct Window
{
    platform::MultiWindow facility;
    std::unique_ptr<WindowContext> context;

    Window()
    {
        context = std::make_unique<WindowContext>(facility, 1, QStringList());
        context->currentWindowId = 1;
        context->currentDesktopType = DesktopType::remote;
        bool done = false;
        reactive::spawn(init(done), "bench init");
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoro::Task<void> init(bool &done)
    {
        co_await context->platformFFI().init(QStringLiteral("remote"));
        done = true;
    }
};

Window &window()
{
    static Window w;
    return w;
}

bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

int configure(const std::string &json)
{
    static bridge::CoreLibrary lib;
    static auto fn = reinterpret_cast<int (*)(const char *)>(lib.lookup("lvsim_configure"));
    return fn ? fn(json.c_str()) : -1;
}

QCoro::Task<void> closeSession(FFI *ffi, bool *closed)
{
    co_await ffi->close();
    *closed = true;
}

// range(0) x range(1): the display; range(2): the view's size in percent of it.
void BM_FrameNoticeToPaintedPixels(benchmark::State &state)
{
    Window &w = window();
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const double scale = double(state.range(2)) / 100.0;
    const QString peer = QStringLiteral("8%1%2%3").arg(width).arg(height).arg(state.range(2));
    const std::string conf =
        "{\"frames\": {\"fps\": 0, \"quality_interval_ms\": 0}, \"peers\": {\"" +
        peer.toStdString() + "\": {\"displays\": [{\"width\": " + std::to_string(width) +
        ", \"height\": " + std::to_string(height) + "}]}}}";
    if (configure(conf) != 0) {
        state.SkipWithError("the core has no test controls");
        return;
    }

    auto ffi = std::make_unique<FFI>(*w.context);
    ffi->start(peer);
    if (!waitUntil([&] { return !ffi->ffiModel->waitForFirstImage.value(); })) {
        state.SkipWithError("no first frame");
        return;
    }
    // The picture fills a view of the scaled size, as the adaptive style would place it.
    const QSize view(int(width * scale), int(height * scale));
    ImagePaint paint(ffi.get(), nullptr, nullptr, nullptr, nullptr);
    paint.resize(view);
    CanvasModel &canvas = *ffi->canvasModel;
    canvas.scale = scale;
    canvas.x = 0;
    canvas.y = 0;
    canvas.imageExceedsView.set(false);
    emit canvas.changed();
    QImage target(view, QImage::Format_ARGB32_Premultiplied);

    double decodeUs = 0;
    double paintUs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        const quint64 before = ffi->imageModel->framesDecoded();
        timer.start();
        while (ffi->imageModel->framesDecoded() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        decodeUs += double(timer.nsecsElapsed()) / 1000.0;
        timer.start();
        paint.render(&target);
        paintUs += double(timer.nsecsElapsed()) / 1000.0;
        benchmark::DoNotOptimize(target.constBits());
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["receive+decode_us"] = decodeUs / n;
    state.counters["paint_us"] = paintUs / n;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(width) * height * 4);

    bool closed = false;
    reactive::spawn(closeSession(ffi.get(), &closed), "bench close");
    waitUntil([&] { return closed; });
}
BENCHMARK(BM_FrameNoticeToPaintedPixels)
    ->Args({1920, 1080, 100})
    ->Args({1920, 1080, 50})
    ->Args({3840, 2160, 100})
    ->Args({3840, 2160, 50})
    ->UseRealTime();

void BM_MemcpyOneFrame(benchmark::State &state)
{
    const size_t size = size_t(state.range(0)) * size_t(state.range(1)) * 4;
    std::vector<uint8_t> from(size, 0x5a), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_MemcpyOneFrame)->Args({1920, 1080})->Args({3840, 2160})->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
