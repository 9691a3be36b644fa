/*
 * Draws a file log as a scrolled column of cards, or a centred label while there are none. The
 * page follows four signals of the model; when a handler's index no longer fits, it falls back to
 * reset(), which rebuilds the cards from the current table. A changed record goes through
 * FileLogRow::showLog(), which turns it into texts and a bar fill and answers whether LogColumn
 * has to move cards. Painting, tooltips and height hints work from those stored texts through the
 * same geometry helpers, so a change in one helper must keep the others in agreement.
 */
#include "desktop/cm/file_transfer_log_page.h"

#include "context/window_context.h"
#include "models/cm/cm_file_model.h"
#include "models/common/common.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace lv {

namespace {

// The text is a key that showLog() has translated. remoteToLocal reads "Send" and localToRemote
// "Receive": the labels speak from this machine's side, the enumerators from the other one's.
QString actionLabel(CmFileAction action)
{
    switch (action) {
    case CmFileAction::remoteToLocal:
        return QStringLiteral("Send");
    case CmFileAction::localToRemote:
        return QStringLiteral("Receive");
    case CmFileAction::remove:
        return QStringLiteral("Delete");
    case CmFileAction::createDir:
        return QStringLiteral("Create Folder");
    case CmFileAction::rename:
        return QStringLiteral("Rename");
    // Listed in place of a default, so that a compiler that checks switches can report an
    // enumerator added later; this one ends in the null string.
    case CmFileAction::none:
        break;
    }
    return QString();
}

QString actionSymbol(CmFileAction action)
{
    switch (action) {
    case CmFileAction::remoteToLocal:
        return QStringLiteral("\u2191");
    case CmFileAction::localToRemote:
        return QStringLiteral("\u2193");
    case CmFileAction::remove:
        return QStringLiteral("\u2715");
    case CmFileAction::createDir:
        return QStringLiteral("+");
    case CmFileAction::rename:
        return QStringLiteral("\u270e");
    case CmFileAction::none:
        break;
    }
    return QString();
}

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // QLabel guesses the format by default, and a text that looks like markup would be rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A card's frame: a one-unit border, then its margins; its parts 16 apart; the action's column
// 50 wide; cards 5 apart.
constexpr int kBorder = 1;
constexpr int kMarginLeft = 15;
constexpr int kMarginTop = 6;
constexpr int kMarginRight = 8;
constexpr int kMarginBottom = 6;
constexpr int kPartSpacing = 16;
constexpr int kIconWidth = 50;
// Shared by actionHeight(), which measures, and paintEvent(), which draws: with different flags
// the name could wrap into more lines than it was given room for.
constexpr int kActionFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
constexpr int kCardSpacing = 5;
constexpr int kBarRadius = 15;
const QColor kCardBorder(0x80, 0x80, 0x80, 0x30);

// A name as one line: a line break or another control character in it would break the card's
// line or draw nothing, so each shows as a space.
QString oneLine(const QString &text)
{
    // Characters are replaced one for one, so "a\nb" becomes "a b" and the length stays. The
    // caller's string is left as it is, since only this copy is changed.
    QString out = text;
    for (QChar &c : out) {
        // The two separators have categories of their own, outside the control characters, so they
        // need their own tests.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return out;
}

} // namespace

namespace detail {

// The page's few words, each asked of the core once rather than at every record.
class LogWords
{
public:
    explicit LogWords(WindowContext &context)
        : m_context(&context)
    {}

