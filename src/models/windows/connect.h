#pragma once

// Opening a session for a peer ID from the interface (connection panel, session toolbar): the
// main window asks its multi-window manager, the other windows forward the request to it.

#include "reactive/coro_task.h"

#include <QString>

#include <functional>
#include <optional>

namespace lv {

class WindowContext;

struct ConnectOptions
{
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTerminal = false;
    bool isTcpTunneling = false;
    bool isRDP = false;
    std::optional<QString> password;
    std::optional<bool> isSharedPassword;
    std::optional<QString> connToken;
};

// Spaces are removed from the ID; one peerIdRefusal refuses opens nothing (a warning says why); an
// ID the core answers differently for (a relay marker it handled) is connected through a relay.
// whenRequested (if any) is the asking component's step once the request is made (the desktop's
// callers let a child of theirs drop the focus); it is not taken when the window's context is
// gone by then.
QCoro::Task<void> connect(WindowContext &context, std::function<void()> whenRequested, QString id,
                          ConnectOptions options = {});

// The main window's request to its manager: the first kind flag set decides the kind.
QCoro::Task<void> connectMainDesktop(WindowContext &context, QString id, bool forceRelay,
                                     ConnectOptions options);

} // namespace lv
