/*
 * Runs a window whose tabs are terminals, each tab keyed by peer and terminal number. Requests
 * reach it from the constructor's parameters, from calls by other windows, from the tab menu and
 * from keyboard shortcuts, and the paths that open a terminal end in addTerminalTab. Closing goes
 * through closeTab for one tab or closeAllTabs for the window, and both use
 * closeTerminalSessionIfNeeded to decide whether the remote terminal ends too. The asynchronous
 * steps hold the page through a QPointer, and long ones compare m_use with the value they started
 * with, because an emptied window can be taken again while they still run.
 */
#include "desktop/terminal/terminal_tab_page.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/menus/menu_entry_base.h"
#include "desktop/menus/menu_entry_button.h"
#include "desktop/menus/menu_entry_divider.h"
#include "desktop/menus/menu_entry_switch.h"
#include "desktop/terminal/terminal_page.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/session/ffi.h"
#include "models/terminal/terminal_connections.h"
#include "models/terminal/terminal_model.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "ui/dialogs/conn_end_audit_dialog.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// The pause after each restored tab. With 16 terminals the last one is opened after 15 pauses,
// about 4.5 seconds after the first.
constexpr std::chrono::milliseconds kRestoreInterval{300};
// One limit for the whole batch of closes, not for each terminal.
constexpr std::chrono::seconds kCloseAllTimeout{4};

// A terminal id from a peer or a caller: positive, and far enough below the int limit that the
// next id still fits.
constexpr int kMaxTerminalId = 1'000'000;
// Kept terminals a peer may bring back at once; each is a tab and a shell.
constexpr int kMaxRestoredTerminals = 16;

// Takes a double so that a JSON number is checked before it is converted: turning a double that
// does not fit into an int is undefined in C++.
bool isTerminalIdInRange(double id)
{
    return id >= 1 && id <= kMaxTerminalId;
}

// The id a JSON value names: none for a missing value; -1 for one out of range or not whole.
std::optional<int> terminalIdField(const QJsonValue &v)
{
    // A missing value and a bad one stay apart because callers may treat them differently:
    // new_terminal numbers the terminal itself for the first and refuses the second.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Examples: 3 gives 3; 2.5, 0 and 1000001 give -1; the text "3" gives -1 as well, since only
    // JSON numbers count.
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d != std::floor(d) || !isTerminalIdInRange(d))
        return -1;
    return int(d);
}

// An argument that yields no request becomes an empty object, so later lookups find missing
// values; new_terminal then refuses it for having no peer.
QJsonObject terminalArgumentMap(const QJsonValue &argument)
{
    return tabWindowRequest(argument).value_or(QJsonObject());
}

// Waits for every task, at most timeout; false when the time ran out.
QCoro::Task<bool> awaitAllWithin(QList<reactive::Future<void>> futures,
                                 std::chrono::milliseconds timeout)
{
    // The lambda captures nothing and takes the list by value, so the list lives in the
    // coroutine's own frame and outlasts the lambda object. Awaiting one future after another does
    // not delay the others, whose work is already under way.
    auto all = [](QList<reactive::Future<void>> list) -> QCoro::Task<void> {
        for (auto &f : list) {
            try {
                co_await f;
            } catch (...) {
                // Each failure was logged where it happened.
            }
        }
    };
    try {
        co_await reactive::withTimeout(all(std::move(futures)), timeout);
        co_return true;
    } catch (const reactive::TimeoutException &) {
        // Only the waiting is reported as over here; the caller decides what a timeout means.
        co_return false;
    }
}

// The remote terminals' closes of a window that closes all its tabs: they end out of sight, as
// closing tasks the program's end waits for, and a core that does not answer them soon is given up.
QCoro::Task<void> finishTerminalCloses(QList<reactive::Future<void>> closes)
{
    if (!co_await awaitAllWithin(std::move(closes), kCloseAllTimeout))
        qCWarning(lcTerminal) << "[TerminalTabPage] Session cleanup timed out for batch close";
}

} // namespace