    // Looks the text up first and translates only on a miss. An entry stays as long as this object
    // does, so a word keeps the translation it got at its first use.
    QString operator()(const QString &text)
    {
        const auto it = m_words.constFind(text);
        if (it != m_words.constEnd())
            return it.value();
        // Once the context is gone the text stands for itself, untranslated.
        const QString word = m_context ? translate(*m_context, text) : text;
        m_words.insert(text, word);
        return word;
    }

private:
    QPointer<WindowContext> m_context;
    QHash<QString, QString> m_words;
};

namespace {

// Only metrics() uses this, to ask the style for sizes; paintBar() draws the bar without the
// style. The range of 0 to 1000 matches Shown::progress, which counts in thousandths.
QStyleOptionProgressBar barOption(const QWidget *card, const QRect &rect, int progress,
                                  const QString &text)
{
    QStyleOptionProgressBar option;
    option.initFrom(card);
    option.rect = rect;
    option.minimum = 0;
    option.maximum = 1000;
    option.progress = progress;
    option.text = text;
    option.textVisible = true;
    option.textAlignment = Qt::AlignLeft;
    option.state |= QStyle::State_Horizontal;
    return option;
}

} // namespace

FileLogRow::FileLogRow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FileLogRow"));
}

// Builds the texts anew from the record and compares them with those on show. A record that
// formats to the same texts ends there, with no repaint and no work for the column; otherwise the
// new texts replace the old and the card repaints.
bool FileLogRow::showLog(const CmFileLog &log, LogWords &words)
{
    Shown shown;
    if (log.action != CmFileAction::none) {
        shown.symbol = actionSymbol(log.action);
        shown.action = words(actionLabel(log.action));
    }
    shown.name = log.fileName;
    shown.line = oneLine(log.fileName);
    const bool inProgress = log.state == JobState::inProgress;
    const bool isTransfer =
        log.action == CmFileAction::localToRemote || log.action == CmFileAction::remoteToLocal;
    // A total of 0 gives no sizes line and, further down, no bar either, which also keeps the
    // division for the progress away from zero.
    if (log.totalSize > 0) {
        shown.sizes = words(QStringLiteral("Total")) + QStringLiteral(" ") +
                      readableFileSize(double(log.totalSize));
        if (inProgress)
            shown.sizes += QStringLiteral("  ") + words(QStringLiteral("Speed")) +
                           QStringLiteral(" ") + readableFileSize(log.speed) + QStringLiteral("/s");
    }
    // Of a transfer under way the bar tells the state. Deletions, new folders and renames show no
    // state line at all.
    if (isTransfer && !inProgress)
        shown.state = words(log.display());
    if (log.totalSize > 0 && inProgress) {
        const double part = double(log.finishedSize) / double(log.totalSize);
        // The fill is cut down and the text rounded: 1 of 3 bytes gives 333 and "33%", while 1999
        // of 2000 gives 999 and already "100%".
        shown.progress = int(1000.0 * part);
        shown.progressText = QStringLiteral("%1%").arg(qRound(100.0 * part));
    }
    if (shown == m_shown)
        return false;
    // Taken before m_shown is replaced, because sizeHint() reads m_shown.
    const int before = sizeHint().height();
    m_shown = std::move(shown);
    // What the card shows, for assistive technology: the name whole, then the rest in reading
    // order.
    QStringList about;
    for (const QString &text : {m_shown.action, m_shown.sizes, m_shown.state}) {
        if (!text.isEmpty())
            about << text;
    }
    if (m_shown.progress >= 0)
        about << m_shown.progressText;
    const QString description = about.join(QLatin1Char('\n'));
    // Set only when different: Qt tells assistive technology of each setting, and a progress step
    // would announce a name that stayed the same.
    if (accessibleName() != m_shown.name)
        setAccessibleName(m_shown.name);
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
    update();
    return sizeHint().height() != before;
}

QStringList FileLogRow::shownTexts() const
{
    QStringList out;
    for (const QString &text :
         {m_shown.symbol, m_shown.action, m_shown.line, m_shown.sizes, m_shown.state}) {
        if (!text.isEmpty())
            out << text;
    }
    if (m_shown.progress >= 0)
        out << m_shown.progressText;
    return out;
}

QString FileLogRow::paintedName() const
{
    // infoLines() begins with the name even when it is empty, so there is a first box to take the
    // width from.
    const Metrics m = metrics();
    return fitted(m_shown.line, 0, lineBoxes(m).constFirst().width());
}

QRect FileLogRow::barRect() const
{
    // Without a bar the last box would belong to a line of text.
    if (m_shown.progress < 0)
        return QRect();
    return lineBoxes(metrics()).constLast();
}

FileLogRow::Metrics FileLogRow::metrics() const
{
    // Measured afresh at each call from the current font and style, so there is nothing to refresh
    // when either changes.
    Metrics m;
    const QFontMetrics fm = fontMetrics();
    m.line = fm.height();
    m.iconSpacing = style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, this);
    // A style may answer -1 when its spacing depends on the controls involved.
    if (m.iconSpacing < 0)
        m.iconSpacing = 6;
    // As a progress bar asks for itself.
    const QStyleOptionProgressBar option = barOption(this, QRect(), 0, QString());
    const int chunk = style()->pixelMetric(QStyle::PM_ProgressBarChunkWidth, &option, this);
    // Room for seven chunks of at least 9 and four digits: with a chunk of 9 and a digit 7 wide
    // that is 63 + 28 = 91, before the style makes its own changes.
    m.bar = style()->sizeFromContents(
        QStyle::CT_ProgressBar, &option,
        QSize(qMax(9, chunk) * 7 + fm.horizontalAdvance(QLatin1Char('0')) * 4, fm.height() + 8),
        this);
    return m;
}

