#pragma once

// The terminal connections of a window: all terminal tabs of one peer share one session object
// started as a terminal connection, in which each tab opens its own remote terminal. The
// connection is handed out per peer ID, its holders are counted, and the last release closes it.
// While a peer has one, it is also in the window's registry under "terminal_" + peer ID.

#include <QString>

#include <memory>
#include <optional>

namespace lv {

class FFI;
class WindowContext;

class TerminalConnectionManager
{
public:
    // The registry tag of a peer's shared session object.
    static QString tag(const QString &peerId);

    // The peer's shared session object, started when there is none or the stored one is closed;
    // the caller becomes a holder. The credentials are used only when a new one starts.
    static std::shared_ptr<FFI> getConnection(WindowContext &context, const QString &peerId,
                                              const std::optional<QString> &password,
                                              std::optional<bool> isSharedPassword,
                                              std::optional<bool> forceRelay,
                                              const std::optional<QString> &connToken);
    // The caller stops holding the peer's session object; the last release closes it.
    static void releaseConnection(WindowContext &context, const QString &peerId);
    // The stored session object without taking a hold (a closed one included).
    static std::shared_ptr<FFI> getExistingConnection(WindowContext &context,
                                                      const QString &peerId);
    // A session object is stored for the peer and it is not closed.
    static bool hasConnection(WindowContext &context, const QString &peerId);
    static int getTerminalCount(WindowContext &context, const QString &peerId);
};

} // namespace lv
