/*
 * Shows a chat model's current conversation as painted rows above an input bar, and registers that
 * view as a session window's chat. A change in the chat model or the server model runs
 * ChatPage::reload, which has ChatMessagesModel rebuild its rows and scrolls down only if they
 * differ; ChatBubbleDelegate measures and paints each row from the model's roles. The input and
 * the chat model's text controller mirror each other, with m_syncing stopping the echo. Focus
 * requests arrive through hooks on the chat model and may wait for a timer or for the page to
 * show.
 */
#include "desktop/cm/chat_page.h"

#include "context/window_context.h"
#include "models/cm/chat_model.h"
#include "models/cm/server_model.h"
#include "models/common/common.h"
#include "models/common/text_editing_controller.h"
#include "models/session/ffi.h"
#include "ui/overlays/draggable_chat_window.h"
#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/toolbar/toolbar_entries.h"
#include "ui/widgets/language_follower.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lv {

namespace {

constexpr int kBubblePadding = 8;
constexpr int kTimeGap = 3;
// Kept free between a bubble and the side of its row, and split into halves above and below the
// bubble.
constexpr int kRowGap = 6;
constexpr int kSeparatorHeight = 24;
constexpr double kBubbleWidthShare = 0.7;

// The hour is not padded, the minute is padded to two digits: five past nine gives "9:05".
QString clockText(const QDateTime &time)
{
    return QStringLiteral("%1:%2")
        .arg(time.time().hour())
        .arg(time.time().minute(), 2, 10, QLatin1Char('0'));
}

// Measuring and painting both take the time's font from here; a different size in one of them
// would put the time outside the space reserved for it.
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
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatMessagesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    // A separator row answers DisplayRole with its ISO date and TimeRole with an empty string.
    // Roles not listed give an empty value, so the view falls back to its own defaults.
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

Qt::ItemFlags ChatMessagesModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return Qt::NoItemFlags;
    if (m_rows[index.row()].separator)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool ChatMessagesModel::reload()
{
    // The new rows are built aside, so they can be compared with the old ones before the view
    // hears of anything. With the chat model gone or no conversation for the current key they stay
    // empty.
    QList<Row> rows;
    if (m_chat) {
        if (const MessageBody *body = m_chat->conversation(m_chat->currentKey())) {
            // Starts as a null date, which differs from every valid one, so the oldest message
            // gets a separator too.
            QDate day;
            // Stored newest first; shown oldest first.
            for (auto it = body->messages.crbegin(); it != body->messages.crend(); ++it) {
                const QDate date = it->createdAt.date();
                if (date != day) {
                    day = date;
                    rows.append(Row{true, false, date.toString(Qt::ISODate), QString()});
                }
                rows.append(Row{false, it->author.id == m_chat->me().id, it->text,
                                clockText(it->createdAt)});
            }
        }
    }
    if (rows == m_rows)
        return false;
    // If the old rows are an unchanged beginning of the new ones, only the tail is announced:
    // going from 3 rows to 5 inserts rows 3 to 4. An old list that was empty takes the reset below
    // instead.
    const qsizetype kept = m_rows.size();
    if (kept > 0 && rows.size() > kept &&
        std::equal(m_rows.cbegin(), m_rows.cend(), rows.cbegin())) {
        // Qt requires this call before the rows change and endInsertRows after it; the last row is
        // inclusive, hence the minus one.
        beginInsertRows(QModelIndex(), int(kept), int(rows.size()) - 1);
        m_rows = std::move(rows);
        endInsertRows();
        return true;
    }
    // The old rows are no beginning of the new ones, or there were none. The reset drops the
    // view's selection and the indexes into the model.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    return true;
}

// ---- ChatBubbleDelegate ----

QRect ChatBubbleDelegate::bubbleRect(const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    // The share limits the whole bubble, padding included: a row 400 wide allows a bubble of 280
    // and wraps the text at 264. The max with 1 keeps the wrap width positive in a very narrow
    // row.
    const int maxWidth = int(option.rect.width() * kBubbleWidthShare);
    const QString text = index.data(Qt::DisplayRole).toString();
    const QFontMetrics metrics(option.font);
    const QRect textBounds =
        metrics.boundingRect(QRect(0, 0, std::max(1, maxWidth - 2 * kBubblePadding), 100000),
                             Qt::TextWrapAnywhere | Qt::TextWordWrap, text);
    const QFontMetrics timeMetrics(timeFont(option.font));
    // A short text such as "ok" can be narrower than its time, so the wider of the two sets the
    // width.
    const int width =
        std::max(textBounds.width(), timeMetrics.horizontalAdvance(
                                         index.data(ChatMessagesModel::TimeRole).toString())) +
        2 * kBubblePadding;
    const int height = textBounds.height() + kTimeGap + timeMetrics.height() + 2 * kBubblePadding;
    const bool mine = index.data(ChatMessagesModel::IsMineRole).toBool();
    // Own messages sit at the right, the others at the left. QRect::right() is the last pixel
    // inside: in a row from 0 to 399, an own bubble 100 wide starts at 293 and ends at 392.
    const int left = mine ? option.rect.right() - width - kRowGap : option.rect.left() + kRowGap;
    return QRect(left, option.rect.top() + kRowGap / 2, width, height);
}

void ChatBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    // The view uses one painter for many rows, so font, pen and render hint must be restored on
    // each way out, the early return for separators included.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(ChatMessagesModel::IsSeparatorRole).toBool()) {
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    if (option.state & QStyle::State_Selected) {
        // A selected message is marked behind its bubble, so the bubble keeps its colours.
        QColor mark = option.palette.color(QPalette::Highlight);
        mark.setAlpha(90);
        painter->fillRect(option.rect, mark);
    }
    const bool mine = index.data(ChatMessagesModel::IsMineRole).toBool();
    const QRect bubble = bubbleRect(option, index);
    // Rounded corners (8) with a sharper top corner (2) on the author's side.
    QPainterPath path;
    path.addRoundedRect(QRectF(bubble), 8, 8);
    QPainterPath corner;
    // QRect::right() is one less than the edge of the matching QRectF. A bubble from 0 with width
    // 100 has right() 99, so this square runs from 91 to 100 and lies flush with the bubble's
    // edge.
    const QRectF sharp = mine ? QRectF(bubble.right() - 8, bubble.top(), 9, 9)
                              : QRectF(bubble.left(), bubble.top(), 9, 9);
    corner.addRoundedRect(sharp, 2, 2);
    painter->fillPath(path.united(corner), QColor::fromRgba(mine ? kMine : kBubble));
    painter->setPen(Qt::white);
    const QRect inner =
        bubble.adjusted(kBubblePadding, kBubblePadding, -kBubblePadding, -kBubblePadding);
    const QFontMetrics timeMetrics(timeFont(option.font));
    painter->setFont(option.font);
    // The wrap flags and the font must match those in bubbleRect, or the text would break into
    // other lines than the height was measured for. The bottom is raised by the time line and its
    // gap.
    painter->drawText(inner.adjusted(0, 0, 0, -(timeMetrics.height() + kTimeGap)),
                      Qt::TextWrapAnywhere | Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                      index.data(Qt::DisplayRole).toString());
    painter->setFont(timeFont(option.font));
    // The plus one makes up for QRect::bottom() being the last pixel inside, so the time line ends
    // exactly at the padding.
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
    // bubbleRect places the bubble half of kRowGap below the row's top; adding the whole gap here
    // leaves the other half beneath it.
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
    // Row heights depend on the wrapped text, so the view must ask for each row's size instead of
    // reusing the first one.
    m_view->setUniformItemSizes(false);
    // A new width wraps the messages differently; Adjust lays the rows out again on a resize, so
    // their heights follow.
    m_view->setResizeMode(QListView::Adjust);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter catches the copy key before the view's own handling, which knows only the current
    // item and not the whole selection.
    m_view->installEventFilter(this);
    connect(m_view, &QWidget::customContextMenuRequested, this, &ChatPage::showMessageMenu);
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
    m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_input->installEventFilter(this);
    bar->addWidget(m_input, 1);
    m_send = new QToolButton(this);
    m_send->setObjectName(QStringLiteral("ChatSend"));
    m_send->setText(QStringLiteral("\u27a4"));
    m_send->setStyleSheet(QStringLiteral("color: #B8892A; font-size: 20px; border: none;"));
    bar->addWidget(m_send);
    column->addLayout(bar);

