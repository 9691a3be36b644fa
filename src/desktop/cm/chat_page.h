#pragma once

// The chat page: the current conversation of a chat model in a list view of bubbles (newest at
// the bottom, one painted row per message, so long histories scroll without a widget per
// message), date separators between days, and the input bar below. Messages can be selected
// (click, Shift/Ctrl+click, Ctrl+A) and copied as plain text with Ctrl+C or the context menu;
// the input grows with its text from one line to five, then scrolls.

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <optional>

class QListView;
class QPlainTextEdit;
class QToolButton;

namespace lv {

class ChatModel;
class WindowContext;

enum class ChatPageType { mobileMain, desktopCM };

// The rows of the current conversation, oldest first; a day's first message is preceded by a
// separator row with the date.
class ChatMessagesModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IsSeparatorRole = Qt::UserRole + 1, IsMineRole, TimeRole };

    explicit ChatMessagesModel(ChatModel &chat, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Messages can be selected; date separators cannot.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Reads the conversation again. Rows that stay keep their indexes (and so the user's
    // selection): nothing changes when the conversation is the same, and new messages are
    // appended; only another conversation resets the rows. Answers whether any row changed.
    bool reload();

private:
    struct Row
    {
        bool separator = false;
        bool mine = false;
        QString text;
        QString time;
        bool operator==(const Row &) const = default;
    };
    QPointer<ChatModel> m_chat;
    QList<Row> m_rows;
};

// Paints one row: a bubble at most 70 % of the width with the text and its time, or a date.
class ChatBubbleDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr QRgb kBubble = 0xFF607D8B;
    static constexpr QRgb kMine = 0xFFB8892A;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QRect bubbleRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};

class ChatPage : public QWidget
{
    Q_OBJECT
public:
    ChatPage(WindowContext &context, ChatModel &chat, std::optional<ChatPageType> type,
             QWidget *parent = nullptr);

    // Whether the conversation cannot be written to now.
    bool isReadOnly() const;
    QListView *view() const { return m_view; }
    QPlainTextEdit *input() const { return m_input; }
    // The selected messages' texts, oldest first, one per line.
    QString selectedText() const;
    // Puts the selected messages' text on the clipboard (as plain text); nothing when none is
    // selected.
    void copySelection();
    // Whether the input is still to take the focus it was asked for a moment ago.
    bool inputFocusPending() const { return m_focusInput.isActive(); }

    static constexpr int kInputMinLines = 1;
    static constexpr int kInputMaxLines = 5;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reload();
    void showMessageMenu(const QPoint &pos);
    // Sizes the input to its text's lines, from one to five; beyond that it scrolls.
    void fitInputHeight();
    // Gives the input the focus unless another widget took it since it was asked for.
    void takeInputFocus();
    // Gives the input the keys now, or once no dialog lies above it any more.
    void giveInputTheKeys();

    QPointer<WindowContext> m_context;
    QPointer<ChatModel> m_chat;
    std::optional<ChatPageType> m_type;
    ChatMessagesModel *m_model = nullptr;
    QListView *m_view = nullptr;
    QPlainTextEdit *m_input = nullptr;
    QToolButton *m_send = nullptr;
    bool m_syncing = false;
    // The focus asked for the input comes a moment later (after the send or the opening that
    // asked for it); a second ask restarts the wait.
    QTimer m_focusInput;
    QPointer<QWidget> m_focusBeforeAsk;
    bool m_hadFocusAtAsk = false;
    // The moment came while the page was not shown yet (the connection manager's side page
    // shows once its window has grown): the input takes the focus when the page shows.
    bool m_focusWhenShown = false;
};

// Gives the window's session toolbars their chat: "Text chat" opens the session's floating chat
// window with this page, and the voice-call button follows the session's call.
void installSessionChat(WindowContext &context);

} // namespace lv
