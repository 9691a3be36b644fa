#pragma once

#include "desktop/menus/menu_entry_button.h"

#include <QUuid>

#include <memory>

namespace lv {

class WindowContext;

// The session entries of the remote tab's menu.
class RemoteMenuEntry
{
public:
    RemoteMenuEntry() = delete;

    // "Insert Ctrl + Alt + Del": sends the key combination to the session, then calls dismiss.
    static std::shared_ptr<MenuEntryButton>
    insertCtrlAltDel(WindowContext &context, QUuid sessionId, std::function<void()> dismiss);
    // "Insert Lock": locks the remote screen, then calls dismiss.
    static std::shared_ptr<MenuEntryButton> insertLock(WindowContext &context, QUuid sessionId,
                                                       std::function<void()> dismiss);

    static QMargins padding() { return {8, 0, 5, 0}; }
};

} // namespace lv
