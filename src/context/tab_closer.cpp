/*
 * Passes requests to close connections on to the tab controller found in the window's registry; a
 * window without one logs a warning instead.
 */
#include "context/tab_closer.h"

#include "context/window_context.h"
#include "reactive/registry.h"

#include <QLoggingCategory>

namespace lv {

namespace {

Q_LOGGING_CATEGORY(lcTabs, "lumivane.tabs")

} // namespace

void closeConnection(WindowContext &context, const std::optional<QString> &id)
{
    if (auto tabs = context.registry().tryFind<TabCloser>()) {
        tabs->closeBy(id);
        return;
    }
    qCWarning(lcTabs) << "[closeConnection] The window has no tab controller";
}

void closeSessionTab(WindowContext &context, const QString &peerId)
{
    // An empty ID names no session, so the request goes to closeConnection without an ID.
    if (peerId.isEmpty()) {
        closeConnection(context);
        return;
    }
    if (auto tabs = context.registry().tryFind<TabCloser>()) {
        tabs->closeSession(peerId);
        return;
    }
    qCWarning(lcTabs) << "[closeConnection] The window has no tab controller";
}

} // namespace lv
