#pragma once

// One pane of a file-transfer session, the local computer's or the peer's: its listing, settings,
// history, sort order and selection, and every action the page offers on a pane (navigation,
// sorting, hidden files, creating, renaming, deleting, sending to the other pane).

#include "models/files/file_directory.h"
#include "reactive/coro_task.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace lv {

class FileFetcher;
class FileModel;
class JobController;

// The entries selected in one pane, in the order selected.
class SelectedItems : public QObject
{
    Q_OBJECT

public:
    explicit SelectedItems(bool isLocal, QObject *parent = nullptr);
    bool isLocal() const { return m_isLocal; }
    const QList<Entry> &items() const { return m_items; }
    void add(const Entry &entry); // drives and entries already selected are ignored
    // Selects entries alone, as clear and then add for each would, with one change for all of
    // them (a Shift+click range of thousands of rows is one change, not one per row).
    void replaceWith(const QList<Entry> &entries);
    void remove(const Entry &entry);
    void clear();
    void selectAll(const QList<Entry> &entries);
    // Keeps only the entries that listing still holds (by path), as listing now has them.
    void retainListed(const QList<Entry> &listing);
    bool valid() const;

signals:
    void changed();

private:
    bool m_isLocal;
    QList<Entry> m_items;
};

class FileController : public QObject
{
    Q_OBJECT

public:
    using OtherSide = std::function<DirectoryData()>;
    FileController(FileModel &model, bool isLocal, OtherSide otherSide);

    bool isLocal() const { return m_isLocal; }
    const DirectoryOptions &options() const { return m_options; }
    const FileDirectory &directory() const { return m_directory; }
    const QStringList &history() const { return m_history; }
    SortBy sortBy() const { return m_sortBy; }
    bool sortAscending() const { return m_sortAscending; }
    SelectedItems &selectedItems();
    QString homePath() const { return m_options.home; }
    void setHomePath(const QString &home) { m_options.home = home; }
    DirectoryData directoryData() const { return {m_options, m_directory}; }

    QCoro::Task<void> openDirectory(QString path, bool isBack = false);
    QCoro::Task<void> refresh();
    void goBack();
    void goToParentDirectory();
    void goToHomeDirectory();
    void pushHistory();
    void changeSortStyle(SortBy sortBy, bool ascending);
    void toggleShowHidden();
    QCoro::Task<void> createDir(QString path);
    QCoro::Task<void> createDirWithRemote(QString path, bool isRemote);
    QCoro::Task<void> renameAction(Entry entry, bool isLocal);
    QCoro::Task<void> removeAction(QList<Entry> items, bool itemsAreLocal);
    // The delete question; nothing when there is nobody to ask.
    QCoro::Task<std::optional<bool>> showRemoveDialog(QString title, QString content,
                                                      bool showCheckbox);
    QCoro::Task<void> sendRemoveFile(QString path, int fileNum, int actId);
    QCoro::Task<void> sendRemoveEmptyDir(QString path, int actId);
    QCoro::Task<void> sendFiles(QList<Entry> items, bool itemsAreLocal, DirectoryData otherSide);
    // The entries of items, sent from this pane, that the other side (with Windows path rules or
    // not) can take under their names; each one left out is logged, and the user is told all of
    // them, with the reason, in one toast. sendFiles sends only these.
    QList<Entry> keepReceivable(QList<Entry> items, bool receiverIsWindows);
    // The page's send: the selection to the other pane.
    QCoro::Task<void> sendSelection();

    QCoro::Task<void> onReady();
    QCoro::Task<void> close();
    // The first step of every remote "file_dir" answer.
    void initDirAndHome(const QJsonObject &evt);

    // The error text of a rename to name, or "" when it may go ahead (or do nothing).
    QString renameError(const Entry &entry, const QString &name) const;

signals:
    void directoryChanged();
    void optionsChanged();
    void historyChanged();
    void sortChanged();

private:
    void setDirectory(FileDirectory directory);
    // Counts a read of path as back; whether its listing is still the one the pane wants.
    bool finishOpenRead(const QString &path);
    QString peerOptionKey(const char *local, const char *remote) const;
    QCoro::Task<void> removeEntry(Entry entry, bool itemsAreLocal);
    // Removes one file of a delete job and awaits its result; after the result of file number
    // lastFileNum the emptied directory (when there is one) goes too. False when this controller
    // went away meanwhile.
    QCoro::Task<bool> removeFileOfJob(QString path, int fileNum, int jobId,
                                      std::optional<QString> emptiedDir, QString lastFileNum);

    FileModel &m_model;
    const bool m_isLocal;
    OtherSide m_otherSide;
    DirectoryOptions m_options;
    FileDirectory m_directory;
    // The folder the pane last asked for, and how many reads of each folder are still out: a
    // listing that comes back after the user went elsewhere (a refresh of the folder left
    // behind) is not shown.
    std::optional<QString> m_requestedPath;
    QHash<QString, int> m_openReads;
    QStringList m_history;
    SortBy m_sortBy = SortBy::name;
    bool m_sortAscending = true;
    SelectedItems *m_selected = nullptr;
    bool m_removeCheckboxRemember = false;
};

} // namespace lv
