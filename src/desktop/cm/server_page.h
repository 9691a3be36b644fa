#pragma once

// The connection-manager window's root: while no client is connected a title bar and
// "Waiting"; otherwise the tab frame every tabbed window has, a tab per client over the client's
// card, with the side page (the chat of the selected client, or the file-transfer log of a
// file-transfer client) beside the card when the window is wide.

#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedWidget;
class QHBoxLayout;

namespace lv {

class ActionIcon;
class ChatModel;
class CmFileModel;
class ConnectionCard;
class DesktopTab;
class DesktopTabController;
class DesktopTabStrip;
struct TabDecoration;
class RemoteBlock;
class ServerModel;
class WindowContext;

// The card and side widths for a body width: the card keeps 300 units and gives up to 50 of
// them to the side page of a window between 650 and 700 wide.
struct CmPaneWidths
{
    int card = 0;
    int side = 0;
};
CmPaneWidths cmPaneWidths(int width);

class DesktopServerPage : public QWidget
{
    Q_OBJECT
public:
    DesktopServerPage(WindowContext &context, QWidget *parent = nullptr);
    ~DesktopServerPage() override;

    // The tab frame over the clients' cards, and its strip of tabs (keyed by connection id).
    DesktopTab *frame() const { return m_frame; }
    DesktopTabStrip *tabBar() const;
    // The tab bar's minimise button, which every tabbed window shows.
    ActionIcon *minimizeButton() const;
    ConnectionCard *cardOf(int connId) const;
    QWidget *sidePage() const { return m_side; }
    // The blocks around the card area and the side page while a controlling peer may not change
    // this window; none while it may ("allow-remote-cm-modification").
    RemoteBlock *cardBlock() const { return m_cardBlockWidget; }
    RemoteBlock *sidePageBlock() const { return m_sideBlockWidget; }
    // How long the pointer rests on a tab before its key shows.
    static constexpr int kTabTipWaitMs = 1000;
    // The unread chat count a tab's badge shows.
    std::shared_ptr<reactive::Rx<int>> unreadCountOf(int connId) const
    {
        return m_unread.value(connId);
    }

    // The tab bar's window close button: closes the window, asking first (through the shared
    // close confirmation) when several clients are connected and the user wants to be asked.
    // Answers whether the window closes; false also when the page went meanwhile.
    QCoro::Task<bool> handleWindowCloseButton();

    // The window's close, however asked for (its close buttons, the window manager, its last
    // client gone): every connection and the window's session object close together; once both
    // have finished, however they finished, the window closes and the process ends. Only the
    // first request of a window runs it.
    static void closeWindow(WindowContext &context);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The steps of the construction.
    void takeGlobalModels(WindowContext &context);
    void interceptWindowClose(WindowContext &context);
    QWidget *buildWaitingView();
    QWidget *buildTabView();
    // The frame's page area with the side page beside it, both blocked for a controlling peer
    // unless it may change this window.
    QWidget *buildBody(QWidget *pageArea);
    void blockPanesForPeers(WindowContext &context);
    void followModels();
    void startTabTips();

    // A close request of the window manager (Alt+F4, the taskbar, the title bar).
    void onWindowClose();
    static QCoro::Task<void> runWindowClose(QPointer<WindowContext> context);
    // The frame's close button: the close hook closes the window (its connections first) when
    // it is to close, so the frame's own close request is never needed.
    static QCoro::Task<std::optional<bool>> closeFromTabBar(QPointer<DesktopServerPage> self);
    void syncTabs();
    void removeTabsOfGoneClients();
    void setTabLabel(const QString &key, const QString &label);
    // A tab chosen in the strip selects its client.
    void onTabSelected(const QString &key);
    void onSelected(const QString &key);
    void rebuildSidePage();
    void layoutPanes();
    void updateTabBadges();
    std::optional<TabDecoration> tabDecoration(const QString &key) const;
    QWidget *buildTitleBar(QWidget *parent);
    bool tabBarEvent(QEvent *event);
    // The strip's place of a tab, in the strip's coordinates.
    QRect tabRect(int index) const;

    QPointer<WindowContext> m_context;
    QPointer<ServerModel> m_server;
    QPointer<ChatModel> m_chat;
    QPointer<CmFileModel> m_files;
    QStackedWidget *m_modes = nullptr;
    std::shared_ptr<DesktopTabController> m_controller;
    DesktopTab *m_frame = nullptr;
    // The frame's page area: the cards of the clients' tabs.
    QWidget *m_pageArea = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_sideHolder = nullptr;
    // What the panes' widths apply to: the holder and the cards, or their blocks.
    QWidget *m_sidePane = nullptr;
    QWidget *m_cardPane = nullptr;
    reactive::Rx<bool> m_cardBlock{false};
    reactive::Rx<bool> m_sidePageBlock{false};
    RemoteBlock *m_cardBlockWidget = nullptr;
    RemoteBlock *m_sideBlockWidget = nullptr;
    QHash<int, std::shared_ptr<reactive::Rx<int>>> m_unread;
    QTimer m_tabTip;
    int m_hoverTab = -1;
    QWidget *m_side = nullptr;
    int m_sideKind = -1; // 0 chat, 1 file log, -1 none
    bool m_syncing = false;
};

} // namespace lv
