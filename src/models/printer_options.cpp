/*
 * Loads the stored printer choice, checks it against the printers present now, and writes a
 * corrected choice back when the selected printer is gone.
 */
#include "models/printer_options.h"

#include "common/common.h"
#include "common/window_context.h"
#include "generated_bridge.h"
#include "models/native_model.h"
#include "reactive/tasks.h"

namespace lv {

namespace {

// Stored values are found by this exact spelling; changing it would lose them.
const QString kActionKey = QStringLiteral("printer-incomming-job-action");
const QString kNameKey = QStringLiteral("printer-selected-name");

QCoro::Task<void> write(reactive::Future<void> call)
{
    co_await call;
}

} // namespace

PrinterOptions PrinterOptions::load(WindowContext &context)
{
    auto &bind = context.platformFFI().ffiBind();
    PrinterOptions o;
    o.action = bind.mainGetLocalOption(kActionKey);
    if (o.action != QLatin1String("dismiss") && o.action != QLatin1String("selected"))
        o.action.clear();
    o.printerNames = getPrinterNames(context);
    o.printerName = bind.mainGetLocalOption(kNameKey);
    // With "selected", stored name "A" and printers B and C, the result is no action and the name
    // "B", or "" without printers. Under another action an unknown name is returned unchanged.
    if (!o.printerNames.contains(o.printerName) && o.action == QLatin1String("selected")) {
        o.action.clear();
        o.printerName = o.printerNames.isEmpty() ? QString() : o.printerNames.first();
        reactive::spawn(write(bind.mainSetLocalOption(kActionKey, QString())), "printer action");
        reactive::spawn(write(bind.mainSetLocalOption(kNameKey, o.printerName)), "printer name");
    }
    return o;
}

} // namespace lv
