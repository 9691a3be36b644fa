#pragma once

// The host-side file-transfer log: what a connected file-transfer client does with this
// machine's files (transfers with their progress, deletions, new folders, renames), one table
// per connection; the connection manager shows the selected connection's table.

#include "models/files/job_controller.h"
#include "models/session/session_event_targets.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace lv {

class FFI;

enum class CmFileAction { none, localToRemote, remoteToLocal, remove, createDir, rename };

struct CmFileLog
{
    JobState state = JobState::none;
    int id = 0;
    double speed = 0;
    qint64 finishedSize = 0;
    qint64 totalSize = 0;
    CmFileAction action = CmFileAction::none;
    QString fileName;
    QString err;
    qint64 lastTransferred = 0;

    // The untranslated status text: "Skipped" for a skipped job, else the state's text.
    QString display() const;
};

class CmFileModel : public QObject, public CmFileEventTarget
{
    Q_OBJECT
public:
    static constexpr qint64 kSpeedSampleMs = 999;

    explicit CmFileModel(FFI *parent);

    void onFileTransferLog(const QJsonObject &evt) override;
    void updateCurrentClientId(int connId);

    // The rows the log page shows: the selected connection's table.
    const QList<CmFileLog> &currentTable() const { return m_currentTable; }
    int currentConnId() const { return m_currentConnId; }
    const QList<CmFileLog> *table(int connId) const;

    // Milliseconds since the first transfer record; tests replace it.
    std::function<qint64()> elapsedMs;

signals:
    // The current table's rows changed.
    void currentTableChanged();

private:
    void onFileTransfer(const QString &text);
    bool dealOneJob(const QJsonObject &job, bool sample);
    void onFileRemove(const QString &text);
    void onDirCreate(const QString &text);
    void onRename(const QString &text);
    void addUnread(int connId);
    bool isShownConnection(int connId) const;
    void refresh(int connId);

    QPointer<FFI> m_parent;
    QHash<int, QList<CmFileLog>> m_tables;
    QList<CmFileLog> m_currentTable;
    int m_currentConnId = -1;
    QElapsedTimer m_stopwatch;
    qint64 m_lastElapsed = 0;
};

} // namespace lv
