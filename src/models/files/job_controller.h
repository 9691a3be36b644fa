#pragma once

// The transfer and delete jobs of a file-transfer session: the rows the transfer list shows,
// kept in step with the core's job events, and the wait of a delete walk for one file's result.

#include "models/session/session_event_targets.h"
#include "reactive/completer.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

namespace lv {

class FileModel;
class WindowContext;
struct Entry;

enum class JobType { transfer, deleteFile, deleteDir };
enum class JobState { none, inProgress, done, error, paused };

// "Waiting", "Transfer file", "Finished", "Error", "" (untranslated).
QString jobStateText(JobState state);
QString jobStateDisplay(WindowContext &context, JobState state);

// The largest byte count a job records; the sizes summed for it come from the peer.
inline constexpr qint64 kMaxJobBytes = 9'000'000'000'000'000'000;

struct JobProgress
{
    JobType type = JobType::transfer;
    JobState state = JobState::none;
    bool fileNumReported = false;
    int id = 0;
    int fileNum = 0;
    double speed = 0.0;
    qint64 finishedSize = 0;
    qint64 totalSize = 0;
    int fileCount = 0;
    bool isRemoteToLocal = false;
    QString fileName;
    QString err;
    // Entries of a folder delete that were not deleted (names refused): the job ends in error.
    int leftBehind = 0;

    double percent() const;
    QString percentText() const;
    QString display(WindowContext &context) const;
    // The row's status line. A finished row first counts every byte as done.
    QString getStatus(WindowContext &context);
};

// Job ids come from the core; a local count stands in when it cannot give one.
namespace JobID {
int next(WindowContext &context);
}

// One wait at a time for the result of a file of a delete job. Only that job's events end it:
// other jobs (a transfer finishing meanwhile) end at any moment and would pair a result with the
// wrong file.
class JobResultListener : public QObject
{
    Q_OBJECT

public:
    explicit JobResultListener(QObject *parent = nullptr);
    ~JobResultListener() override;
    reactive::Future<QJsonObject> start(int jobId);
    // Completes the wait with a job event of the awaited job; any other event is left alone.
    void complete(const QJsonObject &result);
    bool isWaiting() const { return m_pending.has_value(); }

private:
    std::optional<reactive::Completer<QJsonObject>> m_pending;
    int m_jobId = 0;
    QTimer m_timer;
};

class JobController : public QObject, public JobEventTarget
{
    Q_OBJECT

public:
    explicit JobController(FileModel &model);

    const QList<JobProgress> &jobTable() const { return m_jobTable; }
    JobResultListener &jobResultListener() { return m_listener; }

    int getJob(int id) const;
    int addTransferJob(const Entry &entry, bool isRemote);
    int addDeleteFileJob(const Entry &entry, bool isRemote);
    // leftBehind: entries of the folder that will not be deleted; the job then ends in error.
    int addDeleteDirJob(const Entry &entry, bool isRemote, int fileCount, int leftBehind = 0);
    QCoro::Task<void> cancelJob(int id);
    void resumeJob(int id);
    void updateJobStatus(int id, std::optional<int> fileNum = std::nullopt,
                         std::optional<JobState> state = std::nullopt);
    // Sets a row's state (an overwrite question answered with Cancel).
    void setJobState(int id, JobState state);
    // The page removes rows the user deletes.
    void removeJob(int id);
    // A job's recursive listing arrived: its total size and file count.
    void updateJobDetails(int id, qint64 totalSize, int fileCount);

    void tryUpdateJobProgress(const QJsonObject &evt) override;
    QCoro::Task<bool> jobDone(QJsonObject evt) override;
    // Whether the error ended a transfer or a file delete of this window.
    bool jobError(const QJsonObject &evt);
    void loadLastJob(const QJsonObject &evt) override;
    void updateFolderFiles(const QJsonObject &evt) override;

signals:
    // After every change of a row.
    void changed();

private:
    int addJob(const Entry &entry, bool isRemote, JobType type, JobState state, int fileCount);
    QCoro::Task<void> restoreJob(QJsonObject value);

    FileModel &m_model;
    QList<JobProgress> m_jobTable;
    JobResultListener m_listener;
    qint64 m_lastOneWayTipTime;
};

} // namespace lv
