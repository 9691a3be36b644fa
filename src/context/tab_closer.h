#pragma once

#include <QString>

#include <optional>

namespace lv {

// What a window's tab controller offers to code that works on a session tab without holding the
// controller (closing it, or drawing the user to it): the window registers its controller under
// this type in its registry.
class WindowContext;

class TabCloser
{
public:
    virtual ~TabCloser() = default;
    // Closes the tab with key id, or the selected tab when there is no id.
    virtual void closeBy(const std::optional<QString> &id) = 0;
    // Closes the tab of the session with the peer peerId: the tab keyed by it. A window whose
    // tabs are terminals keys them by the peer and the terminal, and closes each of that peer's.
    virtual void closeSession(const QString &peerId) { closeBy(peerId); }
    // The place of the tab with key, -1 when there is none; and the selected tab's place. A
    // window that only closes tabs has none.
    virtual int indexOf(const QString &) const { return -1; }
    virtual int selected() const { return -1; }
    // Selects the tab with key as a click on it would; false when there is none.
    virtual bool jumpToByKey(const QString &) { return false; }
};

// Closes the session tab with key id, or the selected one, through the window's registered
// TabCloser (a warning when the window has none).
void closeConnection(WindowContext &context, const std::optional<QString> &id = std::nullopt);

// Closes the tab of the session with the peer peerId (TabCloser::closeSession), never another
// session's tab that happens to be selected when the answer comes. A session without a peer (one
// never started) has no tab of its own: the selected tab closes.
void closeSessionTab(WindowContext &context, const QString &peerId);

} // namespace lv
