// From a frame notice to painted pixels on the remote-control page's picture, against the
// stand-in core: the core renders and posts a frame, the session copies it into its image and
// hands it back, then the picture paints it into a view-sized target, 1:1 and scaled by the
// painter. Stages per frame, in microseconds: "notice_to_image" (the delivery of the frame notice,
// in which the session decodes the frame), "paint" (image to pixels), their sum
// "notice_to_pixels", and "frame_interval" (from one painted frame to the next image, which also
// holds the core drawing its next frame); "fps" is frames per second. Next to it, a plain memcpy
// of one frame shows what a single copy costs.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/session/image_paint.h"
#include "models/display/canvas_model.h"
#include "models/display/image_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "sim_bench_support.h"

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

// Times each event delivered from the event loop, so that the one in which a frame was decoded
// can be told from the time spent waiting for the core.
class TimingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    QElapsedTimer clock;
    qint64 lastStart = 0;
    qint64 lastEnd = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth++ == 0)
            lastStart = clock.nsecsElapsed();
        const bool result = QApplication::notify(receiver, event);
        if (--m_depth == 0)
            lastEnd = clock.nsecsElapsed();
        return result;
    }

private:
    int m_depth = 0;
};

TimingApplication *timingApp()
{
    return static_cast<TimingApplication *>(QCoreApplication::instance());
}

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
    if (lvbench::configureCore(lvbench::oneDisplayPeer(peer, width, height)) != 0) {
        state.SkipWithError("the core has no test controls");
        return;
    }

    auto ffi = std::make_unique<FFI>(*w.context);
    ffi->start(peer);
    if (!waitUntil([&] { return !ffi->ffiModel->waitForFirstImage().value(); })) {
        state.SkipWithError("no first frame");
        return;
    }
    // The picture fills a view of the scaled size, as the adaptive style would place it.
    const QSize view(int(width * scale), int(height * scale));
    ImagePaint paint(ffi.get(), nullptr, nullptr, nullptr, nullptr);
    paint.resize(view);
    CanvasModel &canvas = *ffi->canvasModel;
    canvas.setScale(scale);
    canvas.setX(0);
    canvas.setY(0);
    canvas.imageExceedsView().set(false);
    emit canvas.changed();
    QImage target(view, QImage::Format_ARGB32_Premultiplied);
    // One frame received and painted untimed: the first paint of a size sets up the painter's
    // caches, which no later frame pays for.
    {
        const quint64 before = ffi->imageModel->framesDecoded();
        waitUntil([&] { return ffi->imageModel->framesDecoded() != before; });
        paint.render(&target);
    }

    TimingApplication &app = *timingApp();
    double noticeUs = 0;
    double intervalUs = 0;
    double paintUs = 0;
    int64_t buffersMade = 0;
    const uchar *buffer = nullptr;
    for (auto _ : state) {
        const quint64 before = ffi->imageModel->framesDecoded();
        const qint64 start = app.clock.nsecsElapsed();
        while (ffi->imageModel->framesDecoded() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The frame was decoded inside the last event the loop delivered.
        noticeUs += double(app.lastEnd - std::max(app.lastStart, start)) / 1000.0;
        const qint64 ready = app.clock.nsecsElapsed();
        if (const QImage *picture = ffi->imageModel->imageOf(0)) {
            if (buffer && picture->constBits() != buffer)
                ++buffersMade;
            buffer = picture->constBits();
        }
        intervalUs += double(ready - start) / 1000.0;
        paint.render(&target);
        paintUs += double(app.clock.nsecsElapsed() - ready) / 1000.0;
        benchmark::DoNotOptimize(target.constBits());
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["notice_to_image_us"] = noticeUs / n;
    state.counters["paint_us"] = paintUs / n;
    state.counters["notice_to_pixels_us"] = (noticeUs + paintUs) / n;
    state.counters["frame_interval_us"] = intervalUs / n;
    // Steady state makes none: each frame is copied into the display's one picture.
    state.counters["picture_buffers_made"] = double(buffersMade);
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
    lvbench::memcpyFrames(state, false);
}
BENCHMARK(BM_MemcpyOneFrame)->Args({1920, 1080})->Args({3840, 2160})->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    app.clock.start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