QStringList FileLogRow::infoLines() const
{
    // The order is a rule: fitted() and event() treat index 0 as the name, and lineBoxes() gives
    // one box for each entry here.
    QStringList lines{m_shown.line};
    if (!m_shown.sizes.isEmpty())
        lines << m_shown.sizes;
    if (!m_shown.state.isEmpty())
        lines << m_shown.state;
    return lines;
}

// Lays the lines out from the top of the content area, beside the action's column. Painting,
// tooltips, paintedName() and barRect() all take their places from here.
QList<QRect> FileLogRow::lineBoxes(const Metrics &m) const
{
    const QRect content = rect().adjusted(kBorder + kMarginLeft, kBorder + kMarginTop,
                                          -(kBorder + kMarginRight), -(kBorder + kMarginBottom));
    const int left = content.left() + kIconWidth + kPartSpacing;
    // QRect::right() is one short of the edge, hence the + 1. A card 300 wide has its content from
    // 16 to 290, so left is 82 and the width 209.
    const int width = std::max(0, content.right() + 1 - left);
    // Room the texts do not need goes to them in equal parts; the bar keeps its height.
    const int texts = int(infoLines().size());
    // As many gaps as texts, less one: two lines of 16 take 2 * 32 - 16 = 48.
    int natural = texts * (kPartSpacing + m.line) - kPartSpacing;
    if (m_shown.progress >= 0)
        natural += kPartSpacing + m.bar.height();
    const int spare = std::max(0, content.height() - natural);
    QList<QRect> boxes;
    int y = content.top();
    for (int given = 1; given <= texts; ++given) {
        // The difference of two running shares hands out the whole of spare despite integer
        // division: 5 units over 3 lines go as 1, 2 and 2.
        const int height = m.line + spare * given / texts - spare * (given - 1) / texts;
        boxes << QRect(left, y, width, height);
        y += height + kPartSpacing;
    }
    if (m_shown.progress >= 0)
        boxes << QRect(left, y, width, m.bar.height());
    return boxes;
}

QString FileLogRow::fitted(const QString &line, int index, int width) const
{
    // The name keeps its end, where the file's own name is; the other lines their start.
    return fontMetrics().elidedText(line, index == 0 ? Qt::ElideLeft : Qt::ElideRight, width);
}

int FileLogRow::contentHeight(const Metrics &m) const
{
    // Starts one gap below zero because each part adds a gap with its height. The sum has to match
    // natural in lineBoxes(), or the lines would not fill the card they asked for.
    int info = -kPartSpacing;
    info += int(infoLines().size()) * (kPartSpacing + m.line);
    if (m_shown.progress >= 0)
        info += kPartSpacing + m.bar.height();
    const int icon = m_shown.symbol.isEmpty() ? 0 : m.line + m.iconSpacing + actionHeight();
    return std::max(info, icon);
}

