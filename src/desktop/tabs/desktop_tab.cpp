/*
 * Builds the frame of a tabbed window, with helpers that place, title and close such windows. The
 * controller's state drives it: a change runs syncPages, which matches the page stack to the tabs,
 * then updateBarVisibility, and the controller selects a page through the jumpToPage function
 * installed by the constructor. Mouse events on the bar go through eventFilter, which tells window
 * drags from taps; two quick taps lead from onBarTap to toggleFromTap. The controller owns the
 * pages, so the destructor releases them before deleting its widgets. Coroutines hold pages and
 * contexts in QPointers, since either may go during a wait.
 */
#include "desktop/tabs/desktop_tab.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/tabs/window_resize_area.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/option_helpers.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "ui/widgets/app_images.h"
#include "ui/widgets/window_border.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace lv {

namespace {

// Closes every tab of a window through closeAll, or clears them at once without one.
QCoro::Task<void> closeTabs(std::shared_ptr<DesktopTabController> controller,
                            std::function<QCoro::Task<void>()> closeAll)
{
    // Both parameters are held by value, so the controller and the callback outlive the wait even
    // if the window's page is destroyed by the closing.
    if (closeAll)
        co_await closeAll();
    else
        controller->clear();
}

} // namespace

// Builds the bar (icon, strip, action panel) above the page area and then ties the frame to the
// controller. The order matters: the strip comes before the panel, which asks it for labels, and
// the stack exists before the jump function and the subscriptions that use it.
DesktopTab::DesktopTab(WindowContext &context, std::shared_ptr<DesktopTabController> controller,
                       Options options, QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
    , m_controller(std::move(controller))
    , m_options(std::move(options))
{
    const bool compatible = kUseCompatibleUiMode(context);
    const bool mainType = m_controller->tabType == DesktopTabType::main;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("tabBar"));
    m_bar->setFixedHeight(kBarHeight);
    // The bar and its row are both watched, because a press on free space lands on the row, which
    // covers the bar, and eventFilter has to see it there.
    m_bar->installEventFilter(this);
    auto *barColumn = new QVBoxLayout(m_bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    auto *rowWidget = new QWidget(m_bar);
    // In a main window the row gives up one pixel to the divider below it: 27 + 1 = 28, so the bar
    // keeps kBarHeight either way.
    rowWidget->setFixedHeight(mainType ? kBarHeight - 1 : kBarHeight);
    rowWidget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    rowWidget->installEventFilter(this);
    barColumn->addWidget(rowWidget);
    if (mainType) {
        auto *divider = new QFrame(m_bar);
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        barColumn->addWidget(divider);
    }
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (!compatible) {
        row->addSpacing(5);
        m_appIcon = new QLabel(rowWidget);
        m_appIcon->setPixmap(loadIcon(16));
        m_appIcon->setFixedSize(16, 16);
        // Lets presses on the icon fall through to the row, so the window can be dragged by it
        // too.
        m_appIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_appIcon);
        row->addSpacing(10);
    }

    DesktopTabStrip::Options stripOptions;
    stripOptions.labelGetter = m_options.labelGetter;
    stripOptions.decoration = m_options.tabBuilder;
    stripOptions.maxLabelWidth =
        m_options.maxLabelWidth.value_or(DesktopTabStrip::kDefaultMaxLabelWidth);
    stripOptions.selectedBorderColor = m_options.selectedBorderColor;
    m_strip = new DesktopTabStrip(*m_controller, stripOptions, rowWidget);
    row->addWidget(m_strip, 1);
    row->addSpacing(10);
    // Later changes in the strip reach both the public value and the panel from here. The starting
    // set is copied by hand further down, once the panel exists.
    connect(m_strip, &DesktopTabStrip::invisibleTabKeysChanged, this,
            [this](const QStringList &keys) {
                invisibleTabKeys.set(keys);
                m_panel->setInvisibleTabKeys(keys);
            });
    if (m_options.tabMenuBuilder) {
        connect(m_strip, &DesktopTabStrip::tabMenuRequested, this,
                [this](const QString &key, QPoint globalPos) {
                    const auto builder = m_options.tabMenuBuilder;
                    showRightMenu(
                        this,
                        [builder, key](std::function<void()> dismiss) {
                            return builder(key, std::move(dismiss));
                        },
                        globalPos);
                });
    }

    WindowActionPanel::Options panelOptions;
    panelOptions.context = &context;
    panelOptions.isMainWindow = isMainWindow();
    panelOptions.compatibleUiMode = compatible;
    panelOptions.showMaximize = m_options.showMaximize;
    panelOptions.tail = m_options.tail;
    // The panel gets a close callback only when the window has one. It goes through
    // askBeforeClose, so that closes overlapping an earlier question are handled in one place.
    if (m_options.onWindowCloseButton) {
        panelOptions.onClose = [self = QPointer<DesktopTab>(this)] {
            return askBeforeClose(self);
        };
    }
    panelOptions.labelOf = [this](const QString &key) {
        return m_strip->shownLabel(key);
    };
    m_panel = new WindowActionPanel(*m_controller, panelOptions, rowWidget);
    row->addWidget(m_panel);
    // Brings the value and the new panel up to what the strip already found, since the signal
    // reports only changes.
    invisibleTabKeys.set(m_strip->invisibleTabKeys());
    m_panel->setInvisibleTabKeys(m_strip->invisibleTabKeys());
    column->addWidget(m_bar);

    m_stack = new QStackedWidget;
    auto *container = new QWidget;
    auto *containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->addWidget(m_stack);
    if (m_controller->tabType == DesktopTabType::remoteScreen) {
        container->setObjectName(QStringLiteral("remotePageArea"));
        // The selector names this one widget, so the black background is not inherited by the
        // pages inside it.
        container->setStyleSheet(QStringLiteral("#remotePageArea { background: black; }"));
        container->setAttribute(Qt::WA_StyledBackground);
    }
    // A builder may wrap the container in something of its own; the layout takes whatever it
    // returns, while pages still go into m_stack inside.
    m_pageArea = m_options.pageViewBuilder ? m_options.pageViewBuilder(container) : container;
    column->addWidget(m_pageArea, 1);

    m_controller->state.modify([this](DesktopTabState &s) {
        s.pageController.jumpToPage = [this](int index) {
            // An index outside the stack is ignored, such as -1 for no selection or a tab whose
            // page has not been added yet.
            if (index >= 0 && index < m_stack->count())
                m_stack->setCurrentIndex(index);
        };
    });
    // Pages are synced before the bar is updated. The subscription is made after the modify above,
    // and the two direct calls below cover the tabs the controller already has.
    m_controller->state.subscribe(this, [this] {
        syncPages();
        updateBarVisibility();
    });
    context.stateGlobal().showTabBar.subscribe(this, [this] { updateBarVisibility(); });
    syncPages();
    updateBarVisibility();
    connectWindowEvents();
}

