/*
 * Makes window contexts for tests, setting the desktop type before init() starts the platform, and
 * finds the core's connection-manager control by its symbol name.
 */
#include "support/session_harness.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "context/window_identity.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"

namespace lvtest {

std::unique_ptr<lv::WindowContext> startTabWindowContext(lv::platform::MultiWindow &facility,
                                                         int windowId, lv::DesktopType desktop,
                                                         lv::WindowType type, const QString &kind)
{
    auto context = std::make_unique<lv::WindowContext>(facility, windowId, QStringList());
    context->currentWindowId = windowId;
    context->currentDesktopType = desktop;
    context->currentWindowType = type;
    // run() finishes the start before the context is handed out, so the caller can use its bridge
    // at once.
    run(context->platformFFI().init(kind));
    return context;
}

CmControl cmControl(const SimBridge &core)
{
    // A failed lookup stays null through the cast, so callers must check the result before calling
    // it.
    return reinterpret_cast<CmControl>(core.lib.lookup("lvsim_cm"));
}

std::unique_ptr<lv::WindowContext> startCmWindowContext(lv::platform::MultiWindow &facility)
{
    auto context =
        std::make_unique<lv::WindowContext>(facility, 0, QStringList{QStringLiteral("--cm")});
    context->currentDesktopType = lv::DesktopType::cm;
    run(context->platformFFI().init(QStringLiteral("cm")));
    return context;
}

} // namespace lvtest
