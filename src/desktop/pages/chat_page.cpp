/*
 * Shows one conversation as a scrolling list of bubbles above an input field with a send button.
 * The list model flattens the stored messages into rows, adding a date row wherever the day
 * changes, and the delegate measures and paints those rows by their roles. A change in the chat
 * model or in a connected server model rebuilds the rows, scrolls to the newest and works out
 * again whether the page is read-only. The draft lives in the chat model's text controller and is
 * mirrored both ways with the field, so sending needs no text from the page. A session window gets
 * this page through its seams.
 */
#include "desktop/pages/chat_page.h"

#include "common/common.h"
#include "common/text_editing_controller.h"
#include "common/widgets/draggable_chat_window.h"
#include "common/widgets/toolbar_entries.h"
#include "common/window_context.h"
#include "models/chat_model.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

namespace {

constexpr int kBubblePadding = 8;
constexpr int kTimeGap = 3;
// Split around a bubble: half above it (bubbleRect) and the rest below it (sizeHint). It is also
// the bubble's distance from the side of the row.
constexpr int kRowGap = 6;
constexpr int kSeparatorHeight = 24;
// Share of the row a bubble's text and padding may take before the text wraps: a row 400 wide
// allows 280, which leaves 264 for the text.
constexpr double kBubbleWidthShare = 0.7;

// The hour is not padded but the minute is, so five past nine reads 9:05.
QString clockText(const QDateTime &time)
{
    return QStringLiteral("%1:%2")
        .arg(time.time().hour())
        .arg(time.time().minute(), 2, 10, QLatin1Char('0'));
}

// Used for measuring in bubbleRect and for drawing in paint; with two different fonts the time
// would not fit the space kept for it.
QFont timeFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(8);
    return font;
}

} // namespace

// ---- ChatMessagesModel ----

ChatMessagesModel::ChatMessagesModel(ChatModel &chat, QObject *parent)
    : QAbstractListModel(parent)
    , m_chat(&chat)
{
    reload();
}

int ChatMessagesModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent reports none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatMessagesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case IsSeparatorRole:
        return row.separator;
    case IsMineRole:
        return row.mine;
    case TimeRole:
        return row.time;
    default:
        return {};
    }
}

void ChatMessagesModel::reload()
{
    // Views must not read the rows while they are being replaced. A reset also makes a view forget
    // its scroll position, so ChatPage scrolls again afterwards.
    beginResetModel();
    m_rows.clear();
    if (m_chat) {
        if (const MessageBody *body = m_chat->conversation(m_chat->currentKey())) {
            // Starts as a null date, which differs from any valid one, so the oldest message gets
            // a separator too. Two messages on one day and one on the next give five rows: date,
            // message, message, date, message.
            QDate day;
            // Stored newest first; shown oldest first.
            for (auto it = body->messages.crbegin(); it != body->messages.crend(); ++it) {
                const QDate date = it->createdAt.date();
                if (date != day) {
                    day = date;
                    m_rows.append(Row{true, false, date.toString(Qt::ISODate), QString()});
                }
                m_rows.append(Row{false, it->author.id == m_chat->me().id, it->text,
                                  clockText(it->createdAt)});
            }
        }
    }
    endResetModel();
}

// ---- ChatBubbleDelegate ----

QRect ChatBubbleDelegate::bubbleRect(const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    // Painting and the row height both come from this rectangle, so a change in the measuring here
    // moves them together.
    const int maxWidth = int(option.rect.width() * kBubbleWidthShare);
    const QString text = index.data(Qt::DisplayRole).toString();
    const QFontMetrics metrics(option.font);
    // The height of 100000 is just room enough for long text to wrap without a limit. The lower
    // bound of 1 matters in very narrow rows: 10 wide gives 7, less 16 of padding, which would be
    // negative. The wrap flags must match those in paint, or the lines would break elsewhere than
    // measured.
    const QRect textBounds =
        metrics.boundingRect(QRect(0, 0, std::max(1, maxWidth - 2 * kBubblePadding), 100000),
                             Qt::TextWrapAnywhere | Qt::TextWordWrap, text);
    const QFontMetrics timeMetrics(timeFont(option.font));
    // The wider of text and time decides, so a one-letter message still has room for its time.
    const int width =
        std::max(textBounds.width(), timeMetrics.horizontalAdvance(
                                         index.data(ChatMessagesModel::TimeRole).toString())) +
        2 * kBubblePadding;
    const int height = textBounds.height() + kTimeGap + timeMetrics.height() + 2 * kBubblePadding;
    const bool mine = index.data(ChatMessagesModel::IsMineRole).toBool();
    const int left = mine ? option.rect.right() - width - kRowGap : option.rect.left() + kRowGap;
    // Only the upper half of the row gap is applied here; sizeHint adds the whole gap to the
    // height, which leaves the other half below.
    return QRect(left, option.rect.top() + kRowGap / 2, width, height);
}

void ChatBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    // The view uses the same painter for other rows, so both ways out of this method must restore
    // it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(ChatMessagesModel::IsSeparatorRole).toBool()) {
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    const bool mine = index.data(ChatMessagesModel::IsMineRole).toBool();
    const QRect bubble = bubbleRect(option, index);
    // Rounded corners (8) with a sharper top corner (2) on the author's side.
    QPainterPath path;
    path.addRoundedRect(QRectF(bubble), 8, 8);
    QPainterPath corner;
    // QRect::right() is left plus width less one. A bubble at 100 that is 50 wide has right() 149,
    // so the square runs from 141 to 150, exactly the edge of QRectF(bubble).
    const QRectF sharp = mine ? QRectF(bubble.right() - 8, bubble.top(), 9, 9)
                              : QRectF(bubble.left(), bubble.top(), 9, 9);
    corner.addRoundedRect(sharp, 2, 2);
    // United first and filled once, so the overlap of the two shapes is not painted twice.
    painter->fillPath(path.united(corner), QColor::fromRgba(mine ? kMine : kBubble));
    painter->setPen(Qt::white);
    const QRect inner =
        bubble.adjusted(kBubblePadding, kBubblePadding, -kBubblePadding, -kBubblePadding);
    const QFontMetrics timeMetrics(timeFont(option.font));
    painter->setFont(option.font);
    // The bottom strip is left free for the time and the gap above it, mirroring the sum in
    // bubbleRect.
    painter->drawText(inner.adjusted(0, 0, 0, -(timeMetrics.height() + kTimeGap)),
                      Qt::TextWrapAnywhere | Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                      index.data(Qt::DisplayRole).toString());
    painter->setFont(timeFont(option.font));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the strip then ends on
    // that same row.
    painter->drawText(QRect(inner.left(), inner.bottom() - timeMetrics.height() + 1, inner.width(),
                            timeMetrics.height()),
                      Qt::AlignLeft, index.data(ChatMessagesModel::TimeRole).toString());
    painter->restore();
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    if (index.data(ChatMessagesModel::IsSeparatorRole).toBool())
        return QSize(option.rect.width(), kSeparatorHeight);
    return QSize(option.rect.width(), bubbleRect(option, index).height() + kRowGap);
}

// ---- ChatPage ----

