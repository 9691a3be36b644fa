#pragma once

// The brand's update as the user sees it: the silent check after start, the check the settings
// page runs on demand, the dialog that offers a release and the small report dialog. They show
// in the main window's dialog manager (its global session object's) and stop showing anything
// once the page that asked (the context) has gone.

#include "reactive/coro_task.h"

#include <QString>

class QWidget;

namespace lv {

class OverlayDialogManager;
class WindowContext;
struct QuillMarkUpdateInfo;

// The tags the dialogs are shown under.
inline constexpr const char *kQmUpdateDialogTag = "qm-update";
inline constexpr const char *kQmUpdateProgressTag = "qm-update-progress";
inline constexpr const char *kQmUpdateReportTag = "qm-update-report";

// The manager the update dialogs show in: the window's main dialog manager.
OverlayDialogManager &qmUpdateDialogManager(WindowContext &window);

// Offers info over local; completes when the dialog closes. "Скачать / Установить" downloads,
// verifies and starts the installer (the browser gets the address when that fails), then closes
// the dialog unless the update is mandatory.
QCoro::Task<void> qmShowUpdateDialog(WindowContext &window, QWidget *context,
                                     QuillMarkUpdateInfo info, QString localVersion);
// Shows the update dialog only for a newer release with a download; failures are only logged.
QCoro::Task<void> qmCheckUpdateOnStartup(WindowContext &window, QWidget *context);
// Shows progress while it checks, then the update dialog or a report of the outcome.
QCoro::Task<void> qmCheckUpdateManual(WindowContext &window, QWidget *context);
// The report dialog: the title "Обновление", message and "OK"; completes when it closes.
QCoro::Task<void> qmUpdateReport(WindowContext &window, QString message);

} // namespace lv
