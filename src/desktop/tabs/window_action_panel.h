#pragma once

// The right end of a window's tab bar: the hidden-tabs menu, the window's own tail, and the
// minimise, maximise/restore and close buttons; with the window gestures and the confirmation
// before closing several tabs.

#include "desktop/tabs/desktop_tab_controller.h"
#include "reactive/coro_task.h"

#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

namespace platform {
class WindowController;
}

class ActionIcon;
class OverlayDialogManager;
class PopupMenuRoute;
class WindowContext;

// Answers whether the window may close: true or nothing closes it, false keeps it.
using WindowCloseCallback = std::function<QCoro::Task<std::optional<bool>>()>;

class WindowActionPanel : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        WindowContext *context = nullptr;
        bool isMainWindow = false;
        // Native title bars: the window buttons are left out.
        bool compatibleUiMode = false;
        bool showMaximize = true;
        QWidget *tail = nullptr;
        WindowCloseCallback onClose;
        // The label shown for a tab's key in the hidden-tabs menu.
        std::function<QString(const QString &key)> labelOf;
    };

    WindowActionPanel(DesktopTabController &controller, Options options, QWidget *parent = nullptr);
    ~WindowActionPanel() override;

    void setInvisibleTabKeys(const QStringList &keys);
    // The hidden keys that still belong to tabs, in tab order.
    QStringList existingInvisibleTabs() const;
    bool isTabDropDownShown() const;

    ActionIcon *minimizeButton() const { return m_minimize; }
    ActionIcon *maximizeButton() const { return m_maximize; }
    ActionIcon *closeButton() const { return m_close; }
    ActionIcon *tabDropDownButton() const { return m_dropDown; }
    // The hidden-tabs menu while it is open.
    PopupMenuRoute *openTabMenu() const;

    // Opens the hidden-tabs menu at a global position.
    void showTabDropDown(QPoint globalPos);

private:
    void refresh();
    void onCloseTapped();
    static QCoro::Task<void> runClose(QPointer<WindowActionPanel> self);
    static QCoro::Task<void> toggleMaximizeAndRecord(QPointer<WindowContext> context,
                                                     bool isMainWindow);

    DesktopTabController &m_controller;
    Options m_options;
    QStringList m_invisible;
    ActionIcon *m_dropDown = nullptr;
    ActionIcon *m_minimize = nullptr;
    ActionIcon *m_maximize = nullptr;
    ActionIcon *m_close = nullptr;
    QPoint m_lastPress;
    QPointer<PopupMenuRoute> m_menu;
};

// The controller of the window itself: the main window's for a main-type window, else the
// facility's controller of this window's id.
platform::WindowController *tabWindowController(WindowContext &context, bool isMainWindow);
// Toggles maximised and normal (a main-type window in full screen leaves it instead); answers
// whether the window is maximised now.
QCoro::Task<bool> toggleMaximize(QPointer<WindowContext> context, bool isMainWindow);
// Starts moving the window with the pointer.
void startDragging(WindowContext &context, bool isMainWindow);
// Asks before closing all tabs of a window; true only when the user confirms. Stores the
// checkbox as "enable-confirm-closing-tabs"; a store the core refuses is logged and the answer
// stays true.
QCoro::Task<bool> closeConfirmDialog(QPointer<OverlayDialogManager> manager);

} // namespace lv
