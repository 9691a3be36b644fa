#pragma once

// What a session object hands on but does not decide itself: the decoded events of its stream
// (routed by their "name"), the replay of a moved tab's cached data, and its terminals. The
// session's event dispatcher and its terminal models implement these.

#include "reactive/coro_task.h"

#include <QJsonObject>
#include <QString>

namespace lv {

class SessionEventSink
{
public:
    virtual ~SessionEventSink() = default;
    // Handles one decoded event map; completes when its handling is done.
    virtual QCoro::Task<void> handleEvent(QJsonObject event) = 0;
    // Replays the snapshot text another window answered for a moved tab; false when the text
    // cannot be decoded.
    virtual QCoro::Task<bool> replayCachedData(QString text, QString peerId) = 0;
};

class SessionTerminal
{
public:
    virtual ~SessionTerminal() = default;
    // Does nothing once disposed.
    virtual void dispose() = 0;
    virtual QCoro::Task<void> openTerminal() = 0;
    // A "terminal_response" event of this terminal.
    virtual void handleTerminalResponse(const QJsonObject &evt) = 0;
};

} // namespace lv
