/*
 * Builds the floating chat window and opens it in an overlay. openChatWindow packs what the window
 * needs from the chat model into a ChatWindowBinding; the constructor turns that into a builder
 * for the base class, which lays out title bar, rule and chat page in one frame. Moves and the
 * close button go back to the model through the binding's callbacks, while the active state comes
 * the other way and dims the title. An application-wide event filter, living as long as the
 * window, reports presses inside it.
 */
#include "ui/overlays/draggable_chat_window.h"

#include "context/window_context.h"
#include "models/cm/chat_model.h"
#include "models/common/common.h"
#include "reactive/registry.h"
#include "ui/overlays/blockable_overlay.h"
#include "ui/overlays/draggable.h"
#include "ui/overlays/draggable_positions.h"
#include "ui/theme.h"
#include "ui/widgets/custom_app_bar.h"
#include "ui/widgets/language_follower.h"

#include <QApplication>
#include <QMouseEvent>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// An outlined chat bubble in the theme's primary colour.
class ChatBubbleIcon : public QWidget
{
public:
    explicit ChatBubbleIcon(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor colour = MyTheme::of(this).primary;
        // A theme without a primary colour gives an invalid QColor, so the palette's highlight
        // colour stands in.
        if (!colour.isValid())
            colour = palette().color(QPalette::Highlight);
        p.setPen(QPen(colour, 1.6));
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2.5, 3, 15, 11), 2, 2);
        // The tail hangs from the bubble's bottom edge (y = 3 + 11 = 14): down to 17.5 at x 5.5,
        // then slanting back up to the edge at x 9.
        bubble.moveTo(5.5, 14);
        bubble.lineTo(5.5, 17.5);
        bubble.lineTo(9, 14);
        p.drawPath(bubble);
    }
};

// The frame's look: a 1-pixel border around the bar and the page.
class ChatFrame : public QWidget
{
public:
    explicit ChatFrame(QWidget *parent)
        : QWidget(parent)
    {
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.setPen(QColor::fromRgba(DraggableChatWindow::kBorderColour));
        // A one-pixel pen draws the right and bottom lines just outside the rectangle it is given.
        // Shrinking by one keeps them in the widget: a 250 x 350 frame is drawn as 249 x 349.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

namespace {

// The chat position, set to the first place when none is stored yet.
DraggableKeyPosition &chatPosition(WindowContext &context, QPointF chatInitPos)
{
    auto &position = DraggablePositions::of(context).chat;
    // update() also starts the delayed store, so the first place gets saved even if the user never
    // drags the window.
    if (position.isInvalid())
        position.update(chatInitPos);
    return position;
}

} // namespace

// chatPosition runs in the initialiser list, so the base class is handed a position that has
// already been given a place.
DraggableChatWindow::DraggableChatWindow(WindowContext &context, QPointF chatInitPos, double width,
                                         double height, ChatWindowBinding chat, QWidget *overlay)
    : Draggable(chatPosition(context, chatInitPos), width, height, true, true,
                contentBuilder(context, chat), overlay)
{
    // An empty std::function would throw when called, so a binding without this callback gets no
    // connection.
    if (chat.setChatWindowPosition)
        connect(this, &Draggable::moved, this, chat.setChatWindowPosition);
    // The builder is static and returns only the frame, so the bar is looked up by the object name
    // given there. The two names must stay equal, or titleBar() returns null.
    m_bar = findChild<CustomAppBar *>(QStringLiteral("chatTitleBar"));
}

Draggable::Builder DraggableChatWindow::contentBuilder(WindowContext &context,
                                                       ChatWindowBinding chat)
{
    // The builder keeps its own copy of the binding but only a guarded pointer to the context,
    // which it checks before each use.
    const QPointer<WindowContext> window(&context);
    return [window, chat](QWidget *parent, PanHandler onPan) -> QWidget * {
        auto *frame = new ChatFrame(parent);
        auto *column = new QVBoxLayout(frame);
        // Leaves free the one-pixel border that ChatFrame paints; without it the bar and page
        // would cover the lines.
        column->setContentsMargins(1, 1, 1, 1);
        column->setSpacing(0);

        auto *bar = new CustomAppBar(frame);
        QObject::connect(bar, &CustomAppBar::panned, frame, onPan);
        bar->setObjectName(QStringLiteral("chatTitleBar"));
        bar->setFixedHeight(kBarHeight);
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(15, 8, 2, 8);
        row->setSpacing(6);
        auto *lead = new QWidget(bar);
        auto *leadRow = new QHBoxLayout(lead);
        leadRow->setContentsMargins(0, 0, 0, 0);
        leadRow->setSpacing(6);
        leadRow->addWidget(new ChatBubbleIcon(lead));
        auto *label = new QLabel(lead);
        label->setTextFormat(Qt::PlainText);
        if (window)
            setTranslatedText(label, *window, QStringLiteral("Chat"));
        leadRow->addWidget(label);
        // Presses on the icon and label pass through to the bar, so the window can be dragged by
        // its title too.
        lead->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The effect sits on the icon and label alone, so the close button stays at full strength
        // while the chat is inactive. The widget owns the effect.
        auto *opacity = new QGraphicsOpacityEffect(lead);
        lead->setGraphicsEffect(opacity);
        row->addWidget(lead);
        row->addStretch(1);
        auto *close = new QToolButton(bar);
        close->setObjectName(QStringLiteral("chatCloseButton"));
        close->setText(QStringLiteral("✕"));
        if (window)
            setTranslatedToolTip(close, *window, QStringLiteral("Close"));
        close->setAutoRaise(true);
        close->setFixedSize(32, 32);
        QFont glyph = close->font();
        glyph.setPixelSize(12);
        close->setFont(glyph);
        row->addWidget(close);
        if (chat.hide)
            QObject::connect(close, &QToolButton::clicked, close, chat.hide);
        column->addWidget(bar);

        // The bar's bottom border: the hint colour at 40 %.
        auto *rule = new QWidget(frame);
        rule->setFixedHeight(1);
        QColor hint = MyTheme::of(parent).hintColor;
        // Scales the alpha the hint colour already has: 0.5 becomes 0.2. The name below must be
        // HexArgb, as the default form drops the alpha.
        hint.setAlphaF(hint.alphaF() * 0.4);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(hint.name(QColor::HexArgb)));
        column->addWidget(rule);

        if (chat.chatPage) {
            // The page arrives without a parent; from here the frame owns it and deletes it with
            // itself.
            chat.chatPage->setParent(frame);
            column->addWidget(chat.chatPage, 1);
        } else {
            // Without a page the stretch takes the free height and holds the bar at the top.
            column->addStretch(1);
        }

        auto applyActive = [opacity](bool active) {
            opacity->setOpacity(active ? 1.0 : 0.4);
        };
        if (chat.windowActive) {
            // Sets the opacity from the present value at once; the subscription then brings the
            // later changes.
            applyActive(chat.windowActive->value());
            chat.windowActive->subscribe(opacity, applyActive);
        } else {
            applyActive(true);
        }
        // The window hands its theme's palette down only to the widgets it holds when the theme
        // is applied: a chat opened later would keep the application's light one. The chat takes
        // its window's theme now and at every change.
        auto followTheme = [frame] {
            frame->setPalette(MyTheme::of(frame).palette);
        };
        followTheme();
        // With the frame as context object the connection ends when the frame is destroyed, so
        // followTheme cannot run on a deleted frame.
        if (window)
            QObject::connect(&ThemeController::of(*window), &ThemeController::changed, frame,
                             followTheme);
        return frame;
    };
}

DraggableChatWindow::~DraggableChatWindow() = default;

namespace {

// Tells the chat model of every press inside the chat window, wherever in it (children take
// presses before the frame would see them).
class ChatWindowPresses : public QObject
{
public:
    ChatWindowPresses(ChatModel &chat, QWidget *window)
        : QObject(window)
        , m_chat(&chat)
        , m_window(window)
    {
        // A filter on the application sees events before their receivers do, including those for
        // widgets added to the page later, so no filter per child is needed.
        qApp->installEventFilter(this);
    }
    ~ChatWindowPresses() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && m_chat && m_window) {
            auto *widget = qobject_cast<QWidget *>(watched);
            // isAncestorOf is true only within one window, so presses in a menu or dialog opened
            // from the chat do not count. A press that a child ignores is offered to its parents
            // in turn, so one press may be reported more than once.
            if (widget && (widget == m_window || m_window->isAncestorOf(widget)))
                m_chat->chatWindowPressed();
        }
        // The filter only watches: returning true would swallow the press, and the events of every
        // other widget with it.
        return false;
    }

private:
    QPointer<ChatModel> m_chat;
    QPointer<QWidget> m_window;
};

