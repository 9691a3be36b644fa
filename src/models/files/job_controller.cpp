/*
 * Holds one row per transfer or delete and brings it up to date from loosely typed JSON events. An
 * add method appends a row under an id from JobID::next, and later events find it again by that
 * id; events for an unknown id leave the table alone. Status text is worked out on demand from the
 * row's type, state and error text. A result for a delete also goes to the listener, which hands
 * it to the single wait that may be open or lets that wait fail on a timeout. Coroutines check
 * after an await that controller and session still exist before they touch the model again.
 */
#include "models/files/job_controller.h"

#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/files/file_directory.h"
#include "models/files/file_model.h"
#include "models/session/ffi.h"
#include "reactive/clock.h"
#include "reactive/tasks.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lv {

namespace {

constexpr int kResultTimeoutSeconds = 5;
constexpr qint64 kOneWayTipGapMs = 3000;

// A member as text: texts as they are, numbers written in decimal; nothing when absent.
std::optional<QString> jobEventText(const QJsonObject &evt, const char *key)
{
    const QJsonValue v = evt.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    // Seventeen significant digits carry a double without loss. Whole numbers below 1e17 come out
    // as plain digits, so 12 becomes "12" and can be parsed as an integer again; 1e17 itself gets
    // an exponent and then fails the integer parse.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

// Goes through text so that 12, "12" and " 12 " all give 12. A fraction such as 1.5, a boolean, an
// absent member or a value outside the qint64 range gives nothing, which lets callers tell a
// missing number from zero.
std::optional<qint64> jobEventInteger(const QJsonObject &evt, const char *key)
{
    const auto text = jobEventText(evt, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 n = text->trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> jobEventNumber(const QJsonObject &evt, const char *key)
{
    const auto text = jobEventText(evt, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double d = text->trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

QString jobEventJson(const QJsonObject &evt)
{
    return QString::fromUtf8(QJsonDocument(evt).toJson(QJsonDocument::Compact));
}

} // namespace

QString jobStateText(JobState state)
{
    switch (state) {
    case JobState::none:
        return QStringLiteral("Waiting");
    case JobState::inProgress:
        return QStringLiteral("Transfer file");
    case JobState::done:
        return QStringLiteral("Finished");
    case JobState::error:
        return QStringLiteral("Error");
    case JobState::paused:
        return QString();
    }
    return QString();
}

QString jobStateDisplay(WindowContext &context, JobState state)
{
    const QString text = jobStateText(state);
    // The empty text of a paused job is passed on as it is and never reaches the translation
    // lookup.
    return text.isEmpty() ? text : translate(context, text);
}

// An unknown or zero total gives 0 instead of dividing by zero. The result is not capped, so a
// finished size above the total gives more than 1.
double JobProgress::percent() const
{
    return totalSize >= 1 ? double(finishedSize) / double(totalSize) : 0.0;
}

QString JobProgress::percentText() const
{
    // Rounds to the nearest whole percent: 2 of 3 bytes reads "67%".
    return QString::number(std::round(percent() * 100), 'f', 0) + QLatin1Char('%');
}

// The error text doubles as a marker and is tested before the state: a skipped transfer is stored
// as done and a cancelled file delete usually as error, so the state alone would read "Finished"
// or "Error".
QString JobProgress::display(WindowContext &context) const
{
    if (type == JobType::transfer && state == JobState::done && err == QLatin1String("skipped"))
        return translate(context, QStringLiteral("Skipped"));
    if (type == JobType::deleteFile && err == QLatin1String("cancel"))
        return translate(context, QStringLiteral("Cancel"));
    // Once jobDone has stored its text for two remaining entries, this reads "Error: 2 entries
    // left" before translation of the state.
    if (type == JobType::deleteDir && state == JobState::error && leftBehind > 0)
        return jobStateDisplay(context, state) + QStringLiteral(": ") + err;
    return jobStateDisplay(context, state);
}

QString JobProgress::getStatus(WindowContext &context)
{
    // File numbers count from zero, so a reported number 2 in a job of 5 files shows as "3/5
    // files". Before any report the number is shown without the added one, which keeps a new job
    // at 0. The cap keeps the first figure from passing the file count, also while that count is
    // still 0.
    int n = fileNumReported ? fileNum + 1 : fileNum;
    n = std::min(n, fileCount);
    if (state == JobState::done) {
        // This writes to the row, so asking for the status of a finished job also brings percent()
        // to 1 when the total is known.
        finishedSize = totalSize;
        n = fileCount;
    }
    const QString count = QStringLiteral("%1/%2 files").arg(n).arg(fileCount);
    const QString total = totalSize >= 1 ? readableFileSize(double(totalSize)) : QString();
    const QString progress = finishedSize >= 1 && totalSize >= 1
                                 ? readableFileSize(double(finishedSize)) + QStringLiteral(" / ") +
                                       readableFileSize(double(totalSize))
                                 : QString();
    const auto append = [](QString &line, const QString &sep, const QString &part) {
        // The separator is added only after existing text. A paused transfer has no state text, so
        // its line starts directly with the file count.
        if (!line.isEmpty())
            line += sep;
        line += part;
    };
    QString line;
    switch (type) {
    case JobType::deleteFile:
        return display(context);
    case JobType::deleteDir:
        if (state == JobState::done || state == JobState::error)
            line = display(context);
        append(line, QStringLiteral(" "), count);
        if (!total.isEmpty())
            append(line, QStringLiteral(", "), total);
        return line;
    case JobType::transfer:
        // A waiting or running transfer leaves out the state text. While it runs, the finished and
        // total sizes are shown together; in other states only the total follows the count.
        if (state != JobState::inProgress && state != JobState::none)
            line = display(context);
        append(line, QStringLiteral(", "), count);
        if (state != JobState::inProgress && !total.isEmpty())
            append(line, QStringLiteral(", "), total);
        if (state == JobState::inProgress && !progress.isEmpty())
            append(line, QStringLiteral(", "), progress);
        return line;
    }
    return line;
}

int JobID::next(WindowContext &context)
{
    static int local = 0;
    try {
        const QString text =
            context.platformFFI().ffiBind().mainGetCommonSync(QStringLiteral("transfer-job-id"));
        bool ok = false;
        const int id = text.toInt(&ok, 10);
        if (!ok)
            throw std::runtime_error("not an integer: " + text.toStdString());
        return id;
    } catch (const std::exception &e) {
        qCWarning(lcFiles).noquote() << "Failed to get transfer job id:" << e.what();
    }
    return ++local;
}

JobResultListener::JobResultListener(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_pending)
            return;
        // The wait is cleared before it is completed, so code that resumes on the failure can call
        // start again without being told that a wait is already open.
        auto pending = *m_pending;
        m_pending.reset();
        pending.completeWithError(std::make_exception_ptr(std::runtime_error("Time out")));
    });
}

JobResultListener::~JobResultListener()
{
    // A delete walk still waiting ends instead of waiting for ever.
    if (m_pending)
        m_pending->completeWithError(
            std::make_exception_ptr(std::runtime_error("the session is gone")));
}

// A second call during an open wait gets a failed future and leaves the first wait, its job id and
// its timer untouched.
reactive::Future<QJsonObject> JobResultListener::start(int jobId)
{
    if (m_pending)
        return reactive::Future<QJsonObject>::failed(
            std::make_exception_ptr(std::runtime_error("Already start listen")));
    m_pending.emplace();
    m_jobId = jobId;
    m_timer.start(kResultTimeoutSeconds * Clock::current().secondMs());
    return m_pending->future();
}

void JobResultListener::complete(const QJsonObject &result)
{
    // A result without a readable id compares unequal to any job id and so never ends the wait.
    if (!m_pending || jobEventInteger(result, "id") != qint64(m_jobId))
        return;
    // Stopped before completing, because the resumed code may start the next wait, whose timer
    // must keep running.
    m_timer.stop();
    auto pending = *m_pending;
    m_pending.reset();
    pending.complete(result);
}

// The tip time starts at the present moment, not at zero, so the one-way tip is also held back for
// the first three seconds of the controller's life.
JobController::JobController(FileModel &model)
    : QObject(&model)
    , m_model(model)
    , m_listener(this)
    , m_lastOneWayTipTime(Clock::current().now().toMSecsSinceEpoch())
{}

// Returns a position in the table, not an id, or -1 when there is no such job. The position holds
// only until rows are removed, since removeJob shifts the later ones down; look it up again after
// an await.
int JobController::getJob(int id) const
{
    for (qsizetype i = 0; i < m_jobTable.size(); ++i)
        if (m_jobTable.at(i).id == id)
            return int(i);
    return -1;
}

int JobController::addJob(const Entry &entry, bool isRemote, JobType type, JobState state,
                          int fileCount)
{
    JobProgress job;
    job.id = JobID::next(m_model.context());
    job.type = type;
    job.state = state;
    job.fileName = entry.path;
    job.totalSize = entry.size;
    job.isRemoteToLocal = isRemote;
    job.fileCount = fileCount;
    m_jobTable.append(job);
    emit changed();
    return job.id;
}

int JobController::addTransferJob(const Entry &entry, bool isRemote)
{
    // The file count is not known yet; updateFolderFiles or updateJobDetails fills it in later.
    // Unlike deletes, which start as waiting, a transfer counts as running from the start.
    return addJob(entry, isRemote, JobType::transfer, JobState::inProgress, 0);
}

int JobController::addDeleteFileJob(const Entry &entry, bool isRemote)
{
    return addJob(entry, isRemote, JobType::deleteFile, JobState::none, 0);
}

int JobController::addDeleteDirJob(const Entry &entry, bool isRemote, int fileCount, int leftBehind)
{
    const int id = addJob(entry, isRemote, JobType::deleteDir, JobState::none, fileCount);
    const int i = getJob(id);
    if (i >= 0)
        m_jobTable[i].leftBehind = std::max(leftBehind, 0);
    return id;
}

QCoro::Task<void> JobController::cancelJob(int id)
{
    // The controller can be destroyed during the await, so the guarded pointer must be tested
    // before m_model is read. The row itself is not changed here.
    QPointer<JobController> self(this);
    co_await m_model.bind().sessionCancelJob(m_model.sessionId(), id);
    // The job ended here: what it left (or took away) shows in both panes.
    if (self && m_model.session())
        m_model.refreshAll();
}

void JobController::resumeJob(int id)
{
    const int i = getJob(id);
    if (i < 0) {
        qCDebug(lcFiles).noquote() << "jobId " + QString::number(id) + " is not exists";
        return;
    }
    JobProgress &job = m_jobTable[i];
    reactive::spawn(reactive::awaitCall(m_model.bind().sessionResumeJob(m_model.sessionId(), id,
                                                                        job.isRemoteToLocal)),
                    "resume job");
    // The row turns to in progress without waiting for the outcome of the spawned call.
    job.state = JobState::inProgress;
    emit changed();
}

void JobController::updateJobStatus(int id, std::optional<int> fileNum,
                                    std::optional<JobState> state)
{
    const int i = getJob(id);
    if (i < 0)
        return;
    JobProgress &job = m_jobTable[i];
    job.fileNumReported = true;
    if (fileNum)
        job.fileNum = *fileNum;
    // The "cancel" mark is set whatever state is passed, and without a state the job becomes an
    // error. For a file delete, display() then shows "Cancel".
    job.err = QStringLiteral("cancel");
    job.state = state.value_or(JobState::error);
    emit changed();
}

void JobController::setJobState(int id, JobState state)
{
    const int i = getJob(id);
    if (i < 0)
        return;
    m_jobTable[i].state = state;
    emit changed();
}

void JobController::removeJob(int id)
{
    const int i = getJob(id);
    if (i < 0)
        return;
    m_jobTable.removeAt(i);
    emit changed();
}

void JobController::updateJobDetails(int id, qint64 totalSize, int fileCount)
{
    const int i = getJob(id);
    if (i < 0)
        return;
    m_jobTable[i].totalSize = totalSize;
    m_jobTable[i].fileCount = fileCount;
    emit changed();
}

void JobController::tryUpdateJobProgress(const QJsonObject &evt)
{
    const auto id = jobEventInteger(evt, "id");
    const auto fileNum = jobEventInteger(evt, "file_num");
    const auto speed = jobEventNumber(evt, "speed");
    const auto finished = jobEventInteger(evt, "finished_size");
    // All four values must be readable before the row is touched, so a partial event cannot leave
    // it half updated. The state is not changed by progress.
    if (!id || !fileNum || !speed || !finished) {
        qCDebug(lcFiles).noquote() << "Failed to tryUpdateJobProgress, evt:" << jobEventJson(evt);
        return;
    }
    const int i = getJob(int(*id));
    if (i < 0)
        return;
    JobProgress &job = m_jobTable[i];
    job.fileNum = int(*fileNum);
    job.speed = *speed;
    job.finishedSize = *finished;
    job.fileNumReported = true;
    emit changed();
}

// Gives false only for a folder delete whose row has not reached done or error. An unknown job and
// a file number behind the recorded one both give true and return early without a changed signal.
QCoro::Task<bool> JobController::jobDone(QJsonObject evt)
{
    // Comes before the row lookup, so a waiting delete gets its result even if its row has been
    // removed.
    m_listener.complete(evt);
    const int id = int(jobEventInteger(evt, "id").value_or(-1));
    const int i = getJob(id);
    if (i < 0)
        co_return true;
    JobProgress &job = m_jobTable[i];
    job.fileNumReported = true;
    switch (job.type) {
    case JobType::deleteFile:
        job.state = JobState::done;
        break;
    case JobType::deleteDir: {
        const bool present = evt.contains(QLatin1String("file_num"));
        const auto fileNum = jobEventInteger(evt, "file_num");
        // An absent file number counts as 0, while one that is present but unreadable leaves
        // number and state as they were.
        if (!present || fileNum) {
            const int n = int(fileNum.value_or(0));
            if (n < job.fileNum)
                co_return true;
            job.fileNum = n;
            // With 3 files, numbers 0 and 1 keep the job open and 2 ends it, since 2 >= 3 - 1. A
            // job with no files ends on its first event, since 0 >= -1.
            if (n >= job.fileCount - 1) {
                // The folder is still there when any of its entries was left: not finished.
                if (job.leftBehind > 0) {
                    job.state = JobState::error;
                    job.err = translate(m_model.context(), QStringLiteral("%1 entries left"))
                                  .arg(job.leftBehind);
                } else {
                    job.state = JobState::done;
                }
            }
        }
        break;
    }
    case JobType::transfer:
        job.fileNum = int(jobEventInteger(evt, "file_num").value_or(0));
        job.speed = jobEventNumber(evt, "speed").value_or(0.0);
        job.state = JobState::done;
        break;
    }
    const bool result = job.type != JobType::deleteDir || job.state == JobState::done ||
                        job.state == JobState::error;
    emit changed();
    co_return result;
}

bool JobController::jobError(const QJsonObject &evt)
{
    bool ended = false;
    const QString err = jobEventText(evt, "err").value_or(QString());
    const auto id = jobEventInteger(evt, "id");
    if (!id)
        return false;
    const int i = getJob(int(*id));
    if (i >= 0) {
        JobProgress &job = m_jobTable[i];
        const auto fileNum = jobEventInteger(evt, "file_num");
        job.state = JobState::error;
        job.err = err;
        job.fileNumReported = true;
        switch (job.type) {
        case JobType::transfer:
            ended = true;
            if (fileNum)
                job.fileNum = int(*fileNum);
            // A skip arrives as an error but counts as finished, so the error state set above is
            // replaced and the bytes are filled up. The error text stays, because display() needs
            // it to show "Skipped".
            if (err == QLatin1String("skipped")) {
                job.state = JobState::done;
                job.finishedSize = job.totalSize;
            }
            break;
        // The row shows the error but the result stays false, as one failed entry does not end the
        // folder delete. A later jobDone for the last entry still sets the final state.
        case JobType::deleteDir:
            m_listener.complete(evt);
            if (fileNum)
                job.fileNum = int(*fileNum);
            break;
        case JobType::deleteFile:
            ended = true;
            m_listener.complete(evt);
            break;
        }
        emit changed();
    }
    if (err == QLatin1String("one-way-file-transfer-tip")) {
        const qint64 now = Clock::current().now().toMSecsSinceEpoch();
        FFI *parent = m_model.session();
        // The gap must be exceeded: after a tip at 10000 ms, an error at 13000 is silent and one
        // at 13001 shows the box. The time is renewed only when a box is shown, so errors without
        // prompts do not use up the gap.
        if (now - m_lastOneWayTipTime > kOneWayTipGapMs && parent && parent->hasPrompts()) {
            m_lastOneWayTipTime = now;
            MessageBoxPrompt box;
            box.sessionId = parent->sessionId;
            box.type = QStringLiteral("custom-nocancel");
            box.title = QStringLiteral("Error");
            box.text = QStringLiteral("one-way-file-transfer-tip");
            parent->prompts().messageBox(box);
        }
    }
    qCDebug(lcFiles).noquote() << "jobError" << jobEventJson(evt);
    return ended;
}

void JobController::updateFolderFiles(const QJsonObject &evt)
{
    // The listing is JSON text inside a string member. Text that cannot be parsed gives an empty
    // object, which the type checks below turn away.
    const QJsonDocument doc =
        QJsonDocument::fromJson(evt.value(QLatin1String("info")).toString().toUtf8());
    const QJsonObject info = doc.object();
    const QJsonValue id = info.value(QLatin1String("id"));
    const QJsonValue count = info.value(QLatin1String("num_entries"));
    const QJsonValue total = info.value(QLatin1String("total_size"));
    if (!doc.isObject() || !id.isDouble() || !count.isDouble() || !total.isDouble())
        return;
    const int i = getJob(id.toInt());
    if (i >= 0) {
        m_jobTable[i].fileCount = count.toInt();
        // Clamped while still a double, because converting a value outside the qint64 range is
        // undefined. A total of 1e30 becomes kMaxJobBytes and a negative one becomes 0.
        m_jobTable[i].totalSize = qint64(std::clamp(total.toDouble(), 0.0, double(kMaxJobBytes)));
        emit changed();
    }
    qCDebug(lcFiles).noquote() << "update folder files:" << jobEventJson(info);
}

void JobController::loadLastJob(const QJsonObject &evt)
{
    qCDebug(lcFiles).noquote() << "load last job:" << jobEventJson(evt);
    const QJsonDocument doc =
        QJsonDocument::fromJson(evt.value(QLatin1String("value")).toString().toUtf8());
    const QJsonObject value = doc.object();
    // Only the members restoreJob cannot do without are checked here; id and auto_start may be
    // absent, and the job then comes back paused.
    for (const char *key : {"remote", "to"})
        if (!value.value(QLatin1String(key)).isString())
            return;
    for (const char *key : {"show_hidden", "is_remote"})
        if (!value.value(QLatin1String(key)).isBool())
            return;
    if (!value.value(QLatin1String("file_num")).isDouble())
        return;
    reactive::spawn(restoreJob(value), "load last job");
}

QCoro::Task<void> JobController::restoreJob(QJsonObject value)
{
    QPointer<JobController> self(this);
    const QString remote = value.value(QLatin1String("remote")).toString();
    const QString to = value.value(QLatin1String("to")).toString();
    const bool isRemote = value.value(QLatin1String("is_remote")).toBool();
    const int fileNum = value.value(QLatin1String("file_num")).toInt();
    const bool showHidden = value.value(QLatin1String("show_hidden")).toBool();
    const QJsonValue savedId = value.value(QLatin1String("id"));
    // Automatic start needs a saved id that is a whole int. For 7.5, toInt() gives 0, the
    // comparison fails, and the job is restored as paused under a new id.
    const bool autoStart = value.value(QLatin1String("auto_start")).toBool() &&
                           savedId.isDouble() && savedId.toDouble() == double(savedId.toInt());
    int id = 0;
    if (autoStart) {
        // The saved id is kept for both core calls below, and no row is added on this path.
        id = savedId.toInt();
    } else {
        id = JobID::next(m_model.context());
        JobProgress job;
        job.type = JobType::transfer;
        job.state = JobState::paused;
        job.id = id;
        job.isRemoteToLocal = isRemote;
        job.fileNum = fileNum;
        job.fileName = isRemote ? remote : to;
        m_jobTable.append(job);
        emit changed();
    }
    QString path = remote;
    QString dest = to;
    // The core call takes source first, then destination. With remote "/r/a" and to "/l/a", a job
    // that is not from the remote side passes "/l/a" as path and "/r/a" as dest.
    if (!isRemote)
        std::swap(path, dest);
    const QUuid sessionId = m_model.sessionId();
    auto &bind = m_model.bind();
    co_await bind.sessionAddJob(sessionId, id, path, dest, fileNum, showHidden, isRemote);
    // Either may have gone during the await, and bind() throws without a session. The resume comes
    // second because the job must have been added under this id first.
    if (!self || !m_model.session())
        co_return;
    if (autoStart)
        co_await m_model.bind().sessionResumeJob(sessionId, id, isRemote);
}

} // namespace lv
