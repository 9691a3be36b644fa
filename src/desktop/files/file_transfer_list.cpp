#include "desktop/files/file_transfer_list.h"

#include "context/window_context.h"
#include "models/common/common.h"
#include "models/files/job_controller.h"
#include "reactive/tasks.h"
#include "ui/theme.h"
#include "ui/tooltip_wait.h"
#include "ui/widgets/app_images.h"
#include "ui/widgets/focus_ring.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolTip>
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
// The card's parts: the kind's square, then the texts and the bar one under another, then the
// buttons, all centred on the card's height.
constexpr int kJobKindBox = kKindIcon + 4;
constexpr int kJobMarginLeft = 12;
constexpr int kJobMarginTop = 10;
constexpr int kJobMarginRight = 10;
constexpr int kJobMarginBottom = 10;
constexpr int kJobPartSpacing = 8;
constexpr int kJobLineSpacing = 4;
constexpr int kJobStatusPixels = 12;
constexpr int kJobButton = 28;
constexpr int kJobButtonPicture = 16;
constexpr int kJobButtonRadius = 8;
// An icon button's tooltip names what it does; it comes sooner than the program's other tooltips.
constexpr int kJobButtonToolTipWaitMs = 300;
// The whole name and status of a job, soon enough to read a name cut short while passing over.
constexpr int kJobTextToolTipWaitMs = 500;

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

// The white pictures of the card buttons at their size on screen, made once: every card shows
// the same two.
const QPixmap &cardButtonPicture(const QString &file, qreal ratio)
{
    static QHash<QString, QPixmap> cache;
    const QString key = file + QLatin1Char('@') + QString::number(ratio);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const QImage white =
            ColorFilter{Qt::white}.apply(QIcon(assetPath(file)).pixmap(32, 32)).toImage();
        const int side = qRound(kJobButtonPicture * ratio);
        QPixmap picture = QPixmap::fromImage(
            white.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        picture.setDevicePixelRatio(ratio);
        it = cache.insert(key, picture);
    }
    return *it;
}

// The delete jobs' picture in a theme's text colour, made once per colour.
const QPixmap &trashPicture(const QColor &ink)
{
    static QHash<QRgb, QPixmap> cache;
    auto it = cache.find(ink.rgba());
    if (it == cache.end())
        it = cache.insert(ink.rgba(),
                          ColorFilter{ink}.apply(QIcon(assetPath(QStringLiteral("trash.svg")))
                                                     .pixmap(kKindIcon * 2, kKindIcon * 2)));
    return *it;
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

QFont statusFont(QFont font)
{
    font.setPixelSize(kJobStatusPixels);
    return font;
}

} // namespace

// What assistive tools see of a card's button: a button named for what it does, which they can
// press.
class JobCardButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    JobCardButtonAccessible(JobCard *card, JobCard::Part part)
        : m_card(card)
        , m_part(part)
    {}

    bool isValid() const override { return m_card; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_card ? m_card->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_card);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!m_card || t != QAccessible::Name)
            return {};
        return m_part == JobCard::Part::resume ? m_card->m_resumeText : m_card->m_deleteText;
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_card)
            return {};
        const QRect place = m_card->partRect(m_part);
        return QRect(m_card->mapToGlobal(place.topLeft()), place.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        state.invisible = !m_card || m_card->partRect(m_part).isEmpty();
        state.focused = m_card && m_card->hasFocus() && m_card->m_focused == m_part;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && m_card && !m_card->partRect(m_part).isEmpty())
            m_card->act(m_part);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<JobCard> m_card;
    JobCard::Part m_part;
};

namespace {

// The card with its buttons as children: they are no widgets of their own.
class JobCardAccessible : public QAccessibleWidget
{
public:
    explicit JobCardAccessible(JobCard *card)
        : QAccessibleWidget(card, QAccessible::Grouping)
    {
        for (const JobCard::Part part : {JobCard::Part::resume, JobCard::Part::remove}) {
            QAccessibleInterface *button = new JobCardButtonAccessible(card, part);
            m_buttons.append(QAccessible::registerAccessibleInterface(button));
        }
    }
    ~JobCardAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_buttons))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface *child(int index) const override { return shown().value(index); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return int(shown().indexOf(const_cast<QAccessibleInterface *>(child)));
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (QAccessibleInterface *button : shown())
            if (button->rect().contains(x, y))
                return button;
        return nullptr;
    }

private:
    // The buttons the card shows now (Resume only while its job is paused).
    QList<QAccessibleInterface *> shown() const
    {
        QList<QAccessibleInterface *> out;
        for (const QAccessible::Id id : m_buttons) {
            QAccessibleInterface *button = QAccessible::accessibleInterface(id);
            if (button && !button->state().invisible)
                out.append(button);
        }
        return out;
    }

    QList<QAccessible::Id> m_buttons;
};

