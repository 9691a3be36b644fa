/*
 * Runs one file pane, local or remote: it opens folders, keeps the selection and the history, and
 * renames, deletes and sends entries. Waiting is done in coroutines, so code that goes on after a
 * co_await first checks a QPointer to itself, and where needed the session, before it touches
 * members. openDirectory is the usual way to a new listing: it notes the folder wanted in
 * m_requestedPath, counts the read in m_openReads, and hands the result to setDirectory if that
 * folder is still wanted. onReady sets the options that path handling depends on, from values that
 * close stored.
 */
#include "models/files/file_controller.h"

#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/files/file_fetcher.h"
#include "models/files/file_model.h"
#include "models/files/file_prompts.h"
#include "models/files/job_controller.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "reactive/clock.h"
#include "reactive/tasks.h"

#include <QHash>
#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <chrono>

namespace lv {

namespace {

bool paneLocalIsWindows()
{
    return QSysInfo::productType() == QLatin1String("windows");
}

// Pauses are scaled by the current clock's second: with one of 1000 ms, 0.1 becomes 100 ms.
std::chrono::milliseconds paneDelay(double seconds)
{
    return std::chrono::milliseconds(qint64(seconds * Clock::current().secondMs()));
}

// The bytes of a peer's recursive listing for a job: a size below zero counts as none, and the
// sum stops at the most a job records.
qint64 listedBytes(const QList<Entry> &entries)
{
    qint64 total = 0;
    for (const Entry &e : entries) {
        const qint64 size = std::max<qint64>(e.size, 0);
        // Compares with the room left instead of adding first, so the sum cannot overflow: with 10
        // bytes of room, a size of 25 sets total to kMaxJobBytes.
        total = size > kMaxJobBytes - total ? kMaxJobBytes : total + size;
    }
    return total;
}

// Why a name is not sent, as the user is told it.
QString refusalReason(PathUtil::NameRefusal why)
{
    // The last two cases leave the switch and get the general sentence at the end.
    switch (why) {
    case PathUtil::NameRefusal::forbiddenCharacter:
        return QStringLiteral("the name holds a character Windows does not allow in a file name "
                              "(< > : \" | ? * or a control character)");
    case PathUtil::NameRefusal::trailingDotOrSpace:
        return QStringLiteral("the name ends in a dot or a space, which Windows drops");
    case PathUtil::NameRefusal::deviceName:
        return QStringLiteral("the name is reserved for a device on Windows");
    case PathUtil::NameRefusal::none:
    case PathUtil::NameRefusal::notAName:
        break;
    }
    return QStringLiteral("the name is not a file name on the receiving side");
}

// A name as a message shows it: a control character in it (a line break, from a peer's listing
// or a local name) is written as an escape, so the message keeps its lines.
QString shownName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        // Written with at least two hexadecimal digits: a line feed becomes \x0a and U+2028
        // becomes \x2028. The two Unicode separators are tested by themselves because their
        // category is not control.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            out += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

SelectedItems::SelectedItems(bool isLocal, QObject *parent)
    : QObject(parent)
    , m_isLocal(isLocal)
{}

// Drives and entries already held are ignored, and the signal goes out only when the list has
// grown.
void SelectedItems::add(const Entry &entry)
{
    if (entry.isDrive() || m_items.contains(entry))
        return;
    m_items.append(entry);
    emit changed();
}

// Builds the new list aside and compares it with the old one, so choosing the same entries again
// emits nothing. The set keeps the duplicate test cheap for large listings.
void SelectedItems::replaceWith(const QList<Entry> &entries)
{
    QList<Entry> chosen;
    chosen.reserve(entries.size());
    QSet<QString> taken;
    taken.reserve(entries.size());
    for (const Entry &entry : entries) {
        // Paths tell the entries of a listing apart: one already taken is selected already.
        if (entry.isDrive() || taken.contains(entry.path))
            continue;
        taken.insert(entry.path);
        chosen.append(entry);
    }
    if (chosen == m_items)
        return;
    m_items = std::move(chosen);
    emit changed();
}

// Brings the selection in line with a new listing. A kept entry is replaced by its listed version,
// so a changed size or time is taken over, and an entry whose path is gone is dropped.
void SelectedItems::retainListed(const QList<Entry> &listing)
{
    if (m_items.isEmpty())
        return;
    QHash<QString, qsizetype> listed;
    listed.reserve(listing.size());
    for (qsizetype i = 0; i < listing.size(); ++i)
        listed.insert(listing.at(i).path, i);
    QList<Entry> kept;
    kept.reserve(m_items.size());
    for (const Entry &e : std::as_const(m_items)) {
        const auto it = listed.constFind(e.path);
        if (it != listed.constEnd())
            kept.append(listing.at(*it));
    }
    if (kept == m_items)
        return;
    m_items = std::move(kept);
    emit changed();
}

void SelectedItems::remove(const Entry &entry)
{
    if (m_items.removeAll(entry) > 0)
        emit changed();
}

void SelectedItems::clear()
{
    m_items.clear();
    emit changed();
}

// Takes the list as it is, with the drives that add and replaceWith leave out; valid then tells
// whether something other than drives is selected.
void SelectedItems::selectAll(const QList<Entry> &entries)
{
    m_items = entries;
    emit changed();
}

bool SelectedItems::valid() const
{
    return std::any_of(m_items.begin(), m_items.end(), [](const Entry &e) { return !e.isDrive(); });
}

// The model is the QObject parent and deletes this controller with itself, so m_model can be used
// for as long as the controller lives.
FileController::FileController(FileModel &model, bool isLocal, OtherSide otherSide)
    : QObject(&model)
    , m_model(model)
    , m_isLocal(isLocal)
    , m_otherSide(std::move(otherSide))
{}

// Made on first use and owned by this object. setDirectory reads m_selected directly, so it does
// not create a selection only to clear it.
SelectedItems &FileController::selectedItems()
{
    if (!m_selected)
        m_selected = new SelectedItems(m_isLocal, this);
    return *m_selected;
}

// onReady and close have to pass the same pairs of keys, or a stored setting would not be found
// again.
QString FileController::peerOptionKey(const char *local, const char *remote) const
{
    return QString::fromLatin1(m_isLocal ? local : remote);
}

void FileController::setDirectory(FileDirectory directory)
{
    // Compared before the move below overwrites the old path.
    const bool otherFolder = directory.path != m_directory.path;
    m_directory = std::move(directory);
    // The selection holds only what the pane lists: entries of a folder left behind would be
    // sent or deleted while the pane shows nothing selected.
    if (m_selected) {
        if (otherFolder)
            m_selected->clear();
        else
            m_selected->retainListed(m_directory.entries);
    }
    emit directoryChanged();
}

// Opens the folder at path; "." and ".." stand for a refresh and the parent, and isBack keeps the
// move out of the history. Several opens can be in flight at once. The folder requested last
// decides, so a slow answer for an earlier one cannot replace it. A failed read is logged and the
// pane keeps its listing.
QCoro::Task<void> FileController::openDirectory(QString path, bool isBack)
{
    // The controller can be destroyed during an await. path is taken by value, so it lives in the
    // coroutine's frame and stays usable.
    QPointer<FileController> self(this);
    if (path == QLatin1String(".")) {
        co_await refresh();
        co_return;
    }
    if (path == QLatin1String("..")) {
        goToParentDirectory();
        co_return;
    }
    if (!isBack)
        pushHistory();
    // On Windows "/C:" becomes "C:\". A lone "/" is left as it is: goToParentDirectory sends it
    // from the top of a drive.
    if (m_options.isWindows && path.size() > 1 && path.startsWith(u'/')) {
        path = path.mid(1);
        if (!path.endsWith(u'\\'))
            path += u'\\';
    }
    m_requestedPath = path;
    // A count and not a flag: the same folder can be read twice at once, and the first answer must
    // not make the second look finished.
    ++m_openReads[path];
    try {
        FileDirectory listing =
            co_await m_model.fileFetcher().fetchDirectory(path, m_isLocal, m_options.showHidden);
        if (!self)
            co_return;
        // Called before the listing can be dropped, so the count goes down for unwanted reads too.
        const bool stillWanted = finishOpenRead(path);
        if (!stillWanted) {
            qCDebug(lcFiles).noquote()
                << "Dropped the listing of a folder left behind: " + peerTextForLog(path);
            co_return;
        }
        // Paths have to be filled in before setDirectory, because retainListed matches the
        // selection by path.
        listing.format(m_options.isWindows, m_sortBy);
        setDirectory(std::move(listing));
        // The listing may name the folder differently from the request. While reads are open the
        // asked form stays, since finishOpenRead compares with it; after the last one the
        // listing's own path takes over.
        if (m_openReads.isEmpty())
            m_requestedPath = m_directory.path;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // Takes the failed read off the count. Whether it was wanted makes no difference, as there
        // is nothing to show.
        finishOpenRead(path);
        // The pane stays where it is; later listings of its own folder are shown again.
        if (m_requestedPath == path && !m_openReads.contains(path))
            m_requestedPath = m_directory.path;
        qCWarning(lcFiles).noquote() << "Failed to openDirectory " + peerTextForLog(path) + ": " +
                                            peerTextForLog(QString::fromUtf8(e.what()));
    }
}

// Takes one read of path off the count and tells whether its listing is still wanted. It has to be
// called once for each read that ends, failed ones included. With no folder requested, any path
// counts as wanted. A path without an open read leaves the counts alone.
bool FileController::finishOpenRead(const QString &path)
{
    auto it = m_openReads.find(path);
    if (it != m_openReads.end() && --it.value() <= 0)
        m_openReads.erase(it);
    return !m_requestedPath || *m_requestedPath == path;
}

QCoro::Task<void> FileController::refresh()
{
    // A refresh while another folder is being opened refreshes that one: the folder shown is
    // about to be left.
    co_await openDirectory(m_requestedPath.value_or(m_directory.path));
}

// Compares with the last entry only: the same folder is not recorded twice in a row, but may come
// again later.
void FileController::pushHistory()
{
    if (!m_history.isEmpty() && m_history.last() == m_directory.path)
        return;
    m_history.append(m_directory.path);
    emit historyChanged();
}

// Skips entries equal to the folder shown, which an open that failed after pushHistory can leave
// behind. With /a and /b in the history and /b shown, /b is dropped and /a is opened. An empty
// path, recorded before a first listing came, ends the search.
void FileController::goBack()
{
    while (!m_history.isEmpty()) {
        const QString last = m_history.takeLast();
        emit historyChanged();
        if (last.isEmpty())
            return;
        if (last != m_directory.path) {
            // Passing true keeps this step out of the history; otherwise going back twice would
            // swap between two folders.
            reactive::spawn(openDirectory(last, true), "open directory");
            return;
        }
    }
}

// dirname gives a root back unchanged. At "C:\" on Windows that turns into a request for "/"; on
// other systems "/" is opened again.
void FileController::goToParentDirectory()
{
    const QString current = m_directory.path;
    const QString parent = PathUtil::dirname(current, m_options.isWindows);
    if (parent == current && m_options.isWindows)
        reactive::spawn(openDirectory(QStringLiteral("/")), "open directory");
    else
        reactive::spawn(openDirectory(parent), "open directory");
}

void FileController::goToHomeDirectory()
{
    if (m_isLocal) {
        reactive::spawn(openDirectory(m_options.home), "open directory");
        return;
    }
    // initDirAndHome accepts a home from the peer only while none is held, so the old one is
    // blanked before the empty path, which asks for the home, is opened.
    setHomePath(QString());
    reactive::spawn(openDirectory(QString()), "open directory");
}

// Sorts the listing already held, without a new read. m_sortBy is kept because later listings are
// formatted with it.
void FileController::changeSortStyle(SortBy sortBy, bool ascending)
{
    m_sortBy = sortBy;
    m_sortAscending = ascending;
    m_directory.changeSortStyle(sortBy, ascending);
    emit sortChanged();
    emit directoryChanged();
}

// The flag changes first because the refresh passes it to fetchDirectory. Hidden entries appear or
// go through a new read, not by filtering the list held.
void FileController::toggleShowHidden()
{
    m_options.showHidden = !m_options.showHidden;
    emit optionsChanged();
    reactive::spawn(refresh(), "refresh directory");
}

QCoro::Task<void> FileController::createDir(QString path)
{
    co_await createDirWithRemote(path, !m_isLocal);
}

// The side is a parameter and not taken from m_isLocal, because sendFiles creates folders on the
// side opposite this pane.
QCoro::Task<void> FileController::createDirWithRemote(QString path, bool isRemote)
{
    const int id = JobID::next(m_model.context());
    co_await m_model.bind().sessionCreateDir(m_model.sessionId(), id, path, isRemote);
}

// Gives the message for a typed name, or an empty string if there is none. An empty or unchanged
// name gets no message either, so renameAction has to test for those itself.
QString FileController::renameError(const Entry &entry, const QString &name) const
{
    if (name.isEmpty() || name == entry.name)
        return QString();
    WindowContext &context = m_model.context();
    for (const Entry &e : m_directory.entries)
        if (e.name == name)
            return translate(context, QStringLiteral("Already exists"));
    // A rename takes a name only: never a path that would move the entry elsewhere.
    if (!PathUtil::validName(name, m_options.isWindows) ||
        !PathUtil::isBareName(name, m_options.isWindows))
        return translate(context, entry.isDirectory() ? QStringLiteral("Invalid folder name")
                                                      : QStringLiteral("Invalid file name"));
    return QString();
}

QCoro::Task<void> FileController::renameAction(Entry entry, bool isLocal)
{
    QPointer<FileController> self(this);
    FilePrompts *prompts = m_model.dialogs();
    if (!prompts || entry.isDrive())
        co_return;
    const QString title =
        translate(m_model.context(), QStringLiteral("Rename")) + QLatin1Char(' ') + entry.name;
    // Built before the await: a temporary in an awaited expression is not safe with GCC 12.
    FilePrompts::NameCheck check = [self, entry](const QString &typed) {
        // The prompt may call this after the controller is gone, hence the guarded pointer and the
        // captured copy of entry.
        return self ? self->renameError(entry, typed) : QString();
    };
    const reactive::Future<std::optional<QString>> asked =
        prompts->rename(title, entry.name, std::move(check));
    const std::optional<QString> name = co_await asked;
    if (!self || !m_model.session() || !name || name->isEmpty() || *name == entry.name)
        co_return;
    // Checked again because the listing may have changed while the prompt was open: a name that
    // was free then can be taken now.
    if (!renameError(entry, *name).isEmpty())
        co_return;
    const int id = JobID::next(m_model.context());
    co_await m_model.bind().sessionRenameFile(m_model.sessionId(), id, entry.path, *name, !isLocal);
}

// Gives nullopt when there are no prompts or the controller went away during the question; callers
// compare with true, so that counts as a no. The checkbox is stored only if it was shown, so a
// question without it keeps the earlier choice.
QCoro::Task<std::optional<bool>> FileController::showRemoveDialog(QString title, QString content,
                                                                  bool showCheckbox)
{
    QPointer<FileController> self(this);
    FilePrompts *prompts = m_model.dialogs();
    if (!prompts)
        co_return std::nullopt;
    const reactive::Future<RemoveAnswer> asked =
        prompts->confirmRemove(title, content, showCheckbox, m_removeCheckboxRemember);
    const RemoveAnswer answer = co_await asked;
    if (!self)
        co_return std::nullopt;
    if (showCheckbox)
        m_removeCheckboxRemember = answer.remember;
    co_return answer.ok;
}

QCoro::Task<void> FileController::sendRemoveFile(QString path, int fileNum, int actId)
{
    co_await m_model.bind().sessionRemoveFile(m_model.sessionId(), actId, path, fileNum,
                                              !m_isLocal);
}

// The folder leaves the history before the request goes out, so goBack does not try to open what
// is being removed.
QCoro::Task<void> FileController::sendRemoveEmptyDir(QString path, int actId)
{
    const auto removed = m_history.removeIf([&](const QString &p) { return p.contains(path); });
    if (removed > 0)
        emit historyChanged();
    co_await m_model.bind().sessionRemoveAllEmptyDirs(m_model.sessionId(), actId, path, !m_isLocal);
}

// Awaits the entries one after another, so their questions do not overlap. The remembered choice
// is reset here and not in removeEntry: within one action it carries over and presets the box for
// the next folder. The refresh waits until the entries are through.
QCoro::Task<void> FileController::removeAction(QList<Entry> items, bool itemsAreLocal)
{
    QPointer<FileController> self(this);
    m_removeCheckboxRemember = false;
    if (itemsAreLocal != m_isLocal) {
        qCWarning(lcFiles).noquote() << "Failed to removeFile, wrong files";
        co_return;
    }
    for (const Entry &entry : items) {
        co_await removeEntry(entry, itemsAreLocal);
        if (!self || !m_model.session())
            co_return;
    }
    reactive::spawn(refresh(), "refresh directory");
}

// Deletes one file, or a folder file by file, asking before each until an answer is remembered. A
// folder is first read with everything below it and then gets a single job, in which a file is
// known by its position in items. The folder itself goes after the result for the last file.
QCoro::Task<void> FileController::removeEntry(Entry entry, bool itemsAreLocal)
{
    QPointer<FileController> self(this);
    if (entry.isDrive())
        co_return;
    WindowContext &context = m_model.context();
    FFI *session = m_model.session();
    QList<Entry> items;
    QString title;
    int leftBehind = 0;
    const bool isDir = entry.isDirectory();
    if (!isDir) {
        items = {entry};
        title = translate(context, QStringLiteral("Are you sure you want to delete this file?"));
    } else {
        // This prompt stays up during the read and is dismissed below whether the read worked or
        // not.
        session->prompts().loading(translate(context, QStringLiteral("Waiting")), {});
        const int readId = JobID::next(context);
        std::optional<FileDirectory> listing;
        QString error;
        try {
            listing = co_await m_model.fileFetcher().fetchDirectoryRecursiveToRemove(
                readId, entry.path, itemsAreLocal);
        } catch (const std::exception &e) {
            // Only kept here: the loading prompt has to be dismissed before the error is shown.
            error = QString::fromUtf8(e.what());
        }
        if (!self || !m_model.session())
            co_return;
        // Fetched again, because the session held before the await may no longer be the current
        // one.
        session = m_model.session();
        session->prompts().dismissAll();
        if (!listing) {
            if (session->hasPrompts()) {
                MessageBoxPrompt box;
                box.sessionId = session->sessionId;
                box.type = QStringLiteral("custom-error-nook-nocancel-hasclose");
                box.title = translate(context, QStringLiteral("Error"));
                box.text = error;
                session->prompts().messageBox(box);
            } else {
                qCWarning(lcFiles).noquote()
                    << "removeAction error msgbox failed:" << peerTextForLog(error);
            }
            co_return;
        }
        // format joins the names to this path. With an empty one, join would return the bare names
        // and the requests would not point into the folder.
        if (listing->path.isEmpty())
            listing->path = entry.path;
        // Each name is joined to the folder the user chose: one that would lead out of it is
        // not deleted, and the folder is then left with it.
        leftBehind = int(listing->entries.removeIf([&](const Entry &e) {
            if (PathUtil::isRelativeBelow(e.name, m_options.isWindows))
                return false;
            qCWarning(lcFiles).noquote() << "Refused to delete" << peerTextForLog(e.name)
                                         << "as a file of" << peerTextForLog(entry.path);
            return true;
        }));
        // Without a sort key the order stays as read. From here on the index of an item is its
        // file number in the job.
        listing->format(m_options.isWindows);
        items = listing->entries;
        title = translate(context, QStringLiteral("Not an empty directory"));
    }
    JobController &jobs = m_model.jobController();
    if (isDir && items.isEmpty()) {
        // The job exists before the question is asked, so a refusal has to close it as done.
        const int id = jobs.addDeleteDirJob(entry, !m_isLocal, 0, leftBehind);
        const QString question = translate(
            context, QStringLiteral("Are you sure you want to delete this empty directory?"));
        const std::optional<bool> ok = co_await showRemoveDialog(question, entry.name, false);
        if (!self || !m_model.session())
            co_return;
        if (ok == true)
            co_await sendRemoveEmptyDir(entry.path, id);
        else
            jobs.updateJobStatus(id, std::nullopt, JobState::done);
        co_return;
    }
    const int n = int(items.size());
    const int id = isDir ? jobs.addDeleteDirJob(entry, !m_isLocal, n, leftBehind)
                         : jobs.addDeleteFileJob(entry, !m_isLocal);
    // Positions start at 0, so for three files the last is "2". It is text because the result's
    // file_num is compared as text.
    const QString last = QString::number(n - 1);
    const std::optional<QString> emptiedDir =
        isDir ? std::optional<QString>(entry.path) : std::nullopt;
    for (int i = 0; i < n; ++i) {
        const Entry item = items.at(i);
        QString itemTitle = title;
        // With five items, the title of the second ends in " (2/5)".
        if (n >= 2)
            itemTitle += QStringLiteral(" (%1/%2)").arg(i + 1).arg(n);
        QString content = item.path;
        if (isDir)
            content = translate(context, QStringLiteral("Are you sure you want to delete the "
                                                        "file of this directory?")) +
                      QStringLiteral("\n\n\n") + item.path;
        content = content.trimmed();
        const std::optional<bool> ok = co_await showRemoveDialog(itemTitle, content, isDir);
        if (!self || !m_model.session())
            co_return;
        try {
            if (ok == true) {
                const bool alive = co_await removeFileOfJob(item.path, i, id, emptiedDir, last);
                if (!alive)
                    co_return;
            } else {
                // A declined file sends no removal, only this update. If it is the last one,
                // removeFileOfJob is not called for it and so does not go on to remove the folder.
                jobs.updateJobStatus(id, i);
            }
        } catch (const std::exception &e) {
            // A failure costs this file only: it is logged and the work goes on with the next.
            qCWarning(lcFiles).noquote()
                << "remove error:" << peerTextForLog(QString::fromUtf8(e.what()));
        }
        if (!self || !m_model.session())
            co_return;
        // A remembered answer holds for the rest of this folder. After a no, the job is closed and
        // nothing more is deleted; after a yes, the inner loop removes the remaining files without
        // asking.
        if (!m_removeCheckboxRemember)
            continue;
        if (ok != true) {
            jobs.updateJobStatus(id, n, JobState::done);
            break;
        }
        for (int j = i + 1; j < n; ++j) {
            try {
                const bool alive =
                    co_await removeFileOfJob(items.at(j).path, j, id, emptiedDir, last);
                if (!alive)
                    co_return;
            } catch (const std::exception &e) {
                qCWarning(lcFiles).noquote()
                    << "remove error:" << peerTextForLog(QString::fromUtf8(e.what()));
            }
            // Needed besides the alive test, because a thrown error skips that one and the session
            // may have ended as well.
            if (!self || !m_model.session())
                co_return;
        }
        break;
    }
}

// Sends one removal and waits for its result, so the files of a job go one at a time. A false
// return means that the controller is gone and the caller must not touch its members; otherwise
// the return is true, whatever the result says.
QCoro::Task<bool> FileController::removeFileOfJob(QString path, int fileNum, int jobId,
                                                  std::optional<QString> emptiedDir,
                                                  QString lastFileNum)
{
    QPointer<FileController> self(this);
    // Listened for before the call: the result may come before the call's reply.
    const auto result = m_model.jobController().jobResultListener().start(jobId);
    co_await sendRemoveFile(path, fileNum, jobId);
    const QJsonObject done = co_await result;
    if (!self)
        co_return false;
    // toString gives an empty string for a value that is not text, and that matches no file
    // number. emptiedDir is set only for a folder, so a single file ends here.
    if (emptiedDir && done.value(QLatin1String("file_num")).toString() == lastFileNum)
        co_await sendRemoveEmptyDir(*emptiedDir, jobId);
    co_return true;
}

// Works in two passes: first a transfer job for each entry, then the creation of the empty folders
// below the directories sent. The destination comes in as a copy, so the other pane can open
// another folder meanwhile without changing where the files go.
QCoro::Task<void> FileController::sendFiles(QList<Entry> items, bool itemsAreLocal,
                                            DirectoryData otherSide)
{
    QPointer<FileController> self(this);
    if (itemsAreLocal != m_isLocal)
        co_return;
    const QString dest = otherSide.directory.path;
    const bool destWindows = otherSide.options.isWindows;
    const bool destHidden = otherSide.options.showHidden;
    const bool isRemote = !m_isLocal;
    const QUuid sessionId = m_model.sessionId();
    items = keepReceivable(std::move(items), destWindows);
    QList<Entry> sent;
    for (const Entry &entry : items) {
        const int id = m_model.jobController().addTransferJob(entry, isRemote);
        const QString to = PathUtil::join(dest, entry.name, destWindows);
        qCDebug(lcFiles).noquote() << "path: " + peerTextForLog(entry.path) +
                                          ", toPath: " + peerTextForLog(dest) +
                                          ", to: " + peerTextForLog(to);
        co_await m_model.bind().sessionSendFiles(sessionId, id, entry.path, to, 0, destHidden,
                                                 isRemote, entry.isDirectory());
        if (!self || !m_model.session())
            co_return;
        sent.append(entry);
    }
    if (!m_isLocal) {
        const QString version = m_model.session()->ffiModel->pi().version;
        // A peer below 1.3.3 is not asked for its empty folders. A local pane reads its own side
        // and needs no such test.
        if (versionCmp(m_model.context(), version, QStringLiteral("1.3.3")) < 0)
            co_return;
    }
    for (const Entry &entry : sent) {
        if (!entry.isDirectory())
            continue;
        // The try is inside the loop, so a folder that cannot be read does not keep the next ones
        // from their turn.
        try {
            const QList<FileDirectory> empty =
                co_await m_model.fileFetcher().readEmptyDirs(entry.path, m_isLocal, destHidden);
            if (!self || !m_model.session())
                co_return;
            for (const FileDirectory &dir : empty) {
                // Maps the folder from below this pane's directory to below dest. One that lies
                // elsewhere, or has a part such as "..", gives nullopt and is skipped.
                const std::optional<QString> mapped = PathUtil::getOtherSidePath(
                    m_directory.path, dir.path, m_options.isWindows, dest, destWindows);
                if (!mapped) {
                    qCWarning(lcFiles).noquote() << "Refused to create" << peerTextForLog(dir.path);
                    continue;
                }
                // m_isLocal serves as the remote flag here: what a local pane sends is created at
                // the peer, and the other way round.
                co_await createDirWithRemote(*mapped, m_isLocal);
                if (!self || !m_model.session())
                    co_return;
            }
        } catch (const std::exception &e) {
            qCWarning(lcFiles).noquote()
                << "Failed to read empty dirs:" << peerTextForLog(QString::fromUtf8(e.what()));
        }
    }
}

QList<Entry> FileController::keepReceivable(QList<Entry> items, bool receiverIsWindows)
{
    // Each name is joined below the destination by the receiving side's rules: only a bare name
    // there stays in the folder chosen. That holds for a name from the peer and for a local one
    // alike ("..\\notes.txt" is a name on Linux, a way up on Windows). A Windows side also
    // fails on names its file system does not take, after the transfer has started: they are
    // refused here, with the reason, before anything is sent.
    const bool receiving = !m_isLocal;
    // Grouped by reason, so the toast has one line for each reason with its names joined by
    // commas.
    QMap<PathUtil::NameRefusal, QStringList> refused;
    items.removeIf([&](const Entry &entry) {
        const PathUtil::NameRefusal why = PathUtil::nameRefusal(entry.name, receiverIsWindows);
        if (why == PathUtil::NameRefusal::none)
            return false;
        qCWarning(lcFiles).noquote()
            << (receiving ? "Refused to receive a file named" : "Refused to send a file named")
            << peerTextForLog(entry.name);
        refused[why] << shownName(entry.name);
        return true;
    });
    if (refused.isEmpty())
        return items;
    FFI *session = m_model.session();
    // Without prompts nobody is told, but the refused names are still left out and stand in the
    // log.
    if (!session || !session->hasPrompts())
        return items;
    WindowContext &context = m_model.context();
    const QString verb =
        translate(context, receiving ? QStringLiteral("Not received") : QStringLiteral("Not sent"));
    QStringList lines;
    // Before translation a line reads like "Not sent, the name ends in a dot or a space, which
    // Windows drops: a., b.".
    for (auto it = refused.cbegin(); it != refused.cend(); ++it)
        lines << verb + QStringLiteral(", ") + translate(context, refusalReason(it.key())) +
                     QStringLiteral(": ") + it.value().join(QStringLiteral(", "));
    ToastPrompt toast;
    toast.text = lines.join(u'\n');
    toast.error = true;
    toast.durationMs = 6000;
    session->prompts().toast(toast);
    return items;
}

// The other side is asked for at the time of sending, not kept from earlier, because its folder
// and options can change at any moment.
QCoro::Task<void> FileController::sendSelection()
{
    const QList<Entry> items = selectedItems().items();
    co_await sendFiles(items, selectedItems().isLocal(), m_otherSide());
}

// Restores the pane from the stored options. The order matters: isWindows and showHidden have to
// be set before the first openDirectory, which uses them to rewrite the path, read the folder and
// format the listing.
QCoro::Task<void> FileController::onReady()
{
    QPointer<FileController> self(this);
    auto &bind = m_model.bind();
    const QUuid sessionId = m_model.sessionId();
    // Only a local home is asked for here; a remote one arrives through initDirAndHome.
    if (m_isLocal) {
        const QString home = co_await bind.mainGetHomeDir();
        if (!self)
            co_return;
        m_options.home = home;
    }
    const QString hidden = co_await bind.sessionGetPeerOption(
        sessionId, peerOptionKey("local_show_hidden", "remote_show_hidden"));
    if (!self || !m_model.session())
        co_return;
    // close writes "Y" or an empty string, so any text at all means that hidden entries are shown.
    m_options.showHidden = !hidden.isEmpty();
    m_options.isWindows =
        m_isLocal ? paneLocalIsWindows()
                  : m_model.session()->ffiModel->pi().platform == QLatin1String("Windows");
    emit optionsChanged();
    co_await reactive::delay(paneDelay(0.1), this);
    if (!self || !m_model.session())
        co_return;
    QString dir = co_await m_model.bind().sessionGetPeerOption(
        sessionId, peerOptionKey("local_dir", "remote_dir"));
    if (!self || !m_model.session())
        co_return;
    // On a remote pane the home may still be unknown. The empty path is then opened, which asks
    // the peer for it.
    if (dir.isEmpty())
        dir = m_options.home;
    reactive::spawn(openDirectory(dir), "open directory");
    co_await reactive::delay(paneDelay(1), this);
    if (!self || !m_model.session())
        co_return;
    // Falls back to the home if the stored folder has given no listing by now, for example because
    // it no longer exists. The home becomes the folder wanted, so a late listing of another folder
    // is dropped.
    if (m_directory.path.isEmpty())
        reactive::spawn(openDirectory(m_options.home), "open directory");
}

// Stores the folder and the hidden flag under the keys onReady reads, then empties the pane.
// Without a session there is nowhere to store them, and only the emptying is done.
QCoro::Task<void> FileController::close()
{
    QPointer<FileController> self(this);
    if (FFI *session = m_model.session()) {
        auto &bind = m_model.bind();
        const QUuid sessionId = session->sessionId;
        const QString dirKey = peerOptionKey("local_dir", "remote_dir");
        const QString hiddenKey = peerOptionKey("local_show_hidden", "remote_show_hidden");
        // Both values are read before the first await, so they belong to the same moment even if
        // the pane changes during the writes.
        const QString path = m_directory.path;
        const QString hidden = m_options.showHidden ? QStringLiteral("Y") : QString();
        co_await bind.sessionPeerOption(sessionId, dirKey, path);
        if (!self || !m_model.session())
            co_return;
        co_await m_model.bind().sessionPeerOption(sessionId, hiddenKey, hidden);
        if (!self)
            co_return;
    }
    m_directory.clear();
    m_requestedPath.reset();
    m_options.clear();
    emit directoryChanged();
    emit optionsChanged();
}

// Takes a listing that the peer sent as an event. An id above zero belongs to a job and updates
// its totals. Any other listing can only supply the remote home, and is ignored once a home is
// known or while its folder is being read by name.
void FileController::initDirAndHome(const QJsonObject &evt)
{
    try {
        // Malformed text throws here, before anything in the pane has changed.
        FileDirectory listing =
            FileDirectory::fromText(evt.value(QLatin1String("value")).toString());
        listing.format(m_options.isWindows, m_sortBy);
        if (listing.id > 0) {
            JobController &jobs = m_model.jobController();
            // A listing for an id without a job is dropped.
            if (jobs.getJob(listing.id) >= 0) {
                jobs.updateJobDetails(listing.id, listedBytes(listing.entries),
                                      int(listing.entries.size()));
                qCDebug(lcFiles).noquote()
                    << "update receive details: " + peerTextForLog(listing.path);
            }
        } else if (m_options.home.isEmpty() &&
                   !m_model.fileFetcher().isReadingRemote(listing.path)) {
            // A listing of a folder asked by name answers that read, not the home's.
            m_options.home = listing.path;
            qCDebug(lcFiles).noquote() << "init remote home: " + peerTextForLog(listing.path);
            emit optionsChanged();
            // The peer's home answers the read of "" (the home) this way, not as a listing of "":
            // that read takes it, and shows it only while the home is still the folder wanted.
            if (m_model.fileFetcher().completeRemoteHomeRead(listing))
                return;
            // No waiting read took the listing, so it is counted off as an open read of the empty
            // path, and shown only if that is still the folder wanted or none was requested.
            if (!finishOpenRead(QString()))
                return;
            // Set before setDirectory for two reasons: the move takes the path out of listing, and
            // a slot on directoryChanged that refreshes has to find the real path here.
            m_requestedPath = listing.path;
            setDirectory(std::move(listing));
        }
    } catch (const std::exception &e) {
        qCWarning(lcFiles).noquote()
            << "initDirAndHome err=" << peerTextForLog(QString::fromUtf8(e.what()));
    }
}

} // namespace lv
