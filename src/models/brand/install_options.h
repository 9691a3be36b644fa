#pragma once

// The extras the installer offers (start-menu shortcuts, a desktop icon, the printer): read from
// the core's install options and turned into the options text of an install request.

#include <QString>

namespace lv {

struct InstallExtras
{
    bool startMenuShortcuts = true;
    bool desktopIcon = true;
    bool printer = true;
};

// The core's install options (a JSON object as text): each extra is on unless its key
// ("STARTMENUSHORTCUTS", "DESKTOPSHORTCUTS", "PRINTER") holds the text "0". Text that is not an
// object leaves all three on.
InstallExtras installExtrasFromOptions(const QString &optionsJson);

// " startmenu", " desktopicon", " printer" for the extras that are on, in this order.
QString installOptionsText(const InstallExtras &extras);

} // namespace lv
