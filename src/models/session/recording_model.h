#pragma once

#include "reactive/coro_task.h"

#include <QObject>
#include <QPointer>

namespace lv {

class FFI;

// Whether the session is being recorded, as the peer reports it.
class RecordingModel : public QObject
{
    Q_OBJECT
public:
    explicit RecordingModel(FFI *parent);

    bool recording() const { return m_recording; }
    void updateStatus(bool recording);
    // Asks the core to start or stop recording; the flag follows only the peer's report.
    QCoro::Task<void> toggle();

signals:
    void changed();

private:
    QPointer<FFI> m_parent;
    bool m_recording = false;
};

} // namespace lv
