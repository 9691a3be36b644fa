#pragma once

// The model of one file-transfer session: the two panes, the jobs and the queue of overwrite
// questions. Every session object has one; only file-transfer sessions use it. It reaches its
// session only through a weak reference and does nothing once the session is gone.

#include "models/common/event_loop.h"
#include "models/files/file_directory.h"
#include "models/session/session_event_targets.h"
#include "reactive/future.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcFiles)

namespace bridge {
class LumivaneImpl;
}

class FFI;
class FileController;
class FileFetcher;
class FileModel;
class FilePrompts;
class JobController;
class WindowContext;

enum class FileDialogType { overwrite };

class FileDialogEvent : public BaseEvent<FileDialogType, QJsonObject>
{
public:
    FileDialogEvent(QJsonObject evt, FileModel *model);
    Callback findCallback(const FileDialogType &type) override;

    std::optional<bool> overrideConfirm;
    bool skip = false;

private:
    QPointer<FileModel> m_fileModel;
};

// The session's overwrite questions, answered one at a time; an answer given "for all conflicts"
// holds until the queue runs empty.
class FileDialogEventLoop : public BaseEventLoop<FileDialogEvent>
{
public:
    std::optional<bool> overrideConfirm;
    bool skip = false;

protected:
    QCoro::Task<> onPreConsume(FileDialogEvent &event) override;
    QCoro::Task<> onEventsClear() override;
};

class FileModel : public QObject, public FileEventTarget
{
    Q_OBJECT

public:
    explicit FileModel(FFI *parent);
    ~FileModel() override;

    // The session object, or null once it is gone.
    FFI *session() const { return m_parent.data(); }
    // Throw std::runtime_error once the session object is gone.
    QUuid sessionId() const;
    bridge::LumivaneImpl &bind() const;
    WindowContext &context() const;
    // The page's dialogs, or null when the session is gone or nothing shows it.
    FilePrompts *dialogs() const;
    void setPrompts(std::shared_ptr<FilePrompts> prompts) { m_prompts = std::move(prompts); }

    FileFetcher &fileFetcher() const { return *m_fetcher; }
    JobController &jobController() const { return *m_jobs; }
    FileController &localController() const { return *m_local; }
    FileController &remoteController() const { return *m_remote; }
    FileDialogEventLoop &evtLoop() { return m_evtLoop; }
    bool fileConfirmCheckboxRemember() const { return m_fileConfirmCheckboxRemember; }

    void onReady() override;
    QCoro::Task<void> start();
    QCoro::Task<void> close();
    QCoro::Task<void> refreshAllAwaited();

    void receiveFileDir(const QJsonObject &evt) override;
    void receiveEmptyDirs(const QJsonObject &evt) override;
    void handleJobError(const QJsonObject &evt) override;
    void postOverrideFileConfirm(const QJsonObject &evt) override;
    void refreshAll() override;

    QCoro::Task<void> overrideFileConfirm(QJsonObject evt, std::optional<bool> overrideConfirm,
                                          bool skip);
    QCoro::Task<std::optional<bool>> showFileConfirmDialog(QString title, QString content,
                                                           bool isIdentical);

private:
    QPointer<FFI> m_parent;
    std::shared_ptr<FilePrompts> m_prompts;
    FileFetcher *m_fetcher;
    JobController *m_jobs;
    FileController *m_local;
    FileController *m_remote;
    FileDialogEventLoop m_evtLoop;
    bool m_fileConfirmCheckboxRemember = false;
};

} // namespace lv
