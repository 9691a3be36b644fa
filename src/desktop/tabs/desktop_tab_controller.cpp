/*
 * Keeps the tab list and the selection of one window in an observable state and carries out a
 * selection in two steps. jumpTo stores the new index at once through modify, and a timer later
 * runs afterJump, which moves the page area and scrolls the strip. Adding, removing and selecting
 * by key all end in jumpTo. Some edits go through const_cast on the state's value instead, and
 * those do not notify subscribers.
 */
#include "desktop/tabs/desktop_tab_controller.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/tab_selection.h"
#include "reactive/registry.h"

#include <QTimer>

#include <algorithm>

namespace lv {

Q_LOGGING_CATEGORY(lcTabs, "lumivane.tabs")

namespace {

// The page follows a selection this much later, so that the strip shows the choice at once.
constexpr int kPageJumpDelayMs = 100;

} // namespace

DesktopTabController::DesktopTabController(DesktopTabType type, WindowContext *context,
                                           QObject *parent)
    : QObject(parent)
    , tabType(type)
    , m_context(context)
{}

DesktopTabController::~DesktopTabController()
{
    // A page that was deleted elsewhere has left a null QPointer behind, so its tab is passed
    // over.
    for (const TabInfo &tab : tabs())
        deletePage(tab);
}

void DesktopTabController::registerIn(WindowContext &context,
                                      std::shared_ptr<DesktopTabController> controller)
{
    // This copy has to be registered before the move below empties the pointer.
    context.registry().put<TabCloser>(QString(), controller);
    context.registry().put<DesktopTabController>(QString(), std::move(controller));
}

// The pointer reaches into the state's list, so it must not be kept across a change of the tabs.
const TabInfo *DesktopTabController::selectedTab() const
{
    const int index = selected();
    if (index < 0 || index >= length())
        return nullptr;
    return &tabs().at(index);
}

int DesktopTabController::indexOf(const QString &key) const
{
    const QList<TabInfo> &list = tabs();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).key == key)
            return i;
    }
    return -1;
}

void DesktopTabController::add(TabInfo tab)
{
    int index = indexOf(tab.key);
    if (index < 0) {
        // The count changes together with the list, so subscribers are notified with both in
        // agreement.
        state.modify([&](DesktopTabState &s) {
            s.tabs.append(std::move(tab));
            s.scrollController.itemCount = int(s.tabs.size());
        });
        index = length() - 1;
    } else {
        // Deletes the page that came with the new record; the tab already in the list keeps its
        // own.
        deletePage(tab);
    }
    try {
        // With false, onSelected runs from here only in an incoming-only or outgoing-only build.
        jumpTo(index, false);
    } catch (const std::exception &e) {
        qCDebug(lcTabs).noquote() << QStringLiteral("Failed to jumpTo: %1").arg(e.what());
    }
}

bool DesktopTabController::jumpTo(int index, bool callOnSelected)
{
    if (index < 0)
        return false;
    state.modify([index](DesktopTabState &s) { s.selected = index; });
    // Each call has its own timer; quick successive calls are not collapsed.
    QTimer::singleShot(kPageJumpDelayMs, this, [this, index] { afterJump(index); });

    if (!isIncomingOrOutgoingOnly() && !callOnSelected)
        return true;
    // An index past the list is still stored as the selection and counts as success, but there is
    // no key to report.
    if (index >= length())
        return true;
    if (onSelected) {
        // Copied, because the callback may change the list the key lives in.
        const QString key = tabs().at(index).key;
        onSelected(key);
    }
    return true;
}

void DesktopTabController::afterJump(int index)
{
    // Not through the observable state: positions are not what subscribers redraw for.
    DesktopTabState &s = const_cast<DesktopTabState &>(state.value());
    if (s.pageController.isAttached()) {
        s.pageController.page = index;
        s.pageController.jumpToPage(index);
        emit pageJumped(index);
    }
    // The index dates from the jumpTo call and tabs may have gone since, so it is checked against
    // a fresh count before the strip scrolls.
    s.scrollController.itemCount = int(s.tabs.size());
    if (s.scrollController.isAttached() && index < s.scrollController.itemCount)
        s.scrollController.bringIntoView(index);
}