// The base class is initialised before m_params, so windowId is read from params before the object
// is moved away. From then on the body must read m_params, not params.
TerminalTabPage::TerminalTabPage(WindowContext &context, QJsonObject params, QWidget *parent)
    : TabWindowPage(context, DesktopTabType::terminal,
                    params.value(QLatin1String("windowId")).toInt(), parent)
    , m_params(std::move(params))
{
    setObjectName(QStringLiteral("TerminalTabPage"));

    DesktopTab::Options options = tabWindowOptions();
    options.selectedBorderColor = QColor::fromRgba(kSelectedTabBorder);
    auto *newTab = new ActionIcon(QStringLiteral("New tab"), TabbarGlyph::add);
    newTab->setObjectName(QStringLiteral("TerminalNewTab"));
    connect(newTab, &ActionIcon::tapped, this, [this] { addNewTerminalForCurrentPeer(); });
    options.tail = newTab;
    options.pageViewBuilder = [](QWidget *area) {
        return area;
    };
    // The menu is built anew from the tab's key at each request, so it holds no pointer to a
    // particular tab.
    options.tabMenuBuilder = [this](const QString &key, std::function<void()> dismiss) {
        return tabMenu(key, std::move(dismiss));
    };
    makeWindowDialogs();
    frameTabs(std::move(options));

    const QString peerId = m_params.value(QLatin1String("id")).toString();
    // A missing id takes the next number silently; one out of range is logged and then treated as
    // missing, so the window still opens with a terminal.
    std::optional<int> given = terminalIdField(m_params.value(QLatin1String("terminalId")));
    if (given && *given < 0) {
        qCWarning(lcTerminal) << "[TerminalTabPage] Terminal id out of range, taking the next one";
        given.reset();
    }
    const int terminalId = given ? *given : m_nextTerminalId++;
    TerminalArgs args;
    args.password = textField(m_params, "password");
    args.isSharedPassword = boolField(m_params, "isSharedPassword");
    args.forceRelay = boolField(m_params, "forceRelay");
    args.connToken = textField(m_params, "connToken");
    // Without a peer the window starts with no tab; a later new_terminal call can still fill it.
    if (!peerId.isEmpty())
        addTerminalTab(peerId, terminalId, args);

    // A filter on the application sees the events of its other windows too, which is why
    // eventFilter compares the watched object with this window first.
    qApp->installEventFilter(this);
    installMethodHandler();
    restoreFrame(WindowType::Terminal, "restore terminal window frame");
}

TerminalTabPage::~TerminalTabPage()
{
    // Removed before the object is taken apart, so that no event reaches eventFilter while what it
    // uses is being destroyed.
    qApp->removeEventFilter(this);
}

void TerminalTabPage::tabRemoved(int, const QString &)
{
    // The window goes with its last tab, whichever way that tab was removed. The work is spawned
    // because this notification cannot wait for it.
    if (m_controller->length() == 0)
        reactive::spawn(loopCloseTabWindow(this, m_context, m_controller, m_windowId),
                        "close terminal window");
}

QCoro::Task<QJsonValue> TerminalTabPage::callMethod(QString method, QJsonValue argument,
                                                    int fromWindowId)
{
    // The static coroutine gets this page as a QPointer, which turns null if the page is destroyed
    // while the call is suspended.
    return handleMethod(this, std::move(method), std::move(argument), fromWindowId);
}

FFI *TerminalTabPage::sessionOfTab(const QString &key) const
{
    TerminalPage *page = pageOf(key);
    return page ? page->ffi() : nullptr;
}

QCoro::Task<void> TerminalTabPage::closeAllTabsTask()
{
    return closeAllTabs(this);
}

// parseTabKey is the reverse of this, so the two must change together; addNewTerminal also splits
// keys at the last underscore.
QString TerminalTabPage::tabKey(const QString &peerId, int terminalId)
{
    return peerId + QLatin1Char('_') + QString::number(terminalId);
}

std::optional<std::pair<QString, int>> TerminalTabPage::parseTabKey(const QString &key)
{
    // Splits at the last underscore because a peer id may contain some itself: "a_b_2" gives "a_b"
    // and 2. A key such as "_2" is refused, as its peer part would be empty.
    const qsizetype at = key.lastIndexOf(QLatin1Char('_'));
    if (at <= 0) {
        qCDebug(lcTerminal).noquote() << "[TerminalTabPage] Invalid tabKey format: " + key;
        return std::nullopt;
    }
    bool ok = false;
    const int id = key.mid(at + 1).toInt(&ok, 10);
    if (!ok) {
        qCDebug(lcTerminal).noquote() << "[TerminalTabPage] Invalid terminalId in tabKey: " + key;
        return std::nullopt;
    }
    return std::make_pair(key.left(at), id);
}

