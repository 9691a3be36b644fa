#pragma once

// The peer sent a print job: the core holds it until it hears on which local printer to print
// it. The dialog offers the default printer or a chosen one and can remember the choice.

#include <QJsonObject>
#include <QUuid>

namespace lv {

class OverlayDialogManager;

// Opens on top of the session's other dialogs. OK answers the core; Cancel answers nothing.
void handlePrinterRequest(const QJsonObject &event, QUuid sessionId,
                          OverlayDialogManager &dialogManager);

// The list's height for a number of printers: 30 per row, between 3 and 8 rows.
int printerListHeight(int printers);

} // namespace lv
