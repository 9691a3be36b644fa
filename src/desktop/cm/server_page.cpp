/*
 * Runs the connection manager's window: a waiting view while there are no clients, otherwise a tab
 * with a card for each client and a side pane with its chat or file log. The server model leads:
 * its client list drives syncTabs(), which brings the tabs in line, and the selection passes both
 * ways between the model and the tab controller. m_syncing mutes the selection handlers while
 * syncTabs() works, which then sets the selection and side pane itself. Closing takes its own
 * path: the window hides, the connections and the session close within a time limit, then the
 * application quits.
 */
#include "desktop/cm/server_page.h"

#include "context/window_context.h"
#include "desktop/cm/chat_page.h"
#include "desktop/cm/connection_card.h"
#include "desktop/cm/file_transfer_log_page.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/window_action_panel.h"
#include "desktop/widgets/action_icon.h"
#include "models/cm/chat_model.h"
#include "models/cm/cm_file_model.h"
#include "models/cm/server_model.h"
#include "models/common/common.h"
#include "models/common/option_helpers.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/windows/multi_window_manager.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/rx.h"
#include "reactive/tasks.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/overlays/remote_block.h"
#include "ui/widgets/app_images.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace lv {

Q_LOGGING_CATEGORY(lcCmPage, "lumivane.cm.page")

namespace {

constexpr int kCardWidth = 300;
constexpr int kFullWidth = 700;
constexpr int kMaxShrink = 50;
constexpr int kTitleBarHeight = 28;
constexpr int kTabLabelWidth = 100;

// The title bar's drag area: a press starts moving the window.
class DragArea : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The native window may not exist yet, and one in full screen is not to be moved. The move
        // itself is left to the window system.
        if (event->button() == Qt::LeftButton && window()->windowHandle() &&
            !window()->isFullScreen())
            window()->windowHandle()->startSystemMove();
    }
};

QLabel *cmLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

CmPaneWidths cmPaneWidths(int width)
{
    // A window up to kMaxShrink short of its nominal width takes the loss out of the card: 680
    // gives 280 and 400. Further off, the card keeps its 300: 640 gives 300 and 340, and 800 gives
    // 300 and 500. At 300 or less the nominal width is the card's alone: 298 gives 298 and 0.
    int shrink = width > kCardWidth ? kFullWidth - width : kCardWidth - width;
    if (shrink < 0 || shrink > kMaxShrink)
        shrink = 0;
    CmPaneWidths out;
    out.card = kCardWidth - shrink;
    out.side = width - out.card;
    return out;
}

// ---- DesktopServerPage ----