// Null when the key has no widget or the widget is not a TerminalPage, so callers must check the
// result.
TerminalPage *TerminalTabPage::pageOf(const QString &key) const
{
    return qobject_cast<TerminalPage *>(m_controller->widget(key));
}

void TerminalTabPage::startAfresh()
{
    m_nextTerminalId = 1;
    m_isClosingAllTabs = false;
    // What the earlier use of the window still runs (a tab's close, a restore) belongs to it:
    // the new terminals' tabs take the same keys, and must not be closed or added to by it.
    m_closingTabs.clear();
    // restoreSessions and closeTab keep the value they started with and stop touching the page
    // once it differs.
    ++m_use;
}

// Keeps the counter above each id accepted here. With the counter at 2, a given 5 is returned and
// the counter becomes 6; a given 3 is then returned with the counter left at 6; with none given,
// the result is 6 and the counter becomes 7.
int TerminalTabPage::takeTerminalId(std::optional<int> given)
{
    if (!given || !isTerminalIdInRange(*given))
        return m_nextTerminalId++;
    if (*given >= m_nextTerminalId)
        m_nextTerminalId = *given + 1;
    return *given;
}

void TerminalTabPage::tabSelected(const QString &key)
{
    // The window is named for the peer, not for the tab's key.
    const auto parsed = parseTabKey(key);
    // A key that does not parse is passed on unchanged.
    TabWindowPage::tabSelected(parsed ? parsed->first : key);
}

void TerminalTabPage::addTerminalTab(const QString &peerId, int terminalId,
                                     const TerminalArgs &args)
{
    if (!m_context)
        return;
    const QString key = tabKey(peerId, terminalId);
    TabInfo tab;
    tab.key = key;
    QString alias;
    // The alias only improves the label, so a failed read is logged and the peer id is shown
    // instead. An alias "Office" with terminal 2 gives "Office #2".
    try {
        alias = m_context->platformFFI().ffiBind().mainGetPeerOptionSync(peerId,
                                                                         QStringLiteral("alias"));
    } catch (const std::exception &e) {
        qCWarning(lcTerminal) << "Cannot read the peer's alias:" << e.what();
    }
    tab.label =
        (alias.isEmpty() ? peerId : alias) + QStringLiteral(" #") + QString::number(terminalId);
    tab.selectedIcon = tabbarIcon(TabbarGlyph::terminalSharp);
    tab.unselectedIcon = tabbarIcon(TabbarGlyph::terminalOutlined);
    tab.closable = true;
    QPointer<TerminalTabPage> self(this);
    // The handler may run when the page is gone; closeTab accepts a null pointer and then does
    // nothing.
    tab.onTabCloseButton = [self, key] {
        reactive::spawn(closeTab(self, key), "close terminal tab");
    };
    // A page is built only for a key that has no tab yet, since making one also takes the peer's
    // connection. For a known key the tab information goes to the controller without a page.
    if (m_controller->indexOf(key) < 0) {
        TerminalPage::Args page;
        page.id = peerId;
        page.password = args.password;
        page.tabController = m_controller.get();
        page.forceRelay = args.forceRelay;
        page.isSharedPassword = args.isSharedPassword;
        page.connToken = args.connToken;
        page.terminalId = terminalId;
        page.tabKey = key;
        tab.page = new TerminalPage(*m_context, std::move(page));
    }
    m_controller->add(std::move(tab));
}

