/*
 * Builds the row of buttons at the right end of a tab bar and carries out what they ask for: a
 * menu of tabs that are out of sight, minimise, maximise or restore, and close. The row subscribes
 * to the tab controller's state and to the window's maximised state, so it also follows changes
 * made elsewhere. Work that has to wait runs in coroutines that take guarded pointers and test
 * them again after a suspension, because the panel or the window may be gone by then. The free
 * functions find a window's controller, toggle maximising, start a move and ask before several
 * tabs are closed.
 */
#include "desktop/tabs/window_action_panel.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "desktop/widgets/tabbar_theme.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/option_helpers.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/widgets/language_follower.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

namespace lv {

namespace {

constexpr char kConfirmClosingTabs[] = "enable-confirm-closing-tabs";
// Used both for the entry widget and for the menu item that holds it, so that the slot in the menu
// and the widget in it agree in height.
constexpr int kMenuEntryHeight = 32;

// One entry of the hidden-tabs menu: the tab's place and label, and a close glyph at the right
// end while the pointer is over the entry (when the tab has its own close action).
class HiddenTabEntry : public QWidget
{
public:
    // An empty onCloseTab makes an entry without a close glyph: painting, the cursor and the press
    // handling all test it.
    HiddenTabEntry(const QString &text, std::function<void()> onCloseTab, QWidget *parent)
        : QWidget(parent)
        , m_text(text)
        , m_onCloseTab(std::move(onCloseTab))
    {
        // Without tracking, move events arrive only while a button is held, and neither the cursor
        // nor the glyph's colour would follow a hovering pointer.
        setMouseTracking(true);
        setMinimumHeight(kMenuEntryHeight);
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override
    {
        // The 40 extra pixels cover the 26 that paintEvent keeps free for the glyph and leave 14
        // to spare: a text 100 wide asks for 140 by 32.
        return QSize(fontMetrics().horizontalAdvance(m_text) + 40, kMenuEntryHeight);
    }

    // A 16-pixel square, centred vertically and 6 pixels from the right edge: in an entry of 200
    // by 32 it starts at (178, 8). Painting and hit testing share it, so the glyph and its
    // clickable area cannot drift apart.
    QRect closeRect() const { return QRect(width() - 22, (height() - 16) / 2, 16, 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // The text stops 4 pixels short of the close square, and a longer label is elided there.
        // The room is kept even while the glyph is hidden, so the text does not shift when the
        // pointer enters.
        const QRect textRect = rect().adjusted(0, 0, m_onCloseTab ? -26 : 0, 0);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         fontMetrics().elidedText(m_text, Qt::ElideRight, textRect.width()));
        if (m_onCloseTab && underMouse()) {
            // A paint event carries no pointer position, so the cursor's global position is mapped
            // into the entry.
            const bool onClose = closeRect().contains(mapFromGlobal(QCursor::pos()));
            paintTabbarGlyph(painter, closeRect(), TabbarGlyph::close,
                             onClose ? QColor(Qt::red) : TabbarTheme::of(this).iconUnselected, 12);
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const bool onClose = m_onCloseTab && closeRect().contains(event->position().toPoint());
        setCursor(onClose ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
        // Left unaccepted so that the move goes on to the parent widget too.
        event->ignore();
    }
    void leaveEvent(QEvent *) override { update(); }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A press on the glyph is consumed here, and any other press is passed on to the parent.
        // The event is accepted before the callback runs, because the callback begins by popping
        // the menu that this entry sits in.
        if (m_onCloseTab && closeRect().contains(event->position().toPoint())) {
            event->accept();
            m_onCloseTab();
            return;
        }
        event->ignore();
    }

private:
    QString m_text;
    std::function<void()> m_onCloseTab;
};

} // namespace

// With compatibleUiMode the minimise, maximise and close pointers stay null, and without
// showMaximize the maximise pointer does, so users of the accessors must allow for null. The
// drop-down icon is made in every mode, which refresh() relies on.
WindowActionPanel::WindowActionPanel(DesktopTabController &controller, Options options,
                                     QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_options(std::move(options))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stretch takes the spare width and so pushes everything added after it to the right.
    row->addStretch(1);

    m_dropDown = new ActionIcon(QString(), TabbarGlyph::dropDown, this);
    // The tap itself brings no position, so the place of the press that began it is kept for
    // opening the menu there.
    connect(m_dropDown, &ActionIcon::pressStarted, this, [this](QPoint pos) { m_lastPress = pos; });
    connect(m_dropDown, &ActionIcon::tapped, this, [this] { showTabDropDown(m_lastPress); });
    row->addWidget(m_dropDown);
    if (m_options.tail)
        row->addWidget(m_options.tail);

    WindowContext *context = m_options.context;
    if (!m_options.compatibleUiMode) {
        m_minimize = new ActionIcon(QStringLiteral("Minimize"), TabbarGlyph::minimize, this);
        connect(m_minimize, &ActionIcon::tapped, this, [this] {
            if (WindowContext *ctx = m_options.context) {
                if (auto *window = tabWindowController(*ctx, m_options.isMainWindow))
                    window->minimize();
            }
        });
        row->addWidget(m_minimize);
        if (m_options.showMaximize) {
            m_maximize = new ActionIcon(QStringLiteral("Maximize"), TabbarGlyph::maximize, this);
            connect(m_maximize, &ActionIcon::tapped, this, [this] {
                if (WindowContext *ctx = m_options.context)
                    reactive::spawn(toggleMaximizeAndRecord(ctx, m_options.isMainWindow),
                                    "toggleMaximize");
            });
            row->addWidget(m_maximize);
            if (context) {
                auto follow = [this](bool maximized) {
                    m_maximize->setGlyph(maximized ? TabbarGlyph::restore : TabbarGlyph::maximize);
                    m_maximize->setTooltipText(maximized ? QStringLiteral("Restore")
                                                         : QStringLiteral("Maximize"));
                };
                context->stateGlobal().isMaximized.subscribe(this, follow);
                // Sets the button for the value the state already has: a window that is maximised
                // when the panel is made starts with the restore glyph.
                follow(context->stateGlobal().isMaximized.value());
            }
        }
        m_close = new ActionIcon(QStringLiteral("Close"), TabbarGlyph::close, this, true);
        connect(m_close, &ActionIcon::tapped, this, &WindowActionPanel::onCloseTapped);
        row->addWidget(m_close);
    }

    controller.state.subscribe(this, [this] { refresh(); });
    refresh();
}

WindowActionPanel::~WindowActionPanel()
{
    // The menu is opened on the window and not on this panel, so it is popped here explicitly.
    // m_menu is a QPointer and reads null once the route has been destroyed.
    if (m_menu)
        m_menu->pop();
}

PopupMenuRoute *WindowActionPanel::openTabMenu() const
{
    return m_menu;
}

void WindowActionPanel::setInvisibleTabKeys(const QStringList &keys)
{
    // The keys are stored as given, even those without a tab. existingInvisibleTabs() filters them
    // on each call, so the list needs no upkeep when a tab closes.
    m_invisible = keys;
    refresh();
}

QStringList WindowActionPanel::existingInvisibleTabs() const
{
    QStringList keys;
    // Walking the tabs instead of the stored keys gives the tab order and drops stale keys: tabs
    // a, b, c with stored keys c, x, a give a, c.
    for (const TabInfo &tab : m_controller.tabs()) {
        if (m_invisible.contains(tab.key))
            keys << tab.key;
    }
    return keys;
}

bool WindowActionPanel::isTabDropDownShown() const
{
    switch (m_controller.tabType) {
    case DesktopTabType::remoteScreen:
    case DesktopTabType::fileTransfer:
    case DesktopTabType::viewCamera:
    case DesktopTabType::portForward:
    case DesktopTabType::cm:
        break;
    default:
        return false;
    }
    // A single tab gets no drop-down even if its key is listed as hidden.
    return m_controller.length() > 1 && !existingInvisibleTabs().isEmpty();
}

void WindowActionPanel::refresh()
{
    m_dropDown->setVisible(isTabDropDownShown());
}

void WindowActionPanel::showTabDropDown(QPoint globalPos)
{
    QWidget *window = this->window();
    if (!window)
        return;
    // The close callbacks are built before the route exists, so they share this slot, which is
    // filled once the route is made. It holds a QPointer, so a callback that runs after the route
    // is destroyed pops nothing.
    auto scope = std::make_shared<QPointer<PopupMenuRoute>>();
    auto dismiss = [scope] {
        if (*scope)
            (*scope)->pop();
    };
    QList<PopupMenuItem> items;
    const QList<TabInfo> &tabs = m_controller.tabs();
    for (const QString &key : existingInvisibleTabs()) {
        const int index = m_controller.indexOf(key);
        const QString label = m_options.labelOf ? m_options.labelOf(key) : tabs.at(index).label;
        // The number is the tab's place among all tabs, not its place in this menu: hidden tabs at
        // indexes 3 and 5 read "4." and "6.". The label is inserted last, so a percent sign
        // followed by a digit inside it is not taken for a placeholder.
        const QString text = QStringLiteral("%1. %2").arg(index + 1).arg(label);
        std::function<void()> onCloseTab;
        if (tabs.at(index).onTabCloseButton) {
            // Tabs can move or close while the menu is open, so the callback keeps the key and
            // looks up the index when it runs. The controller is guarded for the same reason.
            QPointer<DesktopTabController> controller(&m_controller);
            onCloseTab = [controller, key, dismiss] {
                dismiss();
                if (!controller)
                    return;
                const int at = controller->indexOf(key);
                if (at < 0)
                    return;
                // Closing removes the tab and its callback from the list: call a copy.
                const std::function<void()> close = controller->tabs().at(at).onTabCloseButton;
                if (close)
                    close();
            };
        }
        PopupMenuItem item;
        item.height = kMenuEntryHeight;
        item.child = [text, onCloseTab](PopupMenuScope &, QWidget *parent) -> QWidget * {
            return new HiddenTabEntry(text, onCloseTab, parent);
        };
        QPointer<DesktopTabController> controller(&m_controller);
        item.onTap = [controller, key] {
            if (controller)
                controller->jumpToByKey(key);
        };
        items << item;
    }
    // With no entry to show, no route is made and m_menu keeps its value.
    if (items.isEmpty())
        return;
    // The route is anchored to an empty rectangle at the press, in the window's own coordinates.
    const QPointF local = window->mapFromGlobal(QPointF(globalPos));
    auto *route = new PopupMenuRoute(window, items, QRectF(local, QSizeF(0, 0)), std::nullopt);
    *scope = route;
    m_menu = route;
}

void WindowActionPanel::onCloseTapped()
{
    // runClose is static and gets a guarded pointer, so it can notice that the panel was destroyed
    // while it was suspended.
    reactive::spawn(runClose(this), "window close button");
}

QCoro::Task<void> WindowActionPanel::runClose(QPointer<WindowActionPanel> self)
{
    if (!self)
        co_return;
    if (self->m_options.onClose) {
        // The copy lives in the coroutine's frame, so the callable survives even if the panel and
        // its options are destroyed during the await.
        const WindowCloseCallback callback = self->m_options.onClose;
        const std::optional<bool> answer = co_await callback();
        // An empty optional does not compare equal to false, so only an explicit false keeps the
        // window open. Testing for a missing or false answer alike would block callbacks that
        // return nothing.
        if (!self || answer == false)
            co_return;
    }
    // One turn later, so that whatever the callback changed has settled.
    co_await reactive::delay(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    WindowContext *context = self->m_options.context;
    if (!context)
        co_return;
    // A close request, not a close: the window's close event decides (it hides session windows).
    if (auto *window = tabWindowController(*context, self->m_options.isMainWindow)) {
        if (QWidget *widget = window->widget())
            widget->close();
    }
}

QCoro::Task<void> WindowActionPanel::toggleMaximizeAndRecord(QPointer<WindowContext> context,
                                                             bool isMainWindow)
{
    const bool maximized = co_await toggleMaximize(context, isMainWindow);
    // The context is tested again because the window may have gone during the await.
    if (context)
        context->stateGlobal().setMaximized(maximized);
}

platform::WindowController *tabWindowController(WindowContext &context, bool isMainWindow)
{
    if (isMainWindow) {
        // A throw becomes null, so that callers have one test to make whichever kind of window
        // they ask for.
        try {
            return &context.controller();
        } catch (const std::exception &) {
            return nullptr;
        }
    }
    // The context's own window id stands in while currentWindowId is unset.
    return context.multiWindow().controller(context.currentWindowId.value_or(context.windowId()));
}

QCoro::Task<bool> toggleMaximize(QPointer<WindowContext> context, bool isMainWindow)
{
    if (!context)
        co_return false;
    platform::WindowController *window = tabWindowController(*context, isMainWindow);
    if (!window)
        co_return false;
    StateGlobal &state = context->stateGlobal();
    // Full screen is tested before the maximised state: the first call on a full-screen main
    // window only leaves full screen and answers false, and it takes another call to change
    // maximising. A window that is not the main one skips this branch.
    if (isMainWindow && window->isFullScreen()) {
        window->setFullScreen(false);
        state.setMaximized(false);
        co_return false;
    }
    if (window->isMaximized()) {
        window->unmaximize();
        state.setMaximized(false);
        co_return false;
    }
    window->maximize();
    state.setMaximized(true);
    co_return true;
}

void startDragging(WindowContext &context, bool isMainWindow)
{
    platform::WindowController *window = tabWindowController(context, isMainWindow);
    if (!window || !window->widget())
        return;
    // The move needs a native window handle, and a widget without one is left where it is. From
    // here the window system follows the pointer.
    if (QWindow *handle = window->widget()->windowHandle())
        handle->startSystemMove();
}

namespace {

// The words of a check box that wrap; a click on them toggles the box, as its own text would.
class BoxText : public QLabel
{
public:
    explicit BoxText(QCheckBox *box)
        : m_box(box)
    {
        setObjectName(QStringLiteral("CheckBoxText"));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release counts only if it happens over the label, so a press can be called off by
        // dragging away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            m_box)
            m_box->toggle();
    }

private:
    QPointer<QCheckBox> m_box;
};

// A core that refuses to store the preference is logged; the close it came with goes on.
QCoro::Task<void> storeConfirmClosingTabs(QPointer<WindowContext> context, QString value)
{
    if (!context)
        co_return;
    const QString key = QLatin1String(kConfirmClosingTabs);
    // Caught here so that a failed store ends this task quietly instead of reaching whoever
    // spawned it.
    try {
        co_await context->platformFFI().ffiBind().mainSetLocalOption(key, value);
    } catch (const std::exception &e) {
        qCWarning(lcTabs) << "Cannot store whether to ask before closing tabs:" << e.what();
    }
}

} // namespace

QCoro::Task<bool> closeConfirmDialog(QPointer<OverlayDialogManager> manager)
{
    if (!manager)
        co_return false;
    QPointer<WindowContext> context = &manager->context();
    // Shared between the check box, which writes it, and the code after the await, which reads it
    // when the dialog's widgets may already be gone. The box starts ticked.
    auto confirmAgain = std::make_shared<bool>(true);
    WindowContext *owner = &manager->context();
    const DialogBuilder<bool> builder = [confirmAgain, owner](const DialogSetState &,
                                                              const DialogClose<bool> &close,
                                                              QWidget *) -> QWidget * {
        WindowContext &ctx = *owner;
        auto *title = new QWidget;
        auto *titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->setSpacing(10);
        auto *icon = new QLabel;
        QPixmap warning(28, 28);
        warning.fill(Qt::transparent);
        QPainter p(&warning);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Qt::red));
        p.drawPolygon(QPolygonF({QPointF(14, 2), QPointF(27, 26), QPointF(1, 26)}));
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        p.drawPoint(QPointF(14, 22));
        // The painter would otherwise stay active on the pixmap until the end of the builder, so
        // it is ended before the label takes the picture.
        p.end();
        icon->setPixmap(warning);
        titleRow->addWidget(icon);
        auto *heading = setTranslatedText(new QLabel, ctx, QStringLiteral("Warning"));
        heading->setTextFormat(Qt::PlainText);
        titleRow->addWidget(heading);
        titleRow->addStretch(1);

        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        auto *question =
            setTranslatedText(new QLabel, ctx, QStringLiteral("Disconnect all devices?"));
        question->setTextFormat(Qt::PlainText);
        question->setWordWrap(true);
        column->addWidget(question);
        // The box's words wrap: the question also fits a narrow window (the connection
        // manager's is 300 wide), where a box's own text would be cut off.
        auto *boxRow = new QWidget;
        auto *boxLayout = new QHBoxLayout(boxRow);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(6);
        auto *box = new QCheckBox(boxRow);
        box->setChecked(*confirmAgain);
        QObject::connect(box, &QCheckBox::toggled, [confirmAgain](bool on) { *confirmAgain = on; });
        auto *boxText = new BoxText(box);
        setTranslatedText(boxText, ctx, QStringLiteral("Confirm before closing multiple tabs"));
        // The box has no text of its own, so assistive tools get the words from here.
        box->setAccessibleName(boxText->text());
        boxLayout->addWidget(box, 0, Qt::AlignTop);
        boxLayout->addWidget(boxText, 1);
        column->addWidget(boxRow);

        auto submit = [close] {
            close(true);
        };
        // Cancel closes without a value, as the dialog's own onCancel does. The answer then stays
        // empty, which counts as a refusal below.
        QPushButton *cancel =
            dialogButton(ctx, QStringLiteral("Cancel"), [close] { close(); }, {.isOutline = true});
        QPushButton *ok = dialogButton(ctx, QStringLiteral("OK"), submit);
        return new CustomAlertDialog({.title = title,
                                      .content = content,
                                      .actions = {cancel, ok},
                                      .onSubmit = submit,
                                      .onCancel = [close] {
                                          close();
                                      }});
    };
    std::optional<bool> answer;
    // If the dialog cannot be shown, nobody has confirmed anything, so the answer is false.
    try {
        answer = co_await manager->show<bool>(builder);
    } catch (const std::exception &e) {
        qCWarning(lcTabs) << "Cannot ask before closing the tabs:" << e.what();
        co_return false;
    }
    // An empty answer also differs from true. Returning here means that a cancelled dialog stores
    // nothing, even if the box was unticked first.
    if (answer != true || !context)
        co_return false;
    // Unticking the box turns the question off for later closes. The user asked to close: the
    // close goes on at once, and the program's end waits for the preference only so long.
    const QString key = QLatin1String(kConfirmClosingTabs);
    reactive::spawnClosing(
        storeConfirmClosingTabs(context, bool2option(*context, key, *confirmAgain)),
        "store whether to ask before closing tabs");
    co_return true;
}

} // namespace lv
