/*
 * Ties the two panes, the directory reads and the overwrite questions of one file-transfer session
 * together. Directory and error events are passed to the fetcher, the remote pane and the jobs,
 * while overwrite questions queue in an event loop and end in overrideFileConfirm, which asks the
 * user or reuses a remembered choice. That choice lives in the loop and is copied into each event
 * before it is handled. Coroutines here hold a QPointer to the model and check it after a co_await
 * before using members again, since the model may be destroyed meanwhile.
 */
#include "models/files/file_model.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/files/file_controller.h"
#include "models/files/file_fetcher.h"
#include "models/files/file_prompts.h"
#include "models/files/job_controller.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"

#include <QJsonDocument>

#include <stdexcept>

namespace lv {

Q_LOGGING_CATEGORY(lcFiles, "lumivane.files")

FileDialogEvent::FileDialogEvent(QJsonObject evt, FileModel *model)
    : BaseEvent(FileDialogType::overwrite, std::move(evt))
    , m_fileModel(model)
{}

// Needs onPreConsume to have run on this event, as it reads the choice stored there. The returned
// function is not itself a coroutine: it hands its captures to overrideFileConfirm as arguments,
// so they need not outlive the call.
FileDialogEvent::Callback FileDialogEvent::findCallback(const FileDialogType &)
{
    // The answers are copied now: the loop may change them while the handler waits.
    const QPointer<FileModel> model = m_fileModel;
    const std::optional<bool> confirm = overrideConfirm;
    const bool skipIt = skip;
    return [model, confirm, skipIt](QJsonObject evt) -> QCoro::Task<> {
        // Questions still queued when the model closed are not answered at all: the drain that
        // runs on after the close must not answer them in the user's stead.
        if (!model || model->evtLoop().isClosed())
            return []() -> QCoro::Task<> {
                co_return;
            }();
        return model->overrideFileConfirm(std::move(evt), confirm, skipIt);
    };
}

QCoro::Task<> FileDialogEventLoop::onPreConsume(FileDialogEvent &event)
{
    event.overrideConfirm = overrideConfirm;
    event.skip = skip;
    const auto text = [](std::optional<bool> v) {
        return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
    };
    qCDebug(lcFiles).noquote() << QStringLiteral(
                                      "FileDialogEventLoop: consuming<jobId: %1 overrideConfirm: "
                                      "%2, skip: %3>")
                                      .arg(peerTextForLog(
                                               event.data().value(QLatin1String("id")).toString()),
                                           text(overrideConfirm), text(skip));
    co_return;
}

// Forgets the remembered choice, so the next question is put to the user again.
QCoro::Task<> FileDialogEventLoop::onEventsClear()
{
    overrideConfirm.reset();
    skip = false;
    co_return;
}

// Each pane gets a function that reads the other pane's member when called, so the two can refer
// to each other whichever is made first. Neither function may be called before both panes exist.
FileModel::FileModel(FFI *parent)
    : QObject(parent)
    , m_parent(parent)
    , m_fetcher(new FileFetcher(*this))
    , m_jobs(new JobController(*this))
    , m_local(new FileController(*this, true, [this] { return m_remote->directoryData(); }))
    , m_remote(new FileController(*this, false, [this] { return m_local->directoryData(); }))
{}

FileModel::~FileModel() = default;

QUuid FileModel::sessionId() const
{
    if (!m_parent)
        throw std::runtime_error("the session is gone");
    return m_parent->sessionId;
}

bridge::LumivaneImpl &FileModel::bind() const
{
    return context().platformFFI().ffiBind();
}

WindowContext &FileModel::context() const
{
    if (!m_parent)
        throw std::runtime_error("the session is gone");
    return m_parent->context();
}

// Null once the session is gone, even while m_prompts is still held, so callers must check the
// result.
FilePrompts *FileModel::dialogs() const
{
    return m_parent ? m_prompts.get() : nullptr;
}

void FileModel::onReady()
{
    reactive::spawn(start(), "file transfer start");
}

QCoro::Task<void> FileModel::start()
{
    QPointer<FileModel> self(this);
    m_evtLoop.onReady();
    co_await m_local->onReady();
    if (!self)
        co_return;
    co_await m_remote->onReady();
}

QCoro::Task<void> FileModel::close()
{
    QPointer<FileModel> self(this);
    // The loop closes before the prompts are dismissed: a dismissed question lets the queue move
    // on, and the questions behind it must already find the loop closed.
    m_evtLoop.close();
    if (m_parent)
        m_parent->prompts().dismissAll();
    co_await m_local->close();
    if (!self)
        co_return;
    co_await m_remote->close();
}

QCoro::Task<void> FileModel::refreshAllAwaited()
{
    QPointer<FileModel> self(this);
    co_await m_local->refresh();
    if (!self)
        co_return;
    co_await m_remote->refresh();
}

void FileModel::refreshAll()
{
    reactive::spawn(refreshAllAwaited(), "refresh file panes");
}

namespace {

std::optional<QString> fileEventText(const QJsonObject &evt, const char *key)
{
    const QJsonValue v = evt.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

} // namespace

void FileModel::receiveFileDir(const QJsonObject &evt)
{
    const auto isLocal = fileEventText(evt, "is_local");
    // The pane sees the listing first, while the read is still registered; afterwards
    // isReadingRemote and completeRemoteHomeRead would no longer find it. An event without
    // is_local compares unequal and skips the pane.
    if (isLocal == QStringLiteral("false"))
        m_remote->initDirAndHome(evt);
    m_fetcher->tryCompleteTask(fileEventText(evt, "value"), isLocal);
}

void FileModel::receiveEmptyDirs(const QJsonObject &evt)
{
    m_fetcher->tryCompleteEmptyDirsTask(fileEventText(evt, "value"),
                                        fileEventText(evt, "is_local"));
}

void FileModel::handleJobError(const QJsonObject &evt)
{
    const QJsonValue idValue = evt.value(QLatin1String("id"));
    // The id may come as a number or as text. With 17 digits an int prints in full: 1234567 stays
    // "1234567", where the default 6 digits would give "1.23457e+06", which toInt refuses.
    const QString idText =
        idValue.isDouble() ? QString::number(idValue.toDouble(), 'g', 17) : idValue.toString();
    bool ok = false;
    const int id = idText.toInt(&ok, 10);
    if (ok) {
        const QJsonValue err = evt.value(QLatin1String("err"));
        m_fetcher->tryCompleteRecursiveTaskWithError(id, err.isUndefined() || err.isNull()
                                                             ? QStringLiteral("Unknown error")
                                                             : err.toVariant().toString());
    }
    // However a job ends, both panes show what it left.
    if (m_jobs->jobError(evt))
        refreshAll();
}

void FileModel::postOverrideFileConfirm(const QJsonObject &evt)
{
    m_evtLoop.pushEvent(FileDialogEvent(evt, this));
}

// Settles one overwrite question. The answer has three values: true overwrites the file, false
// cancels the whole job, and nothing skips just this file. The dialog appears only when neither an
// answer nor a skip was remembered.
QCoro::Task<void> FileModel::overrideFileConfirm(QJsonObject evt,
                                                 std::optional<bool> overrideConfirm, bool skip)
{
    QPointer<FileModel> self(this);
    std::optional<bool> answer = overrideConfirm;
    if (!answer && !skip) {
        const QString title = translate(context(), QStringLiteral("Overwrite"));
        const QString path = evt.value(QLatin1String("read_path")).toVariant().toString();
        const bool identical =
            evt.value(QLatin1String("is_identical")).toString() == QLatin1String("true");
        answer = co_await showFileConfirmDialog(title, path, identical);
        if (!self || !m_parent)
            co_return;
    }
    bool ok = false;
    const int id = evt.value(QLatin1String("id")).toVariant().toString().toInt(&ok, 10);
    const int jobId = ok ? id : 0;
    // Only an explicit false cancels. An empty optional is not equal to false, so a skip goes to
    // the other branch, where it is sent as overwrite = false.
    if (answer == false) {
        // Every job is told, a job without a row too (one restored to start by itself): the core
        // holds the job until it hears back.
        co_await m_jobs->cancelJob(jobId);
        if (!self)
            co_return;
        m_jobs->setJobState(jobId, JobState::done);
    } else {
        const bool overwrite = answer == true;
        // A skip cannot be remembered through overrideConfirm, because nothing there also means
        // "not asked yet". Example: skip with the box ticked stores skip = true and an empty
        // answer; the next question then passes the dialog and sends overwrite = false again.
        if (m_fileConfirmCheckboxRemember)
            m_evtLoop.skip = !overwrite;
        const int fileNum = evt.value(QLatin1String("file_num")).toVariant().toString().toInt();
        const bool isUpload = evt.value(QLatin1String("is_upload")).toString() == "true";
        co_await bind().sessionSetConfirmOverrideFile(sessionId(), jobId, fileNum, overwrite,
                                                      m_fileConfirmCheckboxRemember, isUpload);
        if (!self)
            co_return;
    }
    // A remembered false cancels the job of each later question without a dialog, until
    // onEventsClear resets it.
    if (m_fileConfirmCheckboxRemember)
        m_evtLoop.overrideConfirm = answer;
}

QCoro::Task<std::optional<bool>> FileModel::showFileConfirmDialog(QString title, QString content,
                                                                  bool isIdentical)
{
    QPointer<FileModel> self(this);
    // Cleared before asking, so a question that ends without an answer does not inherit the tick
    // from an earlier one. Questions settled without a dialog leave it as it was.
    m_fileConfirmCheckboxRemember = false;
    FilePrompts *prompts = dialogs();
    if (!prompts)
        co_return std::nullopt;
    // This copy keeps the prompts alive while the answer is awaited, even if the model is
    // destroyed in the meantime.
    const std::shared_ptr<FilePrompts> keep = m_prompts;
    const reactive::Future<FileConfirmAnswer> asked =
        keep->confirmOverwrite(title, content, isIdentical);
    const FileConfirmAnswer answer = co_await asked;
    if (!self)
        co_return std::nullopt;
    m_fileConfirmCheckboxRemember = answer.remember;
    co_return answer.answer;
}

} // namespace lv
