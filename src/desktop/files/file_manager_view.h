#pragma once

// One pane of the file-manager page, the local computer's or the peer's: the toolbar and location
// bar on top, and below it the listing of the pane's current directory on Qt's item views (only
// the rows on screen are laid out and painted, so a folder of 100,000 entries scrolls like a
// small one). Selection by click, Control and Shift, double click to open, type-ahead, the
// right-click menu and the column widths are the pane's; every change of directory, order or
// file goes through its FileController.

#include "desktop/files/timeout_string_buffer.h"
#include "models/files/file_directory.h"
#include "reactive/coro_task.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QPropertyAnimation;
class QAbstractButton;
class QScrollArea;
class QStackedWidget;
class QTreeView;

namespace lv {

class FFI;
class FileController;
class FileListModel;
class FileListView;
class SelectedItems;
class WindowContext;

class FileManagerView : public QWidget
{
    Q_OBJECT
public:
    enum class LocationStatus { bread, pathLocation, fileSearchBar };

    // One crumb of the location bar: its text and the path segments up to it.
    struct Crumb
    {
        QString label;
        QStringList segments;
        bool isThisPC = false;
        bool operator==(const Crumb &) const = default;
    };

    static constexpr int kRowHeight = 30;
    static constexpr int kHeaderHeight = 25;

    FileManagerView(WindowContext &context, FileController &controller, FFI &ffi,
                    QWidget *parent = nullptr);
    ~FileManagerView() override;

    FileController &controller() const { return m_controller; }
    bool isLocal() const;
    SelectedItems &selectedItems() const;
    FileListModel &listModel() const { return *m_model; }
    QTreeView *listView() const;
    QWidget *transferButton() const;

    LocationStatus locationStatus() const { return m_locationStatus; }
    void setLocationStatus(LocationStatus status);
    QString searchText() const;
    // Clears the selection, then filters the listing on text.
    void onSearchText(const QString &text);

    // The crumbs of a path by one side's rules; "/" on Windows is "This PC".
    static QList<Crumb> getPathBreadCrumbItems(const QString &path, bool isWindows);
    // The path a crumb opens: its segments joined one by one by the side's rules.
    static QString crumbPath(const QStringList &segments, bool isWindows);

    // A click on a row (a double click opens it); modifiers as the keyboard holds them.
    void onRowClicked(int row, Qt::KeyboardModifiers modifiers);
    bool checkDoubleClick(const Entry &entry);
    void onSelectedChanged(const Entry &entry, Qt::KeyboardModifiers modifiers);
    // Selects entry alone and scrolls it into view.
    void jumpToEntry(const Entry &entry);
    void typeAheadSearch(const QString &buffer);
    void typeAheadNext(const QString &buffer);
    // The first row shown from `from` on whose name starts with buffer (lower case).
    std::optional<Entry> typeAheadMatch(const QString &buffer, int from) const;
    bool isSelectedPath(const QString &path) const { return m_selectedPaths.contains(path); }
    std::optional<QString> contextMenuTarget() const { return m_contextTarget; }

    // Column widths in logical pixels: name, modified, size.
    double columnWidth(int column) const { return m_widths[column]; }
    double minColumnWidth() const { return m_minColumnWidth; }
    // Keeps the column widths proportional to the window width.
    void handleColumnProportions(double windowWidth);
    // Moves the divider after column left (0 or 1) by dx.
    void onDrag(int left, double dx);

    // Toolbar actions, as their buttons run them.
    void sendSelection();
    void deleteSelection();
    void showCreateFolderDialog();
    void showMoreMenu(const QPoint &globalPos);
    void showRootsMenu();
    void showRowMenu(int row, const QPoint &globalPos);
    // Submits a folder name: nothing when the folder is being created (the dialog closes), else
    // the error text to show ("" for an empty name, which is ignored).
    std::optional<QString> submitFolderName(const QString &name);

signals:
    void locationStatusChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The toolbar, in file_manager_view_toolbar.cpp.
    QWidget *headTools();
    QWidget *buildTitleRow();
    QWidget *buildNavigationRow();
    QWidget *buildActionRow();
    QWidget *buildLocationBar();
    void rebuildCrumbs();
    // The crumb that has the window's keyboard focus, if one has.
    QWidget *focusedCrumb() const;
    void updateLocationBar();
    void updateActions();
    void onLocationFocusChanged(bool focused);
    void breadCrumbScrollToEnd();
    void onLocationBarClicked();
    void onSearchOrClear();
    static QCoro::Task<void> loadPlatform(QPointer<FileManagerView> self, QUuid sessionId,
                                          bool isRemote);
    static QCoro::Task<void> rootsMenu(QPointer<FileManagerView> self);
    static QCoro::Task<void> removeSelection(QPointer<FileManagerView> self);

    // The listing.
    QWidget *buildFileList();
    void applyColumnWidths();
    void onSectionClicked(int section);
    void updateSortIndicator();
    void onSelectionChanged();
    const QList<Entry> &entries() const;
    QList<Entry> visibleEntries() const;

    WindowContext &m_context;
    FileController &m_controller;
    QPointer<FFI> m_ffi;
    FileListModel *m_model = nullptr;
    FileListView *m_list = nullptr;
    TimeoutStringBuffer m_typeAhead;

    LocationStatus m_locationStatus = LocationStatus::bread;
    QStackedWidget *m_locationStack = nullptr;
    QWidget *m_breadRow = nullptr;
    QScrollArea *m_crumbScroll = nullptr;
    QWidget *m_crumbStrip = nullptr;
    std::optional<QList<Crumb>> m_shownCrumbs;
    // Once the strip has scrolled to the current folder, it keeps that end in view through every
    // later change of its width (its layout may still settle, the pane may be resized) until the
    // user scrolls it or another folder is opened.
    bool m_crumbsKeepEnd = false;
    // A crumb brought into view by the keys stays in view while it has them, through the same
    // changes, until the user scrolls the strip.
    bool m_crumbsKeepFocused = false;
    // The keys are being handed to the crumb of a folder just opened.
    bool m_placingCrumbFocus = false;
    QPointer<QPropertyAnimation> m_crumbScrollAnimation;
    QLineEdit *m_locationField = nullptr;
    QWidget *m_locationIcon = nullptr;
    // The crumbs follow it in the Tab order.
    QAbstractButton *m_parentButton = nullptr;
    QAbstractButton *m_searchButton = nullptr;
    QWidget *m_searchIcon = nullptr;
    QAbstractButton *m_moreButton = nullptr;
    QAbstractButton *m_deleteButton = nullptr;
    QAbstractButton *m_transferButton = nullptr;
    QWidget *m_platformBadge = nullptr;

    double m_widths[3] = {0, 0, 0};
    double m_minColumnWidth = 0;
    std::optional<double> m_prevWindowWidth;
    bool m_applyingWidths = false;

    qint64 m_lastClickTime = 0;
    std::optional<Entry> m_lastClickedEntry;
    QSet<QString> m_selectedPaths;
    std::optional<QString> m_contextTarget;
};

} // namespace lv
