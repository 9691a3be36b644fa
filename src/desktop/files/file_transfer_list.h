#pragma once

// The third column of the file-manager page: one card per transfer or delete job of the session
// (direction or kind, file, status, a progress bar while a transfer runs, Resume for a paused job
// and Delete), or one card saying there is none. It follows the session's job table.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QScrollArea;

namespace lv {

class CardColumn;
class JobCardButtonAccessible;
class JobController;
struct JobProgress;
class WindowContext;

// Wraps child in a card: the theme's card colour with every corner rounded by 15 pixels.
QWidget *generateCard(QWidget *child, QWidget *parent = nullptr);

// One job's card. It is a single widget that paints its parts (the kind, the file's name cut at
// its start, the status, the progress bar, the buttons) and is itself the buttons' hit areas,
// hover, tooltips, pointer, keys and what assistive tools see of them: a send of thousands of files
// makes a card each, and a card built of a widget per part cost about a hundred kB under the
// window's style sheet.
class JobCard : public QWidget
{
    Q_OBJECT
public:
    enum class Part { none, kind, name, status, progress, resume, remove };

    JobCard(WindowContext &context, JobController &jobs, int id, const QString &resumeText,
            const QString &deleteText, QWidget *parent);
    ~JobCard() override;

    int id() const { return m_id; }
    // Shows the row; answers whether the card's height changed.
    bool showJob(JobProgress job);

    QString fileName() const;
    QString status() const;
    bool showsProgress() const;
    bool showsResume() const;
    // Where a part is, in the card's coordinates; empty while the card does not show it.
    QRect partRect(Part part) const;
    Part partAt(const QPoint &pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class JobCardButtonAccessible;
    struct Shown;
    struct Places;
    Places places() const;
    void hover(Part part);
    void act(Part part);
    QString toolTipOf(Part part) const;
    bool isButton(Part part) const;
    void refitName();

    WindowContext &m_context;
    QPointer<JobController> m_jobs;
    const int m_id;
    const QString m_resumeText;
    const QString m_deleteText;
    std::unique_ptr<Shown> m_shown;
    QString m_elidedName;
    Part m_hovered = Part::none;
    Part m_pressed = Part::none;
    // The button the keys press; it stays while it is not shown (Resume of a running job).
    Part m_focused = Part::none;
    // The focus came with a click: it is not drawn until a key is used.
    bool m_pointerFocus = false;
};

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
