#pragma once

// Routes each event of a session (and, as a window's fallback, each unclaimed global event) by
// its "name" to the model that owns the matter. Bound to one session state, one session ID and
// one peer ID ("" for a window's global session object); keeps no state between events.

#include "models/session/session_event_sink.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace lv {

class FfiModel;

class SessionEventDispatcher : public SessionEventSink
{
public:
    SessionEventDispatcher(FfiModel *model, QUuid sessionId, QString peerId);

    // Every event name with a handler.
    static const QStringList &eventNames();

    // Runs the handler of the event's "name"; a key of the wrong type fails this event alone
    // (SessionEventError). A name without a handler is logged and changes nothing.
    QCoro::Task<void> handleEvent(QJsonObject event) override;
    QCoro::Task<bool> replayCachedData(QString text, QString peerId) override;

    const QUuid &sessionId() const { return m_sessionId; }
    const QString &peerId() const { return m_peerId; }

private:
    QPointer<FfiModel> m_model;
    const QUuid m_sessionId;
    const QString m_peerId;
};

} // namespace lv
