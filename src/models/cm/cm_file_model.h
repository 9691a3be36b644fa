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

#include <map>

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

    bool operator==(const CmFileLog &) const = default;
};

class CmFileModel : public QObject, public CmFileEventTarget
{
    Q_OBJECT
public:
    static constexpr qint64 kSpeedSampleMs = 999;

    explicit CmFileModel(FFI *parent);

    void onFileTransferLog(const QJsonObject &evt) override;
    void updateCurrentClientId(int connId);

    // The rows the log page shows: the selected connection's table. The reference stays valid
    // until the next change of any table.
    const QList<CmFileLog> &currentTable() const;
    int currentConnId() const { return m_currentConnId; }
    const QList<CmFileLog> *table(int connId) const;

    // Milliseconds since the first transfer record; tests replace it.
    std::function<qint64()> elapsedMs;

signals:
    // What changed in the current table, row by row, so that a view touches only that row: a
    // log of thousands of jobs gets a record for one of them at a time.
    // Another connection's table became current: every row is new.
    void currentTableReset();
    // A row was appended at index.
    void currentRowAdded(int index);
    // The row at index changed in place.
    void currentRowChanged(int index);
    // The row at index went (a folder's removal folds the removals under it).
    void currentRowRemoved(int index);

private:
    void onFileTransfer(const QString &text);
    bool dealOneJob(const QJsonObject &job, bool sample);
    void onFileRemove(const QString &text);
    void onDirCreate(const QString &text);
    void onRename(const QString &text);
    void addUnread(int connId);
    bool isShownConnection(int connId) const;

    // One connection's rows, with the first row of each job id: a record finds its row without
    // walking the table.
    struct Table
    {
        QList<CmFileLog> rows;
        QHash<int, int> firstRowOfId;

        void append(const CmFileLog &row);
        void reindex();
    };
    Table *tableOf(int connId);
    // A done row of its own (a new folder, a rename), counted as unread.
    void appendRow(int connId, const CmFileLog &row);
    bool isCurrent(int connId) const { return connId == m_currentConnId; }

    QPointer<FFI> m_parent;
    // Node-based: a table stays where it is while another is added (a signal's receiver may
    // select a new connection while a record is being handled).
    std::map<int, Table> m_tables;
    int m_currentConnId = -1;
    QElapsedTimer m_stopwatch;
    qint64 m_lastElapsed = 0;
};

} // namespace lv
