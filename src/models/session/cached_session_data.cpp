/*
 * Serves the window that takes over a tab with the session's current state. A call passes three
 * gates in order: the caller's window ID, the shape of the JSON request, and the lookup of the
 * session by peer ID. Failing one yields no answer, and only the first two log a warning. Nothing
 * here changes or closes the session.
 */
#include "models/session/cached_session_data.h"

#include "context/json_fields.h"
#include "context/window_context.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "platform/multi_window.h"

#include <QJsonObject>

namespace lv {

std::optional<CachedSessionDataRequest> parseCachedSessionDataRequest(const QJsonValue &argument)
{
    if (!argument.isString())
        return std::nullopt;
    const std::optional<QJsonObject> request = objectFromText(argument.toString());
    if (!request)
        return std::nullopt;
    const std::optional<QString> id = textField(*request, "id");
    const std::optional<bool> close = boolField(*request, "close");
    // "close" has no default: {"id": "a"} is refused, since guessing could drop or keep the wrong
    // tab.
    if (!id || id->isEmpty() || !close)
        return std::nullopt;
    return CachedSessionDataRequest{*id, *close};
}

std::optional<CachedSessionDataAnswer>
answerCachedSessionData(WindowContext &context, int fromWindowId, const QJsonValue &argument,
                        const std::function<FFI *(const QString &peerId)> &findSession)
{
    // The snapshot holds what the peer told this session; only our own windows may have it.
    if (!context.multiWindow().hasWindow(fromWindowId)) {
        qCWarning(lcSession) << "get_cached_session_data from an unknown window" << fromWindowId
                             << "refused";
        return std::nullopt;
    }
    const std::optional<CachedSessionDataRequest> request = parseCachedSessionDataRequest(argument);
    if (!request) {
        qCWarning(lcSession) << "malformed get_cached_session_data request ignored";
        return std::nullopt;
    }
    FFI *ffi = findSession ? findSession(request->peerId) : nullptr;
    if (!ffi)
        return std::nullopt;
    // The request travels with the snapshot so that the caller can act on its close flag.
    return CachedSessionDataAnswer{*request, ffi->ffiModel->cachedPeerData().toString()};
}

} // namespace lv
