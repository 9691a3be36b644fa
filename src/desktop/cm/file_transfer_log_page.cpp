#include "desktop/cm/file_transfer_log_page.h"

#include "context/window_context.h"
#include "models/cm/cm_file_model.h"
#include "models/common/common.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QVBoxLayout>

namespace lv {

namespace {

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
constexpr int kActionFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
constexpr int kCardSpacing = 5;
const QColor kCardBorder(0x80, 0x80, 0x80, 0x30);

} // namespace

namespace detail {

// The page's few words, each asked of the core once rather than at every record.
class LogWords
{
public:
    explicit LogWords(WindowContext &context)
        : m_context(&context)
    {}

    QString operator()(const QString &text)
    {
        const auto it = m_words.constFind(text);
        if (it != m_words.constEnd())
            return it.value();
        const QString word = m_context ? translate(*m_context, text) : text;
        m_words.insert(text, word);
        return word;
    }

private:
    QPointer<WindowContext> m_context;
    QHash<QString, QString> m_words;
};

namespace {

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

bool FileLogRow::showLog(const CmFileLog &log, LogWords &words)
{
    Shown shown;
    if (log.action != CmFileAction::none) {
        shown.symbol = actionSymbol(log.action);
        shown.action = words(actionLabel(log.action));
    }
    shown.name = log.fileName;
    const bool inProgress = log.state == JobState::inProgress;
    const bool isTransfer =
        log.action == CmFileAction::localToRemote || log.action == CmFileAction::remoteToLocal;
    if (log.totalSize > 0) {
        shown.sizes = words(QStringLiteral("Total")) + QStringLiteral(" ") +
                      readableFileSize(double(log.totalSize));
        if (inProgress)
            shown.sizes += QStringLiteral("  ") + words(QStringLiteral("Speed")) +
                           QStringLiteral(" ") + readableFileSize(log.speed) + QStringLiteral("/s");
    }
    if (isTransfer && !inProgress)
        shown.state = words(log.display());
    if (log.totalSize > 0 && inProgress) {
        const double part = double(log.finishedSize) / double(log.totalSize);
        shown.progress = int(1000.0 * part);
        shown.progressText = QStringLiteral("%1%").arg(qRound(100.0 * part));
    }
    if (shown == m_shown)
        return false;
    const QSize before = sizeHint();
    const QSize minimumBefore = minimumSizeHint();
    m_shown = std::move(shown);
    update();
    return sizeHint() != before || minimumSizeHint() != minimumBefore;
}

QStringList FileLogRow::shownTexts() const
{
    QStringList out;
    for (const QString &text :
         {m_shown.symbol, m_shown.action, m_shown.name, m_shown.sizes, m_shown.state}) {
        if (!text.isEmpty())
            out << text;
    }
    if (m_shown.progress >= 0)
        out << m_shown.progressText;
    return out;
}

FileLogRow::Metrics FileLogRow::metrics() const
{
    Metrics m;
    const QFontMetrics fm = fontMetrics();
    m.line = fm.height();
    m.iconSpacing = style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, this);
    if (m.iconSpacing < 0)
        m.iconSpacing = 6;
    // As a progress bar asks for itself.
    const QStyleOptionProgressBar option = barOption(this, QRect(), 0, QString());
    const int chunk = style()->pixelMetric(QStyle::PM_ProgressBarChunkWidth, &option, this);
    m.bar = style()->sizeFromContents(
        QStyle::CT_ProgressBar, &option,
        QSize(qMax(9, chunk) * 7 + fm.horizontalAdvance(QLatin1Char('0')) * 4, fm.height() + 8),
        this);
    return m;
}

QStringList FileLogRow::infoLines() const
{
    QStringList lines{m_shown.name};
    if (!m_shown.sizes.isEmpty())
        lines << m_shown.sizes;
    if (!m_shown.state.isEmpty())
        lines << m_shown.state;
    if (m_shown.progress >= 0)
        lines << QString();
    return lines;
}

int FileLogRow::contentHeight(const Metrics &m) const
{
    int info = -kPartSpacing;
    for (const QString &line : infoLines())
        info += kPartSpacing + (line.isNull() ? m.bar.height() : m.line);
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
    const Metrics m = metrics();
    const QFontMetrics fm = fontMetrics();
    int text = 0;
    for (const QString &line : infoLines())
        text = std::max(text, line.isNull() ? m.bar.width() : fm.horizontalAdvance(line));
    return QSize(2 * kBorder + kMarginLeft + kIconWidth + kPartSpacing + text + kMarginRight,
                 2 * kBorder + kMarginTop + contentHeight(m) + kMarginBottom);
}

QSize FileLogRow::minimumSizeHint() const
{
    return sizeHint();
}

void FileLogRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kCardBorder, 1));
    painter.setBrush(Qt::NoBrush);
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
        const int top = content.top() + (height - m.line - m.iconSpacing - action) / 2;
        const QRect symbolBox(content.left(), top, kIconWidth, m.line);
        const QRect actionBox(content.left(), top + m.line + m.iconSpacing, kIconWidth, action);
        s->drawItemText(&painter, symbolBox, Qt::AlignCenter, palette(), isEnabled(),
                        m_shown.symbol, QPalette::WindowText);
        s->drawItemText(&painter, actionBox, kActionFlags, palette(), isEnabled(), m_shown.action,
                        QPalette::WindowText);
    }
    const int left = content.left() + kIconWidth + kPartSpacing;
    const int width = content.right() + 1 - left;
    const QStringList lines = infoLines();
    // Room the texts do not need goes to them in equal parts; the bar keeps its height.
    int texts = 0;
    int natural = -kPartSpacing;
    for (const QString &line : lines) {
        natural += kPartSpacing + (line.isNull() ? m.bar.height() : m.line);
        texts += line.isNull() ? 0 : 1;
    }
    const int spare = std::max(0, height - natural);
    int y = content.top();
    int given = 0;
    for (const QString &line : lines) {
        if (line.isNull()) {
            const QRect bar(left, y, width, m.bar.height());
            const QStyleOptionProgressBar option =
                barOption(this, bar, m_shown.progress, m_shown.progressText);
            s->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
            y += bar.height() + kPartSpacing;
            continue;
        }
        ++given;
        const int extra = spare * given / texts - spare * (given - 1) / texts;
        const QRect box(left, y, width, m.line + extra);
        s->drawItemText(&painter, box, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                        line, QPalette::WindowText);
        y += box.height() + kPartSpacing;
    }
}