int FileLogRow::actionHeight() const
{
    // The action's name wraps within its column ("Create Folder" takes two lines), never cut off.
    return fontMetrics()
        .boundingRect(QRect(0, 0, kIconWidth, QWIDGETSIZE_MAX), kActionFlags, m_shown.action)
        .height();
}

QSize FileLogRow::sizeHint() const
{
    // As wide as a bar asks, whatever the texts: they fit the width the column gives.
    const Metrics m = metrics();
    // All but the bar adds up to 2 + 15 + 50 + 16 + 8 = 91. LogColumn::sizeHint() counts on this
    // width being the same for its cards and asks only the first.
    return QSize(2 * kBorder + kMarginLeft + kIconWidth + kPartSpacing + m.bar.width() +
                     kMarginRight,
                 2 * kBorder + kMarginTop + contentHeight(m) + kMarginBottom);
}

QSize FileLogRow::minimumSizeHint() const
{
    return sizeHint();
}

bool FileLogRow::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // The name whole under the pointer, and another line whole when it was shortened.
    auto *help = static_cast<QHelpEvent *>(event);
    const QStringList lines = infoLines();
    const QList<QRect> boxes = lineBoxes(metrics());
    // A pointer in a gap, over the bar or over the action's column matches no line and ends at
    // hideText() below.
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (!boxes.at(i).contains(help->pos()))
            continue;
        // The name's tip is the raw file name, not the one-line form, and comes even if nothing
        // was shortened. An empty name leaves the tip empty, which ends the search.
        QString tip;
        if (i == 0)
            tip = m_shown.name;
        else if (fitted(line, i, boxes.at(i).width()) != line)
            tip = line;
        if (tip.isEmpty())
            break;
        // The box limits the tip: it goes away when the pointer leaves this line.
        QToolTip::showText(help->globalPos(), plainToolTip(tip), this, boxes.at(i));
        return true;
    }
    QToolTip::hideText();
    // An ignored tooltip event goes on to the parent widget.
    event->ignore();
    return true;
}

void FileLogRow::paintBar(QPainter &painter, const QRect &bar) const
{
    // Rounded, the filled part in the theme's accent over a track in its hover colour (light
    // and dark alike), the percentage in the middle.
    const Theme &theme = MyTheme::of(this);
    // At most half the height, so the ends become half circles: a bar 24 high gets 12, one 40 high
    // gets 15.
    const double radius = std::min<double>(kBarRadius, bar.height() / 2.0);
    QPainterPath track;
    track.addRoundedRect(QRectF(bar), radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(track, theme.hover);
    // A finished size above the total would give more than 1; the fill then stops at the bar's
    // end.
    const double part = std::clamp(m_shown.progress / 1000.0, 0.0, 1.0);
    if (part > 0) {
        // The clip rounds the fill's corners to the track's. It has to be gone before the text is
        // drawn, which restore() sees to.
        painter.setClipPath(track);
        painter.fillRect(QRectF(bar.left(), bar.top(), bar.width() * part, bar.height()),
                         theme.primary);
    }
    painter.restore();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(bar, Qt::AlignCenter, m_shown.progressText);
}

void FileLogRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kCardBorder, 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half a unit, so that the pen, 1 wide and centred on its path, falls wholly inside
    // the card.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setRenderHint(QPainter::Antialiasing, false);

    const Metrics m = metrics();
    const QRect content = rect().adjusted(kBorder + kMarginLeft, kBorder + kMarginTop,
                                          -(kBorder + kMarginRight), -(kBorder + kMarginBottom));
    const int height = content.height();
    QStyle *s = style();
    if (!m_shown.symbol.isEmpty()) {
        // The symbol over the action's name, the two centred together in the column.
        const int action = actionHeight();
        // With a content height of 60, a line of 16, a spacing of 6 and an action of 32, the pair
        // takes 54 and starts 3 below the top.
        const int top = content.top() + (height - m.line - m.iconSpacing - action) / 2;
        const QRect symbolBox(content.left(), top, kIconWidth, m.line);
        const QRect actionBox(content.left(), top + m.line + m.iconSpacing, kIconWidth, action);
        s->drawItemText(&painter, symbolBox, Qt::AlignCenter, palette(), isEnabled(),
                        m_shown.symbol, QPalette::WindowText);
        s->drawItemText(&painter, actionBox, kActionFlags, palette(), isEnabled(), m_shown.action,
                        QPalette::WindowText);
    }
    const QStringList lines = infoLines();
    const QList<QRect> boxes = lineBoxes(m);
    // Counts the lines, not the boxes: while the bar is shown there is one box more, drawn by
    // paintBar().
    for (int i = 0; i < lines.size(); ++i) {
        s->drawItemText(&painter, boxes.at(i), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                        isEnabled(), fitted(lines.at(i), i, boxes.at(i).width()),
                        QPalette::WindowText);
    }
    if (m_shown.progress >= 0)
        paintBar(painter, boxes.constLast());
}

