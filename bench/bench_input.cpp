// A mouse move over the remote image, from the Qt event to the core call: the region turns the
// event into the input model's hover, the model maps the point and encodes the message, and the
// bridge hands it to the stand-in core. A second run paces 1,000 moves over one second and
// reports how many the core had not received when the last one was sent (the backlog) and the
// worst wait between two paced moves.

#include "bridge/core_library.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "reactive/clock.h"
#include "ui/gestures/raw_pointer_mouse_region.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace lv;

namespace {

using InputLog = char *(*)(const char *);
using FreeText = void (*)(char *);

struct Setup
{
    QTemporaryDir data;
    platform::MultiWindow facility;
    std::unique_ptr<WindowContext> context;
    std::unique_ptr<FFI> ffi;
    std::unique_ptr<QWidget> window;
    QWidget *image = nullptr;
    // The same loaded core, for its test hooks.
    bridge::CoreLibrary lib;
    InputLog inputLog = nullptr;
    FreeText freeText = nullptr;

    Setup()
    {
        qputenv("LUMIVANE_DATA_DIR", data.path().toUtf8());
        context = std::make_unique<WindowContext>(facility, 1, QStringList());
        context->currentWindowId = 1;
        auto init = context->platformFFI().init(QStringLiteral("remote"));
        while (!init.isReady())
            QCoreApplication::processEvents();
        context->stateGlobal().inputSource = QStringLiteral("Input source 2");
        inputLog = reinterpret_cast<InputLog>(lib.lookup("lvsim_session_input_log"));
        freeText = reinterpret_cast<FreeText>(lib.lookup("lvsim_free"));
        openSession();
    }

    // A fresh session: the core keeps a bounded log per session, so each paced run counts in
    // its own.
    void openSession()
    {
        window.reset();
        ffi.reset();
        bridge::LumivaneImpl &core = context->platformFFI().ffiBind();
        ffi = std::make_unique<FFI>(*context);
        core.sessionAddSync(ffi->sessionId, QStringLiteral("700800901"), false, false, false, false,
                            false, QString(), false, QString(), false, std::nullopt);
        ffi->id = QStringLiteral("700800901");
        ffi->ffiModel->pi().platform = QStringLiteral("Windows");
        ffi->ffiModel->setRect(QRectF(0, 0, 1920, 1080));
        ffi->canvasModel->setSize(QSizeF(1920, 1080));
        ffi->cursorModel->setPeerMovedAt(Clock::current().now().addSecs(-3000));

        window = std::make_unique<QWidget>();
        image = new QWidget;
        auto *region = new RawPointerMouseRegion(ffi->inputModel, image);
        region->setParent(window.get());
        region->setGeometry(0, 0, 1280, 720);
        window->resize(1280, 720);
    }

    void move(int i)
    {
        const QPointF p(100 + (i % 500), 100 + (i % 300));
        QMouseEvent e(QEvent::MouseMove, p, p, p, Qt::NoButton, {}, Qt::NoModifier);
        QApplication::sendEvent(image, &e);
    }

    int received()
    {
        if (!inputLog)
            return -1;
        char *text = inputLog(ffi->sessionId.toString(QUuid::WithoutBraces).toUtf8().constData());
        const int n = int(QJsonDocument::fromJson(text).array().size());
        freeText(text);
        return n;
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

void BM_MouseMoveToCoreCall(benchmark::State &state)
{
    Setup &s = setup();
    int i = 0;
    for (auto _ : state) {
        s.move(i++);
        // Replies are drained now and then, outside the measured step; a fresh session keeps the
        // core's bounded log from trimming itself on every call.
        if (i % 256 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            if (i % 4096 == 0)
                s.openSession();
            state.ResumeTiming();
        }
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_MouseMoveToCoreCall);

void BM_ThousandMovesInASecond(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        s.openSession();
        state.ResumeTiming();
        const int before = s.received();
        QElapsedTimer clock;
        clock.start();
        qint64 worstGapUs = 0;
        qint64 last = 0;
        for (int i = 0; i < 1000; ++i) {
            // Paced at one move per millisecond; the event loop runs in between, as it would.
            while (clock.nsecsElapsed() < qint64(i) * 1000000)
                QCoreApplication::processEvents();
            const qint64 now = clock.nsecsElapsed() / 1000;
            if (i > 0)
                worstGapUs = std::max(worstGapUs, now - last);
            last = now;
            s.move(i);
        }
        const int backlog = 1000 - (s.received() - before);
        state.counters["backlog_at_end"] = backlog;
        state.counters["worst_gap_us"] = double(worstGapUs);
        while (s.received() - before < 1000)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ThousandMovesInASecond)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return lvbench::runWidgetBenchmarks(argc, argv);
}
