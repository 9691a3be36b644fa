/*
 * Turns the installer's options, read from JSON text, into three on/off extras, and turns those
 * back into the words of an install request.
 */
#include "models/brand/install_options.h"

#include "context/json_fields.h"

#include <QJsonObject>

namespace lv {

InstallExtras installExtrasFromOptions(const QString &optionsJson)
{
    InstallExtras extras;
    const std::optional<QJsonObject> options = objectFromText(optionsJson);
    if (!options)
        return extras;
    // Only the JSON string "0" switches an extra off: a missing key, the number 0 or a plain false
    // all leave it on.
    const auto on = [&](const char *key) {
        const QJsonValue value = options->value(QLatin1String(key));
        return !(value.isString() && value.toString() == QLatin1String("0"));
    };
    extras.startMenuShortcuts = on("STARTMENUSHORTCUTS");
    extras.desktopIcon = on("DESKTOPSHORTCUTS");
    extras.printer = on("PRINTER");
    return extras;
}

QString installOptionsText(const InstallExtras &extras)
{
    QString text;
    if (extras.startMenuShortcuts)
        text += QStringLiteral(" startmenu");
    if (extras.desktopIcon)
        text += QStringLiteral(" desktopicon");
    if (extras.printer)
        text += QStringLiteral(" printer");
    return text;
}

} // namespace lv
