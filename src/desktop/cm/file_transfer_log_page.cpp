#include "desktop/cm/file_transfer_log_page.h"

#include "context/window_context.h"
#include "models/cm/cm_file_model.h"
#include "models/common/common.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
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

// A label's text changes only when it differs: a new text lays the list out again.
void setLabelText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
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

// One row's card: its action's icon and label, then its name, sizes, state and progress, each
// shown while the row has it.
class FileLogRow : public QFrame
{
public:
    explicit FileLogRow(QWidget *parent)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("FileLogRow"));
        // A card keeps its height: the list grows by the card that came rather than moving and
        // resizing every card (see the list's size constraint).
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(15, 6, 8, 6);
        row->setSpacing(16);
        auto *icon = new QWidget(this);
        icon->setFixedWidth(50);
        auto *iconColumn = new QVBoxLayout(icon);
        iconColumn->setContentsMargins(0, 0, 0, 0);
        m_symbol = plainLabel(icon);
        m_symbol->setAlignment(Qt::AlignCenter);
        iconColumn->addWidget(m_symbol);
        m_action = plainLabel(icon);
        m_action->setAlignment(Qt::AlignCenter);
        iconColumn->addWidget(m_action);
        row->addWidget(icon);
        auto *info = new QVBoxLayout;
        m_name = plainLabel(this);
        info->addWidget(m_name);
        m_sizes = plainLabel(this);
        info->addWidget(m_sizes);
        m_state = plainLabel(this);
        info->addWidget(m_state);
        m_bar = new QProgressBar(this);
        m_bar->setRange(0, 1000);
        info->addWidget(m_bar);
        row->addLayout(info, 1);
    }

    void showLog(const CmFileLog &log, LogWords &words)
    {
        const bool hasAction = log.action != CmFileAction::none;
        if (hasAction) {
            setLabelText(m_symbol, actionSymbol(log.action));
            setLabelText(m_action, words(actionLabel(log.action)));
        }
        m_symbol->setVisible(hasAction);
        m_action->setVisible(hasAction);
        setLabelText(m_name, log.fileName);
        const bool inProgress = log.state == JobState::inProgress;
        const bool isTransfer =
            log.action == CmFileAction::localToRemote || log.action == CmFileAction::remoteToLocal;
        const bool hasSize = log.totalSize > 0;
        if (hasSize) {
            QString sizes = words(QStringLiteral("Total")) + QStringLiteral(" ") +
                            readableFileSize(double(log.totalSize));
            if (inProgress)
                sizes += QStringLiteral("  ") + words(QStringLiteral("Speed")) +
                         QStringLiteral(" ") + readableFileSize(log.speed) + QStringLiteral("/s");
            setLabelText(m_sizes, sizes);
        }
        m_sizes->setVisible(hasSize);
        const bool showsState = isTransfer && !inProgress;
        if (showsState)
            setLabelText(m_state, words(log.display()));
        m_state->setVisible(showsState);
        const bool showsBar = hasSize && inProgress;
        if (showsBar) {
            const double part = double(log.finishedSize) / double(log.totalSize);
            m_bar->setValue(int(1000.0 * part));
            m_bar->setFormat(QStringLiteral("%1%").arg(qRound(100.0 * part)));
        }
        m_bar->setVisible(showsBar);
    }

private:
    QLabel *m_symbol = nullptr;
    QLabel *m_action = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_sizes = nullptr;
    QLabel *m_state = nullptr;
    QProgressBar *m_bar = nullptr;
};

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
    layout->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(m_scroll);
    // One style sheet for every card, rather than one per card.
    list->setStyleSheet(
        QStringLiteral("#FileLogRow { border: 1px solid #30808080; border-radius: 8px; }"));
    m_column = new QVBoxLayout(list);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(5);
    // The list takes its new height before its rows are placed, rather than squeezing them into
    // the old one first.
    m_column->setSizeConstraint(QLayout::SetMinimumSize);
    m_column->addStretch(1);
    m_scroll->setWidget(list);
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
    return int(m_rows.size());
}

void FileTransferLogPage::reset()
{
    for (detail::FileLogRow *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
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
    if (index != m_rows.size() || index >= table.size()) {
        reset();
        return;
    }
    auto *row = new detail::FileLogRow(m_column->parentWidget());
    row->showLog(table.at(index), *m_words);
    // Before the closing stretch.
    m_column->insertWidget(index, row);
    m_rows.append(row);
    showRowsOrEmpty();
}

void FileTransferLogPage::updateRow(int index)
{
    if (!m_model)
        return;
    const QList<CmFileLog> &table = m_model->currentTable();
    if (index < 0 || index >= m_rows.size() || index >= table.size()) {
        reset();
        return;
    }
    m_rows.at(index)->showLog(table.at(index), *m_words);
}

void FileTransferLogPage::removeRow(int index)
{
    if (index < 0 || index >= m_rows.size()) {
        reset();
        return;
    }
    delete m_rows.takeAt(index);
    showRowsOrEmpty();
}

void FileTransferLogPage::showRowsOrEmpty()
{
    const bool rows = !m_rows.isEmpty();
    m_empty->setVisible(!rows);
    m_scroll->setVisible(rows);
}

} // namespace lv
