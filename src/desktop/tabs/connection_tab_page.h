#pragma once

// The root page of a remote-control or camera session window: one tab per session, the window's
// handler of inter-window methods (new sessions as tabs, which peers and sessions it shows, a
// moved tab's cached data), the tab menu, closing with its confirmations, and hiding the window
// when its last tab goes.

#include "context/window_identity.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "reactive/coro_task.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class FFI;
class OverlayDialogManager;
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

class ConnectionTabPage : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { remoteControl, camera };

    ConnectionTabPage(WindowContext &context, QJsonObject params, Kind kind,
                      SessionPageFactory pages, QWidget *parent = nullptr);
    ~ConnectionTabPage() override;

    Kind kind() const { return m_kind; }
    OverlayDialogManager *windowDialogs() const;
    DesktopTabController &controller() const { return *m_controller; }
    DesktopTab *frame() const { return m_frame; }
    // The argument map's "windowId".
    int windowId() const { return m_windowId; }
    // The session page of a tab, nullptr when there is none.
    QWidget *pageOf(const QString &peerId) const { return m_controller->widget(peerId); }
    FFI *sessionOf(const QString &peerId) const;

    // The window's handler of inter-window methods.
    static QCoro::Task<QJsonValue> handleMethod(QPointer<ConnectionTabPage> self, QString method,
                                                QJsonValue argument, int fromWindowId);
    // The frame's close button: asks as the number of tabs requires; true closes the window.
    static QCoro::Task<std::optional<bool>>
    handleWindowCloseButton(QPointer<ConnectionTabPage> self);
    // Closes one tab after its session-end note (the tab's close button and menu entry).
    static QCoro::Task<void> closeTab(QPointer<ConnectionTabPage> self, QString peerId,
                                      std::function<void()> dismiss);
    // The tab's right-click menu.
    QList<PopupMenuItem> tabMenu(const QString &peerId, std::function<void()> dismiss);

    // A fingerprint as the tab's tooltip shows it: "N/A" when empty; past 40 characters the
    // 40th gives way to a line break.
    static QString fingerprintLines(const QString &fingerprint);

private:
    struct SessionArgs
    {
        SessionPageFactory::Args page;
        std::optional<QRectF> screenRect;
    };
    // Reads a session JSON; throws std::invalid_argument for a "session_id" that is no UUID.
    static SessionArgs parseSessionArgs(const QJsonObject &params);
    void addSessionTab(const SessionPageFactory::Args &args);
    void onSelected(const QString &key);
    // Redraws the peer's tab when its connection type or unread count changes.
    void followDecoration(const QString &peerId);
    void onRemoveId(int index, const QString &key);
    void updateRemoteCount();
    std::optional<TabDecoration> decoration(const QString &key) const;
    WindowType windowType() const;
    QString logPrefix() const;
    // Shows the end-of-connection note of the session of the tab keyed peerId when it is due;
    // true when the user cancelled the close.
    static QCoro::Task<bool> noteCancelsClose(QPointer<ConnectionTabPage> self, QString peerId);
    static QCoro::Task<void> placeForNewSession(QPointer<ConnectionTabPage> self, QString peerId,
                                                int tabsBefore, std::optional<int> display,
                                                std::optional<QRectF> screenRect);
    static QCoro::Task<void> moveTabToNewWindow(QPointer<ConnectionTabPage> self, QString peerId,
                                                std::function<void()> dismiss);

    QPointer<WindowContext> m_context;
    QJsonObject m_params;
    Kind m_kind;
    SessionPageFactory m_pages;
    std::shared_ptr<DesktopTabController> m_controller;
    DesktopTab *m_frame = nullptr;
    QWidget *m_relativeMouseHint = nullptr;
    // The window's own dialogs (the close confirmation), drawn over the whole window.
    QPointer<OverlayDialogManager> m_dialogs;
    int m_windowId = 0;
    // Names the method handler this page installed, so that it removes only its own.
    quint64 m_handlerToken = 0;
    std::optional<QString> m_firstPeerId;
    bool m_hasScreenRect = false;
    std::optional<int> m_display;
    // Per tab: the session toolbar's state.
    QMap<QString, std::shared_ptr<ToolbarState>> m_toolbarStates;
};

} // namespace lv
