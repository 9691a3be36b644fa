#pragma once

// The frame of every tabbed window: the tab bar (application icon, tab strip, window action
// panel) over the page area that shows the selected tab's page. The bar stands in for the
// system's title bar: dragging its free space moves the window, a double click maximises it.

#include "desktop/menus/popup_menu.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/tabs/desktop_tab_strip.h"
#include "desktop/tabs/window_action_panel.h"
#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QColor>
#include <QJsonObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace lv {

namespace platform {
class WindowController;
}

class OverlayDialogManager;
class PopupMenuRoute;
class WindowContext;
enum class WindowType;

class DesktopTab : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBarHeight = 28;
    static constexpr int kRightMenuSeconds = 300;

    struct Options
    {
        bool showMaximize = true;
        // Wraps the page area.
        std::function<QWidget *(QWidget *pageArea)> pageViewBuilder;
        // A tab's right-click menu, given the function that closes it; empty for no menu.
        std::function<QList<PopupMenuItem>(const QString &key, std::function<void()> dismiss)>
            tabMenuBuilder;
        // Shown in the action panel left of the window buttons; the frame takes it over.
        QWidget *tail = nullptr;
        WindowCloseCallback onWindowCloseButton;
        // Whether the close of the tab keyed key waits for what it asks the user now (its
        // session's closing note on the screen, however it came). A close of the window meanwhile
        // asks nothing of its own and closes nothing: what the user is typing is theirs to send or
        // keep. None: no tab asks.
        std::function<bool(const QString &key)> tabAsks;
        // What a window adds to each tab's content (connection picture, unread count).
        std::function<std::optional<TabDecoration>(const QString &key)> tabBuilder;
        // Source of the shown labels; session windows pass tablabelGetter.
        std::function<QString(const QString &label)> labelGetter;
        std::optional<int> maxLabelWidth;
        std::optional<QColor> selectedBorderColor;
    };

    DesktopTab(WindowContext &context, std::shared_ptr<DesktopTabController> controller,
               Options options, QWidget *parent = nullptr);
    ~DesktopTab() override;

    // The label of a peer's tab: its alias or ID, with the host name under the window manager's
    // rule. Read when called.
    static QString tablabelGetter(WindowContext &context, const QString &peerId);

    DesktopTabController &controller() const { return *m_controller; }
    bool isMainWindow() const;
    // The keys of the tabs that are less than three quarters visible in the strip.
    reactive::Rx<QStringList> invisibleTabKeys;

    QWidget *bar() const { return m_bar; }
    DesktopTabStrip *strip() const { return m_strip; }
    WindowActionPanel *actionPanel() const { return m_panel; }
    // The pages in tab order.
    QStackedWidget *pageStack() const { return m_stack; }
    QList<QWidget *> pages() const;

    // Opens builder's menu to the right of a global position; the builder receives the menu's
    // close function. The menu closes by itself after kRightMenuSeconds.
    static PopupMenuRoute *
    showRightMenu(QWidget *context,
                  const std::function<QList<PopupMenuItem>(std::function<void()> dismiss)> &builder,
                  QPoint globalPos);

    // Window events, as the window's controller reports them.
    void onWindowFocus();
    void onWindowBlur();
    void onWindowMinimize();
    void onWindowMaximize();
    void onWindowUnmaximize();
    void onWindowMoved();
    void onWindowResized();
    static QCoro::Task<void> onWindowClose(QPointer<DesktopTab> self);
    // Runs the window's close callback (Options::onWindowCloseButton). A close that comes while
    // an earlier one asks (its dialog on the screen), or while a tab asks (Options::tabAsks),
    // brings the window and the question forward (selecting that tab) and answers false, asking
    // nothing more: the earlier close decides. Without a callback: nothing.
    static QCoro::Task<std::optional<bool>> askBeforeClose(QPointer<DesktopTab> self);
    // Selects the tab keyed key and brings the window in front, where what that tab asks shows.
    void bringTabForward(const QString &key);

    // A tap on the bar's free space at a time in milliseconds since the epoch.
    void onBarTap(qint64 nowMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncPages();
    void updateBarVisibility();
    void connectWindowEvents();
    static QCoro::Task<void> saveFrame(QPointer<DesktopTab> self, bool flush);
    void checkMaximizedAtStart();
    static QCoro::Task<void> toggleFromTap(QPointer<DesktopTab> self);
    platform::WindowController *windowController() const;
    // The key of a tab that asks now (Options::tabAsks): the selected one when it asks, else the
    // first in the strip.
    std::optional<QString> tabAsking() const;

    QPointer<WindowContext> m_context;
    std::shared_ptr<DesktopTabController> m_controller;
    Options m_options;
    QWidget *m_bar = nullptr;
    QLabel *m_appIcon = nullptr;
    DesktopTabStrip *m_strip = nullptr;
    WindowActionPanel *m_panel = nullptr;
    QWidget *m_pageArea = nullptr;
    QStackedWidget *m_stack = nullptr;
    std::optional<QPoint> m_pressPos;
    bool m_dragging = false;
    // The time of this bar's last tap: a double click is two taps on one window's bar, so a tap
    // on another window's bar never completes one here.
    qint64 m_lastBarTapMs = 0;
    // How many runs of the close callback have not ended yet.
    int m_closesAsking = 0;
};

