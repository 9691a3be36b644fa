#include "desktop/files/file_transfer_list.h"

#include "context/window_context.h"
#include "desktop/files/ink_label.h"
#include "desktop/menus/menu_button.h"
#include "models/common/common.h"
#include "models/files/job_controller.h"
#include "reactive/tasks.h"
#include "ui/theme.h"
#include "ui/widgets/app_images.h"

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace lv {

namespace {

constexpr QRgb kJobAccent = 0xFFB8892A;
constexpr QRgb kJobAccentHover = 0xAAB8892A;
constexpr int kCardRadius = 15;
constexpr int kBarHeight = 30;
constexpr int kKindIcon = 20;

class CardFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
        p.fillPath(shape, MyTheme::of(this).cardColor);
    }
};

// The job's kind: the delete icon, or a chevron towards the pane the files go to.
class JobKindIcon : public QWidget
{
public:
    explicit JobKindIcon(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(kKindIcon + 4, kKindIcon + 4);
    }
    void set(JobType type, bool remoteToLocal)
    {
        m_type = type;
        m_remoteToLocal = remoteToLocal;
        update();
    }
    bool isDelete() const { return m_type != JobType::transfer; }
    bool pointsLeft() const { return m_remoteToLocal; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = MyTheme::of(this).palette.color(QPalette::WindowText);
        if (isDelete()) {
            const QPixmap trash = ColorFilter{ink}.apply(
                QIcon(assetPath(QStringLiteral("trash.svg"))).pixmap(kKindIcon * 2, kKindIcon * 2));
            p.drawPixmap(QRectF(2, 2, kKindIcon, kKindIcon), trash, QRectF(trash.rect()));
            return;
        }
        p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.translate(width() / 2.0, height() / 2.0);
        if (m_remoteToLocal)
            p.rotate(180);
        const QPointF chevron[] = {{-3, -6}, {3, 0}, {-3, 6}};
        p.drawPolyline(chevron, 3);
    }

private:
    JobType m_type = JobType::transfer;
    bool m_remoteToLocal = false;
};

// A line cut at its start ("...") so that its end stays visible.
class StartElidedLabel : public InkLabel
{
public:
    explicit StartElidedLabel(QWidget *parent)
        : InkLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(20);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString &text)
    {
        m_full = text;
        setToolTip(plainToolTip(text));
        refit();
    }
    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        InkLabel::resizeEvent(event);
        refit();
    }

private:
    void refit() { setText(fontMetrics().elidedText(m_full, Qt::ElideLeft, width())); }
    QString m_full;
};

class JobProgressBar : public QWidget
{
public:
    explicit JobProgressBar(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("jobProgress"));
        setFixedHeight(kBarHeight);
    }
    void set(double fraction, const QString &text)
    {
        // A finished size past the total shows a full bar.
        m_fraction = std::clamp(fraction, 0.0, 1.0);
        m_text = text;
        update();
    }
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme &theme = MyTheme::of(this);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
        p.fillPath(track, theme.hover);
        if (m_fraction > 0) {
            p.save();
            p.setClipPath(track);
            p.fillRect(QRectF(0, 0, width() * m_fraction, height()), QColor::fromRgba(kJobAccent));
            p.restore();
        }
        p.setPen(theme.palette.color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    double m_fraction = 0;
    QString m_text;
};

// The white pictures of the card buttons, drawn once: every card shows the same two.
const QPixmap &cardButtonPicture(const QString &file)
{
    static QHash<QString, QPixmap> cache;
    auto it = cache.find(file);
    if (it == cache.end())
        it =
            cache.insert(file, ColorFilter{Qt::white}.apply(QIcon(assetPath(file)).pixmap(32, 32)));
    return *it;
}

MenuButton *cardButton(const QString &file, const QString &tooltip, QWidget *parent)
{
    auto *icon = new QLabel;
    icon->setPixmap(cardButtonPicture(file));
    icon->setScaledContents(true);
    icon->setFixedSize(16, 16);
    auto *button = new MenuButton(QColor::fromRgba(kJobAccent), QColor::fromRgba(kJobAccentHover),
                                  icon, tooltip, {}, parent);
    button->setFixedSize(28, 28);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// What a card shows of its row; a row equal to the one shown needs no new texts.
bool sameRow(const JobProgress &a, const JobProgress &b)
{
    return a.type == b.type && a.state == b.state && a.fileNumReported == b.fileNumReported &&
           a.id == b.id && a.fileNum == b.fileNum && a.speed == b.speed &&
           a.finishedSize == b.finishedSize && a.totalSize == b.totalSize &&
           a.fileCount == b.fileCount && a.isRemoteToLocal == b.isRemoteToLocal &&
           a.fileName == b.fileName && a.err == b.err;
}

} // namespace

