#pragma once

#include "ui/overlays/draggable_key_position.h"

namespace lv {

class WindowContext;

// The stored positions of the window's floating frames; one per window, made at first use.
class DraggablePositions
{
public:
    DraggablePositions();

    DraggableKeyPosition chat{QStringLiteral("draggablePositionChat")};
    DraggableKeyPosition mobileActions{QStringLiteral("draggablePositionMobile")};
    DraggableKeyPosition iOS{QStringLiteral("draggablePositionIOS")};

    void load(WindowContext &context);

    // The window's instance (kept in its registry).
    static DraggablePositions &of(WindowContext &context);
};

} // namespace lv
