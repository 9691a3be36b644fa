/*
 * A click starts a background call that asks the main window to come on top; without a window
 * context it does nothing.
 */
#include "desktop/tabs/add_button.h"

#include "context/window_context.h"
#include "models/windows/multi_window_manager.h"
#include "reactive/tasks.h"

namespace lv {

namespace {

QCoro::Task<void> bringMainWindowToFront(QPointer<WindowContext> context)
{
    // Held as a QPointer, because the window may go before the spawned task gets to run.
    if (!context)
        co_return;
    co_await context->lumiVaneWinManager().call(
        WindowType::Main, QStringLiteral("main_window_on_top"), QJsonValue(QString()));
}

} // namespace

AddButton::AddButton(QWidget *parent)
    : ActionIcon(QStringLiteral("New Connection"), TabbarGlyph::add, parent)
{
    connect(this, &ActionIcon::tapped, this, &AddButton::onTap);
}

void AddButton::onTap()
{
    if (WindowContext *context = WindowContext::of(this))
        reactive::spawn(bringMainWindowToFront(context), "main_window_on_top");
}

} // namespace lv
