/*
 * Checks "native_ui" events and turns the accepted ones into actions: a peer selection is only
 * logged, while an entry registration is passed to the manager, which stores it and tells its
 * listeners. All fields of a request are checked before anything is done, so a refused request
 * leaves the entries unchanged. Callback addresses travel through as plain integers.
 */
#include "models/plugins/native_ui_handler.h"

#include "context/json_fields.h"
#include "models/common/log_redaction.h"

#include <QLoggingCategory>

namespace lv {

Q_LOGGING_CATEGORY(lcNativeUi, "lumivane.plugin.nativeui")

namespace {

// An address or user datum: a whole number that fits 64 bits. Optional ones default to 0.
std::optional<qint64> nativeUiInteger(const QJsonObject &evt, const char *key, bool required)
{
    // An empty result means refusal, while 0 is a valid value. A missing "user_data" therefore
    // gives an optional that holds 0 and passes the callers' checks, but a missing "cb" does not.
    const QJsonValue v = evt.value(QLatin1String(key));
    if (!required && (v.isUndefined() || v.isNull()))
        return 0;
    return exactInteger<qint64>(v);
}

} // namespace

void PluginUiManager::registerEntry(const QString &title, const PluginUiEntry &entry)
{
    for (PluginUiEntry &existing : m_entries) {
        if (existing.title == title) {
            // Assigning in place keeps the entry's position on the page. The signal goes out even
            // when the new entry equals the old one.
            existing = entry;
            emit entriesChanged();
            return;
        }
    }
    m_entries.append(entry);
    emit entriesChanged();
}

bool NativeUiHandler::onEvent(const QJsonObject &evt)
{
    if (evt.value(QLatin1String("name")) != QLatin1String("native_ui"))
        return false;
    const QJsonValue action = evt.value(QLatin1String("action"));
    if (action == QLatin1String("select_peers")) {
        const std::optional<qint64> callback = nativeUiInteger(evt, "cb", true);
        const std::optional<qint64> userData = nativeUiInteger(evt, "user_data", false);
        if (!callback || !userData) {
            qCDebug(lcNativeUi)
                << "select_peers refused: \"cb\" or \"user_data\" is not an integer";
            return false;
        }
        onSelectPeers(*callback, *userData);
        return true;
    }
    if (action == QLatin1String("register_ui_entry")) {
        const std::optional<qint64> callback = nativeUiInteger(evt, "on_tap_cb", true);
        const std::optional<qint64> userData = nativeUiInteger(evt, "user_data", false);
        const QJsonValue titleValue = evt.value(QLatin1String("title"));
        // A missing title is accepted and becomes an empty text through toString(). Such entries
        // share the empty title, so a later one replaces the earlier one.
        const bool titleMissing = titleValue.isUndefined() || titleValue.isNull();
        if (!callback || !userData || (!titleMissing && !titleValue.isString())) {
            qCDebug(lcNativeUi) << "register_ui_entry refused: a field is of the wrong kind";
            return false;
        }
        onRegisterUiEntry(titleValue.toString(), *callback, *userData);
        return true;
    }
    return false;
}

// onEvent() still reports the request as handled after this call.
void NativeUiHandler::onSelectPeers(qint64, qint64)
{
    // There is no peer picker: nothing is shown and the native callback is never answered.
    qCDebug(lcNativeUi) << "select_peers: no peer picker";
}

void NativeUiHandler::onRegisterUiEntry(const QString &title, qint64 callback, qint64 userData)
{
    qCDebug(lcNativeUi).noquote() << "register_ui_entry: \"" + peerTextForLog(title) + "\"";
    m_manager.registerEntry(title, PluginUiEntry{title, callback, userData});
}

} // namespace lv
