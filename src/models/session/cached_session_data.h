#pragma once

// The old window's side of a tab move: the answer to "get_cached_session_data", the running
// snapshot of the session that moves, given only to windows of this process.

#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

namespace lv {

class FFI;
class WindowContext;

struct CachedSessionDataRequest
{
    QString peerId;
    // The asking window shows the whole session: the old tab goes, the session stays.
    bool close = false;
};

// The request as sent: a JSON text {"id": peer ID, "close": bool}; none for anything else.
std::optional<CachedSessionDataRequest> parseCachedSessionDataRequest(const QJsonValue &argument);

struct CachedSessionDataAnswer
{
    CachedSessionDataRequest request;
    QString data; // the snapshot as JSON text
};

// The answer to a call from window fromWindowId, or none when the caller is not a window of this
// process, the request is malformed or findSession knows no session of that peer.
std::optional<CachedSessionDataAnswer>
answerCachedSessionData(WindowContext &context, int fromWindowId, const QJsonValue &argument,
                        const std::function<FFI *(const QString &peerId)> &findSession);

} // namespace lv