bool DesktopTabController::jumpToByKey(const QString &key)
{
    const int index = indexOf(key);
    if (index < 0)
        return false;
    return jumpTo(index, true);
}

// The display must match exactly: a page that shows all displays (-1) is not found by asking for
// display 0.
bool DesktopTabController::jumpToByKeyAndDisplay(const QString &key, int display, bool isCamera)
{
    const QList<TabInfo> list = tabs();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).key != key)
            continue;
        // A tab whose page has no session yet does not match.
        const std::optional<int> current =
            displayOf ? displayOf(list.at(i), isCamera) : std::nullopt;
        if (current && *current == display)
            return jumpTo(i, true);
    }
    return false;
}

int DesktopTabController::nextSelection(int index, int selected, int count)
{
    return nextTabSelection(index, selected, count);
}

void DesktopTabController::remove(int index)
{
    const int count = length();
    if (index < 0 || index >= count)
        return;
    // The copy keeps the key and the page pointer for the steps after removeAt, and next is worked
    // out from the count before the removal.
    const TabInfo removed = tabs().at(index);
    const int next = nextSelection(index, selected(), count);
    // The removal shows with the jump that follows.
    DesktopTabState &s = const_cast<DesktopTabState &>(state.value());
    s.tabs.removeAt(index);
    s.scrollController.itemCount = int(s.tabs.size());
    deletePage(removed);
    jumpTo(next, true);
    // Runs last, so the callback finds the shortened list; index is the position the tab had.
    if (onRemoved)
        onRemoved(index, removed.key);
}

void DesktopTabController::closeBy(const std::optional<QString> &key)
{
    if (!key) {
        if (selected() < length())
            remove(selected());
        return;
    }
    // An unknown key gives -1, which remove ignores.
    remove(indexOf(*key));
}

void DesktopTabController::closeSession(const QString &peerId)
{
    if (tabType != DesktopTabType::terminal) {
        closeBy(peerId);
        return;
    }
    // A terminal tab is keyed "<peer>_<terminal id>"; the peer's terminals share its session.
    const QString prefix = peerId + QLatin1Char('_');
    // Keys are collected first because closing a tab changes the list being walked. For peer "12"
    // the key "12_3" is taken, while "123_1" lacks the prefix and "12_x" has no number after it.
    QStringList keys;
    for (const TabInfo &tab : tabs()) {
        bool number = false;
        if (tab.key.startsWith(prefix))
            tab.key.mid(prefix.size()).toInt(&number, 10);
        if (number)
            keys << tab.key;
    }
    for (const QString &key : keys)
        closeBy(key);
}

void DesktopTabController::clear()
{
    // The copy keeps the page pointers reachable once the list is empty.
    const QList<TabInfo> gone = tabs();
    state.modify([](DesktopTabState &s) { s.tabs.clear(); });
    for (const TabInfo &tab : gone)
        deletePage(tab);
}

QWidget *DesktopTabController::widget(const QString &key) const
{
    const int index = indexOf(key);
    return index < 0 ? nullptr : tabs().at(index).page.data();
}

bool DesktopTabController::isIncomingOrOutgoingOnly() const
{
    // Without a context, or when the query throws, the build is treated as an ordinary one.
    if (!m_context)
        return false;
    try {
        auto &bind = m_context->platformFFI().ffiBind();
        return bind.isIncomingOnly() || bind.isOutgoingOnly();
    } catch (const std::exception &e) {
        qCDebug(lcTabs) << "Cannot read the build kind:" << e.what();
        return false;
    }
}

void DesktopTabController::deletePage(const TabInfo &tab)
{
    // Later, not now: the page may be the one whose handler is closing its own tab.
    if (tab.page)
        tab.page->deleteLater();
}

} // namespace lv
