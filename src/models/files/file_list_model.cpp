/*
 * Presents a pane's entries to Qt views without keeping a copy of them. rebuild filters the
 * controller's entries into m_rows, a list of indexes, and data and entryAt go through that list
 * to reach the entry. The indexes hold only for the list they were built from, so the controller
 * has to emit directoryChanged after each change of its entries.
 */
#include "models/files/file_list_model.h"

#include "models/common/common.h"
#include "models/files/file_controller.h"

namespace lv {

FileListModel::FileListModel(WindowContext &context, FileController &controller, QObject *parent)
    : QAbstractTableModel(parent)
    , m_context(context)
    , m_controller(controller)
{
    connect(&controller, &FileController::directoryChanged, this, &FileListModel::rebuild);
    rebuild();
}

void FileListModel::setSearchText(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    rebuild();
}

// With the entries a.txt, b.log and c.txt and the search ".txt", m_rows becomes 0, 2, so row 1
// shows c.txt. The reset makes views drop their old indexes, and with them the selection.
void FileListModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    const QList<Entry> &entries = m_controller.directory().entries;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (m_search.isEmpty() || entries.at(i).name.contains(m_search, Qt::CaseSensitive))
            m_rows.append(i);
    endResetModel();
}

std::optional<Entry> FileListModel::entryAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return std::nullopt;
    return m_controller.directory().entries.at(m_rows.at(row));
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, for which entryAt gives nothing.
    const std::optional<Entry> entry = entryAt(index.row());
    if (!entry || index.column() < 0 || index.column() >= ColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        switch (Column(index.column())) {
        case NameColumn:
            return entry->name;
        case ModifiedColumn:
            // A drive has no time: a blank keeps the row's height and tooltip.
            return entry->isDrive()
                       ? QStringLiteral(" ")
                       : entry->lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                             QStringLiteral("   ");
        case SizeColumn:
            // Directories and drives leave the size blank.
            return entry->isFile() ? readableFileSize(double(entry->size)) : QString();
        case ColumnCount:
            break;
        }
        return QVariant();
    case Qt::ToolTipRole:
        // Every cell shows its own text, as written: names come from the peer.
        return plainToolTip(data(index, Qt::DisplayRole).toString());
    case EntryTypeRole:
        return entry->entryType;
    case PathRole:
        return entry->path;
    case IsDirectoryRole:
        return entry->isDirectory() || entry->isDrive();
    default:
        return QVariant();
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return translate(m_context, sortByText(SortBy::name));
    case ModifiedColumn:
        return translate(m_context, sortByText(SortBy::modified));
    case SizeColumn:
        return translate(m_context, sortByText(SortBy::size));
    default:
        return QVariant();
    }
}

// Reorders the pane's entries rather than m_rows; the rows follow when directoryChanged triggers
// rebuild. Columns other than modified and size, -1 included, sort by name.
void FileListModel::sort(int column, Qt::SortOrder order)
{
    SortBy by = SortBy::name;
    if (column == ModifiedColumn)
        by = SortBy::modified;
    else if (column == SizeColumn)
        by = SortBy::size;
    m_controller.changeSortStyle(by, order == Qt::AscendingOrder);
}

} // namespace lv