DesktopServerPage::DesktopServerPage(WindowContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
{
    setObjectName(QStringLiteral("DesktopServerPage"));
    // Comes first because the steps below use the models it fetches. followModels() in turn needs
    // the controller that buildTabView() makes.
    takeGlobalModels(context);
    interceptWindowClose(context);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    setStyleSheet(QStringLiteral("#DesktopServerPage { border: 1px solid #40808080; }"));
    m_modes = new QStackedWidget(this);
    outer->addWidget(m_modes);
    // The order counts: syncTabs() picks index 0 for waiting and 1 for the tabs.
    m_modes->addWidget(buildWaitingView());
    m_modes->addWidget(buildTabView());

    followModels();
    startTabTips();
    // Pointer activity anywhere in the window keeps it from minimising itself.
    qApp->installEventFilter(this);
    // Clients that were there before this page get their tabs now; no signal announces them.
    syncTabs();
    reactive::spawn(m_server->updateClientState(), "cm client state");
}

DesktopServerPage::~DesktopServerPage()
{
    // Taken off first, so that events during the teardown below do not reach eventFilter().
    qApp->removeEventFilter(this);
    // The models come from the global session and may outlive this page, so what they hold of it
    // is cleared.
    if (m_server)
        m_server->onSelected = nullptr;
    if (m_chat) {
        m_chat->viewHooks.inputHasFocus = nullptr;
        m_chat->viewHooks.focusInput = nullptr;
        m_chat->viewHooks.focusInputNow = nullptr;
    }
    // The cards go with the window at once, as its children would: the controller would only
    // let them go later.
    m_controller->onSelected = nullptr;
    // A copy, because clear() empties the controller's list. Its onSelected is unset before that,
    // since it holds a bare pointer to this page.
    const QList<TabInfo> tabs = m_controller->tabs();
    m_controller->clear();
    for (const TabInfo &tab : tabs)
        delete tab.page.data();
}

void DesktopServerPage::takeGlobalModels(WindowContext &context)
{
    FFI &global = context.globalFFI();
    m_server = global.serverModel();
    m_chat = global.chatModel();
    m_files = global.cmFileModel();
    global.ffiModel->updateEventListener(global.sessionId, QString());
    m_chat->isConnManager = true;
    // The model may call this after the page has gone, hence the guarded pointer.
    m_server->onSelected = [self = QPointer<DesktopServerPage>(this)](const QString &key) {
        if (self)
            self->onSelected(key);
    };
}

void DesktopServerPage::interceptWindowClose(WindowContext &context)
{
    // A close request of the window manager comes here instead of closing the window: the
    // window may go only once its connections have.
    try {
        platform::WindowController &window = context.controller();
        // Stays in force until runWindowClose() lifts it, just before the real close.
        window.setPreventClose(true);
        connect(&window, &platform::WindowController::closeRequested, this,
                &DesktopServerPage::onWindowClose);
    } catch (const std::logic_error &) {
        // A window that closed already has nothing to ask.
    }
}

QWidget *DesktopServerPage::buildWaitingView()
{
    // No client: the title bar and "Waiting".
    auto *waiting = new QWidget(m_modes);
    auto *waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->setContentsMargins(0, 0, 0, 0);
    waitingColumn->addWidget(buildTitleBar(waiting));
    auto *waitingText = cmLabel(translate(*m_context, QStringLiteral("Waiting")), waiting);
    waitingText->setObjectName(QStringLiteral("CmWaiting"));
    waitingText->setAlignment(Qt::AlignCenter);
    waitingColumn->addWidget(waitingText, 1);
    return waiting;
}

QWidget *DesktopServerPage::buildTabView()
{
    // Clients: the tab frame of every tabbed window over the two panes, without maximise (the
    // window keeps its size).
    WindowContext &context = *m_context;
    // Not the window's tab closer: a dialog of this window that closes "the connection" must not
    // take a tab away from a client whose connection stays.
    m_controller = std::make_shared<DesktopTabController>(DesktopTabType::cm, &context);
    // A bare this will do here, since the destructor unsets this callback.
    m_controller->onSelected = [this](const QString &key) {
        onTabSelected(key);
    };
    DesktopTab::Options options;
    options.showMaximize = false;
    // The close can wait on a dialog, so it gets a guarded pointer to the page instead of a bare
    // one.
    options.onWindowCloseButton = [self = QPointer<DesktopServerPage>(this)] {
        return closeFromTabBar(self);
    };
    options.selectedBorderColor = QColor::fromRgba(ConnectionCard::kAccent);
    options.maxLabelWidth = kTabLabelWidth;
    options.tabBuilder = [this](const QString &key) {
        return tabDecoration(key);
    };
    // The frame hands over its page area, and buildBody() sets it as the card pane beside the side
    // pane.
    options.pageViewBuilder = [this](QWidget *pageArea) {
        return buildBody(pageArea);
    };
    m_frame = new DesktopTab(context, m_controller, std::move(options), m_modes);
    m_frame->setObjectName(QStringLiteral("CmTabView"));
    // The panel may have been built without this button, so the pointer is tested before it is
    // named.
    if (ActionIcon *minimize = m_frame->actionPanel()->minimizeButton())
        minimize->setObjectName(QStringLiteral("CmMinimize"));
    if (ActionIcon *close = m_frame->actionPanel()->closeButton())
        close->setObjectName(QStringLiteral("CmTabsClose"));
    return m_frame;
}

QWidget *DesktopServerPage::buildBody(QWidget *pageArea)
{
    m_pageArea = pageArea;
    m_body = new QWidget;
    auto *bodyRow = new QHBoxLayout(m_body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);
    m_sideHolder = new QWidget(m_body);
    m_sideHolder->setObjectName(QStringLiteral("CmSidePage"));
    auto *sideLayout = new QVBoxLayout(m_sideHolder);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    // The panes start as the plain widgets. blockPanesForPeers() may replace both with blocks
    // around them, so it has to run before they are added to the row.
    m_sidePane = m_sideHolder;
    m_cardPane = pageArea;
    blockPanesForPeers(*m_context);
    bodyRow->addWidget(m_sidePane);
    bodyRow->addWidget(m_cardPane);
    return m_body;
}

void DesktopServerPage::blockPanesForPeers(WindowContext &context)
{
    // Unless the controlling peer may change this window, neither pane takes its input while it
    // moves this machine's mouse; the card area also stays out of Tab's way.
    if (mainGetLocalBoolOptionSync(context, QStringLiteral("allow-remote-cm-modification")))
        return;
    m_sideBlockWidget = new RemoteBlock(context, &m_sidePageBlock, m_sideHolder, true, {});
    m_sideBlockWidget->setObjectName(QStringLiteral("CmSidePageBlock"));
    m_cardBlockWidget = new RemoteBlock(context, &m_cardBlock, m_pageArea, false, {});
    m_cardBlockWidget->setObjectName(QStringLiteral("CmCardBlock"));
    // From here on layoutPanes() shows, hides and sizes the blocks and not the widgets inside
    // them.
    m_sidePane = m_sideBlockWidget;
    m_cardPane = m_cardBlockWidget;
    // Both blocks look at their state again whenever the application becomes active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    return;
                m_cardBlockWidget->recheck();
                m_sideBlockWidget->recheck();
            });
}

