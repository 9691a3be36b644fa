#pragma once

// The root page of a remote-control or camera session window: one tab per session, the window's
// handler of inter-window methods (new sessions as tabs, which peers and sessions it shows, a
// moved tab's cached data), the tab menu, closing with its confirmations, and hiding the window
// when its last tab goes.

#include "context/window_identity.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/tabs/tab_window_page.h"
#include "reactive/coro_task.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class FFI;
class ToolbarState;
class WindowContext;

// What the tab page asks of a tab's session page, whichever page kind it is.
struct SessionPageFactory
{
    struct Args
    {
        QString id;
        QString password;
        bool isSharedPassword = false;
        std::optional<QUuid> sessionId;
        std::optional<int> tabWindowId;
        std::optional<int> display;
        std::optional<QList<int>> displays;
        std::optional<QString> switchUuid; // remote control only
        std::optional<QString> connToken;  // camera only
        std::optional<bool> forceRelay;
        DesktopTabController *tabController = nullptr;
        // The tab's toolbar state, made by the tab page for each tab it adds.
        std::shared_ptr<ToolbarState> toolbarState;
    };

    std::function<QWidget *(WindowContext &context, const Args &args)> make;
    // The page's session object; none before the page has one.
    std::function<FFI *(QWidget *page)> ffiOf;
    // The page's session stays open in the core when the page goes (its tab moved away).
    std::function<void(QWidget *page)> keepSessionOnDispose;
};

class ConnectionTabPage : public TabWindowPage
{
    Q_OBJECT
public:
    enum class Kind { remoteControl, camera };

    ConnectionTabPage(WindowContext &context, QJsonObject params, Kind kind,
                      SessionPageFactory pages, QWidget *parent = nullptr);
    ~ConnectionTabPage() override;

    Kind kind() const { return m_kind; }
    // The session page of a tab, nullptr when there is none.
    QWidget *pageOf(const QString &peerId) const { return m_controller->widget(peerId); }
    FFI *sessionOf(const QString &peerId) const;

    // The window's handler of inter-window methods.
    static QCoro::Task<QJsonValue> handleMethod(QPointer<ConnectionTabPage> self, QString method,
                                                QJsonValue argument, int fromWindowId);
    // Closes one tab after its session-end note (the tab's close button and menu entry).
    static QCoro::Task<void> closeTab(QPointer<ConnectionTabPage> self, QString peerId,
                                      std::function<void()> dismiss);
    // The tab's right-click menu.
    QList<PopupMenuItem> tabMenu(const QString &peerId, std::function<void()> dismiss);

    // A fingerprint as the tab's tooltip shows it: "N/A" when empty; past 40 characters the
    // 40th gives way to a line break.
    static QString fingerprintLines(const QString &fingerprint);

protected:
    QCoro::Task<QJsonValue> callMethod(QString method, QJsonValue argument,
                                       int fromWindowId) override;
    FFI *sessionOfTab(const QString &key) const override;
    void tabSelected(const QString &key) override;
    // Hides the window once its last tab went.
    void tabRemoved(int index, const QString &key) override;

private:
    struct SessionArgs
    {
        SessionPageFactory::Args page;
        std::optional<QRectF> screenRect;
    };
    // Reads a session JSON; throws std::invalid_argument for a "session_id" that is no UUID.
    static SessionArgs parseSessionArgs(const QJsonObject &params);
    void addSessionTab(const SessionPageFactory::Args &args);
    // Redraws the peer's tab when its connection type or unread count changes.
    void followDecoration(const QString &peerId);
    void updateRemoteCount();
    // Lets go of the per-session state of tabs that went, however they went: one by one, or all
    // at once when the window closes (which runs no removal callbacks).
    void forgetGoneTabs();
    void forgetTab(const QString &key);
    std::optional<TabDecoration> decoration(const QString &key) const;
    WindowType windowType() const;
    QString logPrefix() const;
    static QCoro::Task<void> placeForNewSession(QPointer<ConnectionTabPage> self, QString peerId,
                                                int tabsBefore, std::optional<int> display,
                                                std::optional<QRectF> screenRect);
    static QCoro::Task<void> moveTabToNewWindow(QPointer<ConnectionTabPage> self, QString peerId,
                                                std::function<void()> dismiss);

    QJsonObject m_params;
    Kind m_kind;
    SessionPageFactory m_pages;
    QWidget *m_relativeMouseHint = nullptr;
    std::optional<QString> m_firstPeerId;
    bool m_hasScreenRect = false;
    std::optional<int> m_display;
    // Per tab: the session toolbar's state.
    QMap<QString, std::shared_ptr<ToolbarState>> m_toolbarStates;
    // The tabs at the last change of the tab list, and the subscription that follows it.
    QSet<QString> m_shownKeys;
    QMetaObject::Connection m_followTabs;
};

} // namespace lv