ChatPage::ChatPage(WindowContext &context, ChatModel &chat, std::optional<ChatPageType> type,
                   QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
    , m_chat(&chat)
    , m_type(type)
{
    setObjectName(QStringLiteral("ChatPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(4);
    m_model = new ChatMessagesModel(chat, this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("ChatMessages"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new ChatBubbleDelegate(m_view));
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setUniformItemSizes(false);
    // Wrapping depends on the row's width, so the rows have to be laid out again when the view is
    // resized.
    m_view->setResizeMode(QListView::Adjust);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_view, 1);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(6, 0, 6, 0);
    m_input = new QPlainTextEdit(this);
    m_input->setObjectName(QStringLiteral("ChatInput"));
    m_input->setPlaceholderText(translate(context, QStringLiteral("Write a message")));
    m_input->setLayoutDirection(Qt::LeftToRight);
    m_input->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { border: 1px solid grey; border-radius: 10px; padding: 10px; "
        "font-size: 14px; }"));
    const QFontMetrics metrics(m_input->font());
    // Two lines plus 26 pixels, of which the style's padding and border take 22 (10 and 1, above
    // and below).
    m_input->setFixedHeight(metrics.lineSpacing() * 2 + 26);
    m_input->installEventFilter(this);
    bar->addWidget(m_input, 1);
    m_send = new QToolButton(this);
    m_send->setObjectName(QStringLiteral("ChatSend"));
    m_send->setText(QStringLiteral("\u27a4"));
    m_send->setStyleSheet(QStringLiteral("color: #B8892A; font-size: 20px; border: none;"));
    bar->addWidget(m_send);
    column->addLayout(bar);

    TextEditingController &controller = chat.textController();
    // Filled before the signals are connected, so the first text is not written back to the
    // controller.
    m_input->setPlainText(controller.text());
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncing && m_chat)
            m_chat->textController().setText(m_input->toPlainText());
    });
    // Typing comes back here through the controller with the text the field already has. Setting
    // it again would move the cursor to the start and drop the undo history, so equal text is
    // skipped. For other text m_syncing stops the field's own signal from echoing it to the
    // controller.
    connect(&controller, &TextEditingController::textChanged, this, [this] {
        if (!m_chat || m_input->toPlainText() == m_chat->textController().text())
            return;
        m_syncing = true;
        m_input->setPlainText(m_chat->textController().text());
        m_syncing = false;
    });
    connect(m_send, &QToolButton::clicked, this, [this] {
        if (m_chat && !isReadOnly())
            m_chat->sendInput();
    });
    connect(&chat, &ChatModel::changed, this, &ChatPage::reload);
    if (ServerModel *server = context.globalFFI().serverModelIfMade())
        connect(server, &ServerModel::changed, this, &ChatPage::reload);

    // The hooks are stored in the chat model and may be called after the page is gone; the
    // QPointer then makes them answer false or do nothing.
    chat.viewHooks.inputHasFocus = [self = QPointer<ChatPage>(this)] {
        return self && self->m_input->hasFocus();
    };
    chat.viewHooks.focusInput = [self = QPointer<ChatPage>(this)] {
        // The page can be hidden, disabled or destroyed during the 100 ms, so its state is checked
        // when the timer fires, not when focus is asked for.
        QTimer::singleShot(100, self.data(), [self] {
            if (self && self->isVisible() && self->m_input->isEnabled())
                self->m_input->setFocus();
        });
    };
    reload();
}

// A page without a type is never read-only. For desktopCM a client known to be disconnected blocks
// writing, while an unknown one does not. For other types it is the reverse: writing needs a
// connId other than -1, a known client and a current user, so a missing client makes the page
// read-only.
bool ChatPage::isReadOnly() const
{
    if (!m_type || !m_chat || !m_context)
        return false;
    const MessageKey &key = m_chat->currentKey();
    const ServerModel *server = m_context->globalFFI().serverModelIfMade();
    const std::shared_ptr<Client> client = server ? server->clientById(key.connId) : nullptr;
    if (*m_type == ChatPageType::desktopCM)
        return client && client->disconnected;
    return !(key.connId != -1 && client && m_chat->currentUser());
}

void ChatPage::reload()
{
    m_model->reload();
    m_view->scrollToBottom();
    const bool readOnly = isReadOnly();
    // Read-only rather than disabled, so the text can still be selected and copied.
    m_input->setReadOnly(readOnly);
    m_send->setEnabled(!readOnly);
}

bool ChatPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Key_Return is the main key and Key_Enter the one on the keypad; both send.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return QWidget::eventFilter(watched, event);
        if (key->modifiers() & Qt::ShiftModifier)
            return QWidget::eventFilter(watched, event); // a new line
        if (m_chat && !isReadOnly())
            m_chat->sendInput();
        // Swallowed even when nothing was sent, or the field would insert a line break.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void installSessionChat(WindowContext &context)
{
    ChatWindowSeams::of(context).chatPage = [](WindowContext &window, ChatModel &chat,
                                               QWidget *parent) -> QWidget * {
        // With no type given, isReadOnly() stays false for a session's chat.
        return new ChatPage(window, chat, std::nullopt, parent);
    };
    ToolbarSeams &toolbar = ToolbarSeams::of(context);
    toolbar.toggleChatOverlay = [](FFI &ffi, std::optional<QPointF> chatInitPos) {
        ChatModel *chat = ffi.chatModel();
        // The conversation is chosen before the overlay is toggled, so that it opens on this
        // session's messages.
        chat->changeCurrentKey(MessageKey{ffi.id, ChatModel::kClientModeID});
        chat->toggleChatOverlay(chatInitPos);
    };
    toolbar.voiceCallStatus = [](FFI &ffi) {
        return ffi.chatModel()->voiceCallStatus();
    };
}

} // namespace lv