    TextEditingController &controller = chat.textController();
    // Takes over a draft already in the controller. This comes before the connections below, so it
    // is not written back.
    m_input->setPlainText(controller.text());
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        fitInputHeight();
        if (!m_syncing && m_chat)
            m_chat->textController().setText(m_input->toPlainText());
    });
    // Text set from outside, for instance by the chat model, reaches the input here. Equal text is
    // skipped because setPlainText would move the cursor and clear the undo history, which would
    // disturb typing. While m_syncing is set, the input's textChanged still refits the height but
    // does not write to the controller.
    connect(&controller, &TextEditingController::textChanged, this, [this] {
        if (!m_chat || m_input->toPlainText() == m_chat->textController().text())
            return;
        m_syncing = true;
        m_input->setPlainText(m_chat->textController().text());
        m_syncing = false;
    });
    // The read-only state is asked again at the click rather than taken from the button, which was
    // last set in reload().
    connect(m_send, &QToolButton::clicked, this, [this] {
        if (m_chat && !isReadOnly())
            m_chat->sendInput();
    });
    connect(&chat, &ChatModel::changed, this, &ChatPage::reload);
    // A client's disconnected flag can make the page read-only without any change in the chat, so
    // the server model's changes lead to a reload as well.
    if (ServerModel *server = context.globalFFI().serverModelIfMade())
        connect(server, &ServerModel::changed, this, &ChatPage::reload);

    // The hooks are stored in the chat model, which can outlive this page, so they hold a guarded
    // pointer and do nothing once the page is gone. A page made later for the same chat model
    // replaces them.
    chat.viewHooks.inputHasFocus = [self = QPointer<ChatPage>(this)] {
        return self && self->m_input->hasFocus();
    };
    m_focusInput.setSingleShot(true);
    m_focusInput.setInterval(100);
    connect(&m_focusInput, &QTimer::timeout, this, &ChatPage::takeInputFocus);
    chat.viewHooks.focusInput = [self = QPointer<ChatPage>(this)] {
        if (!self)
            return;
        self->m_focusBeforeAsk = QApplication::focusWidget();
        // Kept beside the pointer because a QPointer turns null when its widget is deleted: the
        // flag tells "the holder was deleted" from "nothing had the focus".
        self->m_hadFocusAtAsk = self->m_focusBeforeAsk;
        // A new request replaces an older one still waiting for the page to show; the timer then
        // decides afresh.
        self->m_focusWhenShown = false;
        self->m_focusInput.start();
    };
    chat.viewHooks.focusInputNow = [self = QPointer<ChatPage>(this)] {
        if (!self)
            return;
        // A page that shows only once its window has grown (the connection manager's side page)
        // takes them as it shows.
        if (!self->isVisible())
            self->m_focusWhenShown = true;
        else
            self->giveInputTheKeys();
    };
    reload();
    // The first text was set before the textChanged connection existed, so nothing has sized the
    // input to it yet.
    fitInputHeight();
}

void ChatPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is cleared before the call, so one request is served once, and takeInputFocus() may
    // set it again if the page is still not visible.
    if (std::exchange(m_focusWhenShown, false))
        takeInputFocus();
}

void ChatPage::takeInputFocus()
{
    if (!isVisible()) {
        m_focusWhenShown = true;
        return;
    }
    if (!m_input->isEnabled())
        return;
    // Only if nothing else took the focus meanwhile: a toolbar menu opened by a click right
    // after sending keeps it (and so its Escape). What had the focus when it was asked for and
    // has gone out of sight since (the menu "Text chat" was chosen from) handed it on to
    // whatever came next in its window, which nobody chose.
    QWidget *now = QApplication::focusWidget();
    const QWidget *before = m_focusBeforeAsk.data();
    // Two null pointers count as unchanged only if nothing had the focus at the request; otherwise
    // they mean that the holder was deleted, which the next line covers.
    const bool unchanged = now == before && (now || !m_hadFocusAtAsk);
    const bool holderWent = m_hadFocusAtAsk && (!before || !before->isVisible());
    // Focus that is already inside the page, for example on the message list, may pass to the
    // input as well. If a visible widget held the focus and another one outside the page has it
    // now, that one keeps it.
    if (unchanged || holderWent || (now && isAncestorOf(now)))
        giveInputTheKeys();
}

