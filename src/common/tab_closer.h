#pragma once

#include <QString>

#include <optional>

namespace lv {

// What a window's tab controller offers to code that closes a session tab without holding the
// controller: the window registers its controller under this type in its registry.
class WindowContext;

class TabCloser
{
public:
    virtual ~TabCloser() = default;
    // Closes the tab with key id, or the selected tab when there is no id.
    virtual void closeBy(const std::optional<QString> &id) = 0;
};

// Closes the session tab with key id, or the selected one, through the window's registered
// TabCloser (a warning when the window has none).
void closeConnection(WindowContext &context, const std::optional<QString> &id = std::nullopt);

} // namespace lv
