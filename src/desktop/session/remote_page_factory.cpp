/*
 * Supplies the tab pages of remote-control and camera windows with callbacks that build a session
 * page, reach its FFI and mark its session to stay open. The two page kinds share one builder and
 * differ in the constructor call and the close map they hand to it. A window root receives a
 * function that makes its tab page, and that tab page gets its own set of callbacks; a session
 * page is built once make is called.
 */
#include "desktop/session/remote_page_factory.h"

#include "desktop/session/desktop_remote_screen.h"
#include "desktop/session/remote_page.h"
#include "desktop/session/view_camera_page.h"
#include "desktop/tabs/connection_tab_page.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"

#include <QPointer>

namespace lv {

namespace {

// The arguments both page kinds take from the tab page.
SessionPage::Args commonArgs(const SessionPageFactory::Args &args)
{
    // Designated initializers have to follow the declaration order of the fields. The caller adds
    // what belongs to one kind, switchUuid or connToken.
    return SessionPage::Args{.id = args.id,
                             .password = args.password,
                             .isSharedPassword = args.isSharedPassword,
                             .display = args.display,
                             .displays = args.displays,
                             .forceRelay = args.forceRelay,
                             .sessionId = args.sessionId,
                             .tabWindowId = args.tabWindowId,
                             .toolbarState = args.toolbarState};
}

// A factory of one page kind: makePage builds the page, closeMap is the kind's map of sessions
// kept open when their page goes.
SessionPageFactory sessionPageFactory(
    std::function<SessionPage *(WindowContext &, const SessionPageFactory::Args &)> makePage,
    QMap<QString, bool> &(*closeMap)(WindowContext &))
{
    SessionPageFactory pages;
    // Captured by value, since the callback outlives this call.
    pages.make = [makePage](WindowContext &context,
                            const SessionPageFactory::Args &args) -> QWidget * {
        SessionPage *page = makePage(context, args);
        if (args.tabController) {
            // Once painted, the page's tab runs the controller's selection handling.
            DesktopTabController *controller = args.tabController;
            // With the controller as context object the connection ends when either side is
            // destroyed, so the captured pointer is not used after the controller is gone.
            QObject::connect(page, &SessionPage::firstPainted, controller,
                             [controller](const QString &id) {
                                 // Tested at each signal, so a handler set after the page was made
                                 // still runs.
                                 if (controller->onSelected)
                                     controller->onSelected(id);
                             });
        }
        return page;
    };
    pages.ffiOf = [](QWidget *page) -> FFI * {
        auto *session = qobject_cast<SessionPage *>(page);
        return session ? session->ffi() : nullptr;
    };
    // Has to run while the page still exists: its destructor takes the entry out of the map, and
    // false there leaves the core's session running. The map is looked up through the page's own
    // context, which makes it that of the window being left.
    pages.keepSessionOnDispose = [closeMap](QWidget *page) {
        if (auto *session = qobject_cast<SessionPage *>(page))
            closeMap(session->context()).insert(session->id(), false);
    };
    return pages;
}

// A window root's tab page of the kind, with the pages the factory makes.
DesktopRemoteScreen::TabPageFactory tabPageOf(ConnectionTabPage::Kind kind,
                                              SessionPageFactory (*pages)())
{
    return [kind, pages](WindowContext &context, const QJsonObject &params) -> QWidget * {
        return new ConnectionTabPage(context, params, kind, pages());
    };
}

} // namespace

SessionPageFactory remotePageFactory()
{
    return sessionPageFactory(
        [](WindowContext &context, const SessionPageFactory::Args &args) -> SessionPage * {
            // The shared arguments fill the base part of the aggregate, switchUuid the member
            // after it. The page gets no parent here, so the receiver of make's result has to
            // place it.
            return new RemotePage(context, RemotePage::Args{commonArgs(args), args.switchUuid});
        },
        &RemotePage::closeSessionOnDispose);
}

SessionPageFactory viewCameraPageFactory()
{
    return sessionPageFactory(
        [](WindowContext &context, const SessionPageFactory::Args &args) -> SessionPage * {
            return new ViewCameraPage(context,
                                      ViewCameraPage::Args{commonArgs(args), args.connToken});
        },
        &ViewCameraPage::closeSessionOnDispose);
}

QWidget *makeRemoteSessionScreen(WindowContext &context, const QJsonObject &arguments,
                                 QWidget *parent)
{
    return new DesktopRemoteScreen(
        context, arguments, tabPageOf(ConnectionTabPage::Kind::remoteControl, &remotePageFactory),
        parent);
}

QWidget *makeViewCameraSessionScreen(WindowContext &context, const QJsonObject &arguments,
                                     QWidget *parent)
{
    return new DesktopViewCameraScreen(
        context, arguments, tabPageOf(ConnectionTabPage::Kind::camera, &viewCameraPageFactory),
        parent);
}

} // namespace lv
