#pragma once

// The connection manager's side page for a file-transfer client: the selected connection's
// host-side file log, a card per row, oldest first. A row's card is made when its row comes and
// then updated in place; a client moving thousands of files sends a record per file and step,
// and each touches one card.

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lv {

class CmFileModel;
class WindowContext;

namespace detail {
class FileLogRow;
class LogWords;
} // namespace detail

class FileTransferLogPage : public QWidget
{
    Q_OBJECT
public:
    FileTransferLogPage(WindowContext &context, CmFileModel &model, QWidget *parent = nullptr);
    ~FileTransferLogPage() override;

    int rowCount() const;

private:
    // Every card anew: another connection's table.
    void reset();
    void addRow(int index);
    void updateRow(int index);
    void removeRow(int index);
    // The list while there are rows, else the empty text.
    void showRowsOrEmpty();

    QPointer<WindowContext> m_context;
    QPointer<CmFileModel> m_model;
    QLabel *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<detail::FileLogRow *> m_rows;
    std::unique_ptr<detail::LogWords> m_words;
};

} // namespace lv