// One job's card.
class JobCard : public QWidget
{
public:
    JobCard(WindowContext &context, JobController &jobs, int id, const QString &resumeText,
            const QString &deleteText, QWidget *parent)
        : QWidget(parent)
        , m_context(context)
        , m_jobs(&jobs)
        , m_id(id)
    {
        setObjectName(QStringLiteral("jobCard"));
        auto *frame = new CardFrame(this);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(frame);
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(12, 10, 10, 10);
        row->setSpacing(8);
        m_kind = new JobKindIcon(frame);
        row->addWidget(m_kind, 0, Qt::AlignVCenter);
        auto *middle = new QVBoxLayout;
        middle->setSpacing(4);
        m_name = new StartElidedLabel(frame);
        m_name->setObjectName(QStringLiteral("jobName"));
        middle->addWidget(m_name);
        m_status = new InkLabel(frame);
        m_status->setObjectName(QStringLiteral("jobStatus"));
        m_status->setTextFormat(Qt::PlainText);
        QFont small = m_status->font();
        small.setPixelSize(12);
        m_status->setFont(small);
        middle->addWidget(m_status);
        m_bar = new JobProgressBar(frame);
        middle->addWidget(m_bar);
        row->addLayout(middle, 1);
        m_resume = cardButton(QStringLiteral("refresh.svg"), resumeText, frame);
        m_resume->setObjectName(QStringLiteral("resumeButton"));
        row->addWidget(m_resume, 0, Qt::AlignVCenter);
        auto *remove = cardButton(QStringLiteral("close.svg"), deleteText, frame);
        remove->setObjectName(QStringLiteral("deleteJobButton"));
        row->addWidget(remove, 0, Qt::AlignVCenter);
        connect(m_resume, &QAbstractButton::clicked, this, [this] {
            if (m_jobs)
                m_jobs->resumeJob(m_id);
        });
        connect(remove, &QAbstractButton::clicked, this, [this] {
            QPointer<JobController> jobs = m_jobs;
            const int id = m_id;
            if (!jobs)
                return;
            // The card goes first (this card with it); the core is asked to cancel the id
            // whatever state the job was in.
            jobs->removeJob(id);
            reactive::spawn(jobs->cancelJob(id), "cancel job");
        });
    }

    int id() const { return m_id; }
    bool showsProgress() const { return !m_bar->isHidden(); }
    bool showsResume() const { return !m_resume->isHidden(); }
    QString status() const { return m_status->text(); }

    void showJob(JobProgress job)
    {
        if (m_shown && sameRow(*m_shown, job))
            return;
        m_shown = job;
        m_kind->set(job.type, job.isRemoteToLocal);
        m_name->setFullText(job.fileName);
        const QString status = job.getStatus(m_context);
        m_status->setText(status);
        m_status->setToolTip(plainToolTip(status));
        const bool running = job.type == JobType::transfer && job.state == JobState::inProgress;
        m_bar->setVisible(running);
        if (running)
            m_bar->set(job.percent(), job.percentText());
        m_resume->setVisible(job.state == JobState::paused);
    }

private:
    WindowContext &m_context;
    QPointer<JobController> m_jobs;
    int m_id;
    JobKindIcon *m_kind;
    StartElidedLabel *m_name;
    QLabel *m_status;
    JobProgressBar *m_bar;
    QAbstractButton *m_resume;
    std::optional<JobProgress> m_shown;
};

// The cards inside the scroll area, one under the other from the top. The column places them
// itself at fixed offsets: a layout measured and placed every card again after each insert, so
// that a send of n files cost n² card measures. A card's height is taken when it is placed and
// again when its row changes; a new card is placed below the last, a removal moves the ones
// below it up, and only a change of width places them all again.
class CardColumn : public QWidget
{
public:
    explicit CardColumn(QScrollArea *scroll)
        : QWidget(scroll)
        , m_viewport(scroll->viewport())
    {
        scroll->setWidgetResizable(false);
        scroll->setWidget(this);
        m_viewport->installEventFilter(this);
        resize(m_viewport->width(), 0);
    }

    const QList<JobCard *> &cards() const { return m_cards; }

