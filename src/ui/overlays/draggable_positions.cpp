/*
 * Gives each window context one shared set of floating-frame positions, made on first request and
 * kept in its registry.
 */
#include "ui/overlays/draggable_positions.h"

#include "context/window_context.h"
#include "reactive/registry.h"

namespace lv {

DraggablePositions::DraggablePositions() = default;

void DraggablePositions::load(WindowContext &context)
{
    chat.load(context);
    mobileActions.load(context);
    iOS.load(context);
}

DraggablePositions &DraggablePositions::of(WindowContext &context)
{
    auto &registry = context.registry();
    if (auto found = registry.tryFind<DraggablePositions>())
        return *found;
    // The new instance has read nothing yet: load() must run before changes can be stored.
    return *registry.putPermanent(QString(), std::make_shared<DraggablePositions>());
}

} // namespace lv
