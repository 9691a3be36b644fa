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
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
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

MenuButton *cardButton(const QString &file, const QString &tooltip, QWidget *parent)
{
    auto *icon = new QLabel;
    icon->setPixmap(ColorFilter{Qt::white}.apply(QIcon(assetPath(file)).pixmap(32, 32)));
    icon->setScaledContents(true);
    icon->setFixedSize(16, 16);
    auto *button = new MenuButton(QColor::fromRgba(kJobAccent), QColor::fromRgba(kJobAccentHover),
                                  icon, tooltip, {}, parent);
    button->setFixedSize(28, 28);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// One job's card.
class JobCard : public QWidget
{
public:
    JobCard(WindowContext &context, JobController &jobs, int id, QWidget *parent)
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
        m_resume = cardButton(QStringLiteral("refresh.svg"),
                              translate(context, QStringLiteral("Resume")), frame);
        m_resume->setObjectName(QStringLiteral("resumeButton"));
        row->addWidget(m_resume, 0, Qt::AlignVCenter);
        auto *remove = cardButton(QStringLiteral("close.svg"),
                                  translate(context, QStringLiteral("Delete")), frame);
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
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *listBody = new QWidget;
    listBody->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new QVBoxLayout(listBody);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    m_column->addStretch(1);
    m_scroll->setWidget(listBody);
    // The page's background shows between the cards (setWidget turned the filling on).
    listBody->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(m_scroll);

    connect(&jobs, &JobController::changed, this, &FileTransferList::sync);
    sync();
}

FileTransferList::~FileTransferList() = default;

bool FileTransferList::showsEmptyCard() const
{
    return !m_empty->isHidden();
}

void FileTransferList::sync()
{
    if (!m_jobs)
        return;
    const QList<JobProgress> &table = m_jobs->jobTable();
    QList<int> ids;
    ids.reserve(table.size());
    for (const JobProgress &job : table)
        ids.append(job.id);
    if (ids != m_ids) {
        rebuild();
        return;
    }
    for (qsizetype i = 0; i < table.size(); ++i)
        m_cards.at(i)->showJob(table.at(i));
}

void FileTransferList::rebuild()
{
    // Cards are dropped from the event loop: a Delete button may be the sender of this change.
    for (JobCard *card : std::as_const(m_cards)) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    m_ids.clear();
    const QList<JobProgress> &table = m_jobs->jobTable();
    for (const JobProgress &job : table) {
        auto *card = new JobCard(m_context, *m_jobs, job.id, m_scroll->widget());
        card->showJob(job);
        m_column->insertWidget(m_column->count() - 1, card);
        m_cards.append(card);
        m_ids.append(job.id);
    }
    m_empty->setVisible(table.isEmpty());
    m_scroll->setVisible(!table.isEmpty());
}

} // namespace lv
