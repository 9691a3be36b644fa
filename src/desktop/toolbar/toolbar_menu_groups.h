#pragma once

// The toolbar menus that are built in groups (the display and keyboard menus): each group is a
// step of its own whose failure leaves only that group out, and a menu whose session or window
// went while it was being built is empty.

#include "context/window_context.h"
#include "desktop/menus/popup_menu.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "models/session/ffi.h"
#include "reactive/coro_task.h"
#include "ui/toolbar/toolbar_entries.h"

#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <exception>
#include <utility>

namespace lv {

using MenuGroup = QCoro::Task<QList<PopupMenuItem>>;

// What every group of a menu is built from.
struct MenuScope
{
    QString peerId;
    QPointer<FFI> ffi;
    QPointer<WindowContext> window;

    // The session and its window are still there (checked after every wait).
    bool alive() const { return ffi && window; }
};

// The toggle entries of records.
inline QList<PopupMenuItem> toggleItems(WindowContext &context, FFI *ffi,
                                        const QList<TToggleMenu> &records)
{
    QList<PopupMenuItem> items;
    for (const auto &record : records)
        items << toolbarMenuItem(context, ffi, record);
    return items;
}

// A divider between groups, as a group of its own: it stays when a neighbour fails.
template <typename Scope> MenuGroup menuDividerGroup(Scope)
{
    co_return QList<PopupMenuItem>{toolbarMenuDivider(nullptr)};
}

// Awaits a group's entries. A failure is logged under menu and what, and leaves the group empty.
inline MenuGroup guardedMenuGroup(const QLoggingCategory &category, const char *menu,
                                  const char *what, MenuGroup group)
{
    try {
        co_return co_await std::move(group);
    } catch (const std::exception &e) {
        qCDebug(category) << menu << what << e.what();
    }
    co_return {};
}

// Builds a menu from its groups in order, each guarded; the menu is empty when the session or its
// window went meanwhile.
template <typename Scope, std::size_t N>
MenuGroup buildMenuGroups(const QLoggingCategory &category, const char *menu, Scope scope,
                          const std::pair<const char *, MenuGroup (*)(Scope)> (&groups)[N])
{
    QList<PopupMenuItem> items;
    for (const auto &group : groups) {
        const QList<PopupMenuItem> part =
            co_await guardedMenuGroup(category, menu, group.first, group.second(scope));
        if (!scope.alive())
            co_return {};
        items << part;
    }
    co_return items;
}

} // namespace lv
