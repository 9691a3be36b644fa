#pragma once

#include "reactive/rx.h"
#include "ui/overlays/draggable.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>

namespace lv {

class ChatModel;
class WindowContext;

// What the floating chat window needs of the session's chat: its page, whether the chat window
// is active, how to hide it and where to report its moves.
struct ChatWindowBinding
{
    QWidget *chatPage = nullptr;
    std::shared_ptr<reactive::Rx<bool>> windowActive;
    std::function<void()> hide;
    std::function<void(QPointF)> setChatWindowPosition;
};

// The in-session chat window: a draggable frame (stored under the chat position) with a title
// bar that moves it, over the chat page. It stays inside the overlay and above an on-screen
// keyboard.
class DraggableChatWindow : public Draggable
{
    Q_OBJECT
public:
    static constexpr int kBarHeight = 38;
    static constexpr QRgb kBorderColour = 0x1F12161C;

    // overlay: where the frame floats (it becomes the frame's parent).
    DraggableChatWindow(WindowContext &context, QPointF chatInitPos, double width, double height,
                        ChatWindowBinding chat, QWidget *overlay);
    ~DraggableChatWindow() override;

    QWidget *titleBar() const { return m_bar; }

private:
    static Builder contentBuilder(WindowContext &context, ChatWindowBinding chat);

    QWidget *m_bar = nullptr;
};

// The page a floating chat window shows; the program's pages install the maker for their window.
struct ChatWindowSeams
{
    std::function<QWidget *(WindowContext &context, ChatModel &chat, QWidget *parent)> chatPage;

    static ChatWindowSeams &of(WindowContext &context);
};

// Opens the session's floating chat window (250 x 350) in overlay, first at position (window
// coordinates) when no place is stored yet: the frame over the chat page, bound to chat. A press
// anywhere in it makes it the page's active part again.
DraggableChatWindow *openChatWindow(WindowContext &context, ChatModel &chat, QWidget *overlay,
                                    QPointF position);

} // namespace lv