// Takes the frame apart while m_controller still holds the controller. Left to C++ order, the
// members would be destroyed first and the child widgets only afterwards, in ~QWidget, when the
// strip and panel might read a controller that is gone.
DesktopTab::~DesktopTab()
{
    DesktopTabState &s = const_cast<DesktopTabState &>(m_controller->state.value());
    // The function captures this frame, and the controller may outlive it, so a later jump must
    // not reach the dead stack.
    s.pageController.jumpToPage = nullptr;
    // The pages belong to their tabs (the controller deletes them), not to this frame.
    while (m_stack->count() > 0)
        m_stack->widget(0)->setParent(nullptr);
    // The strip and the other parts read the controller as they go, and this frame may hold its
    // last reference (a newer page of the window registered its own): they go while it lives.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
}

// A failed alias read is only logged; the label is then made from the id with an empty alias.
QString DesktopTab::tablabelGetter(WindowContext &context, const QString &peerId)
{
    QString alias;
    try {
        alias =
            context.platformFFI().ffiBind().mainGetPeerOptionSync(peerId, QStringLiteral("alias"));
    } catch (const std::exception &e) {
        qCDebug(lcTabs) << "Cannot read the alias of a peer:" << e.what();
    }
    return context.lumiVaneWinManager().getDesktopTabLabel(peerId, alias);
}

