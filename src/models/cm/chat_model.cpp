#include "models/cm/chat_model.h"

#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/cm/server_model.h"
#include "models/common/common.h"
#include "models/common/text_editing_controller.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/session_records.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"

#include <QLoggingCategory>
#include <QUuid>

namespace lv {

Q_LOGGING_CATEGORY(lcChat, "lumivane.chat")

bool MessageKey::isOut() const
{
    return connId == ChatModel::kClientModeID;
}

bool MessageKey::operator==(const MessageKey &other) const
{
    return peerId == other.peerId && isOut() == other.isOut();
}

ChatModel::ChatModel(FFI *parent)
    : QObject(parent)
    , m_parent(parent)
    , m_textController(std::make_unique<TextEditingController>())
    , m_voiceCallStatus(
          std::make_shared<reactive::Rx<VoiceCallStatus>>(VoiceCallStatus::notStarted))
    , m_chatWindowFocused(std::make_shared<reactive::Rx<bool>>(true))
{
    m_me.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_me.name = QStringLiteral("Me");
}

const ChatUser &ChatModel::me() const
{
    if (!std::exchange(m_meNamed, true) && m_parent)
        m_me.name = translate(m_parent->context(), QStringLiteral("Me"));
    return m_me;
}

ChatModel::~ChatModel() = default;

int ChatModel::indexOf(const MessageKey &key) const
{
    for (int i = 0; i < m_messages.size(); ++i) {
        if (m_messages[i].first == key)
            return i;
    }
    return -1;
}

const MessageBody *ChatModel::conversation(const MessageKey &key) const
{
    const int index = indexOf(key);
    return index < 0 ? nullptr : &m_messages[index].second;
}

const ChatUser *ChatModel::currentUser() const
{
    const MessageBody *body = conversation(m_currentKey);
    return body ? &body->chatUser : nullptr;
}

void ChatModel::updateConnIdOfKey(const MessageKey &key)
{
    const int index = indexOf(key);
    if (index >= 0 && m_messages[index].first.connId != key.connId) {
        // The conversation now carries the new connection id and moves to the end.
        auto entry = m_messages.takeAt(index);
        entry.first = key;
        m_messages.append(std::move(entry));
    }
    if (m_currentKey == key || m_currentKey.peerId.isEmpty())
        m_currentKey = key;
}

void ChatModel::changeCurrentKey(const MessageKey &key)
{
    updateConnIdOfKey(key);
    QString name;
    if (m_parent) {
        if (key.isOut()) {
            name = m_parent->ffiModel->pi().username;
        } else {
            const ServerModel *server = m_parent->serverModelIfMade();
            for (const auto &client :
                 server ? server->clients() : QList<std::shared_ptr<Client>>()) {
                if (client->peerId == key.peerId) {
                    name = client->name;
                    break;
                }
            }
        }
    }
    const int index = indexOf(key);
    if (index < 0)
        m_messages.append({key, MessageBody{ChatUser{key.peerId, name}, {}}});
    else if (!name.isEmpty())
        m_messages[index].second.chatUser.name = name;
    m_currentKey = key;
    emit changed();
}

void ChatModel::insertMessage(const MessageKey &key, const ChatMessage &message)
{
    updateConnIdOfKey(key);
    int index = indexOf(key);
    if (index < 0) {
        m_messages.append({key, MessageBody{message.author, {}}});
        index = int(m_messages.size()) - 1;
    }
    m_messages[index].second.messages.prepend(message);
}

void ChatModel::send(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    insertMessage(m_currentKey, ChatMessage{me(), trimmed, QDateTime::currentDateTime()});
    if (m_parent) {
        bridge::LumivaneImpl &core = m_parent->context().platformFFI().ffiBind();
        if (m_currentKey.connId == kClientModeID)
            reactive::spawn(reactive::awaitCall(core.sessionSendChat(m_parent->sessionId, trimmed)),
                            "send chat");
        else
            reactive::spawn(reactive::awaitCall(core.cmSendChat(m_currentKey.connId, trimmed)),
                            "send chat");
    }
    emit changed();
    if (viewHooks.focusInput)
        viewHooks.focusInput();
}

void ChatModel::sendInput()
{
    const QString text = m_textController->text();
    if (text.isEmpty())
        return;
    send(text);
    m_textController->setText(QString());
}

void ChatModel::receive(int id, const QString &text)
{
    if (!m_parent) {
        qCDebug(lcChat) << "Failed to receive msg, session state is null";
        return;
    }
    if (text.isEmpty())
        return;
    ServerModel *server = m_parent->serverModelIfMade();
    if (server)
        server->askShowWindow();
    QString peerId;
    if (id == kClientModeID) {
        peerId = m_parent->id;
    } else if (const auto client = server ? server->clientById(id) : nullptr) {
        peerId = client->peerId;
    } else {
        qCDebug(lcChat) << "Failed to receive msg, peerId is null";
        return;
    }
    const MessageKey key{peerId, id};
    showChatPage(key);
    ChatUser author;
    if (id == kClientModeID) {
        author = ChatUser{peerId, m_parent->ffiModel->pi().username};
        drawAttentionToSessionTab(peerId);
    } else {
        const auto client = server ? server->clientById(id) : nullptr;
        if (!client) {
            qCDebug(lcChat) << "Failed to receive msg, client is null";
            return;
        }
        server->bringWindowOnTop();
        const int selected = server->selectedIndex();
        const bool isSelected = selected >= 0 && selected < server->clients().size() &&
                                server->clients()[selected]->id == id;
        const bool typing = viewHooks.inputHasFocus && viewHooks.inputHasFocus();
        if (isSelected || !typing) {
            server->jumpTo(id);
        } else {
            client->unreadChatMessageCount += 1;
            server->notifyClientChanged(id);
        }
        author = ChatUser{client->peerId, client->name};
    }
    insertMessage(key, ChatMessage{author, text, QDateTime::currentDateTime()});
    if (id == kClientModeID || m_currentKey.peerId.isEmpty())
        m_currentKey = key;
    emit changed();
}

void ChatModel::drawAttentionToSessionTab(const QString &peerId)
{
    WindowContext &context = m_parent->context();
    const auto tabs = context.registry().tryFind<TabCloser>();
    if (!tabs)
        return;
    const int index = tabs->indexOf(peerId);
    const bool elsewhere = index >= 0 && index != tabs->selected();
    const int windowId = context.windowId();
    const platform::WindowController *window = context.multiWindow().controller(windowId);
    if (window && window->isMinimized()) {
        // The user is away from the window: it comes back showing the peer who wrote.
        reactive::spawn(context.lumiVaneWinManager().windowOnTop(windowId), "windowOnTop");
        if (elsewhere)
            tabs->jumpToByKey(peerId);
    } else if (elsewhere) {
        // The user is looking at another session: the peer's tab counts what it missed until
        // it is selected.
        if (auto unread = UnreadChatCountState::tryFind(context.registry(), peerId))
            unread->set(unread->value() + 1);
    }
}

void ChatModel::onVoiceCallWaiting()
{
    m_voiceCallStatus->set(VoiceCallStatus::waitingForResponse);
}

void ChatModel::onVoiceCallStarted()
{
    m_voiceCallStatus->set(VoiceCallStatus::connected);
}

void ChatModel::onVoiceCallClosed()
{
    m_voiceCallStatus->set(VoiceCallStatus::notStarted);
}

void ChatModel::onVoiceCallIncoming()
{
    if (isConnManager)
        m_voiceCallStatus->set(VoiceCallStatus::incoming);
}

void ChatModel::showChatPage(const MessageKey &key)
{
    if (isConnManager) {
        // Opening the side page shows the window: not once its close has begun, whose
        // connections are closing out of sight. The message itself is kept.
        const ServerModel *server = m_parent ? m_parent->serverModelIfMade() : nullptr;
        if (server && server->isClosing())
            return;
        if (!m_isShowCMSidePage)
            toggleCMChatPage(key);
    } else if (!chatWindowShown()) {
        toggleChatOverlay();
    }
}

void ChatModel::toggleCMChatPage(const MessageKey &key)
{
    if (m_parent) {
        ChatModel *global = m_parent->context().globalFFI().chatModel();
        if (!(global->currentKey() == key))
            global->changeCurrentKey(key);
    }
    toggleCMSidePage();
}

void ChatModel::toggleCMFilePage()
{
    toggleCMSidePage();
}

bool ChatModel::toggleCMSidePage()
{
    if (m_sidePageBusy)
        return false;
    m_sidePageBusy = true;
    if (m_isShowCMSidePage) {
        m_isShowCMSidePage = false;
        emit changed();
        if (viewHooks.setCmSidePage)
            viewHooks.setCmSidePage(false);
    } else {
        if (ServerModel *server = m_parent ? m_parent->serverModelIfMade() : nullptr) {
            const int selected = server->selectedIndex();
            if (selected >= 0 && selected < server->clients().size()) {
                const auto &client = server->clients()[selected];
                if (client->unreadChatMessageCount != 0) {
                    client->unreadChatMessageCount = 0;
                    server->notifyClientChanged(client->id);
                }
            }
        }
        if (viewHooks.focusInput)
            viewHooks.focusInput();
        // The keys typed right after the chat button are the chat's, from the moment the page
        // shows; the asked focus would come only a moment later.
        if (viewHooks.focusInputNow)
            viewHooks.focusInputNow();
        if (viewHooks.setCmSidePage)
            viewHooks.setCmSidePage(true);
        m_isShowCMSidePage = true;
        emit changed();
    }
    m_sidePageBusy = false;
    return true;
}

void ChatModel::toggleChatOverlay(std::optional<QPointF> chatInitPos)
{
    if (chatWindowShown())
        hideChatWindowOverlay();
    else
        showChatWindowOverlay(chatInitPos);
}

void ChatModel::setMiddleBlocked(bool blocked)
{
    if (m_overlay.middleBlocked)
        m_overlay.middleBlocked->set(blocked);
}

void ChatModel::showChatWindowOverlay(std::optional<QPointF> chatInitPos)
{
    if (chatWindowShown())
        return;
    m_chatWindowFocused->set(true);
    setMiddleBlocked(true);
    if (!m_overlay.insertChatWindow)
        return;
    QObject *window = m_overlay.insertChatWindow(chatInitPos.value_or(m_chatWindowPosition));
    if (!window)
        return;
    m_chatOverlayEntry = window;
    if (viewHooks.focusInput)
        viewHooks.focusInput();
    // The keys typed right after "Text chat" are the chat's: until the asked focus comes they
    // would go to whatever the closing menu handed them to (the chat window's close button, whose
    // Space closes the chat again).
    if (viewHooks.focusInputNow)
        viewHooks.focusInputNow();
}

void ChatModel::hideChatWindowOverlay()
{
    if (!chatWindowShown())
        return;
    setMiddleBlocked(false);
    QObject *window = m_chatOverlayEntry.data();
    m_chatOverlayEntry.clear();
    if (m_overlay.removeChatWindow)
        m_overlay.removeChatWindow(window);
    else
        window->deleteLater();
}

void ChatModel::setOverlayState(ChatOverlay overlay)
{
    reactive::RxBase::unsubscribe(m_overlayListener);
    m_overlay = std::move(overlay);
    if (m_overlay.middleBlocked) {
        m_overlayListener = m_overlay.middleBlocked->subscribe(this, [this](bool blocked) {
            if (!blocked)
                m_chatWindowFocused->set(false);
        });
    }
}

void ChatModel::chatWindowPressed()
{
    if (m_chatWindowFocused->value())
        return;
    m_chatWindowFocused->set(true);
    setMiddleBlocked(true);
}

void ChatModel::setChatWindowPosition(QPointF position)
{
    m_chatWindowPosition = position;
    emit changed();
}

void ChatModel::close()
{
    hideChatWindowOverlay();
    emit changed();
}

} // namespace lv
