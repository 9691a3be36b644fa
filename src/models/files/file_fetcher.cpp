/*
 * Pairs requests for directory listings with answers that arrive separately. A fetch method files
 * a completer under a path or job id through registerTask, makes the bridge call and then awaits
 * the future; a tryComplete method later parses the event, finds the waiting read, checks it and
 * takes it out of its map before completing it. Three maps hold the waiting reads, and a matching
 * answer, a job error or the read's own timer removes one. Reads of this machine bypass the maps,
 * except the recursive one, which waits for an event on either side.
 */
#include "models/files/file_fetcher.h"

#include "generated_bridge.h"
#include "models/common/log_redaction.h"
#include "models/files/file_model.h"
#include "reactive/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <stdexcept>

namespace lv {

namespace {

std::exception_ptr fetchFailure(const char *text)
{
    return std::make_exception_ptr(std::runtime_error(text));
}

// The side an answer says it comes from: "true" this machine, "false" the peer.
std::optional<bool> answerSide(const QString &isLocal)
{
    if (isLocal == QLatin1String("true"))
        return true;
    if (isLocal == QLatin1String("false"))
        return false;
    // Any other text names no side. The empty optional compares unequal to both true and false, so
    // the callers' side check drops such an answer.
    return std::nullopt;
}

// One bad item rejects the whole list, so a caller gets either every listing or an exception, not
// a shortened list.
QList<FileDirectory> emptyDirListings(const QJsonArray &list)
{
    QList<FileDirectory> out;
    for (const QJsonValue &v : list) {
        if (!v.isObject())
            throw std::runtime_error("an empty directory is not a listing");
        out.append(FileDirectory::fromJson(v.toObject()));
    }
    return out;
}

} // namespace

FileFetcher::FileFetcher(FileModel &model)
    : QObject(&model)
    , m_model(model)
{}

FileFetcher::~FileFetcher()
{
    const auto gone = [] {
        return fetchFailure("the session is gone");
    };
    // The reads are failed in place and stay in the maps, which are destroyed only after this body
    // has run.
    for (auto &pending : m_readTasks)
        pending.completer.completeWithError(gone());
    for (auto &pending : m_readEmptyDirsTasks)
        pending.completer.completeWithError(gone());
    for (auto &pending : m_readRecursiveTasks)
        pending.completer.completeWithError(gone());
}

// Files a read under its key and starts its time limit. A second read of a key that still waits
// fails at once and leaves the first untouched, since an answer carries only the key and could not
// be told apart between two.
template <typename Key, typename T>
reactive::Future<T> FileFetcher::registerTask(QMap<Key, PendingRead<T>> &tasks, const Key &key,
                                              PendingRead<T> pending, const char *duplicate,
                                              const char *timeout)
{
    if (tasks.contains(key))
        return reactive::Future<T>::failed(fetchFailure(duplicate));
    // Copied before pending is moved into the map: the timer and the returned future need the same
    // shared state as the stored completer.
    const reactive::Completer<T> completer = pending.completer;
    // The timer is bound to this object, so it cannot fire after the fetcher and its maps are
    // gone; that is what allows capturing the map by reference. It is not cancelled when an answer
    // comes. Example: a read of "/a" is answered at 0.5 s and asked again at 1 s; the first timer
    // fires at 2 s, sees another state under "/a" and leaves it, and the second read runs out at 3
    // s.
    tasks.insert(key, std::move(pending));
    // The timer removes only its own read: a later read of the same key keeps its own time.
    QTimer::singleShot(2 * Clock::current().secondMs(), this, [&tasks, key, completer, timeout] {
        auto it = tasks.find(key);
        if (it != tasks.end() && it->completer.future().state() == completer.future().state())
            tasks.erase(it);
        auto waiting = completer;
        waiting.completeWithError(fetchFailure(timeout));
    });
    return completer.future();
}

reactive::Future<FileDirectory> FileFetcher::registerReadTask(const QString &path, bool isLocal)
{
    return registerTask(m_readTasks, path, PendingRead<FileDirectory>{{}, isLocal, path},
                        "Failed to registerReadTask, already have same read job",
                        "Failed to read dir, timeout");
}

reactive::Future<QList<FileDirectory>> FileFetcher::registerReadEmptyDirsTask(const QString &path,
                                                                              bool isLocal)
{
    return registerTask(m_readEmptyDirsTasks, path,
                        PendingRead<QList<FileDirectory>>{{}, isLocal, path},
                        "Failed to registerReadEmptyDirsTask, already have same read job",
                        "Failed to read empty dirs, timeout");
}

// Keyed by job id, so two jobs may read the same path at once. The path is kept only to check the
// answer against.
reactive::Future<FileDirectory>
FileFetcher::registerReadRecursiveTask(int jobId, const QString &path, bool isLocal)
{
    return registerTask(m_readRecursiveTasks, jobId, PendingRead<FileDirectory>{{}, isLocal, path},
                        "Failed to registerRemoveTask, already have same ReadRecursive job",
                        "Failed to read dir, timeout");
}

// The path is taken by value because the coroutine may run on after the caller's string is gone.
// No member is used after the first co_await, so the destructor can fail the read and let this
// coroutine end without touching the fetcher.
QCoro::Task<FileDirectory> FileFetcher::fetchDirectory(QString path, bool isLocal, bool showHidden)
{
    auto &bind = m_model.bind();
    const QUuid id = m_model.sessionId();
    if (isLocal) {
        const QString text = co_await bind.sessionReadLocalDirSync(id, path, showHidden);
        co_return FileDirectory::fromText(text);
    }
    // Registered before the call: a fast peer may answer before the call returns.
    const reactive::Future<FileDirectory> answer = registerReadTask(path, false);
    co_await bind.sessionReadRemoteDir(id, path, showHidden);
    co_return co_await answer;
}

QCoro::Task<QList<FileDirectory>> FileFetcher::readEmptyDirs(QString path, bool isLocal,
                                                             bool showHidden)
{
    auto &bind = m_model.bind();
    const QUuid id = m_model.sessionId();
    if (isLocal) {
        const QString text =
            co_await bind.sessionReadLocalEmptyDirsRecursiveSync(id, path, showHidden);
        // The local call returns a bare array, while the peer's event wraps its array in an object
        // with the path. Text that is not JSON yields a null document and fails the same check.
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isArray())
            throw std::runtime_error("the empty directories are not a list");
        co_return emptyDirListings(doc.array());
    }
    const reactive::Future<QList<FileDirectory>> answer = registerReadEmptyDirsTask(path, false);
    co_await bind.sessionReadRemoteEmptyDirsRecursiveSync(id, path, showHidden);
    co_return co_await answer;
}