// The cm window type counts as a main window as well, which affects its action panel, dragging and
// maximising.
bool DesktopTab::isMainWindow() const
{
    return m_controller->tabType == DesktopTabType::main ||
           m_controller->tabType == DesktopTabType::cm;
}

QList<QWidget *> DesktopTab::pages() const
{
    QList<QWidget *> list;
    for (int i = 0; i < m_stack->count(); ++i)
        list << m_stack->widget(i);
    return list;
}

// Makes the stack hold exactly the pages of the controller's tabs, in tab order, so that the index
// given to jumpToPage picks the page of that tab. Tabs whose page is already destroyed are
// skipped.
void DesktopTab::syncPages()
{
    QList<QWidget *> wanted;
    for (const TabInfo &tab : m_controller->tabs()) {
        if (tab.page)
            wanted << tab.page.data();
    }
    // Pages whose tabs went leave the stack; the controller deletes them.
    for (int i = m_stack->count() - 1; i >= 0; --i) {
        QWidget *page = m_stack->widget(i);
        if (!wanted.contains(page)) {
            // QStackedWidget neither deletes nor reparents a removed page, so it stays a hidden
            // child until its owner deletes it.
            m_stack->removeWidget(page);
            page->hide();
        }
    }
    // Positions before i are right when i is reached. With C, A, B wanted and A, B, C in the
    // stack, C is found at 2 and moved to 0, after which A and B already stand at 1 and 2. A new
    // page has index -1 and so is inserted by the same step.
    for (int i = 0; i < wanted.size(); ++i) {
        if (m_stack->indexOf(wanted.at(i)) != i) {
            m_stack->removeWidget(wanted.at(i));
            m_stack->insertWidget(i, wanted.at(i));
        }
    }
}

// The bar follows the global showTabBar switch, with one exception: in compatible UI mode a main
// window with a single tab hides it.
void DesktopTab::updateBarVisibility()
{
    bool shown = m_context && m_context->stateGlobal().showTabBar.value();
    if (shown && m_context && kUseCompatibleUiMode(*m_context) &&
        m_controller->tabType == DesktopTabType::main && m_controller->length() == 1)
        shown = false;
    m_bar->setVisible(shown);
}

PopupMenuRoute *DesktopTab::showRightMenu(
    QWidget *context,
    const std::function<QList<PopupMenuItem>(std::function<void()> dismiss)> &builder,
    QPoint globalPos)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    // The close function has to exist before the menu does, because the builder puts it into the
    // items. The shared pointer is the slot they meet in: empty until the menu is made, when
    // dismiss does nothing, and null again once the menu is destroyed, so a late dismiss is
    // harmless.
    auto route = std::make_shared<QPointer<PopupMenuRoute>>();
    auto dismiss = [route] {
        if (*route)
            (*route)->pop();
    };
    const QList<PopupMenuItem> items = builder(dismiss);
    // Nothing to show, as when tabMenu finds no ready session: no route is made and the caller
    // gets null.
    if (items.isEmpty())
        return nullptr;
    const QPointF local = window->mapFromGlobal(QPointF(globalPos));
    auto *menu = new PopupMenuRoute(window, items, QRectF(local, QSizeF(0, 0)), std::nullopt);
    *route = menu;
    // The menu is the timer's context object, so the timeout is dropped if the menu is destroyed
    // first.
    QTimer::singleShot(std::chrono::seconds(kRightMenuSeconds), menu, dismiss);
    return menu;
}