LogColumn::LogColumn(QWidget *parent)
    : QWidget(parent)
{}

void LogColumn::append(FileLogRow *card)
{
    m_cards.append(card);
    m_minWidth = std::max(m_minWidth, card->minimumSizeHint().width());
    placeFrom(int(m_cards.size()) - 1, false);
    card->show();
}

void LogColumn::remove(int index)
{
    delete m_cards.takeAt(index);
    measureWidth();
    placeFrom(index, false);
}

void LogColumn::resized(int index)
{
    const int width = m_cards.at(index)->minimumSizeHint().width();
    if (width >= m_minWidth)
        m_minWidth = width;
    else
        measureWidth();
    placeFrom(index, false);
}

void LogColumn::clear()
{
    qDeleteAll(m_cards);
    m_cards.clear();
    m_minWidth = 0;
    placeFrom(0, true);
}

QSize LogColumn::sizeHint() const
{
    return QSize(m_minWidth, m_height);
}

QSize LogColumn::minimumSizeHint() const
{
    return sizeHint();
}

void LogColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_cards.isEmpty() && m_cards.first()->width() != width())
        placeFrom(0, true);
}

void LogColumn::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The cards' sizes follow the font and the style.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        measureWidth();
        placeFrom(0, true);
    }
}

void LogColumn::placeFrom(int index, bool all)
{
    int y = 0;
    if (index > 0 && index <= m_cards.size())
        y = m_cards.at(index - 1)->geometry().bottom() + 1 + kCardSpacing;
    for (int i = index; i < m_cards.size(); ++i) {
        FileLogRow *card = m_cards.at(i);
        const QRect place(0, y, width(), card->sizeHint().height());
        // Below the change, a card in its place has every card after it in place too.
        if (!all && i > index && card->geometry() == place)
            break;
        card->setGeometry(place);
        y = place.bottom() + 1 + kCardSpacing;
    }
    const int height = m_cards.isEmpty() ? 0 : m_cards.last()->geometry().bottom() + 1;
    if (height != m_height) {
        m_height = height;
        updateGeometry();
    }
}

void LogColumn::measureWidth()
{
    const int before = m_minWidth;
    m_minWidth = 0;
    for (const FileLogRow *card : std::as_const(m_cards))
        m_minWidth = std::max(m_minWidth, card->minimumSizeHint().width());
    if (m_minWidth != before)
        updateGeometry();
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
    followTheme();
    connect(&ThemeController::of(context), &ThemeController::changed, m_empty, followTheme);
    layout->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_column = new detail::LogColumn(m_scroll);
    m_scroll->setWidget(m_column);
    layout->addWidget(m_scroll);

    connect(&model, &CmFileModel::currentTableReset, this, &FileTransferLogPage::reset);
    connect(&model, &CmFileModel::currentRowAdded, this, &FileTransferLogPage::addRow);
    connect(&model, &CmFileModel::currentRowChanged, this, &FileTransferLogPage::updateRow);
    connect(&model, &CmFileModel::currentRowRemoved, this, &FileTransferLogPage::removeRow);
    reset();
}

FileTransferLogPage::~FileTransferLogPage() = default;

int FileTransferLogPage::rowCount() const
{
    return m_column->count();
}

void FileTransferLogPage::reset()
{
    m_column->clear();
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
        reset();
        return;
    }
    auto *card = new detail::FileLogRow(m_column);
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
