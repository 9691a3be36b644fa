#pragma once

// The printer choice the incoming print job dialog starts from.

#include <QString>
#include <QStringList>

namespace lv {

class WindowContext;

struct PrinterOptions
{
    QString action; // "dismiss", "selected" or ""
    QStringList printerNames;
    QString printerName;

    // Reads the stored choice; a stored "selected" whose printer is gone is reset to "" and the
    // first printer (or "") and written back.
    static PrinterOptions load(WindowContext &context);
};

} // namespace lv
