#pragma once

// The process: its multi-window facility and the program instance (window context) of every
// window, with the entry point's choice of mode.

#include "reactive/coro_task.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace lv {

namespace platform {
class MultiWindow;
class UriLinkStream;
} // namespace platform

class WindowContext;

class Program : public QObject
{
    Q_OBJECT
public:
    explicit Program(QObject *parent = nullptr);
    ~Program() override;

    // Reads the arguments and launches the start sequence of their mode: a session window
    // ("multi_window", id, JSON arguments), the connection-manager window ("--cm" first), the
    // install page ("--install" anywhere) or the main window. Completes once the start sequence
    // has been launched (it runs on without being awaited).
    QCoro::Task<void> main(QStringList args);

    platform::MultiWindow &multiWindow() const { return *m_multiWindow; }
    // The product's links given to the program; the main window follows them.
    platform::UriLinkStream &uriLinkStream() const { return *m_links; }
    // The context of a window of this process, or nullptr.
    WindowContext *context(int windowId) const;

signals:
    // The program's end has begun (the main window's shutdown rule closes the windows): it takes
    // no later start's request from now on.
    void ending();
    // The main window's start failed: the program ends once its reason has been read, and a
    // later start meanwhile ends saying so (this program keeps its place until then).
    void startFailed();

private:
    WindowContext &makeContext(int windowId, const QStringList &args);
    void onWindowRemoved(int windowId);
    // Deletes the context of a closed window once the closes it started have finished: a
    // session's close reaches the core through its window's bridge.
    static QCoro::Task<void> releaseWhenClosed(QPointer<Program> self,
                                               QPointer<WindowContext> context);

    std::unique_ptr<platform::MultiWindow> m_multiWindow;
    std::map<int, WindowContext *> m_contexts;
    // The contexts of closed windows, kept while their closes run.
    std::vector<WindowContext *> m_closedContexts;
    std::shared_ptr<platform::UriLinkStream> m_links;
};

} // namespace lv