void TerminalTabPage::addNewTerminal(const QString &peerId, std::optional<int> terminalId)
{
    // An explicit id out of range is refused here. Left to takeTerminalId, it would be quietly
    // replaced by the next number and open a terminal other than the one asked for.
    if (terminalId && !isTerminalIdInRange(*terminalId)) {
        qCWarning(lcTerminal) << "[TerminalTabPage] Terminal id out of range:" << *terminalId;
        return;
    }
    // The first open tab of the peer supplies the password, relay choice and token for the new
    // one, so a further terminal needs no new login data. With no tab of that peer there is
    // nothing to copy and no terminal is opened.
    TerminalPage *found = nullptr;
    for (const TabInfo &tab : m_controller->tabs()) {
        const qsizetype at = tab.key.lastIndexOf(QLatin1Char('_'));
        if (at >= 1 && tab.key.left(at) == peerId) {
            found = qobject_cast<TerminalPage *>(tab.page.data());
            break;
        }
    }
    if (!found)
        return;
    const TerminalPage::Args &source = found->args();
    TerminalArgs args{source.password, source.isSharedPassword, source.forceRelay,
                      source.connToken};
    addTerminalTab(peerId, takeTerminalId(terminalId), args);
}

void TerminalTabPage::addNewTerminalForCurrentPeer(std::optional<int> terminalId)
{
    // The peer is that of the tab selected at the moment of the call; with no tab selected nothing
    // happens.
    const TabInfo *tab = m_controller->selectedTab();
    if (!tab)
        return;
    if (const auto parsed = parseTabKey(tab->key))
        addNewTerminal(parsed->first, terminalId);
}

// Includes a tab whose close is still under way, because it stays in the controller until closeBy.
// closeTab therefore gets 1 for the peer's last tab, not 0.
int TerminalTabPage::peerTabCount(const QString &peerId) const
{
    int count = 0;
    for (const TabInfo &tab : m_controller->tabs()) {
        const auto parsed = parseTabKey(tab.key);
        if (parsed && parsed->first == peerId)
            ++count;
    }
    return count;
}

QCoro::Task<QJsonValue> TerminalTabPage::handleMethod(QPointer<TerminalTabPage> self,
                                                      QString method, QJsonValue argument,
                                                      int fromWindowId)
{
    if (!self || !self->m_context)
        co_return QJsonValue();
    // The arguments can carry a password and a connection token, so they go through redactedJson
    // before they reach the log.
    qCDebug(lcTerminal).noquote() << QStringLiteral("[Remote Terminal] call %1 with args %2 from "
                                                    "window %3")
                                         .arg(method, redactedJson(argument))
                                         .arg(fromWindowId);
    if (method == QLatin1String("new_terminal")) {
        const QJsonObject args = terminalArgumentMap(argument);
        const QString peerId = args.value(QLatin1String("id")).toString();
        const std::optional<int> given = terminalIdField(args.value(QLatin1String("terminalId")));
        // A tab needs a peer to connect to, and an id the counter can follow.
        if (peerId.isEmpty() || (given && *given < 0)) {
            qCWarning(lcTerminal).noquote()
                << "[TerminalTabPage] new_terminal refused: "
                << (peerId.isEmpty() ? "no peer" : "terminal id out of range");
            co_return QJsonValue();
        }
        // A window without tabs is a closed one taken again: it starts as a new window would,
        // its terminals numbered from 1 and its closes ending remote terminals by the usual rules.
        if (self->m_controller->length() == 0)
            self->startAfresh();
        reactive::spawn(bringTabWindowOnTop(self->m_context, self->m_windowId), "windowOnTop");
        // Must come after startAfresh, which sets the counter back to 1; taken earlier, the id
        // would follow the numbering of the window's former use.
        const int id = self->takeTerminalId(given);
        TerminalArgs terminal{textField(args, "password"), boolField(args, "isSharedPassword"),
                              boolField(args, "forceRelay"), textField(args, "connToken")};
        self->addTerminalTab(peerId, id, terminal);
        co_return QJsonValue();
    }
    if (method == QLatin1String("restore_terminal_sessions")) {
        // Spawned rather than awaited, so the caller gets its answer at once instead of after the
        // pauses between the restored tabs.
        reactive::spawn(restoreSessions(self, argument.toString()), "restore terminal sessions");
        co_return QJsonValue();
    }
    if (co_await handleFrameMethod(self.data(), method))
        co_return QJsonValue();
    // Tells the caller whether the selected tab belongs to the peer it names, and raises the
    // window if so. A tab of that peer that is not selected gives false.
    if (method == QLatin1String("active_session")) {
        const TabInfo *tab = self->m_controller->selectedTab();
        const auto parsed = tab ? parseTabKey(tab->key) : std::nullopt;
        if (parsed && parsed->first == argument.toString()) {
            reactive::spawn(bringTabWindowOnTop(self->m_context, self->m_windowId), "windowOnTop");
            co_return true;
        }
        co_return false;
    }
    co_return QJsonValue();
}

