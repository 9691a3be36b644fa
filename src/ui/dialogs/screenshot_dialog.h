#pragma once

#include <QJsonObject>
#include <QUuid>

namespace lv {

class OverlayDialogManager;

// The "screenshot" event: the core holds the picture of the remote display and waits to hear
// whether to save it, copy it to the clipboard or drop it. A message in the event is shown
// instead. A save or copy that the core refuses or fails is told in an error box.
void handleScreenshot(const QJsonObject &event, QUuid sessionId,
                      OverlayDialogManager &dialogManager);

} // namespace lv