LogColumn::LogColumn(QWidget *parent)
    : QWidget(parent)
{}

// The column owns the card from here on: remove() and clear() delete it. The card must already
// show its record, since its place is worked out from its sizeHint().
void LogColumn::append(FileLogRow *card)
{
    m_cards.append(card);
    // The hint's width goes from 0 to a card's with the first one, while placeFrom() watches the
    // height alone.
    if (m_cards.size() == 1)
        updateGeometry();
    placeFrom(int(m_cards.size()) - 1, false);
    // A child made after its parent was shown stays hidden until asked; it is placed first, so it
    // does not appear elsewhere.
    card->show();
}

void LogColumn::remove(int index)
{
    // The index must be in range. Afterwards it stands for the card that followed; if the last
    // card went, it equals the count, and placeFrom() only works out the height again.
    delete m_cards.takeAt(index);
    if (m_cards.isEmpty())
        updateGeometry();
    placeFrom(index, false);
}

void LogColumn::resized(int index)
{
    placeFrom(index, false);
}

void LogColumn::clear()
{
    qDeleteAll(m_cards);
    m_cards.clear();
    updateGeometry();
    placeFrom(0, true);
}

QSize LogColumn::sizeHint() const
{
    // Every card asks for the same width, whatever it shows.
    return QSize(m_cards.isEmpty() ? 0 : m_cards.constFirst()->minimumSizeHint().width(), m_height);
}

QSize LogColumn::minimumSizeHint() const
{
    return sizeHint();
}

void LogColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cards share one width, so the first speaks for them all. A change of height alone, such
    // as the one an added card brings about, moves nothing.
    if (!m_cards.isEmpty() && m_cards.first()->width() != width())
        placeFrom(0, true);
}

void LogColumn::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The cards' sizes follow the font and the style.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The hint's width can change with the font or style even where the total height does not.
        updateGeometry();
        placeFrom(0, true);
    }
}

void LogColumn::placeFrom(int index, bool all)
{
    int y = 0;
    // QRect::bottom() is one short of the edge: after a card from 0 with height 60 it is 59, and
    // the next card starts at 59 + 1 + 5 = 65.
    if (index > 0 && index <= m_cards.size())
        y = m_cards.at(index - 1)->geometry().bottom() + 1 + kCardSpacing;
    for (int i = index; i < m_cards.size(); ++i) {
        FileLogRow *card = m_cards.at(i);
        const QRect place(0, y, width(), card->sizeHint().height());
        // Below the change, a card in its place has every card after it in place too.
        if (!all && i > index && card->geometry() == place)
            break;
        // The card at index gets here even if its place is unchanged; the early end applies only
        // to those after it.
        card->setGeometry(place);
        y = place.bottom() + 1 + kCardSpacing;
    }
    // Right after an early end too, since the last card was then in place already. The layout
    // above hears only of a real change in height.
    const int height = m_cards.isEmpty() ? 0 : m_cards.last()->geometry().bottom() + 1;
    if (height != m_height) {
        m_height = height;
        updateGeometry();
    }
}

} // namespace detail