QAccessibleInterface *jobCardAccessible(const QString &, QObject *object)
{
    if (auto *card = qobject_cast<JobCard *>(object))
        return new JobCardAccessible(card);
    return nullptr;
}

} // namespace

struct JobCard::Shown
{
    // The row as it came (the status is made from a copy).
    JobProgress job;
    QString status;
    bool running = false;
    double fraction = 0;
    QString percent;
};

struct JobCard::Places
{
    QRect kind;
    QRect name;
    QRect status;
    QRect progress;
    QRect resume;
    QRect remove;
    int height = 0;
};

JobCard::JobCard(WindowContext &context, JobController &jobs, int id, const QString &resumeText,
                 const QString &deleteText, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_jobs(&jobs)
    , m_id(id)
    , m_resumeText(resumeText)
    , m_deleteText(deleteText)
{
    setObjectName(QStringLiteral("jobCard"));
    // The buttons light up under the pointer without a button held.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    tooltips::setWait(this, kJobTextToolTipWaitMs);
    static const bool accessible = [] {
        QAccessible::installFactory(jobCardAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
}

JobCard::~JobCard() = default;

bool JobCard::showJob(JobProgress job)
{
    if (m_shown && sameRow(m_shown->job, job))
        return false;
    const int before = m_shown ? sizeHint().height() : -1;
    if (!m_shown)
        m_shown = std::make_unique<Shown>();
    m_shown->job = job;
    m_shown->status = job.getStatus(m_context);
    m_shown->running = job.type == JobType::transfer && job.state == JobState::inProgress;
    // A finished size past the total shows a full bar.
    m_shown->fraction = m_shown->running ? std::clamp(job.percent(), 0.0, 1.0) : 0.0;
    m_shown->percent = m_shown->running ? job.percentText() : QString();
    refitName();
    setAccessibleName(job.fileName);
    setAccessibleDescription(m_shown->status);
    // A button may have come or gone under a pointer that stays.
    if (underMouse())
        hover(partAt(mapFromGlobal(QCursor::pos())));
    // A focused Resume that went (the job resumed) keeps the focus where it was, drawn around
    // the card: moved on to Delete, the next Space would cancel the job just resumed.
    update();
    return sizeHint().height() != before;
}

QString JobCard::fileName() const
{
    return m_shown ? m_shown->job.fileName : QString();
}

QString JobCard::status() const
{
    return m_shown ? m_shown->status : QString();
}

bool JobCard::showsProgress() const
{
    return m_shown && m_shown->running;
}

bool JobCard::showsResume() const
{
    return m_shown && m_shown->job.state == JobState::paused;
}

JobCard::Places JobCard::places() const
{
    Places g;
    const int nameLine = fontMetrics().height();
    const int statusLine = QFontMetrics(statusFont(font())).height();
    const bool bar = showsProgress();
    const int texts =
        nameLine + kJobLineSpacing + statusLine + (bar ? kJobLineSpacing + kBarHeight : 0);
    const int content = std::max({kJobKindBox, kJobButton, texts});
    g.height = kJobMarginTop + content + kJobMarginBottom;
    g.kind = QRect(kJobMarginLeft, kJobMarginTop + (content - kJobKindBox) / 2, kJobKindBox,
                   kJobKindBox);
    const int buttonTop = kJobMarginTop + (content - kJobButton) / 2;
    int right = width() - kJobMarginRight;
    g.remove = QRect(right - kJobButton, buttonTop, kJobButton, kJobButton);
    right = g.remove.left() - kJobPartSpacing;
    if (showsResume()) {
        g.resume = QRect(right - kJobButton, buttonTop, kJobButton, kJobButton);
        right = g.resume.left() - kJobPartSpacing;
    }
    const int left = g.kind.right() + 1 + kJobPartSpacing;
    const int textWidth = std::max(0, right - left);
    int y = kJobMarginTop + (content - texts) / 2;
    g.name = QRect(left, y, textWidth, nameLine);
    y += nameLine + kJobLineSpacing;
    g.status = QRect(left, y, textWidth, statusLine);
    y += statusLine + kJobLineSpacing;
    if (bar)
        g.progress = QRect(left, y, textWidth, kBarHeight);
    return g;
}

QRect JobCard::partRect(Part part) const
{
    const Places g = places();
    switch (part) {
    case Part::kind:
        return g.kind;
    case Part::name:
        return g.name;
    case Part::status:
        return g.status;
    case Part::progress:
        return g.progress;
    case Part::resume:
        return g.resume;
    case Part::remove:
        return g.remove;
    case Part::none:
        break;
    }
    return {};
}

JobCard::Part JobCard::partAt(const QPoint &pos) const
{
    const Places g = places();
    const std::pair<Part, QRect> parts[] = {{Part::resume, g.resume},     {Part::remove, g.remove},
                                            {Part::name, g.name},         {Part::status, g.status},
                                            {Part::progress, g.progress}, {Part::kind, g.kind}};
    for (const auto &[part, rect] : parts)
        if (rect.contains(pos))
            return part;
    return Part::none;
}

QSize JobCard::sizeHint() const
{
    const Places g = places();
    const int texts = std::max({QFontMetrics(statusFont(font())).horizontalAdvance(status()),
                                fontMetrics().horizontalAdvance(m_elidedName), 20});
    const int buttons = showsResume() ? 2 * kJobButton + kJobPartSpacing : kJobButton;
    return QSize(kJobMarginLeft + kJobKindBox + kJobPartSpacing + texts + kJobPartSpacing +
                     buttons + kJobMarginRight,
                 g.height);
}

QSize JobCard::minimumSizeHint() const
{
    return sizeHint();
}

bool JobCard::isButton(Part part) const
{
    return part == Part::resume || part == Part::remove;
}

QString JobCard::toolTipOf(Part part) const
{
    switch (part) {
    case Part::name:
        return plainToolTip(fileName());
    case Part::status:
        return plainToolTip(status());
    case Part::resume:
        return plainToolTip(m_resumeText);
    case Part::remove:
        return plainToolTip(m_deleteText);
    default:
        return {};
    }
}

void JobCard::refitName()
{
    m_elidedName = fontMetrics().elidedText(fileName(), Qt::ElideLeft, places().name.width());
}

void JobCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme &theme = MyTheme::of(this);
    const QColor ink = theme.palette.color(QPalette::WindowText);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    p.fillPath(shape, theme.cardColor);
    if (!m_shown)
        return;
    const Places g = places();

    // The kind: the delete picture, or a chevron towards the pane the files go to.
    if (m_shown->job.type != JobType::transfer) {
        const QPixmap &trash = trashPicture(ink);
        p.drawPixmap(QRectF(g.kind.left() + 2, g.kind.top() + 2, kKindIcon, kKindIcon), trash,
                     QRectF(trash.rect()));
    } else {
        p.save();
        p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.translate(g.kind.left() + g.kind.width() / 2.0, g.kind.top() + g.kind.height() / 2.0);
        if (m_shown->job.isRemoteToLocal)
            p.rotate(180);
        const QPointF chevron[] = {{-3, -6}, {3, 0}, {-3, 6}};
        p.drawPolyline(chevron, 3);
        p.restore();
    }

    p.setPen(ink);
    p.drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter, m_elidedName);
    p.setFont(statusFont(font()));
    p.drawText(g.status, Qt::AlignLeft | Qt::AlignVCenter, m_shown->status);
    p.setFont(font());

    if (!g.progress.isEmpty()) {
        QPainterPath track;
        track.addRoundedRect(QRectF(g.progress), kCardRadius, kCardRadius);
        p.fillPath(track, theme.hover);
        if (m_shown->fraction > 0) {
            p.save();
            p.setClipPath(track);
            p.fillRect(QRectF(g.progress.left(), g.progress.top(),
                              g.progress.width() * m_shown->fraction, g.progress.height()),
                       QColor::fromRgba(kJobAccent));
            p.restore();
        }
        p.setPen(ink);
        p.drawText(g.progress, Qt::AlignCenter, m_shown->percent);
    }

    const qreal ratio = devicePixelRatioF();
    const std::pair<QRect, QString> buttons[] = {{g.resume, QStringLiteral("refresh.svg")},
                                                 {g.remove, QStringLiteral("close.svg")}};
    for (const auto &[place, file] : buttons) {
        if (place.isEmpty())
            continue;
        const bool lit = place == partRect(m_hovered);
        QPainterPath button;
        button.addRoundedRect(QRectF(place), kJobButtonRadius, kJobButtonRadius);
        p.fillPath(button, QColor::fromRgba(lit ? kJobAccentHover : kJobAccent));
        const int inset = (kJobButton - kJobButtonPicture) / 2;
        p.drawPixmap(place.topLeft() + QPoint(inset, inset), cardButtonPicture(file, ratio));
    }

    // The keyboard focus: the ring around the focused button, or inside the card's edge while the
    // focused button is not shown.
    if (hasFocus() && !m_pointerFocus && isButton(m_focused)) {
        const QRect focused = partRect(m_focused);
        const qreal half = kFocusRingWidth / 2;
        if (!focused.isEmpty())
            paintFocusRing(p,
                           QRectF(focused).adjusted(-kFocusRingGap, -kFocusRingGap, kFocusRingGap,
                                                    kFocusRingGap),
                           kJobButtonRadius + kFocusRingGap, focusRingColour(this));
        else
            paintFocusRing(p, QRectF(rect()).adjusted(half, half, -half, -half), kCardRadius - half,
                           focusRingColour(this));
    }
}

void JobCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refitName();
}

void JobCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refitName();
    // The theme is read when painting.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::PaletteChange)
        update();
}

bool JobCard::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const Part part = partAt(help->pos());
        const QString tip = toolTipOf(part);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // It goes when the pointer leaves the part.
        QToolTip::showText(help->globalPos(), tip, this, partRect(part));
        return true;
    }
    return QWidget::event(event);
}

void JobCard::hover(Part part)
{
    if (part == m_hovered)
        return;
    const Part before = m_hovered;
    m_hovered = part;
    if (isButton(part)) {
        setCursor(Qt::PointingHandCursor);
        tooltips::setWait(this, kJobButtonToolTipWaitMs);
    } else {
        unsetCursor();
        tooltips::setWait(this, kJobTextToolTipWaitMs);
    }
    if (isButton(before))
        update(partRect(before));
    if (isButton(part))
        update(partRect(part));
}

void JobCard::enterEvent(QEnterEvent *event)
{
    hover(partAt(event->position().toPoint()));
    QWidget::enterEvent(event);
}

void JobCard::leaveEvent(QEvent *event)
{
    hover(Part::none);
    QWidget::leaveEvent(event);
}

void JobCard::mouseMoveEvent(QMouseEvent *event)
{
    hover(partAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void JobCard::mousePressEvent(QMouseEvent *event)
{
    const Part part = partAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !isButton(part)) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = part;
    m_focused = part;
    // The pointer's user sees what was clicked: the focus is drawn for the keyboard only.
    m_pointerFocus = true;
    setFocus(Qt::MouseFocusReason);
    update();
}

void JobCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_pressed == Part::none) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A press moved off its button before the release does nothing, as with any button.
    const Part pressed = std::exchange(m_pressed, Part::none);
    if (partAt(event->position().toPoint()) == pressed)
        act(pressed);
}

