#pragma once

// The brand's start-up options, how the main window appears at start, the maximise toggle and
// the autostart entry.

#include "reactive/coro_task.h"

#include <QSize>
#include <QString>

namespace lv {

class WindowContext;

inline constexpr const char *kQmStartInTray = "qm-start-in-tray";
inline constexpr const char *kQmStartFullscreen = "qm-start-fullscreen";
inline constexpr const char *kQmAutostart = "qm-autostart";

bool qmLocalBool(WindowContext &context, const QString &key);
// On also while the option was never set.
bool qmLocalBoolDefaultOn(WindowContext &context, const QString &key);
QCoro::Task<void> qmSetLocalBool(WindowContext &context, QString key, bool on);

// The window operations the start-up behaviour uses; the main window's controller in the
// program.
class StartupWindow
{
public:
    virtual ~StartupWindow();
    virtual void setMinimumSize(QSize size) = 0;
    virtual void hide() = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual bool isVisible() const = 0;
    // Whether another window of the program has the focus (a session window the user opened
    // while the start was still placing this one).
    virtual bool isAnotherWindowFocused() const = 0;
    virtual QSize size() const = 0;
    virtual void setSize(QSize size) = 0;
    virtual void center() = 0;
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
};

// Hidden (in the tray), maximised (full screen only when five attempts fail), or at least 960
// by 860 and centred, as the options say. Never fails.
QCoro::Task<void> qmApplyStartupWindowBehavior(WindowContext &context, StartupWindow &window);
// The same for the context's own window.
QCoro::Task<void> qmApplyStartupWindowBehavior(WindowContext &context);

// Leaves full screen, or switches between maximised and normal size.
void qmToggleFullscreen(StartupWindow &window);
void qmToggleFullscreen(WindowContext &context);

// Makes or removes the autostart entry and records it in "qm-autostart"; false on failure,
// when the option stays as it was.
QCoro::Task<bool> qmSetWindowsAutostart(WindowContext &context, bool on);
bool qmIsWindowsAutostartEnabled(WindowContext &context);

} // namespace lv
