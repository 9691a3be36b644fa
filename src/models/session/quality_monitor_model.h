#pragma once

#include "models/session/session_records.h"
#include "reactive/coro_task.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUuid>

namespace lv {

class FFI;

// The figures the core reports while the session's "show-quality-monitor" switch is on.
class QualityMonitorModel : public QObject
{
    Q_OBJECT
public:
    explicit QualityMonitorModel(FFI *parent);

    bool visible() const { return m_visible; }
    const QualityMonitorData &data() const { return m_data; }

    QCoro::Task<void> checkShowQualityMonitor(QUuid sessionId);
    // Takes the figures of an "update_quality_status" event; a malformed figure abandons the
    // rest of the update without notifying.
    void updateQualityStatus(const QJsonObject &event);

signals:
    void changed();

private:
    QPointer<FFI> m_parent;
    bool m_visible = false;
    QualityMonitorData m_data;
};

} // namespace lv
