#pragma once

// Turns the core's directory answers into awaitable reads. Local reads are answered by the call
// itself; the peer's answers arrive later as session events and complete the read waiting under
// their path (or job id), which gives up after two seconds.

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

    reactive::Future<FileDirectory> registerReadTask(const QString &path);
    reactive::Future<QList<FileDirectory>> registerReadEmptyDirsTask(const QString &path);
    reactive::Future<FileDirectory> registerReadRecursiveTask(int jobId);

    void tryCompleteTask(const std::optional<QString> &value,
                         const std::optional<QString> &isLocal);
    void tryCompleteEmptyDirsTask(const std::optional<QString> &value,
                                  const std::optional<QString> &isLocal);
    void tryCompleteRecursiveTaskWithError(int jobId, const QString &err);

private:
    template <typename Key, typename T>
    reactive::Future<T> registerTask(QMap<Key, reactive::Completer<T>> &tasks, const Key &key,
                                     const char *duplicate, const char *timeout);

    FileModel &m_model;
    QMap<QString, reactive::Completer<FileDirectory>> m_readTasks;
    QMap<QString, reactive::Completer<QList<FileDirectory>>> m_readEmptyDirsTasks;
    QMap<int, reactive::Completer<FileDirectory>> m_readRecursiveTasks;
};

} // namespace lv