void ChatPage::giveInputTheKeys()
{
    // Beneath a dialog (the sign-in dialog over a session window, the connection manager's close
    // question) the keys stay with the dialog: a password typed there must not go on into the
    // chat, nor its Return send it to the peer. The input gets them when the dialog goes.
    if (m_input->isEnabled() && !OverlayDialogEntry::keysHeldAbove(m_input))
        m_input->setFocus(Qt::OtherFocusReason);
}

bool ChatPage::isReadOnly() const
{
    // A page without a type, as the session window makes it, can always be written to.
    if (!m_type || !m_chat || !m_context)
        return false;
    const MessageKey &key = m_chat->currentKey();
    const ServerModel *server = m_context->globalFFI().serverModelIfMade();
    const std::shared_ptr<Client> client = server ? server->clientById(key.connId) : nullptr;
    // Only a client that is known and marked disconnected closes the conversation; an unknown one
    // leaves it writable. The other page type below is the reverse: it is writable only with a
    // known client and a current user.
    if (*m_type == ChatPageType::desktopCM)
        return client && client->disconnected;
    return !(key.connId != -1 && client && m_chat->currentUser());
}

void ChatPage::reload()
{
    // Notifications that leave the conversation as it is keep the user's place and selection.
    if (m_model->reload())
        m_view->scrollToBottom();
    // Worked out on every notification, even when the rows stayed the same, because a disconnect
    // changes no message.
    const bool readOnly = isReadOnly();
    m_input->setReadOnly(readOnly);
    m_send->setEnabled(!readOnly);
}

QString ChatPage::selectedText() const
{
    QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    // The selection model lists indexes in the order of its ranges, not by row; without sorting,
    // messages picked from the bottom up would be copied in that order.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList texts;
    for (const QModelIndex &index : std::as_const(selected)) {
        if (!index.data(ChatMessagesModel::IsSeparatorRole).toBool())
            texts << index.data(Qt::DisplayRole).toString();
    }
    return texts.join(QLatin1Char('\n'));
}