    void append(JobCard *card)
    {
        card->installEventFilter(this);
        m_cards.append(card);
        placeFrom(m_cards.size() - 1);
        card->show();
    }
    // The cards in this order; cards no longer in it are taken out (not deleted).
    void setCards(QList<JobCard *> cards)
    {
        m_cards = std::move(cards);
        placeFrom(0);
        for (JobCard *card : std::as_const(m_cards)) {
            if (card->isHidden()) {
                card->installEventFilter(this);
                card->show();
            }
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Resize &&
            m_viewport->width() != width()) {
            placeFrom(0);
        } else if (event->type() == QEvent::LayoutRequest && watched != m_viewport) {
            // A card measured its contents again (its progress bar or Resume button came or
            // went): it and the cards below it move if its height changed.
            auto *card = static_cast<JobCard *>(watched);
            const qsizetype index = m_cards.indexOf(card);
            if (index >= 0 && cardHeight(card) != card->height())
                placeFrom(index);
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    static constexpr int kSpacing = 6;

    static int cardHeight(JobCard *card)
    {
        card->ensurePolished();
        return card->sizeHint().height();
    }

    // Places the cards from index down and sizes the column to hold them all.
    void placeFrom(qsizetype index)
    {
        const int w = m_viewport->width();
        int y = index > 0 ? m_cards.at(index - 1)->geometry().bottom() + 1 + kSpacing : 0;
        for (qsizetype i = index; i < m_cards.size(); ++i) {
            JobCard *card = m_cards.at(i);
            const int h = cardHeight(card);
            card->setGeometry(0, y, w, h);
            y += h + kSpacing;
        }
        const int total = m_cards.isEmpty() ? 0 : y - kSpacing;
        if (size() != QSize(w, total))
            resize(w, total);
    }

    QWidget *m_viewport;
    QList<JobCard *> m_cards;
};

QWidget *generateCard(QWidget *child, QWidget *parent)
{
    auto *card = new CardFrame(parent);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return card;
}

FileTransferList::FileTransferList(WindowContext &context, JobController &jobs, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_jobs(&jobs)
    , m_resumeText(translate(context, QStringLiteral("Resume")))
    , m_deleteText(translate(context, QStringLiteral("Delete")))
{
    setObjectName(QStringLiteral("transferList"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *emptyBody = new QWidget;
    auto *emptyColumn = new QVBoxLayout(emptyBody);
    emptyColumn->addStretch(1);
    auto *picture = new QLabel(emptyBody);
    picture->setAlignment(Qt::AlignCenter);
    const QColor ink = MyTheme::of(this).palette.color(QPalette::WindowText);
    picture->setPixmap(ColorFilter{ink}.apply(
        QIcon(assetPath(QStringLiteral("transfer.svg"))).pixmap(80, 80).scaled(40, 40)));
    emptyColumn->addWidget(picture);
    auto *text =
        new QLabel(translate(context, QStringLiteral("No transfers in progress")), emptyBody);
    text->setObjectName(QStringLiteral("noTransfers"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPixelSize(int(font.pixelSize() > 0 ? font.pixelSize() * 1.2 : 17));
    text->setFont(font);
    emptyColumn->addWidget(text);
    emptyColumn->addStretch(1);
    m_empty = generateCard(emptyBody, this);
    outer->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new CardColumn(m_scroll);
    // The page's background shows between the cards (setWidget turned the filling on).
    m_column->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(m_scroll);

    connect(&jobs, &JobController::changed, this, &FileTransferList::sync);
    sync();
}

FileTransferList::~FileTransferList() = default;

int FileTransferList::cardCount() const
{
    return int(m_column->cards().size());
}

QWidget *FileTransferList::card(int index) const
{
    return m_column->cards().value(index);
}

bool FileTransferList::showsEmptyCard() const
{
    return !m_empty->isHidden();
}

void FileTransferList::sync()
{
    if (!m_jobs)
        return;
    const QList<JobProgress> &table = m_jobs->jobTable();
    // Between two notices the controller appends a row, changes one or removes one. Cards are
    // kept by job: a new job builds its own card only, and a card whose row did not change keeps
    // its texts (each card costs widgets, pictures and texts: rebuilding them all for every job
    // made sending n files build n(n+1)/2 cards).
    const QList<JobCard *> &cards = m_column->cards();
    bool sameStart = table.size() >= cards.size();
    for (qsizetype i = 0; sameStart && i < cards.size(); ++i)
        sameStart = table.at(i).id == cards.at(i)->id();
    if (!sameStart) {
        reorder();
    } else {
        for (qsizetype i = 0; i < cards.size(); ++i)
            cards.at(i)->showJob(table.at(i));
        for (qsizetype i = cards.size(); i < table.size(); ++i)
            m_column->append(makeCard(table.at(i)));
    }
    m_empty->setVisible(table.isEmpty());
    m_scroll->setVisible(!table.isEmpty());
}

JobCard *FileTransferList::makeCard(const JobProgress &job)
{
    ++m_cardsMade;
    auto *card = new JobCard(m_context, *m_jobs, job.id, m_resumeText, m_deleteText, m_column);
    card->showJob(job);
    return card;
}

void FileTransferList::reorder()
{
    const QList<JobProgress> &table = m_jobs->jobTable();
    QMultiHash<int, JobCard *> byId;
    byId.reserve(m_column->cards().size());
    for (JobCard *card : m_column->cards())
        byId.insert(card->id(), card);
    QList<JobCard *> cards;
    cards.reserve(table.size());
    for (const JobProgress &job : table) {
        const auto it = byId.find(job.id);
        if (it == byId.end()) {
            cards.append(makeCard(job));
            continue;
        }
        JobCard *card = *it;
        byId.erase(it);
        card->showJob(job);
        cards.append(card);
    }
    // Cards of removed rows are dropped from the event loop: a Delete button may be the sender
    // of this change.
    for (JobCard *gone : std::as_const(byId)) {
        gone->hide();
        gone->deleteLater();
    }
    m_column->setCards(std::move(cards));
}

} // namespace lv