void DesktopServerPage::followModels()
{
    connect(m_server, &ServerModel::clientsChanged, this, &DesktopServerPage::syncTabs);
    // Carries a selection made in the model over to the tabs. During syncTabs() it stays out, as
    // tabs and clients may not match yet.
    connect(m_server, &ServerModel::selectionChanged, this, [this](int index) {
        if (m_syncing)
            return;
        const auto &clients = m_server->clients();
        if (index >= 0 && index < clients.size()) {
            // Looked up by the client's id, because a tab's position need not be the client's
            // position in the list.
            const int tab = m_controller->indexOf(QString::number(clients[index]->id));
            // Without the comparison a selection that began at the tabs would be sent back to
            // them.
            if (tab >= 0 && tab != m_controller->selected())
                m_controller->jumpTo(tab, false);
        }
        rebuildSidePage();
    });
    connect(m_server, &ServerModel::clientChanged, this, [this](int id) {
        if (const std::shared_ptr<Client> client = m_server->clientById(id))
            setTabLabel(QString::number(id), client->name);
        updateTabBadges();
    });
    connect(m_chat, &ChatModel::changed, this, [this] { layoutPanes(); });
}

void DesktopServerPage::startTabTips()
{
    // A tab names its connection once the pointer has rested on it a while.
    // (The window's application-wide filter sees the strip's events.)
    m_tabTip.setSingleShot(true);
    m_tabTip.setInterval(kTabTipWaitMs);
    connect(&m_tabTip, &QTimer::timeout, this, [this] {
        DesktopTabStrip *strip = tabBar();
        // Tabs may have gone while the timer ran, so the index is checked again before it is used.
        if (m_hoverTab < 0 || m_hoverTab >= strip->entries().size())
            return;
        const QRect tab = tabRect(m_hoverTab);
        // What shows is the tab's key, which is the client's id as text.
        QToolTip::showText(strip->mapToGlobal(tab.bottomLeft()),
                           strip->entries().at(m_hoverTab).key, strip, tab);
    });
}