void JobCard::keyPressEvent(QKeyEvent *event)
{
    if (m_pointerFocus) {
        m_pointerFocus = false;
        update();
    }
    // A focused button that is not shown (Resume of a job that runs again) does nothing.
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && isButton(m_focused) &&
        !event->isAutoRepeat()) {
        if (!partRect(m_focused).isEmpty())
            act(m_focused);
        return;
    }
    QWidget::keyPressEvent(event);
}

void JobCard::focusInEvent(QFocusEvent *event)
{
    m_pointerFocus = event->reason() == Qt::MouseFocusReason;
    // Tab comes to the first button, Shift+Tab to the last.
    if (event->reason() == Qt::BacktabFocusReason)
        m_focused = Part::remove;
    else if (event->reason() == Qt::TabFocusReason || m_focused == Part::none)
        m_focused = showsResume() ? Part::resume : Part::remove;
    QWidget::focusInEvent(event);
}

bool JobCard::focusNextPrevChild(bool next)
{
    // Tab goes from Resume, shown or gone, to Delete inside the card before leaving it.
    if (hasFocus()) {
        m_pointerFocus = false;
        if (next && m_focused == Part::resume) {
            m_focused = Part::remove;
            update();
            return true;
        }
        if (!next && m_focused == Part::remove && showsResume()) {
            m_focused = Part::resume;
            update();
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void JobCard::act(Part part)
{
    QPointer<JobController> jobs = m_jobs;
    const int id = m_id;
    if (!jobs)
        return;
    if (part == Part::resume) {
        jobs->resumeJob(id);
    } else if (part == Part::remove) {
        // The card goes first (this card with it: nothing of it is used after); the core is asked
        // to cancel the id whatever state the job was in.
        jobs->removeJob(id);
        reactive::spawn(jobs->cancelJob(id), "cancel job");
    }
}

// The cards inside the scroll area, one under the other from the top. The column places them
// itself at fixed offsets: a layout measured and placed every card again after each insert, so
// that a send of n files cost n² card measures. A card's height is taken when it is placed and
// again when its row changes it; a new card is placed below the last, a removal moves the ones
// below it up, and only a change of width or font places them all again.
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
            if (card->isHidden())
                card->show();
        }
    }
    // The card at index changed its height: it and the cards below it move.
    void resized(qsizetype index) { placeFrom(index); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Resize &&
            m_viewport->width() != width()) {
            placeFrom(0);
        }
        return QWidget::eventFilter(watched, event);
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // The cards' heights follow their font.
        if (event->type() == QEvent::FontChange && !m_cards.isEmpty())
            placeFrom(0);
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
            if (cards.at(i)->showJob(table.at(i)))
                m_column->resized(i);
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
    // Cards of removed rows are dropped from the event loop: the change may come from a card's
    // own Delete, inside its event.
    for (JobCard *gone : std::as_const(byId)) {
        gone->hide();
        gone->deleteLater();
    }
    m_column->setCards(std::move(cards));
}

} // namespace lv
