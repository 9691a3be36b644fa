#pragma once

#include "ui/overlays/draggable_mobile_actions.h"

#include <functional>

namespace lv {

class WindowContext;

// What the mobile-actions bar needs of a session: the canvas scale and the input model's mobile
// navigation operations.
struct MobileActionsSession
{
    std::function<double()> canvasScale;
    std::function<void()> back;
    std::function<void()> home;
    std::function<void()> recent;
};

// The mobile-actions bar of a session floating in overlay: twice the canvas scale (at least
// 0.85), at the stored position, or at the bottom middle when none is stored.
DraggableMobileActions *makeMobileActionsOverlayEntry(WindowContext &context,
                                                      std::function<void()> hide,
                                                      const MobileActionsSession &session,
                                                      QWidget *overlay);

double mobileActionsScale(double canvasScale);

} // namespace lv