DesktopTabStrip *DesktopServerPage::tabBar() const
{
    return m_frame->strip();
}

ActionIcon *DesktopServerPage::minimizeButton() const
{
    return m_frame->actionPanel()->minimizeButton();
}

QRect DesktopServerPage::tabRect(int index) const
{
    const DesktopTabStrip *strip = tabBar();
    // The entries' places do not count the strip's scrolling: a tab at 250 in a strip scrolled by
    // 100 is seen at 150.
    return strip->entries().at(index).rect.translated(-strip->offset(), 0).toRect();
}

QWidget *DesktopServerPage::buildTitleBar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setFixedHeight(kTitleBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(4);
    auto *icon = new QLabel(bar);
    icon->setPixmap(loadIcon(22));
    icon->setFixedSize(30, kTitleBarHeight);
    row->addWidget(icon);
    // The stretch gives the drag area all the width between the icon and the close button.
    row->addWidget(new DragArea(bar), 1);
    auto *close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("CmClose"));
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setFixedSize(kTitleBarHeight + 8, kTitleBarHeight);
    connect(close, &QToolButton::clicked, this, [this] {
        // Nothing is closed here directly. While the hook is unset the button does nothing.
        if (m_server && m_server->cmWindowHooks.close)
            m_server->cmWindowHooks.close();
    });
    row->addWidget(close);
    return bar;
}

// Null when the client has no tab, which callers use to tell new clients from known ones.
ConnectionCard *DesktopServerPage::cardOf(int connId) const
{
    return qobject_cast<ConnectionCard *>(m_controller->widget(QString::number(connId)));
}

void DesktopServerPage::removeTabsOfGoneClients()
{
    QSet<QString> listed;
    for (const auto &client : m_server->clients())
        listed.insert(QString::number(client->id));
    // The controller deletes the cards of the tabs that go.
    for (int i = m_controller->length() - 1; i >= 0; --i) {
        // The loop runs from the last tab down, so a removal shifts only the tabs already looked
        // at.
        if (!listed.contains(m_controller->tabs().at(i).key))
            m_controller->remove(i);
    }
}

void DesktopServerPage::setTabLabel(const QString &key, const QString &label)
{
    const int index = m_controller->indexOf(key);
    // Skipping an equal label spares a change of the controller's state, since client changes
    // often leave the name as it was.
    if (index < 0 || m_controller->tabs().at(index).label == label)
        return;
    m_controller->state.modify(
        [index, &label](DesktopTabState &s) { s.tabs[index].label = label; });
}

// Brings tabs, cards, unread counters and selection in line with the client list. It may run at
// any change of the list, since it keeps what still fits and adds or removes only the difference.
void DesktopServerPage::syncTabs()
{
    if (!m_server || !m_context)
        return;
    // Adding, removing and selecting tabs below may call onTabSelected(), which would write a
    // passing state back to the model.
    m_syncing = true;
    removeTabsOfGoneClients();
    const auto &clients = m_server->clients();
    // Cards of clients still listed are kept, so their connected time keeps counting.
    for (const auto &client : clients) {
        const QString key = QString::number(client->id);
        if (ConnectionCard *card = cardOf(client->id)) {
            // The list may hold a new object for the same id, so a kept card is given the current
            // one.
            card->setClient(client);
            setTabLabel(key, client->name);
            continue;
        }
        TabInfo tab;
        tab.key = key;
        tab.label = client->name;
        // A tab goes when its client leaves the list, not by a close button of its own.
        tab.closable = false;
        tab.page = new ConnectionCard(*m_context, *m_server, client, m_frame->pageStack());
        m_controller->add(std::move(tab));
        // The client's unread chat messages, beside the label; hidden at 0.
        auto &count = m_unread[client->id];
        // The map made an empty entry if there was none; an existing counter is kept.
        if (!count)
            count = std::make_shared<reactive::Rx<int>>(0);
    }
    // Runs after the tabs are settled, so a counter without a card belongs to a client that has
    // gone. erase() gives the next position, which is why only the other branch steps on.
    for (auto it = m_unread.begin(); it != m_unread.end();) {
        if (!cardOf(it.key()))
            it = m_unread.erase(it);
        else
            ++it;
    }
    updateTabBadges();
    m_modes->setCurrentIndex(clients.isEmpty() ? 0 : 1);
    const int selected = m_server->selectedIndex();
    if (selected >= 0 && selected < clients.size()) {
        // Both the tab and the page on show are set here, because the handlers that would do so
        // are still muted.
        m_controller->jumpTo(m_controller->indexOf(QString::number(clients[selected]->id)), false);
        m_frame->pageStack()->setCurrentWidget(cardOf(clients[selected]->id));
    }
    m_syncing = false;
    // Done once for the whole change, in place of the muted handlers.
    rebuildSidePage();
}