void ChatPage::copySelection()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void ChatPage::showMessageMenu(const QPoint &pos)
{
    // A press on a message that is not selected yet makes it the selection, as in a text view.
    const QModelIndex at = m_view->indexAt(pos);
    // A press on a message that is already selected keeps a selection of several, so Copy takes
    // them all. A press on a date or on empty space leaves the selection alone.
    if (at.isValid() && (at.flags() & Qt::ItemIsSelectable) &&
        !m_view->selectionModel()->isSelected(at))
        m_view->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
    auto *menu = new QMenu(m_view);
    menu->setObjectName(QStringLiteral("ChatMessageMenu"));
    // popup() returns at once, so the menu must live on the heap; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(QString());
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(m_view->selectionModel()->hasSelection());
    connect(copy, &QAction::triggered, this, &ChatPage::copySelection);
    QAction *all = menu->addAction(QString());
    all->setShortcut(QKeySequence::SelectAll);
    connect(all, &QAction::triggered, m_view, &QAbstractItemView::selectAll);
    const QPointer<WindowContext> window = m_context;
    // The actions are made without text and get it in this callback. The menu is passed along as
    // the owner, and the window is held by a guarded pointer because it may go first.
    followLanguage(menu, [window, copy, all] {
        if (!window)
            return;
        copy->setText(translate(*window, QStringLiteral("Copy")));
        all->setText(translate(*window, QStringLiteral("Select All")));
    });
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

void ChatPage::fitInputHeight()
{
    // The style sheet's font, border and padding must be applied before anything is measured.
    m_input->ensurePolished();
    QTextDocument *document = m_input->document();
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document->documentLayout());
    int lines = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // The plain text layout works lazily, and a block not laid out yet would report no lines.
        // Counting laid-out lines makes a long wrapped paragraph count as several.
        if (layout)
            layout->ensureBlockLayout(block);
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    const int shown = std::clamp(lines, kInputMinLines, kInputMaxLines);
    // The frame (border and padding) around the text, and the document's own margin above and
    // below it; the edit scrolls unless one pixel more than the text's lines is free.
    const int chrome = m_input->height() - m_input->contentsRect().height() +
                       int(std::ceil(2 * document->documentMargin())) + 1;
    const int lineHeight = int(std::ceil(QFontMetricsF(m_input->font()).lineSpacing()));
    // With a line height of 17, a frame of 22 and a margin of 4 on both sides, the chrome is 22 +
    // 8 + 1 = 31, so three lines give 51 + 31 = 82.
    const int height = shown * lineHeight + chrome;
    // Setting the height causes a resize event, and eventFilter() answers that with another fit;
    // leaving an equal height alone ends the cycle.
    if (m_input->height() != height)
        m_input->setFixedHeight(height);
    // Tests the real line count, not the clamped one: five lines still fit without a bar, the
    // sixth brings it.
    m_input->setVerticalScrollBarPolicy(lines > kInputMaxLines ? Qt::ScrollBarAsNeeded
                                                               : Qt::ScrollBarAlwaysOff);
}

bool ChatPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        copySelection();
        // The key is consumed even with nothing selected, so the view's own copy cannot run and
        // the clipboard keeps its content.
        return true;
    }
    // The filter runs before the input handles the event, so measuring here would still see the
    // old width or font; the queued call comes afterwards.
    if (watched == m_input &&
        (event->type() == QEvent::Resize || event->type() == QEvent::StyleChange ||
         event->type() == QEvent::FontChange)) {
        // The text wraps anew at the new width once the input has handled the change.
        QMetaObject::invokeMethod(this, &ChatPage::fitInputHeight, Qt::QueuedConnection);
    }
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return QWidget::eventFilter(watched, event);
        // Only Shift makes a new line; Return with another modifier, such as Ctrl, sends as well.
        if (key->modifiers() & Qt::ShiftModifier)
            return QWidget::eventFilter(watched, event); // a new line
        if (m_chat && !isReadOnly())
            m_chat->sendInput();
        // Return is swallowed even when nothing may be sent, so it never adds a line break.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void installSessionChat(WindowContext &context)
{
    ChatWindowSeams::of(context).chatPage = [](WindowContext &window, ChatModel &chat,
                                               QWidget *parent) -> QWidget * {
        // Without a type, isReadOnly() answers false for this page.
        return new ChatPage(window, chat, std::nullopt, parent);
    };
    ToolbarSeams &toolbar = ToolbarSeams::of(context);
    toolbar.toggleChatOverlay = [](FFI &ffi, std::optional<QPointF> chatInitPos) {
        ChatModel *chat = ffi.chatModel();
        // The key is switched first, so the overlay opens on this session's own conversation and
        // not on whichever was current before.
        chat->changeCurrentKey(MessageKey{ffi.id, ChatModel::kClientModeID});
        chat->toggleChatOverlay(chatInitPos);
    };
    toolbar.voiceCallStatus = [](FFI &ffi) {
        return ffi.chatModel()->voiceCallStatus();
    };
}

} // namespace lv
