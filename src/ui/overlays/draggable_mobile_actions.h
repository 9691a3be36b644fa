#pragma once

#include "ui/overlays/draggable.h"

#include <functional>

namespace lv {

// The four actions of the mobile-actions bar.
struct MobileActions
{
    std::function<void()> back;
    std::function<void()> home;
    std::function<void()> recent;
    std::function<void()> hide;
};

// The floating bar of a mobile peer's navigation actions: back, home, recent apps and, after a
// divider, hide. Drags anywhere on it move it; it does not check the keyboard or the screen
// (its creator adjusts the position).
class DraggableMobileActions : public Draggable
{
    Q_OBJECT
public:
    static constexpr QRgb kBarColour = 0xFFB8892A;

    DraggableMobileActions(DraggableKeyPosition &position, double width, double height,
                           double scale, MobileActions actions, QWidget *overlay);

    double scale() const { return m_scale; }

private:
    static Builder contentBuilder(double scale, MobileActions actions);
    double m_scale;
};

} // namespace lv
