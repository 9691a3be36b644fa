// Session event texts, as the core's session stream delivers them, fed to the dispatcher of a
// live session against the stand-in core. Whatever a text holds must be dispatched, failed alone
// or ignored, never crash or leak.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QApplication>
#include <QWidget>

#include <cstddef>
#include <cstdint>

namespace {

struct LiveSession
{
    lv::platform::MultiWindow facility;
    QWidget window;
    lv::WindowContext *context = nullptr;
    lv::FFI *ffi = nullptr;
};

LiveSession *g_live = nullptr;

void tearDown()
{
    if (!g_live)
        return;
    delete g_live->ffi;
    delete g_live->context;
    delete g_live;
    g_live = nullptr;
    // Calls still waiting for the core fail once the window's ports close; let their waiting
    // handlers end and free themselves.
    QCoreApplication::sendPostedEvents();
}

void pump()
{
    // Long enough for the handlers' own first waits to pass; dialogs and timers stay behind.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

LiveSession &live()
{
    if (g_live)
        return *g_live;
    if (!qApp) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_session_events";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    g_live = new LiveSession;
    g_live->context = new lv::WindowContext(g_live->facility, 1, QStringList());
    g_live->context->currentWindowId = 1;
    g_live->context->currentDesktopType = lv::DesktopType::remote;
    g_live->context->attachWindow(&g_live->window);
    bool ready = false;
    auto init =
        lv::reactive::toFuture(g_live->context->platformFFI().init(QStringLiteral("remote")));
    init.onFinished([&ready](const auto &) { ready = true; });
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    g_live->ffi = new lv::FFI(*g_live->context);
    // The prompts the events raise are drawn, as on a session page.
    lv::SessionDialogs::of(*g_live->ffi);
    g_live->ffi->start(QStringLiteral("800100200"));
    pump();
    qAddPostRoutine(tearDown);
    return *g_live;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LiveSession &session = live();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    lv::reactive::spawn(session.ffi->handleEventText(text), "fuzzed session event");
    pump();
    lv::sessionDialogManager(*session.ffi).dismissAll();
    return 0;
}
