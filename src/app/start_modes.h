#pragma once

// The start sequences of a window: its environment (core, global session object, global event
// handlers) and, per mode, the root it shows and how it is placed.

#include "reactive/coro_task.h"
#include "ui/theme.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcStart)

class WindowContext;

// Builds a session window's root screen from its arguments.
using ScreenBuilder =
    std::function<QWidget *(WindowContext &context, const QJsonObject &arguments, QWidget *parent)>;

// The screens of the session-window kinds ("remote", "file transfer", ...); a kind without one
// shows a plain placeholder.
void setSessionScreenBuilder(const QString &kind, ScreenBuilder builder);

// The root widget the window's start sequence made, or nullptr. It belongs to the window's owner,
// which deletes it before the window's context: its pages use the context while they go.
QWidget *topLevelWindow(WindowContext &context);

QCoro::Task<void> initEnv(WindowContext &context, QString appType);
// Creates the window's session object that belongs to no session, with the window's peer lists.
QCoro::Task<void> initGlobalFFI(WindowContext &context);
// Registers the global event handlers of the window's kind.
void registerGlobalEventHandlers(WindowContext &context);

// Ends a start that cannot go on (the core cannot be loaded, or a step the window cannot do
// without failed): says why on standard error and in a message box, and ends the program with
// exit code 1 once the box is closed. Only the first call counts.
void failStart(const QString &why);
// Brings that box to the front again, restored when minimised: a later start wants the program
// while it shows. Nothing when no start has failed, or its box is gone.
void showStartFailureAgain();

// failed runs once the start has failed (failStart): the program ends when its box is closed.
QCoro::Task<void> runMainApp(WindowContext &context, std::function<void()> failed = {});
QCoro::Task<void> runMultiWindow(WindowContext &context, QJsonObject arguments, QString kind);
QCoro::Task<void> runConnectionManagerScreen(WindowContext &context);
QCoro::Task<void> runInstallPage(WindowContext &context);

// The root of every window but the main one: a rebuildable wrapper around home, themed by mode.
void runApp(WindowContext &context, const QString &title,
            std::function<QWidget *(QWidget *parent)> home, ThemeMode mode);

struct WindowOptions
{
    QSize size;
    bool center = false;
    std::optional<bool> alwaysOnTop;
    bool hiddenTitleBar = true;
};
WindowOptions getHiddenTitleBarWindowOptions(WindowContext &context, QSize size,
                                             bool center = false,
                                             std::optional<bool> alwaysOnTop = {});
// Applies the options to the window; the caller's ready steps follow.
QCoro::Task<void> waitUntilReadyToShow(WindowContext &context, WindowOptions options);

QCoro::Task<void> showCmWindow(WindowContext &context, bool isStartup = false);
QCoro::Task<void> hideCmWindow(WindowContext &context, bool isStartup = false);

// Rebuilds this window and asks every session window to rebuild itself.
void reloadAllWindows(WindowContext &context);
void setResizable(WindowContext &context, bool resizable);

} // namespace lv