QCoro::Task<void> TerminalTabPage::restoreSessions(QPointer<TerminalTabPage> self, QString argument)
{
    const std::optional<QJsonObject> map = objectFromText(argument);
    if (!map) {
        qCWarning(lcTerminal).noquote()
            << "Error parsing JSON arguments in _restoreSessions: not a JSON map: " + argument;
        co_return;
    }
    QList<int> ids;
    int refused = 0;
    // Values that name no usable id are counted, not fatal: the other terminals are still restored
    // and the count is logged once below.
    for (const QJsonValue &v : map->value(QLatin1String("persistent_sessions")).toArray()) {
        const std::optional<int> id = terminalIdField(v);
        if (id && *id > 0)
            ids << *id;
        else
            ++refused;
    }
    // unique drops only neighbouring duplicates, so the sort has to come first: 3, 1, 3 becomes 1,
    // 3. It also means that the limit below keeps the lowest ids.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.size() > kMaxRestoredTerminals) {
        qCWarning(lcTerminal).noquote()
            << QStringLiteral(
                   "[TerminalTabPage] The peer keeps %1 terminals; restoring the first %2")
                   .arg(ids.size())
                   .arg(kMaxRestoredTerminals);
        ids.resize(kMaxRestoredTerminals);
    }
    if (refused > 0)
        qCWarning(lcTerminal).noquote()
            << QStringLiteral("[TerminalTabPage] %1 kept terminal ids out of range ignored")
                   .arg(refused);
    const quint64 use = self ? self->m_use : 0;
    // The page can vanish or start a new use during each pause, hence the check before every tab.
    // Each id also goes through takeTerminalId, which moves the counter past it, so terminals
    // opened later do not reuse a restored number.
    for (int id : ids) {
        // A window closed and taken again meanwhile shows terminals nobody asked to restore.
        if (!self || self->m_use != use)
            co_return;
        self->addNewTerminalForCurrentPeer(id);
        co_await reactive::delay(kRestoreInterval, self.data());
    }
}

QCoro::Task<void> TerminalTabPage::closeTab(QPointer<TerminalTabPage> self, QString key)
{
    // The set holds the key while its close is suspended, so a second click on the close button
    // does not start another close. closeAllTabs skips the same keys.
    if (!self || self->m_closingTabs.contains(key))
        co_return;
    self->m_closingTabs.insert(key);
    // Once the window is taken again, a tab of this key is another terminal's.
    const quint64 use = self->m_use;
    // Captures self by reference, which holds because self is a coroutine parameter and lives in
    // the frame as long as this lambda.
    const auto stillOurs = [&self, use] {
        return self && self->m_use == use;
    };
    try {
        const auto parsed = parseTabKey(key);
        // Counted before the first wait, while this tab is still open, so that other tabs closed
        // during the wait do not change the decision. A key that does not parse has no count and
        // no remote terminal to end, but its tab is still closed.
        const std::optional<int> count =
            parsed ? std::optional<int>(self->peerTabCount(parsed->first)) : std::nullopt;
        const bool cancelled = co_await noteCancelsClose(self.data(), key);
        // Returns without removing the key: startAfresh has already emptied the set, and the same
        // key in it now would belong to a close of the new use.
        if (!stillOurs())
            co_return;
        if (cancelled) {
            self->m_closingTabs.remove(key);
            co_return;
        }
        // Has its own handler so that a failure to end the remote terminal is only logged and the
        // tab still closes.
        try {
            co_await closeTerminalSessionIfNeeded(self, key, count, false);
        } catch (const std::exception &e) {
            qCWarning(lcTerminal).noquote()
                << "[TerminalTabPage] Session cleanup failed for " + key + ": " + e.what();
        }
        if (stillOurs())
            self->m_controller->closeBy(key);
    } catch (const std::exception &e) {
        qCWarning(lcTerminal).noquote()
            << "[TerminalTabPage] Error closing tab " + key + ": " + e.what();
    }
    // Also reached after an error above, so that a tab which stayed open can be closed again.
    if (stillOurs())
        self->m_closingTabs.remove(key);
}