constexpr double kChatWindowWidth = 250;
constexpr double kChatWindowHeight = 350;

} // namespace

ChatWindowSeams &ChatWindowSeams::of(WindowContext &context)
{
    reactive::Registry &registry = context.registry();
    // Made at the first request and then shared, so a page maker installed through one call is the
    // one openChatWindow finds in a later call.
    if (auto found = registry.tryFind<ChatWindowSeams>())
        return *found;
    return *registry.putPermanent(QString(), std::make_shared<ChatWindowSeams>());
}

DraggableChatWindow *openChatWindow(WindowContext &context, ChatModel &chat, QWidget *overlay,
                                    QPointF position)
{
    if (!overlay)
        return nullptr;
    // The model keeps places in window coordinates, the frame in its overlay's.
    const QPointF offset(overlay->mapTo(overlay->window(), QPoint(0, 0)));
    ChatWindowBinding binding;
    // The maker is optional and is passed no parent, because the frame does not exist yet; the
    // builder adopts the page.
    if (const auto &makePage = ChatWindowSeams::of(context).chatPage)
        binding.chatPage = makePage(context, chat, nullptr);
    binding.windowActive = chat.chatWindowFocused();
    // The callbacks below are kept by the window's widgets, which may outlive the model; the
    // guarded pointer turns late calls into no-ops.
    const QPointer<ChatModel> model(&chat);
    binding.hide = [model] {
        if (model)
            model->hideChatWindowOverlay();
    };
    // Undoes the shift applied at opening. With the overlay at (0, 40) in its window, a requested
    // (100, 200) is placed at (100, 160), and a move to (100, 160) is reported as (100, 200). The
    // offset is measured once, at opening.
    binding.setChatWindowPosition = [model, offset](QPointF at) {
        if (model)
            model->setChatWindowPosition(at + offset);
    };
    auto *window = new DraggableChatWindow(context, position - offset, kChatWindowWidth,
                                           kChatWindowHeight, std::move(binding), overlay);
    window->setObjectName(QStringLiteral("ChatWindow"));
    // The window is the filter's parent and deletes it, so the pointer need not be kept.
    new ChatWindowPresses(chat, window);
    // A BlockableOverlay takes the window as one of its entries; in any other widget it is shown
    // and put on top here.
    if (auto *host = qobject_cast<BlockableOverlay *>(overlay)) {
        host->insertEntry(window);
    } else {
        window->show();
        window->raise();
    }
    return window;
}

} // namespace lv
