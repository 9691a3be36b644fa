#pragma once

// Turns the core's directory answers into awaitable reads. Local reads are answered by the call
// itself; the peer's answers arrive later as session events and complete the read waiting under
// their path (or job id), which gives up after two seconds. An answer completes a read only when
// it comes from the side the read asked and lists the directory it asked for: job ids are drawn
// in sequence, so a peer could otherwise answer a read of this machine's files.

#include "models/files/file_directory.h"
#include "reactive/completer.h"
#include "reactive/coro_task.h"

#include <QMap>
#include <QObject>

#include <optional>

namespace lv {

class FileModel;

class FileFetcher : public QObject
{
    Q_OBJECT

public:
    explicit FileFetcher(FileModel &model);
    // Reads still waiting fail: their awaiters end instead of waiting for ever.
    ~FileFetcher() override;

    QCoro::Task<FileDirectory> fetchDirectory(QString path, bool isLocal, bool showHidden);
    QCoro::Task<QList<FileDirectory>> readEmptyDirs(QString path, bool isLocal, bool showHidden);
    QCoro::Task<FileDirectory> fetchDirectoryRecursiveToRemove(int jobId, QString path,
                                                               bool isLocal);

    reactive::Future<FileDirectory> registerReadTask(const QString &path, bool isLocal);
    reactive::Future<QList<FileDirectory>> registerReadEmptyDirsTask(const QString &path,
                                                                     bool isLocal);
    reactive::Future<FileDirectory> registerReadRecursiveTask(int jobId, const QString &path,
                                                              bool isLocal);

    void tryCompleteTask(const std::optional<QString> &value,
                         const std::optional<QString> &isLocal);
    // Whether a read of this path of the peer's waits for its answer.
    bool isReadingRemote(const QString &path) const;
    // The peer answers a read of "" (its home) with the listing of the home: that read gets it.
    // False when no such read waits.
    bool completeRemoteHomeRead(const FileDirectory &listing);
    void tryCompleteEmptyDirsTask(const std::optional<QString> &value,
                                  const std::optional<QString> &isLocal);
    void tryCompleteRecursiveTaskWithError(int jobId, const QString &err);

private:
    // A read waiting for its answer, with what the answer must match.
    template <typename T> struct PendingRead
    {
        reactive::Completer<T> completer;
        bool isLocal = false;
        QString path;
    };

    template <typename Key, typename T>
    reactive::Future<T> registerTask(QMap<Key, PendingRead<T>> &tasks, const Key &key,
                                     PendingRead<T> pending, const char *duplicate,
                                     const char *timeout);

    FileModel &m_model;
    QMap<QString, PendingRead<FileDirectory>> m_readTasks;
    QMap<QString, PendingRead<QList<FileDirectory>>> m_readEmptyDirsTasks;
    QMap<int, PendingRead<FileDirectory>> m_readRecursiveTasks;
};

} // namespace lv