QCoro::Task<void> TerminalTabPage::closeTerminalSessionIfNeeded(QPointer<TerminalTabPage> self,
                                                                QString key,
                                                                std::optional<int> peerTabCount,
                                                                bool persistAll)
{
    if (!self || !self->m_context)
        co_return;
    // Read here as well as passed in, so that a single close already waiting when the whole window
    // closes follows the window's rule.
    if (self->m_isClosingAllTabs)
        persistAll = true;
    const auto parsed = parseTabKey(key);
    if (!parsed)
        co_return;
    const std::shared_ptr<FFI> ffi =
        TerminalConnectionManager::getExistingConnection(*self->m_context, parsed->first);
    if (!ffi)
        co_return;
    // A switch the core cannot read is off, its default: the tab closes its terminal.
    const bool persistent =
        coreReadOr(lcTerminal(), false, "session_get_toggle_option_sync", [&self, &ffi] {
            return self->m_context->platformFFI().ffiBind().sessionGetToggleOptionSync(
                ffi->sessionId, QStringLiteral("terminal-persistent"));
        });
    // With persistence on, closing the window leaves the remote terminals running, and so does
    // closing the peer's last tab. For a peer with three tabs, the first two closes (counts 3 and
    // 2) end their terminals and the third (count 1) keeps its own. With persistence off, each
    // close ends its terminal.
    if (persistent) {
        if (persistAll)
            co_return;
        const int count = peerTabCount.value_or(self->peerTabCount(parsed->first));
        if (count <= 1)
            co_return;
    }
    // The local shared pointers to the model and the connection keep both alive through the wait
    // below, even though closeAllTabs removes the pages meanwhile.
    std::shared_ptr<TerminalModel> model;
    for (const auto &terminal : ffi->terminalModels()) {
        auto candidate = std::dynamic_pointer_cast<TerminalModel>(terminal);
        if (candidate && candidate->terminalId() == parsed->second)
            model = candidate;
    }
    if (model)
        co_await model->closeTerminal();
}

QCoro::Task<void> TerminalTabPage::closeAllTabs(QPointer<TerminalTabPage> self)
{
    if (!self)
        co_return;
    // Stays set until startAfresh, so closes that resume after the tabs are gone still see it.
    self->m_isClosingAllTabs = true;
    // The keys are copied first because the loop below starts work that should not depend on the
    // tab list staying unchanged.
    QStringList keys;
    for (const TabInfo &tab : self->m_controller->tabs())
        keys << tab.key;
    // The remote closes look up their terminal models before the pages go with the tabs.
    QList<reactive::Future<void>> closes;
    for (const QString &key : keys) {
        // The close already running for this tab ends its terminal; a second one would ask for the
        // same thing twice.
        if (self->m_closingTabs.contains(key))
            continue;
        // The page and key are passed as parameters rather than captured: parameters are copied
        // into the coroutine frame, while captures would die with this temporary lambda at the
        // first suspension. Failures are caught inside so that one terminal does not affect the
        // others.
        closes << reactive::toFuture(
            [](QPointer<TerminalTabPage> page, QString k) -> QCoro::Task<void> {
                try {
                    co_await closeTerminalSessionIfNeeded(page, k, std::nullopt, true);
                } catch (const std::exception &e) {
                    qCWarning(lcTerminal).noquote()
                        << "[TerminalTabPage] Session cleanup failed for " + k + ": " + e.what();
                }
            }(self, key));
    }
    self->m_controller->clear();
    // The window does not wait for them: it goes at once.
    if (!closes.isEmpty())
        reactive::spawnClosing(finishTerminalCloses(std::move(closes)),
                               "close the window's terminals");
}

