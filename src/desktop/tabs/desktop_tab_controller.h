#pragma once

// The tabs of one window: which tabs there are, which one is selected, and the positions of the
// strip and the page area that show them. Pages add and remove tabs; the controller never makes
// one itself.

#include "context/tab_closer.h"
#include "reactive/rx.h"

#include <QIcon>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcTabs)

class WindowContext;

// The kind of tabbed window; fixed when the controller is made, only ever compared.
enum class DesktopTabType {
    main,
    cm,
    remoteScreen,
    fileTransfer,
    viewCamera,
    portForward,
    terminal
};

// One tab, made by the page that adds it.
struct TabInfo
{
    QString key;
    QString label;
    // The strip shows an icon only when both are set.
    QIcon selectedIcon;
    QIcon unselectedIcon;
    bool closable = true;
    // Run by the tab's close button instead of removing the tab.
    std::function<void()> onTabCloseButton;
    // Run after the tab was selected by a click in the strip.
    std::function<void()> onTap;
    // What the page area shows while the tab is selected. The controller owns it from add() on:
    // a page whose tab leaves (or that add() drops as a duplicate) is deleted.
    QPointer<QWidget> page;
};

// The strip's scroll position as the controller drives it. The strip attaches bringIntoView.
struct TabStripScroll
{
    int itemCount = 0;
    std::function<void(int index)> bringIntoView;
    bool isAttached() const { return bool(bringIntoView); }
};

// The page area's position; the page area attaches jumpToPage.
struct TabPageScroll
{
    int page = 0;
    std::function<void(int index)> jumpToPage;
    bool isAttached() const { return bool(jumpToPage); }
};

struct DesktopTabState
{
    QList<TabInfo> tabs;
    // Not clamped to the list.
    int selected = 0;
    TabStripScroll scrollController;
    TabPageScroll pageController;
};

class DesktopTabController : public QObject, public TabCloser
{
    Q_OBJECT
public:
    // The current display of the session shown by a tab's page (-1: all displays), none when the
    // page has no session (yet); set by the window's root page, which knows its page types.
    using DisplayOf = std::function<std::optional<int>(const TabInfo &tab, bool isCamera)>;

    // context answers whether the build is incoming-only or outgoing-only; without one it is
    // neither.
    explicit DesktopTabController(DesktopTabType tabType, WindowContext *context = nullptr,
                                  QObject *parent = nullptr);
    ~DesktopTabController() override;

    // Puts controller into context's registry under its own type and as the window's TabCloser.
    static void registerIn(WindowContext &context,
                           std::shared_ptr<DesktopTabController> controller);

    // Notifies on every change of the tabs or the selection.
    reactive::Rx<DesktopTabState> state;
    const DesktopTabType tabType;
    std::function<void(int index, const QString &key)> onRemoved;
    std::function<void(const QString &key)> onSelected;
    DisplayOf displayOf;

    const QList<TabInfo> &tabs() const { return state.value().tabs; }
    int selected() const override { return state.value().selected; }
    // The selected tab, none when the selection is past the list.
    const TabInfo *selectedTab() const;

    // Adds a tab, or selects the existing tab with the same key (the new record is dropped).
    void add(TabInfo tab);
    // Selects a tab; false only for an index below 0.
    bool jumpTo(int index, bool callOnSelected = true);
    bool jumpToByKey(const QString &key) override;
    bool jumpToByKeyAndDisplay(const QString &key, int display, bool isCamera = false);
    // Removes a tab and selects the next one (see nextSelection).
    void remove(int index);
    void closeBy(const std::optional<QString> &key) override;
    void closeBy() { closeBy(std::nullopt); }
    void closeSession(const QString &peerId) override;
    // Removes all tabs at once, without callbacks.
    void clear();
    QWidget *widget(const QString &key) const;
    int length() const { return int(tabs().size()); }
    int indexOf(const QString &key) const override;

    // The selection after removing the tab at index from count tabs while selected was selected.
    static int nextSelection(int index, int selected, int count);

signals:
    // A delayed page jump has moved the page area to index.
    void pageJumped(int index);

private:
    bool isIncomingOrOutgoingOnly() const;
    void deletePage(const TabInfo &tab);
    void afterJump(int index);

    QPointer<WindowContext> m_context;
};

} // namespace lv