void DesktopServerPage::updateTabBadges()
{
    if (!m_server)
        return;
    for (const auto &client : m_server->clients()) {
        // A client whose tab is not made yet has no counter and is passed over; syncTabs() calls
        // this again once it has one.
        if (const auto count = m_unread.value(client->id))
            count->set(client->unreadChatMessageCount);
    }
    // tabDecoration() reads the counters, so the strip refreshes after they have all been set.
    tabBar()->refreshDecorations();
}

std::optional<TabDecoration> DesktopServerPage::tabDecoration(const QString &key) const
{
    TabDecoration decoration;
    if (const auto count = m_unread.value(key.toInt()))
        decoration.unread = count->value();
    return decoration;
}

// The way from a tab to the model: the key is turned into the client's place in the list, that is
// selected, and onSelected() does the rest.
void DesktopServerPage::onTabSelected(const QString &key)
{
    if (m_syncing || !m_server)
        return;
    bool ok = false;
    // A key that is no number leaves ok false, and a client no longer listed gives a negative
    // index; both end the call.
    const int index = m_server->indexOfClient(key.toInt(&ok));
    if (!ok || index < 0)
        return;
    m_server->selectIndex(index);
    onSelected(key);
}

// Points chat, window title, file log and side pane at one client. Both a chosen tab and the
// server model's onSelected hook lead here.
void DesktopServerPage::onSelected(const QString &key)
{
    if (!m_server || !m_context)
        return;
    bool ok = false;
    const int id = key.toInt(&ok);
    const std::shared_ptr<Client> client = ok ? m_server->clientById(id) : nullptr;
    if (!client)
        return;
    m_chat->changeCurrentKey(MessageKey{client->peerId, client->id});
    if (client->unreadChatMessageCount > 0) {
        // Waits for the event loop and then looks the client up again by id, as it may have gone
        // by then. With this page as the timer's context, the call is dropped if the page has
        // gone.
        QTimer::singleShot(0, this, [this, id] {
            const std::shared_ptr<Client> c = m_server ? m_server->clientById(id) : nullptr;
            if (!c)
                return;
            c->unreadChatMessageCount = 0;
            m_server->notifyClientChanged(id);
            m_chat->showChatPage(MessageKey{c->peerId, c->id});
        });
    }
    try {
        m_context->controller().setTitle(
            m_context->lumiVaneWinManager().getWindowNameWithId(client->peerId));
    } catch (const std::logic_error &) {
        // The window has gone.
    }
    // Before the side page is rebuilt: a new FileTransferLogPage fills itself at once from the
    // file model's current table.
    m_files->updateCurrentClientId(id);
    rebuildSidePage();
}