// Sorts the bar's mouse events into drags and taps. A press is remembered in m_pressPos, a move
// past the drag distance starts moving the window, and a release without a drag counts as a tap.
// Handled events return true and go no further; other buttons and events take the normal way.
bool DesktopTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_bar && watched->parent() != m_bar)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressPos = mouse->globalPosition().toPoint();
            m_dragging = false;
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Distance is the sum of both axes. With a drag distance of 10, a press at (100, 100)
        // moved to (106, 103) gives 9 and is still a tap, while (107, 103) gives 10 and starts the
        // drag. m_dragging keeps startDragging to one call for each press.
        if (m_pressPos && !m_dragging &&
            (mouse->globalPosition().toPoint() - *m_pressPos).manhattanLength() >=
                QApplication::startDragDistance()) {
            m_dragging = true;
            if (m_context)
                startDragging(*m_context, isMainWindow());
        }
        return m_pressPos.has_value();
    }
    case QEvent::MouseButtonRelease: {
        // A release whose press was not recorded here, such as one of another button, is not a
        // tap.
        if (!m_pressPos)
            break;
        const bool wasDrag = m_dragging;
        m_pressPos.reset();
        m_dragging = false;
        if (!wasDrag)
            onBarTap(QDateTime::currentMSecsSinceEpoch());
        return true;
    }
    // Qt sends this event in place of the second press, so without recording it the second release
    // would find no m_pressPos and the double tap would be lost.
    case QEvent::MouseButtonDblClick:
        // The second press of a double click is a tap like the first.
        m_pressPos = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        m_dragging = false;
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Toggles maximise when two taps come closer together than the double-click time. Windows that
// show no maximise button ignore taps altogether.
void DesktopTab::onBarTap(qint64 nowMs)
{
    if (!m_options.showMaximize || !m_context)
        return;
    auto &bind = m_context->platformFFI().ffiBind();
    try {
        // In an incoming-only build the "Home" tab never maximises by tapping. It returns before
        // the time is stored, so such a tap can't be the first half of a later pair.
        if (bind.isIncomingOnly() && m_controller->selectedTab() &&
            m_controller->selectedTab()->key == QLatin1String("Home"))
            return;
    } catch (const std::exception &e) {
        qCDebug(lcTabs) << "Cannot read the build kind:" << e.what();
    }
    // Used when the system's value can't be read.
    qint64 doubleClickMs = 500;
    try {
        doubleClickMs = bind.getDoubleClickTime();
    } catch (const std::exception &e) {
        qCDebug(lcTabs) << "Cannot read the double-click time:" << e.what();
    }
    // The old time is taken out as the new one goes in. With 500 ms, taps at 1000 and 1300 differ
    // by 300 and toggle; taps at 1000 and 1600 differ by 600, and the second becomes the start of
    // a possible new pair. The first tap compares with 0 and so never toggles.
    const qint64 previous = std::exchange(m_lastBarTapMs, nowMs);
    if (nowMs - previous < doubleClickMs)
        reactive::spawn(toggleFromTap(this), "toggleMaximize");
}

QCoro::Task<void> DesktopTab::toggleFromTap(QPointer<DesktopTab> self)
{
    if (!self || !self->m_context)
        co_return;
    // Copied out because the frame may be destroyed during the toggle, while the window's state
    // should still learn the result.
    QPointer<WindowContext> context = self->m_context;
    const bool maximized = co_await toggleMaximize(context, self->isMainWindow());
    if (context)
        context->stateGlobal().setMaximized(maximized);
}

QCoro::Task<void> loopCloseTabWindow(QPointer<QObject> page, QPointer<WindowContext> context,
                                     std::shared_ptr<DesktopTabController> controller, int windowId)
{
    constexpr int kAttempts = 20;
    constexpr auto kInterval = std::chrono::milliseconds(100);
    // Up to 20 rounds of 100 ms, about two seconds in all. Page, context, tab count and window are
    // looked up anew in each round, as any of them may have changed during the delay.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!page || !context || controller->length() > 0)
            co_return;
        auto *window = context->multiWindow().controller(windowId);
        if (!window || !window->isVisible())
            co_return;
        // A close request: the frame's close event hides the window and tells the main window.
        if (QWidget *widget = window->widget())
            widget->close();
        // Over early when the page goes: there is nothing left to close then.
        co_await reactive::delay(kInterval, page.data());
    }
}

