#pragma once

// The third column of the file-manager page: one card per transfer or delete job of the session
// (direction or kind, file, status, a progress bar while a transfer runs, Resume for a paused job
// and Delete), or one card saying there is none. It follows the session's job table.

#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollArea;

namespace lv {

class CardColumn;
class JobCard;
class JobController;
struct JobProgress;
class WindowContext;

// Wraps child in a card: the theme's card colour with every corner rounded by 15 pixels.
QWidget *generateCard(QWidget *child, QWidget *parent = nullptr);

class FileTransferList : public QWidget
{
    Q_OBJECT
public:
    FileTransferList(WindowContext &context, JobController &jobs, QWidget *parent = nullptr);
    ~FileTransferList() override;

    // The cards shown, in the table's order (none while the table is empty).
    int cardCount() const;
    QWidget *card(int index) const;
    bool showsEmptyCard() const;
    // How many cards were built since the list was made.
    int cardsMade() const { return m_cardsMade; }

private:
    void sync();
    // Brings the cards to the table's rows and order after a removal (or any other change than
    // an append or a change of rows in place).
    void reorder();
    JobCard *makeCard(const JobProgress &job);

    WindowContext &m_context;
    QPointer<JobController> m_jobs;
    QWidget *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    CardColumn *m_column = nullptr;
    const QString m_resumeText;
    const QString m_deleteText;
    int m_cardsMade = 0;
};

} // namespace lv
