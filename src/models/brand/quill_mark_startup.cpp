/*
 * Decides how the main window appears at start, toggles its size and manages the autostart entry.
 * The start-up and toggle logic works on an abstract window; the overloads that take only a
 * context wrap that context's controller in an adapter and pass it on. Yes/no choices are kept as
 * the texts "Y" and "N" in the core's local options. The start-up logic suspends between its
 * maximise attempts, so it holds a guarded pointer to the context and stops once the window is
 * gone.
 */
#include "models/brand/quill_mark_startup.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/option_helpers.h"
#include "models/session/state_model.h"
#include "platform/autostart.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <array>
#include <chrono>

namespace lv {

Q_LOGGING_CATEGORY(lcStartup, "lumivane.startup")

namespace {

// The controller goes when its window closes, before the window's context and while the
// start-up attempts may still be waiting: a gone controller is a hidden window that does nothing.
class ControllerWindow final : public StartupWindow
{
public:
    explicit ControllerWindow(platform::WindowController &controller)
        : m_controller(&controller)
    {}
    void setMinimumSize(QSize size) override
    {
        if (m_controller)
            m_controller->setMinimumSize(size);
    }
    void hide() override
    {
        if (m_controller)
            m_controller->hide();
    }
    void show() override
    {
        if (m_controller)
            m_controller->show();
    }
    void focus() override
    {
        if (m_controller)
            m_controller->focus();
    }
    bool isVisible() const override { return m_controller && m_controller->isVisible(); }
    bool isAnotherWindowFocused() const override
    {
        return m_controller && m_controller->isAnotherWindowFocused();
    }
    QSize size() const override { return m_controller ? m_controller->frame().size() : QSize(); }
    void setSize(QSize size) override
    {
        if (m_controller)
            m_controller->setSize(size);
    }
    void center() override
    {
        if (m_controller)
            m_controller->center();
    }
    bool isFullScreen() const override { return m_controller && m_controller->isFullScreen(); }
    void setFullScreen(bool on) override
    {
        if (m_controller)
            m_controller->setFullScreen(on);
    }
    bool isMaximized() const override { return m_controller && m_controller->isMaximized(); }
    void maximize() override
    {
        if (m_controller)
            m_controller->maximize();
    }
    void restore() override
    {
        if (m_controller)
            m_controller->unmaximize();
    }

private:
    // Not owned. Qt clears it when the controller is destroyed, which is what the null checks in
    // the methods above rely on.
    QPointer<platform::WindowController> m_controller;
};

// Answers true only when the window reports itself maximised afterwards. Exceptions from
// maximising become false, so the caller can try again, but one thrown while leaving full screen
// passes through to the caller. The window is a plain reference and must outlive the wait.
QCoro::Task<bool> tryMaximize(QPointer<WindowContext> context, StartupWindow &window)
{
    if (window.isFullScreen()) {
        window.setFullScreen(false);
        // The context can be destroyed during this wait, so it is checked again before its state
        // is used below.
        co_await reactive::delay(std::chrono::milliseconds(30), context.data());
        if (!context)
            co_return false;
    }
    try {
        if (!window.isMaximized())
            window.maximize();
        const bool maximized = window.isMaximized();
        // The shared state follows what the window reports, not the request, so a maximise that
        // has not taken effect is not recorded as done.
        if (maximized)
            context->stateGlobal().setMaximized(true);
        co_return maximized;
    } catch (const std::exception &e) {
        qCDebug(lcStartup).noquote()
            << QStringLiteral("maximize failed: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

} // namespace

StartupWindow::~StartupWindow() = default;

bool qmLocalBool(WindowContext &context, const QString &key)
{
    return mainGetLocalOptionOrDefault(context, key) == QLatin1String("Y");
}

bool qmLocalBoolDefaultOn(WindowContext &context, const QString &key)
{
    const QString value = mainGetLocalOptionOrDefault(context, key);
    // An empty value is on here but off in qmLocalBool(); for other values the two agree, and only
    // "Y" is on.
    return value.isEmpty() || value == QLatin1String("Y");
}

// The key is taken by value, so the coroutine keeps its own copy while the call is pending.
QCoro::Task<void> qmSetLocalBool(WindowContext &context, QString key, bool on)
{
    const QString value = on ? QStringLiteral("Y") : QStringLiteral("N");
    co_await context.platformFFI().ffiBind().mainSetLocalOption(key, value);
}

// Tray wins over maximise, and maximise over the normal size; each case returns before the next.
// Only the context is guarded, so the caller must keep the window object alive until this
// finishes.
QCoro::Task<void> qmApplyStartupWindowBehavior(WindowContext &context, StartupWindow &window)
{
    QPointer<WindowContext> guard(&context);
    try {
        window.setMinimumSize(QSize(720, 640));
        // Decided before anything shows the window, so a start in the tray neither raises nor
        // focuses it.
        if (qmLocalBool(context, QLatin1String(kQmStartInTray))) {
            window.hide();
            co_return;
        }
        // The behaviour is applied again after the first frame, and its maximise tries take up
        // to a second and a half: a window already shown is neither raised nor focused again, so
        // a session the user opened meanwhile stays in front, even before it has the keyboard.
        if (!window.isVisible()) {
            window.show();
            if (!window.isAnotherWindowFocused())
                window.focus();
        }
        if (qmLocalBoolDefaultOn(context, QLatin1String(kQmStartFullscreen))) {
            // The wait before each attempt: the first comes at once, and the five add up to 1500
            // ms, plus 30 ms for each attempt that has to leave full screen first.
            static constexpr std::array<int, 5> kWaitsMs{0, 50, 150, 400, 900};
            for (const int wait : kWaitsMs) {
                if (wait > 0) {
                    co_await reactive::delay(std::chrono::milliseconds(wait), guard.data());
                    // Hidden meanwhile (the user closed it): maximising would show it again.
                    if (!guard || !window.isVisible())
                        co_return;
                }
                if (co_await tryMaximize(guard, window))
                    co_return;
                // False from tryMaximize() can mean a failed attempt or a context that is gone;
                // only the first deserves another round.
                if (!guard)
                    co_return;
            }
            try {
                window.setFullScreen(true);
            } catch (const std::exception &) {
                // Full screen is the last resort; without it the window stays as it is.
            }
            co_return;
        }
        const QSize size = window.size();
        // One side that is too small resets both: 1000 by 700 becomes 960 by 860, while 900 by 780
        // keeps its size and is only centred.
        if (size.width() < 900 || size.height() < 780)
            window.setSize(QSize(960, 860));
        window.center();
    } catch (const std::exception &e) {
        qCDebug(lcStartup).noquote()
            << QStringLiteral("startup window behavior: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> qmApplyStartupWindowBehavior(WindowContext &context)
{
    // The adapter lives in this coroutine's frame, which lasts until the awaited call ends, so the
    // reference handed over stays valid.
    ControllerWindow window(context.controller());
    co_await qmApplyStartupWindowBehavior(context, window);
}

// Each call takes one step, and full screen is tested first. If a step throws, the handler tries
// once more with maximise or restore alone, leaving full screen out, and a second exception is
// dropped.
void qmToggleFullscreen(StartupWindow &window)
{
    try {
        if (window.isFullScreen())
            window.setFullScreen(false);
        else if (window.isMaximized())
            window.restore();
        else
            window.maximize();
    } catch (const std::exception &) {
        try {
            if (window.isMaximized())
                window.restore();
            else
                window.maximize();
        } catch (const std::exception &) {
        }
    }
}

void qmToggleFullscreen(WindowContext &context)
{
    ControllerWindow window(context.controller());
    qmToggleFullscreen(window);
}

// The system entry is changed first and the option is written only after that worked, so a failed
// change never reaches the stored option.
QCoro::Task<bool> qmSetWindowsAutostart(WindowContext &context, bool on)
{
    QPointer<WindowContext> guard(&context);
    QString why;
    if (on) {
        const QString executable = QCoreApplication::applicationFilePath();
        if (!platform::Autostart::enable(executable, &why)) {
            qCDebug(lcStartup).noquote() << QStringLiteral("autostart failed: ") + why;
            co_return false;
        }
    } else if (!platform::Autostart::disable(&why)) {
        qCDebug(lcStartup).noquote() << QStringLiteral("autostart error: ") + why;
        co_return false;
    }
    if (!guard)
        co_return false;
    co_await qmSetLocalBool(*guard, QLatin1String(kQmAutostart), on);
    co_return true;
}

bool qmIsWindowsAutostartEnabled(WindowContext &context)
{
    // This tests whether the system gave an answer, not what it was: a definite "no" is returned
    // as false, and the stored option counts only when there is no answer.
    if (const std::optional<bool> exists = platform::Autostart::isEnabled())
        return *exists;
    return qmLocalBool(context, QLatin1String(kQmAutostart));
}

} // namespace lv