QCoro::Task<FileDirectory> FileFetcher::fetchDirectoryRecursiveToRemove(int jobId, QString path,
                                                                        bool isLocal)
{
    auto &bind = m_model.bind();
    const QUuid id = m_model.sessionId();
    // Registered for local reads too, because here both sides answer through an event carrying the
    // job id. The bridge call takes the side as "is remote", hence the negated flag.
    const reactive::Future<FileDirectory> answer = registerReadRecursiveTask(jobId, path, isLocal);
    co_await bind.sessionReadDirToRemoveRecursive(id, jobId, path, !isLocal, true);
    co_return co_await answer;
}

bool FileFetcher::isReadingRemote(const QString &path) const
{
    const auto it = m_readTasks.constFind(path);
    return it != m_readTasks.constEnd() && !it->isLocal;
}

bool FileFetcher::completeRemoteHomeRead(const FileDirectory &listing)
{
    if (!isReadingRemote(QString()))
        return false;
    // take removes the read before it is completed, so whatever the completion sets off finds the
    // key free for a new read.
    m_readTasks.take(QString()).completer.complete(listing);
    return true;
}

// Parses the listing and lets its id choose the map: below 1 it is a plain listing matched by
// path, otherwise a recursive one matched by job id. A listing that fails to parse is only logged,
// and the read it was meant for waits on until its timer.
void FileFetcher::tryCompleteTask(const std::optional<QString> &value,
                                  const std::optional<QString> &isLocal)
{
    if (!value || !isLocal)
        return;
    try {
        const FileDirectory listing = FileDirectory::fromText(*value);
        const std::optional<bool> local = answerSide(*isLocal);
        if (listing.id < 1) {
            // An answer nobody waits for (any more) is dropped.
            const auto it = m_readTasks.find(listing.path);
            // A listing without a path does not complete the read filed under the empty path;
            // completeRemoteHomeRead does that.
            if (listing.path.isEmpty() || it == m_readTasks.end())
                return;
            // A mismatch leaves the read registered, so the right side can still answer within the
            // time limit.
            if (local != it->isLocal) {
                qCWarning(lcFiles).noquote()
                    << "Dropped a directory answer from the side the read did not ask";
                return;
            }
            m_readTasks.take(listing.path).completer.complete(listing);
            return;
        }
        const auto it = m_readRecursiveTasks.find(listing.id);
        if (it == m_readRecursiveTasks.end())
            return;
        // The core may leave the path out; any other path is not the directory that was asked.
        if (local != it->isLocal || (!listing.path.isEmpty() && listing.path != it->path)) {
            qCWarning(lcFiles).noquote()
                << "Dropped a listing for job" << listing.id
                << "that is not from the side and directory the read asked";
            return;
        }
        m_readRecursiveTasks.take(listing.id).completer.complete(listing);
    } catch (const std::exception &e) {
        qCWarning(lcFiles).noquote()
            << "tryCompleteJob err:" << peerTextForLog(QString::fromUtf8(e.what()));
    }
}