FileTransferLogPage::FileTransferLogPage(WindowContext &context, CmFileModel &model,
                                         QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
    , m_model(&model)
    , m_words(std::make_unique<detail::LogWords>(context))
{
    setObjectName(QStringLiteral("FileTransferLogPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);

    m_empty = plainLabel(this);
    m_empty->setText(translate(context, QStringLiteral("No transfers in progress")));
    m_empty->setObjectName(QStringLiteral("NoTransfers"));
    m_empty->setAlignment(Qt::AlignCenter);
    // Made after the window's theme was handed down: it takes the theme now and at changes.
    const auto followTheme = [empty = m_empty] {
        empty->setPalette(MyTheme::of(empty).palette);
    };
    // Called once by hand, then at each change. The label is the connection's context, so the
    // connection ends with it.
    followTheme();
    connect(&ThemeController::of(context), &ThemeController::changed, m_empty, followTheme);
    layout->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    // Gives the column the viewport's width, which is how the cards come to follow the page's.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The cards fit the log's width: a long name is shortened, never scrolled to.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new detail::LogColumn(m_scroll);
    m_scroll->setWidget(m_column);
    layout->addWidget(m_scroll);

    connect(&model, &CmFileModel::currentTableReset, this, &FileTransferLogPage::reset);
    connect(&model, &CmFileModel::currentRowAdded, this, &FileTransferLogPage::addRow);
    connect(&model, &CmFileModel::currentRowChanged, this, &FileTransferLogPage::updateRow);
    connect(&model, &CmFileModel::currentRowRemoved, this, &FileTransferLogPage::removeRow);
    // Shows the rows the table already has, for which no signal will come.
    reset();
}

// Defined here because the header only declares LogWords, and unique_ptr needs the whole type to
// delete it.
FileTransferLogPage::~FileTransferLogPage() = default;

int FileTransferLogPage::rowCount() const
{
    return m_column->count();
}

void FileTransferLogPage::reset()
{
    m_column->clear();
    // Without a model the count is 0 and the page ends with the empty text.
    const qsizetype count = m_model ? m_model->currentTable().size() : 0;
    for (int i = 0; i < count; ++i)
        addRow(i);
    showRowsOrEmpty();
}

void FileTransferLogPage::addRow(int index)
{
    if (!m_model)
        return;
    const QList<CmFileLog> &table = m_model->currentTable();
    // Rows come in table order; anything else is a table this page no longer follows.
    if (index != m_column->count() || index >= table.size()) {
        // reset() calls addRow() again, but with indexes that follow the column's count and lie in
        // the table, so it does not come back here.
        reset();
        return;
    }
    auto *card = new detail::FileLogRow(m_column);
    // The answer is not needed: append() measures the card anyway.
    card->showLog(table.at(index), *m_words);
    m_column->append(card);
    showRowsOrEmpty();
}

void FileTransferLogPage::updateRow(int index)
{
    if (!m_model)
        return;
    const QList<CmFileLog> &table = m_model->currentTable();
    if (index < 0 || index >= m_column->count() || index >= table.size()) {
        reset();
        return;
    }
    // While the height stays, the card repaints itself and the column has nothing to do.
    if (m_column->card(index)->showLog(table.at(index), *m_words))
        m_column->resized(index);
}

void FileTransferLogPage::removeRow(int index)
{
    if (index < 0 || index >= m_column->count()) {
        reset();
        return;
    }
    m_column->remove(index);
    showRowsOrEmpty();
}

void FileTransferLogPage::showRowsOrEmpty()
{
    const bool rows = m_column->count() > 0;
    m_empty->setVisible(!rows);
    m_scroll->setVisible(rows);
}

} // namespace lv
