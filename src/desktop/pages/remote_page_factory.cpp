/*
 * Connects the tab page of a session window to RemotePage through a record of functions: one makes
 * a page, the others read its session object, mark its session to be kept and take a snapshot of
 * its peer data. Pages travel through the record as plain QWidget pointers, so the functions that
 * receive one cast it back and treat another kind of widget as having nothing to give. The
 * window's root screen is given a function that builds a tab page around this record.
 */
#include "desktop/pages/remote_page_factory.h"

#include "desktop/pages/connection_tab_page.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/desktop_remote_screen.h"
#include "desktop/widgets/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/ffi_model.h"

#include <QPointer>

namespace lv {

SessionPageFactory remotePageFactory()
{
    SessionPageFactory pages;
    pages.make = [](WindowContext &context, const SessionPageFactory::Args &args) -> QWidget * {
        // The two argument types are separate, so a field that is not copied here reaches the page
        // with its default value.
        RemotePage::Args page;
        page.id = args.id;
        page.password = args.password;
        page.isSharedPassword = args.isSharedPassword;
        page.display = args.display;
        page.displays = args.displays;
        page.forceRelay = args.forceRelay;
        page.sessionId = args.sessionId;
        page.switchUuid = args.switchUuid;
        page.tabWindowId = args.tabWindowId;
        page.toolbarState = args.toolbarState;
        auto *remote = new RemotePage(context, std::move(page));
        if (args.tabController) {
            // Once painted, the page's tab runs the controller's selection handling.
            DesktopTabController *controller = args.tabController;
            // The controller is the connection's context object, so the connection ends with it
            // and the captured pointer is not used afterwards.
            QObject::connect(remote, &RemotePage::firstPainted, controller,
                             [controller](const QString &id) {
                                 // Looked up when the signal arrives, so a handler set after the
                                 // page was made still runs.
                                 if (controller->onSelected)
                                     controller->onSelected(id);
                             });
        }
        return remote;
    };
    pages.ffiOf = [](QWidget *page) -> FFI * {
        auto *remote = qobject_cast<RemotePage *>(page);
        return remote ? remote->ffi() : nullptr;
    };
    // The mark is stored in the window under the peer ID, and must be there before the page is
    // destroyed to have an effect.
    pages.keepSessionOnDispose = [](QWidget *page) {
        if (auto *remote = qobject_cast<RemotePage *>(page))
            RemotePage::closeSessionOnDispose(remote->context()).insert(remote->id(), false);
    };
    pages.cachedSessionData = [](QWidget *page) -> std::optional<QString> {
        auto *remote = qobject_cast<RemotePage *>(page);
        if (!remote || !remote->ffi())
            return std::nullopt;
        return remote->ffi()->ffiModel->cachedPeerData().toString();
    };
    return pages;
}

QWidget *makeRemoteSessionScreen(WindowContext &context, const QJsonObject &arguments,
                                 QWidget *parent)
{
    return new DesktopRemoteScreen(
        context, arguments,
        [](WindowContext &ctx, const QJsonObject &params) -> QWidget * {
            return new ConnectionTabPage(ctx, params, ConnectionTabPage::Kind::remoteControl,
                                         remotePageFactory());
        },
        parent);
}

} // namespace lv
