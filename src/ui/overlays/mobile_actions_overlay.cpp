/*
 * Puts the mobile-actions bar into an overlay. The scale comes first, as the size and place depend
 * on it, and the place is settled before the bar is made.
 */
#include "ui/overlays/mobile_actions_overlay.h"

#include "ui/overlays/draggable_positions.h"

namespace lv {

namespace {
constexpr double kBarWidth = 200;
constexpr double kBarHeight = 45;
} // namespace

double mobileActionsScale(double canvasScale)
{
    const double scale = canvasScale * 2;
    // A canvas scale of 0.3 gives 0.6 and is raised to 0.85; 0.5 gives 1.
    return scale < 0.85 ? 0.85 : scale;
}

DraggableMobileActions *makeMobileActionsOverlayEntry(WindowContext &context,
                                                      std::function<void()> hide,
                                                      const MobileActionsSession &session,
                                                      QWidget *overlay)
{
    // Without a canvasScale callback the 0 leads to the smallest scale, 0.85.
    const double scale = mobileActionsScale(session.canvasScale ? session.canvasScale() : 0);
    auto &position = DraggablePositions::of(context).mobileActions;
    const QSizeF room = overlay ? QSizeF(overlay->size()) : QSizeF();
    // In a 1000 x 800 overlay at scale 1 the first place is (400, 675).
    if (position.isInvalid())
        position.update({(room.width() - kBarWidth * scale) / 2, room.height() - 125 * scale});
    else
        position.tryAdjust(kBarWidth, kBarHeight, scale, room);
    MobileActions actions{session.back, session.home, session.recent, std::move(hide)};
    auto *bar =
        new DraggableMobileActions(position, kBarWidth, kBarHeight, scale, actions, overlay);
    bar->show();
    bar->raise();
    return bar;
}

} // namespace lv