void DesktopServerPage::rebuildSidePage()
{
    if (!m_server || !m_context)
        return;
    const int selected = m_server->selectedIndex();
    const auto &clients = m_server->clients();
    if (selected >= 0 && selected < clients.size()) {
        if (ConnectionCard *card = cardOf(clients[selected]->id))
            m_frame->pageStack()->setCurrentWidget(card);
    }
    // -1 stands for no client, 0 for chat and 1 for the file log. The page is made anew only when
    // this changes: two chat clients in turn share one ChatPage, and the chat model's current key
    // tells them apart.
    int kind = -1;
    if (selected >= 0 && selected < clients.size())
        kind = clients[selected]->type() == ClientType::file ? 1 : 0;
    if (kind != m_sideKind) {
        if (m_side) {
            m_sideHolder->layout()->removeWidget(m_side);
            // Taken from the layout at once but deleted later, so that a call still running in the
            // old page can finish.
            m_side->deleteLater();
            m_side = nullptr;
        }
        if (kind == 0)
            m_side = new ChatPage(*m_context, *m_chat, ChatPageType::desktopCM, m_sideHolder);
        else if (kind == 1)
            m_side = new FileTransferLogPage(*m_context, *m_files, m_sideHolder);
        if (m_side)
            m_sideHolder->layout()->addWidget(m_side);
        m_sideKind = kind;
    }
    layoutPanes();
}