// Closes the window of a tab page whose last tab went: the close request is repeated (20 times,
// 100 ms apart) while the window is still shown and no tab came back, and stops when the page
// goes.
QCoro::Task<void> loopCloseTabWindow(QPointer<QObject> page, QPointer<WindowContext> context,
                                     std::shared_ptr<DesktopTabController> controller,
                                     int windowId);

// Frames a session window's tab page: a DesktopTab over the page's tabs (labels as
// tablabelGetter makes them), in the window's border and resize edges, fills the page.
DesktopTab *frameTabWindowPage(QWidget *page, WindowContext &context,
                               std::shared_ptr<DesktopTabController> controller,
                               DesktopTab::Options options);

// Closes the window of a tab page whose last tab went, once the current event is handled: its
// frame's close event hides it and tells the main window. Nothing happens when the page goes
// first.
void closeEmptyTabWindow(QObject *page, QPointer<WindowContext> context, int windowId);

// Puts a tab window where its frame last stood, once the event loop has shown it; over early
// when the page goes. A session window passes the peer and display of its first session, whose
// frame it takes when it has one.
QCoro::Task<void> restoreTabWindowFrame(QPointer<QObject> page, QPointer<WindowContext> context,
                                        WindowType type, int windowId, QString peerId = {},
                                        std::optional<int> display = {});

// Brings a tab window in front of the others.
QCoro::Task<void> bringTabWindowOnTop(QPointer<WindowContext> context, int windowId);

// Titles a tab window after the peer of its selected tab.
void setTabWindowTitle(WindowContext &context, int windowId, const QString &key);

// The request a call to a tab window carries: an object, or its JSON text; nothing for anything
// else.
std::optional<QJsonObject> tabWindowRequest(const QJsonValue &argument);

// The window close button of a tab window whose sessions may ask for a note: a lone tab closes
// once its note (noteCancelsClose answers true to stop) lets it, several after the confirmation
// when "enable-confirm-closing-tabs" asks for it. closeAll closes every tab (none: the tabs are
// cleared at once). Answers whether the window may close; false when the page went meanwhile.
QCoro::Task<std::optional<bool>>
closeTabWindowByButton(QPointer<QObject> page, QPointer<WindowContext> context,
                       std::shared_ptr<DesktopTabController> controller,
                       QPointer<OverlayDialogManager> dialogs,
                       std::function<QCoro::Task<bool>(QString key)> noteCancelsClose,
                       std::function<QCoro::Task<void>()> closeAll);

} // namespace lv
