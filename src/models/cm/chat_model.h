#pragma once

// The text chat of a session object and its voice-call state. A conversation is kept per peer
// and side: the controlling side's conversation with its peer (connection id -1) and, on the
// controlled side, one per connecting peer, carried over to a new connection id when the peer
// reconnects.

#include "models/session/session_event_targets.h"
#include "models/session/voice_call_status.h"
#include "reactive/rx.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class FFI;
class TextEditingController;

// A conversation's key: the peer and the connection. Two keys of the same peer are equal when
// both or neither are the controlling side's (connection id -1), whatever their connection ids.
struct MessageKey
{
    QString peerId;
    int connId = -2;

    bool isOut() const;
    bool operator==(const MessageKey &other) const;
};

struct ChatUser
{
    QString id;
    QString name;
};

struct ChatMessage
{
    ChatUser author;
    QString text;
    QDateTime createdAt;
};

struct MessageBody
{
    ChatUser chatUser;
    QList<ChatMessage> messages; // newest first
};

// What the window showing the chat does for the model; each may be empty.
struct ChatViewHooks
{
    // The connection manager's side page: shown (700 wide) or not (300 wide).
    std::function<void(bool shown)> setCmSidePage;
    std::function<bool()> inputHasFocus;
    // Asks for the keys in the input a moment later, where nothing else took them meanwhile.
    std::function<void()> focusInput;
    // Gives the input the keys now, or as soon as it shows; never beneath a dialog, which hands
    // them on when it goes.
    std::function<void()> focusInputNow;
};

// The overlay of a session page that the floating chat window goes into, as the page hands it
// over: the flag that blocks presses on the page below while the chat window is active, and how
// to put the window in and take it out again.
struct ChatOverlay
{
    QPointer<reactive::Rx<bool>> middleBlocked;
    // Puts the chat window in at position (window coordinates) and answers it; nullptr when
    // there is no overlay to put it into.
    std::function<QObject *(QPointF position)> insertChatWindow;
    std::function<void(QObject *window)> removeChatWindow;
};

class ChatModel : public QObject, public ChatEventTarget
{
    Q_OBJECT
public:
    static constexpr int kClientModeID = -1;

    explicit ChatModel(FFI *parent);
    ~ChatModel() override;

    // The local user; the name is translated when first asked for.
    const ChatUser &me() const;
    const MessageKey &currentKey() const { return m_currentKey; }
    // The stored conversations in their order.
    const QList<std::pair<MessageKey, MessageBody>> &conversations() const { return m_messages; }
    const MessageBody *conversation(const MessageKey &key) const;
    // The chat user of the current conversation, or nullptr.
    const ChatUser *currentUser() const;
    TextEditingController &textController() const { return *m_textController; }

    bool isConnManager = false;
    bool isShowCMSidePage() const { return m_isShowCMSidePage; }
    const std::shared_ptr<reactive::Rx<VoiceCallStatus>> &voiceCallStatus() const
    {
        return m_voiceCallStatus;
    }
    int unreadCount() const { return m_unreadCount; }

    // Filled by the pages that show the chat.
    ChatViewHooks viewHooks;

    void changeCurrentKey(const MessageKey &key);
    void updateConnIdOfKey(const MessageKey &key);
    // Sends the text to the current conversation; a blank text is dropped.
    void send(const QString &text);
    // Enter in the input: sends the input's text and clears the input.
    void sendInput();

    int clientModeID() const override { return kClientModeID; }
    void receive(int id, const QString &text) override;
    void onVoiceCallWaiting() override;
    void onVoiceCallStarted() override;
    void onVoiceCallClosed() override;
    void onVoiceCallIncoming() override;

    void showChatPage(const MessageKey &key);
    void toggleCMChatPage(const MessageKey &key);
    void toggleCMFilePage();
    // False while a previous toggle is still under way.
    bool toggleCMSidePage();
    // The floating chat window of a session: opens at chatInitPos (window coordinates; its last
    // place when none is given) while hidden, closes while shown.
    void toggleChatOverlay(std::optional<QPointF> chatInitPos = std::nullopt);
    void showChatWindowOverlay(std::optional<QPointF> chatInitPos = std::nullopt);
    void hideChatWindowOverlay();
    bool chatWindowShown() const { return m_chatOverlayEntry != nullptr; }
    QObject *chatWindow() const { return m_chatOverlayEntry; }
    // The session page's overlay; whenever it stops blocking the page, the chat window is no
    // longer the active part of the page.
    void setOverlayState(ChatOverlay overlay);
    // A press inside the chat window makes it the active part again.
    void chatWindowPressed();
    // Whether the chat window is the active part of the page (its title drawn at full strength).
    const std::shared_ptr<reactive::Rx<bool>> &chatWindowFocused() const
    {
        return m_chatWindowFocused;
    }
    QPointF chatWindowPosition() const { return m_chatWindowPosition; }
    void setChatWindowPosition(QPointF position);
    void close();

signals:
    void changed();

private:
    void insertMessage(const MessageKey &key, const ChatMessage &message);
    int indexOf(const MessageKey &key) const;
    void setMiddleBlocked(bool blocked);
    // A message from the peer of a session window: brings a minimised window back (on the
    // peer's tab), or counts the message on the peer's tab while another tab is selected.
    void drawAttentionToSessionTab(const QString &peerId);

    QPointer<FFI> m_parent;
    mutable ChatUser m_me;
    mutable bool m_meNamed = false;
    MessageKey m_currentKey{QString(), -2};
    QList<std::pair<MessageKey, MessageBody>> m_messages;
    std::unique_ptr<TextEditingController> m_textController;
    bool m_isShowCMSidePage = false;
    bool m_sidePageBusy = false;
    std::shared_ptr<reactive::Rx<VoiceCallStatus>> m_voiceCallStatus;
    int m_unreadCount = 0;
    ChatOverlay m_overlay;
    QMetaObject::Connection m_overlayListener;
    QPointer<QObject> m_chatOverlayEntry;
    std::shared_ptr<reactive::Rx<bool>> m_chatWindowFocused;
    QPointF m_chatWindowPosition{20, 80};
};

} // namespace lv
