#pragma once

#include <QString>

#include <optional>

namespace lv {

// What a window's tab controller offers to code that closes a session tab without holding the
// controller: the window registers its controller under this type in its registry.
class TabCloser
{
public:
    virtual ~TabCloser() = default;
    // Closes the tab with key id, or the selected tab when there is no id.
    virtual void closeBy(const std::optional<QString> &id) = 0;
};

} // namespace lv