DesktopTab *frameTabWindowPage(QWidget *page, WindowContext &context,
                               std::shared_ptr<DesktopTabController> controller,
                               DesktopTab::Options options)
{
    WindowContext *ctx = &context;
    // Replaces any labelGetter the caller set. The context is captured by plain pointer, so it
    // must outlive the frame.
    options.labelGetter = [ctx](const QString &label) {
        return DesktopTab::tablabelGetter(*ctx, label);
    };
    auto *frame = new DesktopTab(context, std::move(controller), std::move(options));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(WindowResizeArea::wrap(context, workaroundWindowBorder(context, frame),
                                             subWindowManagerEnableResizeEdges()));
    return frame;
}

void closeEmptyTabWindow(QObject *page, QPointer<WindowContext> context, int windowId)
{
    // The page is the timer's context object: if it is destroyed before the event loop runs, the
    // call is dropped. The window is looked up only then, by its id.
    QTimer::singleShot(0, page, [context, windowId] {
        auto *window = context ? context->multiWindow().controller(windowId) : nullptr;
        if (window && window->widget())
            window->widget()->close();
    });
}

QCoro::Task<void> restoreTabWindowFrame(QPointer<QObject> page, QPointer<WindowContext> context,
                                        WindowType type, int windowId, QString peerId,
                                        std::optional<int> display)
{
    // The window is shown once the event loop has run.
    co_await reactive::delay(std::chrono::milliseconds(0), page.data());
    // Both are checked after the delay, since the window may have been closed before it was ever
    // shown.
    if (page && context)
        co_await WindowFrames::of(*context).restoreWindowPosition(type, windowId, peerId, display);
}

QCoro::Task<void> bringTabWindowOnTop(QPointer<WindowContext> context, int windowId)
{
    if (context)
        co_await context->lumiVaneWinManager().windowOnTop(windowId);
}

void setTabWindowTitle(WindowContext &context, int windowId, const QString &key)
{
    // An id with no window any more is passed over silently.
    if (auto *window = context.multiWindow().controller(windowId))
        window->setTitle(context.lumiVaneWinManager().getWindowNameWithId(key));
}

std::optional<QJsonObject> tabWindowRequest(const QJsonValue &argument)
{
    if (argument.isObject())
        return argument.toObject();
    return objectFromText(argument.toString());
}

// Asks at most what the number of tabs calls for, then hides the window and closes the tabs. The
// page is tested after each question, because the user may take long to answer and the window may
// go by other means; false then means there is nothing left to close.
QCoro::Task<std::optional<bool>>
closeTabWindowByButton(QPointer<QObject> page, QPointer<WindowContext> context,
                       std::shared_ptr<DesktopTabController> controller,
                       QPointer<OverlayDialogManager> dialogs,
                       std::function<QCoro::Task<bool>(QString key)> noteCancelsClose,
                       std::function<QCoro::Task<void>()> closeAll)
{
    if (!page)
        co_return false;
    // The window leaves the screen before its tabs go: the user sees it go at once, however long
    // the pages take to go (a file transfer's two panes took over a second on a loaded machine).
    // With its last tab gone it closes all the same.
    const auto hideWindow = [page] {
        if (auto *widget = qobject_cast<QWidget *>(page.data()))
            widget->window()->hide();
    };
    if (controller->length() == 1) {
        const bool cancelled = co_await noteCancelsClose(controller->tabs().first().key);
        if (!page || cancelled)
            co_return false;
    }
    // The count is read again because it may have changed during the note. If the lone tab closed
    // meanwhile, 0 tabs pass here as well; if a second one arrived, the confirmation below
    // applies.
    if (controller->length() <= 1) {
        hideWindow();
        co_await closeTabs(controller, closeAll);
        co_return true;
    }
    // Without the option, or once the context is gone, nobody is asked and the window closes.
    bool answer = true;
    if (context &&
        mainGetLocalBoolOptionSync(*context, QStringLiteral("enable-confirm-closing-tabs")))
        answer = co_await closeConfirmDialog(dialogs);
    if (!page)
        co_return false;
    if (answer) {
        hideWindow();
        co_await closeTabs(controller, closeAll);
    }
    co_return answer;
}

} // namespace lv
