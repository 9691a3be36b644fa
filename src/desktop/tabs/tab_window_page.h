#pragma once

// The frame every tab window's root page shares: the tab controller and its callbacks, the
// window's own dialogs, the tab bar around the tabs, the window's handler of inter-window methods
// with the methods every tab window answers ("onDestroy", "rebuild"), putting the window back
// where its frame stood, and the window close button that asks for the session-end note and the
// close confirmation before every tab goes. A page of one kind adds its tabs' contents, its own
// methods and its own close rules.

#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "reactive/coro_task.h"

#include <QColor>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace lv {

class FFI;
class OverlayDialogManager;
class WindowContext;
enum class WindowType;

class TabWindowPage : public QWidget
{
    Q_OBJECT
public:
    // The line under the selected tab in every session window's tab bar.
    static constexpr QRgb kSelectedTabBorder = 0xFFB8892A;

    ~TabWindowPage() override;

    DesktopTabController &controller() const { return *m_controller; }
    DesktopTab *frame() const { return m_frame; }
    // The argument map's "windowId".
    int windowId() const { return m_windowId; }
    // The window's own dialogs (the close confirmation), drawn over the whole window; none for a
    // window that asks nothing.
    OverlayDialogManager *windowDialogs() const { return m_dialogs; }

    // The tab bar's window close button: a lone tab closes once its session-end note lets it,
    // several after the confirmation when the user asked for one; true lets the window close.
    static QCoro::Task<std::optional<bool>> handleWindowCloseButton(QPointer<TabWindowPage> self);

protected:
    TabWindowPage(WindowContext &context, DesktopTabType type, int windowId,
                  QWidget *parent = nullptr);

    // The tab bar's options with the window close button of handleWindowCloseButton.
    DesktopTab::Options tabWindowOptions();
    // Makes the window's own dialogs; they go, answered as cancelled, when the window hides, as
    // every dialog in it does.
    void makeWindowDialogs();
    // Frames the page: the tab bar over the tabs, in the window's border and resize edges.
    void frameTabs(DesktopTab::Options options);
    // Installs the window's handler of inter-window methods: callMethod answers them.
    void installMethodHandler();
    // Puts the window where its frame last stood, once it is shown.
    void restoreFrame(WindowType type, const char *what, QString peerId = {},
                      std::optional<int> display = {});

    // Answers a method every tab window knows ("onDestroy" closes every tab, "rebuild" reloads
    // the window); false for any other method.
    static QCoro::Task<bool> handleFrameMethod(QPointer<TabWindowPage> self, QString method);
    // Shows the session-end note of the tab keyed key when it is due; true when the user
    // cancelled the close. While it asks, a close of the window asks nothing more and closes
    // nothing (DesktopTab::TabAsking): the note's answer decides.
    static QCoro::Task<bool> noteCancelsClose(QPointer<TabWindowPage> self, QString key);

    // The window's handler of inter-window methods; a page forwards to its static coroutine
    // taking a guarded pointer to itself.
    virtual QCoro::Task<QJsonValue> callMethod(QString method, QJsonValue argument,
                                               int fromWindowId) = 0;
    // The session of a tab, whose note is shown on closing; none without one.
    virtual FFI *sessionOfTab(const QString &key) const;
    // Closes every tab (the close button, "onDestroy"); by default the tabs are cleared at once
    // and the pages end their sessions as they go. An override forwards to a static coroutine.
    virtual QCoro::Task<void> closeAllTabsTask();
    // A tab was selected: the window takes its title from it.
    virtual void tabSelected(const QString &key);
    // A tab went: the window closes when it was the last.
    virtual void tabRemoved(int index, const QString &key);

    QPointer<WindowContext> m_context;
    std::shared_ptr<DesktopTabController> m_controller;
    DesktopTab *m_frame = nullptr;
    QPointer<OverlayDialogManager> m_dialogs;
    int m_windowId = 0;

private:
    static QCoro::Task<void> closeEveryTab(QPointer<TabWindowPage> self);

    // Names the method handler this page installed, so that it removes only its own.
    quint64 m_handlerToken = 0;
};

} // namespace lv
