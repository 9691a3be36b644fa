#pragma once

// A pane's listing as a Qt item model: one row per entry of the current directory that matches
// the search text, in the pane's order, with the columns name, modified and size. Sorting a
// column sorts the pane. Texts are plain: names come from the peer.

#include "models/files/file_directory.h"

#include <QAbstractTableModel>

namespace lv {

class FileController;

class FileListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, ModifiedColumn, SizeColumn, ColumnCount };
    enum Role { EntryTypeRole = Qt::UserRole + 1, PathRole, IsDirectoryRole };

    FileListModel(WindowContext &context, FileController &controller, QObject *parent = nullptr);

    // Rows whose name holds this text, case and all; empty shows every entry.
    void setSearchText(const QString &text);
    QString searchText() const { return m_search; }
    // The entry of a row, or nothing outside the rows.
    std::optional<Entry> entryAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void rebuild();

    WindowContext &m_context;
    FileController &m_controller;
    QString m_search;
    QList<qsizetype> m_rows; // indexes into the pane's entries
};

} // namespace lv