QList<PopupMenuItem> TerminalTabPage::tabMenu(const QString &key, std::function<void()> dismiss)
{
    // A key that does not parse, or a window context already gone, gives an empty menu.
    const auto parsed = parseTabKey(key);
    if (!parsed || !m_context)
        return {};
    WindowContext &context = *m_context;
    const QString peerId = parsed->first;
    QPointer<TerminalTabPage> self(this);
    const QMargins padding(8, 0, 5, 0);
    QList<std::shared_ptr<MenuEntryBase>> entries;
    entries << std::make_shared<MenuEntryButton>(
        menuEntryText(context, QStringLiteral("New tab")),
        [self, peerId, dismiss] {
            if (!self)
                return;
            self->addNewTerminal(peerId);
            if (dismiss)
                dismiss();
        },
        padding);
    entries << std::make_shared<MenuEntryDivider>();
    QPointer<WindowContext> guard = m_context;
    // Looks the connection up each time it is needed instead of holding it, so an open menu does
    // not keep a session alive. Without a connection the switch shows off and toggling it does
    // nothing.
    auto sessionOf = [guard, peerId]() -> std::optional<QUuid> {
        if (!guard)
            return std::nullopt;
        auto ffi = guard->registry().tryFind<FFI>(TerminalConnectionManager::tag(peerId));
        return ffi ? std::optional<QUuid>(ffi->sessionId) : std::nullopt;
    };
    entries << std::make_shared<MenuEntrySwitch>(
        [guard, sessionOf]() -> QCoro::Task<bool> {
            const auto id = sessionOf();
            if (!guard || !id)
                co_return false;
            co_return coreReadOr(lcTerminal(), false, "session_get_toggle_option_sync", [&] {
                return guard->platformFFI().ffiBind().sessionGetToggleOptionSync(
                    *id, QStringLiteral("terminal-persistent"));
            });
        },
        [guard, sessionOf](bool) -> QCoro::Task<void> {
            // The new value passed in is ignored because the core call takes only the option's
            // name and flips what is stored.
            const auto id = sessionOf();
            if (!guard || !id)
                co_return;
            co_await guard->platformFFI().ffiBind().sessionToggleOption(
                *id, QStringLiteral("terminal-persistent"));
        },
        translate(context, QStringLiteral("Keep terminal sessions on disconnect")), padding);

    MenuConfig config;
    config.itemHeight = 20;
    config.dividerHeight = 3;
    return buildMenuItems(entries, config);
}

bool TerminalTabPage::eventFilter(QObject *watched, QEvent *event)
{
    // Every key of this window passes its window object first, once.
    if (event->type() == QEvent::KeyPress && watched->isWindowType() && window() &&
        static_cast<QWindow *>(watched) == window()->windowHandle()) {
        if (handleShortcut(*static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TerminalTabPage::handleShortcut(const QKeyEvent &event)
{
    // Only these four modifiers are compared. Others must be masked out, for instance the keypad
    // flag that Qt sets for arrow keys on macOS, or the exact comparisons below would fail.
    const Qt::KeyboardModifiers mods =
        event.modifiers() &
        (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event.key();
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_T) {
        addNewTerminalForCurrentPeer();
        return true;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_W) {
        // With a single tab the key is not taken and goes on to the focused widget, so this
        // shortcut does not close the last terminal.
        if (m_controller->length() <= 1)
            return false;
        if (const TabInfo *tab = m_controller->selectedTab())
            reactive::spawn(closeTab(this, tab->key), "close terminal tab");
        return true;
    }
    if (mods == Qt::AltModifier && key == Qt::Key_Left) {
        // At the first tab there is nowhere to go, yet the key is still consumed and does not
        // reach the terminal; Alt+Right does the same at the last tab.
        if (m_controller->selected() > 0)
            m_controller->jumpTo(m_controller->selected() - 1);
        return true;
    }
    if (mods == Qt::AltModifier && key == Qt::Key_Right) {
        if (m_controller->selected() < m_controller->length() - 1)
            m_controller->jumpTo(m_controller->selected() + 1);
        return true;
    }
    if (mods == Qt::ControlModifier && key >= Qt::Key_1 && key <= Qt::Key_9) {
        // Ctrl+3 gives index 2, which needs at least three tabs. With fewer, the key is left for
        // the terminal.
        const int index = key - Qt::Key_1;
        if (index >= m_controller->length())
            return false;
        m_controller->jumpTo(index);
        return true;
    }
    return false;
}

} // namespace lv