// Shares the body's width between the panes. Above kCardWidth both show with fixed widths; at or
// below it the card has the window to itself.
void DesktopServerPage::layoutPanes()
{
    const int width = m_body ? m_body->width() : this->width();
    const CmPaneWidths panes = cmPaneWidths(width);
    if (width > kCardWidth) {
        m_sidePane->setVisible(true);
        m_sidePane->setFixedWidth(std::max(0, panes.side));
        m_cardPane->setFixedWidth(panes.card);
    } else {
        m_sidePane->setVisible(false);
        // setFixedWidth() had set both limits, so both are lifted; otherwise the card could not
        // follow a narrow window.
        m_cardPane->setMinimumWidth(0);
        m_cardPane->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void DesktopServerPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Waits for the event loop, by which time the nested layouts have given m_body its new width.
    QTimer::singleShot(0, this, [this] { layoutPanes(); });
}

QCoro::Task<std::optional<bool>>
DesktopServerPage::closeFromTabBar(QPointer<DesktopServerPage> self)
{
    // The page is reached only through the guarded pointer, because it may be gone before this
    // runs.
    if (self)
        co_await self->handleWindowCloseButton();
    // The answer is false whatever was decided, since the closing itself goes through the window
    // hook.
    co_return false;
}

QCoro::Task<bool> DesktopServerPage::handleWindowCloseButton()
{
    // Made before the first wait: the page may be destroyed while the dialog is open, and this
    // local pointer is what can still tell.
    QPointer<DesktopServerPage> self(this);
    if (!m_server || !m_context)
        co_return false;
    // Asks only when several clients would be cut off and the option is on. With one client or
    // none the window closes without a question.
    if (m_server->clients().size() > 1 &&
        mainGetLocalBoolOptionSync(*m_context, QStringLiteral("enable-confirm-closing-tabs"))) {
        QPointer<OverlayDialogManager> dialogs = &sessionDialogManager(m_context->globalFFI());
        const bool confirmed = co_await closeConfirmDialog(dialogs);
        // self has to be tested first, because m_server is a member of a page that may no longer
        // exist.
        if (!self || !confirmed || !m_server)
            co_return false;
    }
    if (m_server->cmWindowHooks.close)
        m_server->cmWindowHooks.close();
    co_return true;
}

namespace {

// Whether the window's close has begun.
struct CmWindowClosing
{
    bool started = false;
};

// One step of the close: its failure is logged and the close goes on.
QCoro::Task<void> closeStep(QCoro::Task<void> step, const char *what)
{
    try {
        // QCoro tasks start when they are called, so the step is already under way. An exception
        // it ended with comes out at this wait and is caught below.
        co_await std::move(step);
    } catch (const std::exception &e) {
        qCWarning(lcCmPage).noquote() << "Cannot close" << what << e.what();
    }
}

} // namespace

void DesktopServerPage::onWindowClose()
{
    if (m_context)
        closeWindow(*m_context);
}

void DesktopServerPage::closeWindow(WindowContext &context)
{
    // The flag is kept in the window's registry, not in the page, so it holds for the window
    // whichever page or caller asks.
    auto closing = context.registry().tryFind<CmWindowClosing>();
    if (!closing)
        closing = context.registry().putPermanent(QString(), std::make_shared<CmWindowClosing>());
    // exchange() sets the flag and gives its old value: the first call gets false and goes on, and
    // later ones get true and return.
    if (std::exchange(closing->started, true))
        return;
    reactive::spawn(runWindowClose(&context), "close cm window");
}

// Works from the window's context alone and touches no member of the page, which may go while this
// waits.
QCoro::Task<void> DesktopServerPage::runWindowClose(QPointer<WindowContext> context)
{
    if (!context)
        co_return;
    // The window goes at once. Both closes start together and run on their own; the process
    // waits for them as the program's end does, only so long: a core that never answers does not
    // keep it.
    try {
        context->controller().hide();
    } catch (const std::logic_error &) {
        // Closed already: nothing shows.
    }
    FFI &global = context->globalFFI();
    reactive::spawnClosing(closeStep(global.serverModel()->closeAll(), "the connections:"),
                           "close cm connections");
    reactive::spawnClosing(closeStep(global.close(), "the window's session:"), "close cm session");
    co_await reactive::closingFinishedInTime();
    // Tested again, because the window may have gone during the wait.
    if (!context)
        co_return;
    try {
        platform::WindowController &window = context->controller();
        // Has to come before close(), which would otherwise only raise another close request.
        window.setPreventClose(false);
        window.close();
    } catch (const std::logic_error &) {
        // Closed already: the process ends all the same.
    }
    if (context)
        context->lumiVaneWinManager().quitApplication();
}

// True keeps the event from the strip. Only the tooltip event is kept; the others are watched and
// passed on.
bool DesktopServerPage::tabBarEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        // The tab's own tooltip would come at the style's wait; ours comes at kTabTipWaitMs.
        return true;
    case QEvent::MouseMove: {
        const int index = tabBar()->entryAt(static_cast<QMouseEvent *>(event)->position());
        // The wait starts on entering a tab, and moves within it do not start it again. Going from
        // tab 0 to tab 1 hides the tip and begins a new wait.
        if (index != m_hoverTab) {
            m_hoverTab = index;
            QToolTip::hideText();
            if (index >= 0)
                m_tabTip.start();
            else
                m_tabTip.stop();
        }
        return false;
    }
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
        // Forgetting the tab lets the next move over it start a new wait, even if it is the same
        // one.
        m_hoverTab = -1;
        m_tabTip.stop();
        QToolTip::hideText();
        return false;
    default:
        return false;
    }
}

bool DesktopServerPage::eventFilter(QObject *watched, QEvent *event)
{
    // m_frame is tested first, as tabBar() reads through it.
    if (m_frame && watched == tabBar() && tabBarEvent(event))
        return true;
    // While the card area can be blocked for a controlling peer, its widgets stay out of Tab's
    // focus chain: keys the peer sends cannot walk to a button and press it.
    if (event->type() == QEvent::Polish && m_cardBlockWidget) {
        // Polish comes before a widget is first shown, so cards made later are covered as well.
        // Only the Tab part of the policy goes: a button with StrongFocus still takes focus from a
        // click.
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && m_pageArea->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus))
            widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() & ~Qt::TabFocus));
    }
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove) &&
        m_server && m_server->cmHiddenTimerActive()) {
        // The filter sees the whole application's events, so only this page and the widgets inside
        // it count as activity here.
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && (widget == this || isAncestorOf(widget)))
            m_server->cancelCmHiddenTimer();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lv
