/*
 * Turns an argument list into a running window and owns the window contexts of the process until
 * they can be deleted. The constructor fills the process-wide table of session screen builders and
 * gives the multi-window facility a factory that re-enters main() for a new session window. main()
 * makes a context, sets what its start sequence reads, then spawns that sequence without waiting
 * for it. A removed window's context moves from m_contexts to m_closedContexts and is deleted once
 * the pending closes are over, or by the destructor if that comes first.
 */
#include "app/program.h"

#include "app/start_modes.h"
#include "context/json_fields.h"
#include "context/window_context.h"
#include "desktop/files/desktop_file_transfer_screen.h"
#include "desktop/forward/desktop_port_forward_screen.h"
#include "desktop/session/remote_page_factory.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/terminal/desktop_terminal_screen.h"
#include "models/common/log_redaction.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/uri_links.h"
#include "platform/multi_window.h"
#include "platform/uri_link_stream.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>

namespace lv {

namespace {

// The session-window kinds by window type, with their desktop types.
struct SessionKind
{
    WindowType type;
    DesktopType desktop;
    const char *kind;
};
// The kind text is also the key of the builder set in the Program constructor and is checked
// against the list in runMultiWindow, so the three must agree: a text missing from that list
// closes the window, and one without a builder shows only a placeholder label.
constexpr SessionKind kSessionKinds[] = {
    {WindowType::RemoteDesktop, DesktopType::remote, "remote"},
    {WindowType::FileTransfer, DesktopType::fileTransfer, "file transfer"},
    {WindowType::ViewCamera, DesktopType::viewCamera, "view camera"},
    {WindowType::PortForward, DesktopType::portForward, "port forward"},
    {WindowType::Terminal, DesktopType::terminal, "terminal"},
};

// Deletes the window's widgets. The tab pages the frame let go of are deleted later by their
// tab controller, which the registry would otherwise keep until the context itself goes: dropped
// now, so that their deletion is queued ahead of the context's.
void closeWindow(WindowContext &context)
{
    // Null when no root widget was made, for instance after a failed start; the delete then does
    // nothing.
    delete topLevelWindow(context);
    reactive::Registry &registry = context.registry();
    if (registry.tryFind<DesktopTabController>())
        registry.remove<DesktopTabController>();
    if (registry.tryFind<TabCloser>())
        registry.remove<TabCloser>();
}

} // namespace

Program::Program(QObject *parent)
    : QObject(parent)
    , m_multiWindow(std::make_unique<platform::MultiWindow>())
    , m_links(std::make_shared<platform::UriLinkStream>())
{
    setSessionScreenBuilder(QStringLiteral("remote"), &makeRemoteSessionScreen);
    setSessionScreenBuilder(QStringLiteral("view camera"), &makeViewCameraSessionScreen);
    setSessionScreenBuilder(QStringLiteral("file transfer"), &makeFileTransferScreen);
    setSessionScreenBuilder(QStringLiteral("port forward"), &makePortForwardScreen);
    setSessionScreenBuilder(QStringLiteral("terminal"), &makeTerminalSessionScreen);
    // Session windows are further program instances in this process.
    m_multiWindow->setFactory([this](int id, const QString &argumentText) {
        // main() reads these back by position: window 3 arrives as {"multi_window", "3", text}, so
        // value(1) gives the id and value(2) the JSON.
        reactive::spawn(main({QStringLiteral("multi_window"), QString::number(id), argumentText}),
                        "session window");
    });
    QObject::connect(m_multiWindow.get(), &platform::MultiWindow::windowRemoved, this,
                     &Program::onWindowRemoved);
}

Program::~Program()
{
    for (auto &[id, context] : m_contexts)
        closeWindow(*context);
    // Pages their tabs delete later still use their window's context as they go: they go first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Pointers in the map dangle during this loop, so nothing may look a context up until the
    // clear below.
    for (auto &[id, context] : m_contexts)
        delete context;
    m_contexts.clear();
    // A context already handed to deleteLater has left this list, so none is deleted twice.
    qDeleteAll(std::exchange(m_closedContexts, {}));
}

// A window that was removed gives nullptr here even while its context still lives in
// m_closedContexts.
WindowContext *Program::context(int windowId) const
{
    auto it = m_contexts.find(windowId);
    return it == m_contexts.end() ? nullptr : it->second;
}

WindowContext &Program::makeContext(int windowId, const QStringList &args)
{
    auto *context = new WindowContext(*m_multiWindow, windowId, args);
    m_contexts[windowId] = context;
    return *context;
}

void Program::onWindowRemoved(int windowId)
{
    auto it = m_contexts.find(windowId);
    if (it == m_contexts.end())
        return;
    // The pages first, while the context they use is whole; the context later, once the closes
    // the pages started (and the window's own close handling) are over.
    WindowContext *context = it->second;
    m_contexts.erase(it);
    // Still owned while it waits: if the program ends before the release runs, the destructor
    // deletes it from this list.
    m_closedContexts.push_back(context);
    closeWindow(*context);
    reactive::spawn(releaseWhenClosed(this, context), "release window context");
}

// Static and given guarded pointers because the wait can outlast both objects; the destructor may
// have deleted the context meanwhile.
QCoro::Task<void> Program::releaseWhenClosed(QPointer<Program> self,
                                             QPointer<WindowContext> context)
{
    co_await reactive::closingFinished();
    if (!self || !context)
        co_return;
    std::erase(self->m_closedContexts, context.data());
    context->deleteLater();
}

// The order of the tests matters: "--cm" first wins over a later "--install". isMainWindowMode in
// the entry point must sort arguments the same way, since it decides which starts claim the
// single-instance place.
QCoro::Task<void> Program::main(QStringList args)
{
    qCDebug(lcStart).noquote() << "launch args: " + redactedArguments(args);

    if (!args.isEmpty() && args.first() == QLatin1String("multi_window")) {
        const int windowId = args.value(1).toInt();
        WindowContext &context = makeContext(windowId, args);
        context.currentWindowId = windowId;
        context.stateGlobal().windowId = windowId;
        context.controller().setTitleBarStyle(platform::WindowController::TitleBarStyle::Hidden);
        QJsonObject arguments = objectFromText(args.value(2)).value_or(QJsonObject());
        const QJsonValue typeValue = arguments.value(QLatin1String("type"));
        // Unreadable JSON becomes an empty object, and a missing or non-numeric type becomes -1. A
        // type without a row in kSessionKinds launches no start sequence.
        const int typeIndex = typeValue.isDouble() ? typeValue.toInt() : -1;
        arguments.insert(QStringLiteral("windowId"), windowId);
        context.currentWindowType = windowTypeFromIndex(typeIndex);
        for (const SessionKind &kind : kSessionKinds) {
            if (kind.type == *context.currentWindowType) {
                // Set before the spawn: registerGlobalEventHandlers reads it during the start and
                // adds the theme and language handlers only for windows that are not the main one.
                context.currentDesktopType = kind.desktop;
                reactive::spawn(runMultiWindow(context, arguments, QString::fromLatin1(kind.kind)),
                                "session window start");
            }
        }
        co_return;
    }

    if (!args.isEmpty() && args.first() == QLatin1String("--cm")) {
        qCDebug(lcStart) << "--cm started";
        WindowContext &context = makeContext(0, args);
        context.currentDesktopType = DesktopType::cm;
        reactive::spawn(runConnectionManagerScreen(context), "connection manager start");
        co_return;
    }

    if (args.contains(QLatin1String("--install"))) {
        WindowContext &context = makeContext(0, args);
        reactive::spawn(runInstallPage(context), "install page start");
        co_return;
    }

    WindowContext &context = makeContext(0, args);
    // Shared with the registry, where mainWindowReady finds the stream and opens it once this
    // start's own arguments have been followed.
    context.registry().putPermanent(QString(), m_links);
    context.currentDesktopType = DesktopType::main;
    context.controller().setPreventClose(true);
    QObject::connect(&context.lumiVaneWinManager(), &LumiVaneMultiWindowManager::shutdownStarted,
                     this, &Program::ending);
    // The start sequence runs on unawaited, so its failure callback may come after this object has
    // gone.
    QPointer<Program> self = this;
    reactive::spawn(runMainApp(context,
                               [self] {
                                   if (self)
                                       emit self->startFailed();
                               }),
                    "main window start");
    co_return;
}

} // namespace lv