// The counterpart of tryCompleteTask for empty directories, matched by the path in the answer. The
// whole answer is parsed before the lookup, so a malformed one is logged even when no read waits
// for it.
void FileFetcher::tryCompleteEmptyDirsTask(const std::optional<QString> &value,
                                           const std::optional<QString> &isLocal)
{
    if (!value || !isLocal)
        return;
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(value->toUtf8());
        const QJsonObject answer = doc.object();
        const QJsonValue path = answer.value(QLatin1String("path"));
        const QJsonValue dirs = answer.value(QLatin1String("empty_dirs"));
        if (!doc.isObject() || !path.isString() || !dirs.isArray())
            throw std::runtime_error("not an empty-directories answer");
        const QList<FileDirectory> listings = emptyDirListings(dirs.toArray());
        const auto it = m_readEmptyDirsTasks.find(path.toString());
        if (it == m_readEmptyDirsTasks.end())
            return;
        if (answerSide(*isLocal) != it->isLocal) {
            qCWarning(lcFiles).noquote()
                << "Dropped an empty-directories answer from the side the read did not ask";
            return;
        }
        m_readEmptyDirsTasks.take(path.toString()).completer.complete(listings);
    } catch (const std::exception &e) {
        qCWarning(lcFiles).noquote()
            << "tryCompleteJob err:" << peerTextForLog(QString::fromUtf8(e.what()));
    }
}

// Ends a recursive read whose job failed, without waiting for the timer. Ids without a waiting
// read are normal here, since FileModel::handleJobError passes on the error of every job with a
// readable id.
void FileFetcher::tryCompleteRecursiveTaskWithError(int jobId, const QString &err)
{
    if (!m_readRecursiveTasks.contains(jobId))
        return;
    m_readRecursiveTasks.take(jobId).completer.completeWithError(
        std::make_exception_ptr(std::runtime_error(err.toStdString())));
}

} // namespace lv
