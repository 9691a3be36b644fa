/*
 * Reads the stored action and printer name and checks them against the printers present now, so
 * the caller gets a choice that can be carried out.
 */
#include "models/session/printer_options.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/option_helpers.h"
#include "reactive/tasks.h"

namespace lv {

namespace {

// The spelling is part of the stored key; changing it would lose choices already saved.
const QString kActionKey = QStringLiteral("printer-incomming-job-action");
const QString kNameKey = QStringLiteral("printer-selected-name");

} // namespace

PrinterOptions PrinterOptions::load(WindowContext &context)
{
    auto &bind = context.platformFFI().ffiBind();
    PrinterOptions o;
    // Options the core cannot give are unset: the dialog asks as it does the first time.
    o.action = mainGetLocalOptionOrDefault(context, kActionKey);
    // An unknown action is cleared in the result only; the stored text stays.
    if (o.action != QLatin1String("dismiss") && o.action != QLatin1String("selected"))
        o.action.clear();
    o.printerNames = getPrinterNames(context);
    o.printerName = mainGetLocalOptionOrDefault(context, kNameKey);
    // With "selected" and printer A stored but only B and C present, the result is an empty action
    // and B.
    if (!o.printerNames.contains(o.printerName) && o.action == QLatin1String("selected")) {
        o.action.clear();
        o.printerName = o.printerNames.isEmpty() ? QString() : o.printerNames.first();
        reactive::spawn(reactive::awaitCall(bind.mainSetLocalOption(kActionKey, QString())),
                        "printer action");
        reactive::spawn(reactive::awaitCall(bind.mainSetLocalOption(kNameKey, o.printerName)),
                        "printer name");
    }
    return o;
}

} // namespace lv
