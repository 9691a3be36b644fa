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

} // namespace lv
