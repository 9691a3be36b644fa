#pragma once

// What a session object hands on but does not decide itself: the decoded events of its stream
// (routed by their "name"), the replay of a moved tab's cached data, the session's dialogs and
// its terminals. The session's event dispatcher, its dialog manager and its terminal models
// implement these.

#include "common/coro_task.h"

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

class SessionDialogs
{
public:
    virtual ~SessionDialogs() = default;
    virtual void dismissAll() = 0;
    virtual void dismissByTag(const QString &tag) = 0;
    virtual void showMsgBox(const QString &type, const QString &title, const QString &text,
                            const QString &link) = 0;
};

class SessionTerminal
{
public:
    virtual ~SessionTerminal() = default;
    // Does nothing once disposed.
    virtual void dispose() = 0;
    virtual QCoro::Task<void> openTerminal() = 0;
};

} // namespace lv
