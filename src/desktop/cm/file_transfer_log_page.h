#pragma once

// The connection manager's side page for a file-transfer client: the selected connection's
// host-side file log, a card per row, oldest first. A row's card is made when its row comes and
// then updated in place; a client moving thousands of files sends a record per file and step,
// and each touches one card. A card paints itself (one widget, not one per text: a widget under
// the window's style sheet costs many kB), and the column places the cards itself, so that a
// new or changed card moves only the cards below it. The cards are as wide as the log shows:
// what does not fit is shortened and shown whole in a tooltip, so a record never measures
// other cards and the log never scrolls sideways.

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;

namespace lv {

class CmFileModel;
struct CmFileLog;
class WindowContext;

namespace detail {

class LogWords;

// One row's card: its action's symbol with the action's name under it, then a column with the
// row's name, its sizes, its state and its progress, each while the row has it. Its width is
// the column's; its height follows what it shows. Assistive technology reads the name as the
// card's name and the rest as its description.
class FileLogRow : public QWidget
{
    Q_OBJECT
public:
    explicit FileLogRow(QWidget *parent);

    // Shows the row; answers whether the card's height changed.
    bool showLog(const CmFileLog &log, LogWords &words);
    // What the card shows, in reading order, each text whole (the name on one line).
    QStringList shownTexts() const;
    // The name as painted at the card's width: on one line, shortened at its start to fit.
    QString paintedName() const;
    // Where the progress bar is painted; empty while the row is not under way.
    QRect barRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Shown
    {
        QString symbol;
        QString action;
        QString name;
        // The name as one line.
        QString line;
        QString sizes;
        QString state;
        // The bar's fill in thousandths, and its text; none while the row is not under way.
        int progress = -1;
        QString progressText;

        bool operator==(const Shown &) const = default;
    };
    struct Metrics
    {
        int line = 0;
        int iconSpacing = 0;
        QSize bar;
    };
    Metrics metrics() const;
    // The info column's texts, top to bottom; the bar, while shown, comes under them.
    QStringList infoLines() const;
    // Where each of infoLines() is painted, then the bar's place while it is shown.
    QList<QRect> lineBoxes(const Metrics &m) const;
    int contentHeight(const Metrics &m) const;
    int actionHeight() const;
    // The text of infoLines() line as painted in width.
    QString fitted(const QString &line, int index, int width) const;
    void paintBar(QPainter &painter, const QRect &bar) const;

    Shown m_shown;
};

// The cards one under another, 5 apart, each as high as it asks and as wide as the column.
class LogColumn : public QWidget
{
    Q_OBJECT
public:
    explicit LogColumn(QWidget *parent);

    int count() const { return int(m_cards.size()); }
    FileLogRow *card(int index) const { return m_cards.at(index); }
    void append(FileLogRow *card);
    void remove(int index);
    // The card at index changed its size: it and the cards below it take their places.
    void resized(int index);
    void clear();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Places the cards from index down; a card already in place ends it unless all is set.
    void placeFrom(int index, bool all);

    QList<FileLogRow *> m_cards;
    int m_height = 0;
};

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
    detail::LogColumn *m_column = nullptr;
    std::unique_ptr<detail::LogWords> m_words;
};

} // namespace lv
