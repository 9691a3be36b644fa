/*
 * Runs a window of session tabs, for remote control or camera. The constructor parses the window's
 * JSON, builds the tab frame and adds the first session; addSessionTab gives a new peer its page
 * and toolbar state, and followDecoration keeps the tab's look current. A change of the tab list
 * leads to forgetGoneTabs, which drops the state kept for peers that went, while tabRemoved starts
 * closing the window after the last tab. The peer id is the key for tabs, toolbar states and
 * registry entries alike. The coroutines hold the page as a QPointer, since it may go while they
 * wait.
 */
#include "desktop/tabs/connection_tab_page.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/menus/menu_entry_button.h"
#include "desktop/menus/menu_entry_divider.h"
#include "desktop/tabs/add_button.h"
#include "desktop/toolbar/remote_menu_entry.h"
#include "desktop/toolbar/toolbar_state.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/option_helpers.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/dialogs/conn_end_audit_dialog.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/widgets/language_follower.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <stdexcept>

namespace lv {

namespace {

constexpr quint32 kSelectedBorder = 0xFFB8892A;
constexpr int kWindowOnTopDelayMs = 100;
// A fingerprint longer than this is broken onto a second line.
constexpr int kFingerprintLine = 40;

// Keeps a missing or non-numeric field apart from a number: the string "2" gives nullopt, the
// number 2 gives 2. QJsonValue::toInt falls back to 0 for a number that is not whole, so 2.5 gives
// 0.
std::optional<int> optionalInt(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return std::nullopt;
    return v.toInt();
}

// The connection picture of a tab: a lock, closed for a secure connection, with a relay mark.
QPixmap connectionPicture(bool secure, bool direct)
{
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = secure ? QColor(0x4C, 0xAF, 0x50) : QColor(0xF5, 0x7C, 0x00);
    p.setPen(QPen(color, 1.6));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, so 180 * 16 is the upper half circle. The open
    // lock has the same shackle moved 2 right and 1 up.
    if (secure)
        p.drawArc(QRectF(5, 2, 8, 9), 0, 180 * 16);
    else
        p.drawArc(QRectF(7, 1, 8, 9), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(3, 7, 12, 9), 2, 2);
    if (!direct) {
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(9, 11.5), 1.8, 1.8);
    }
    return pixmap;
}

// The relative mouse mode hint in the tail: shown while the selected session has the mode on.
class RelativeMouseModeHint : public QWidget
{
public:
    RelativeMouseModeHint(WindowContext &context, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_context(context)
    {
        QFont f = font();
        f.setPixelSize(11);
        setFont(f);
        setFixedHeight(22);
        followLanguage(this, [this] { retranslate(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor orange(0xF5, 0x7C, 0x00);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = orange;
        fill.setAlphaF(0.2f);
        QColor border = orange;
        border.setAlphaF(0.5f);
        // Leaves 8 pixels free at the right as a gap to the next widget in the tail; the
        // half-pixel inset puts the 1-pixel border on whole pixels.
        const QRectF badge(0.5, 0.5, width() - 8 - 1, height() - 1);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(badge, 4, 4);
        paintTabbarGlyph(p, QRectF(8, (height() - 14) / 2.0, 14, 14), TabbarGlyph::mouse, orange,
                         14);
        p.setPen(orange);
        p.drawText(QRectF(8 + 14 + 4, 0, badge.width() - 26, height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_text);
    }

private:
    void retranslate()
    {
        m_text = translate(m_context, QStringLiteral("rel-mouse-exit-{Ctrl+Alt}-tip"));
        // Left padding 8, glyph 14, gap 4, the text, right padding 8 and outer gap 8: a text 100
        // wide makes the widget 142. paintEvent uses the same numbers, so change both together.
        setFixedWidth(8 + 14 + 4 + fontMetrics().horizontalAdvance(m_text) + 8 + 8);
        update();
    }

    WindowContext &m_context;
    QString m_text;
};

} // namespace

ConnectionTabPage::ConnectionTabPage(WindowContext &context, QJsonObject params, Kind kind,
                                     SessionPageFactory pages, QWidget *parent)
    : TabWindowPage(
          context, kind == Kind::camera ? DesktopTabType::viewCamera : DesktopTabType::remoteScreen,
          params.value(QLatin1String("windowId")).toInt(), parent)
    , m_params(std::move(params))
    , m_kind(kind)
    , m_pages(std::move(pages))
{
    RemoteCountState::init(context.registry());
    if (m_pages.ffiOf) {
        const auto ffiOf = m_pages.ffiOf;
        // The callback holds a copy of ffiOf and not the page, since the controller outlives this
        // page's members. A tab without a page or session has no display to report.
        m_controller->displayOf = [ffiOf](const TabInfo &tab, bool) -> std::optional<int> {
            FFI *ffi = tab.page ? ffiOf(tab.page) : nullptr;
            if (!ffi)
                return std::nullopt;
            return ffi->ffiModel->pi().currentDisplay;
        };
    }

    const SessionArgs args = parseSessionArgs(m_params);
    m_hasScreenRect = args.screenRect.has_value();
    m_display = args.page.display;
    reactive::spawn(WindowFrames::of(context).tryMoveToScreenAndSetFullscreen(args.screenRect),
                    "tryMoveToScreenAndSetFullscreen");

    DesktopTab::Options options = tabWindowOptions();
    auto *tail = new QWidget;
    auto *tailRow = new QHBoxLayout(tail);
    tailRow->setContentsMargins(0, 0, 0, 0);
    tailRow->setSpacing(0);
    if (kind == Kind::remoteControl) {
        m_relativeMouseHint = new RelativeMouseModeHint(context, tail);
        tailRow->addWidget(m_relativeMouseHint);
    }
    tailRow->addWidget(new AddButton(tail));
    options.tail = tail;
    options.selectedBorderColor = QColor::fromRgba(kSelectedBorder);
    options.tabBuilder = [this](const QString &key) {
        return decoration(key);
    };
    options.tabMenuBuilder = [this](const QString &key, std::function<void()> dismiss) {
        return tabMenu(key, std::move(dismiss));
    };
    // Session windows have no system frame either: they resize by their edges too.
    frameTabs(std::move(options));
    makeWindowDialogs();

    // Subscribed before the first tab is added, so that its key gets into m_shownKeys. Otherwise,
    // if the next change removed this tab, it would not count as gone and its state would stay.
    m_followTabs = m_controller->state.subscribe(this, [this] { forgetGoneTabs(); });
    if (!args.page.id.isEmpty()) {
        m_firstPeerId = args.page.id;
        // The connection type has to be in the registry before addSessionTab, because
        // followDecoration subscribes to it only if it finds it there.
        ConnectionTypeState::init(context.registry(), args.page.id);
        addSessionTab(args.page);
        updateRemoteCount();
    }
    installMethodHandler();
    if (m_relativeMouseHint) {
        // The hint depends on the selected tab and on the per-peer mode map, so it follows both; a
        // peer that is not in the map counts as off.
        auto refreshHint = [this] {
            const TabInfo *tab = m_controller->selectedTab();
            m_relativeMouseHint->setVisible(
                tab && m_context &&
                m_context->stateGlobal().relativeMouseModeState.value().value(tab->key, false));
        };
        m_controller->state.subscribe(this, refreshHint);
        context.stateGlobal().relativeMouseModeState.subscribe(this, refreshHint);
        refreshHint();
    }
    // A given screen rectangle already went to tryMoveToScreenAndSetFullscreen above; restoring a
    // saved frame as well would compete with it for the window's place.
    if (!m_hasScreenRect)
        restoreFrame(windowType(), "restore window frame", m_firstPeerId.value_or(QString()),
                     m_display);
}

ConnectionTabPage::~ConnectionTabPage()
{
    // The controller outlives this page's members.
    QObject::disconnect(m_followTabs);
}

QCoro::Task<QJsonValue> ConnectionTabPage::callMethod(QString method, QJsonValue argument,
                                                      int fromWindowId)
{
    return handleMethod(this, std::move(method), std::move(argument), fromWindowId);
}

FFI *ConnectionTabPage::sessionOfTab(const QString &key) const
{
    return sessionOf(key);
}

WindowType ConnectionTabPage::windowType() const
{
    return m_kind == Kind::camera ? WindowType::ViewCamera : WindowType::RemoteDesktop;
}

QString ConnectionTabPage::logPrefix() const
{
    return m_kind == Kind::camera ? QStringLiteral("[View Camera Page]")
                                  : QStringLiteral("[Remote Page]");
}

FFI *ConnectionTabPage::sessionOf(const QString &peerId) const
{
    QWidget *page = pageOf(peerId);
    return page && m_pages.ffiOf ? m_pages.ffiOf(page) : nullptr;
}

// The optional fields keep "not given" apart from a value: without a displays array the list stays
// nullopt, while an empty array gives an empty list. The password and isSharedPassword fall back
// to empty and false instead.
ConnectionTabPage::SessionArgs ConnectionTabPage::parseSessionArgs(const QJsonObject &params)
{
    SessionArgs args;
    SessionPageFactory::Args &page = args.page;
    page.id = params.value(QLatin1String("id")).toString();
    if (const auto text = textField(params, "session_id")) {
        // QUuid::fromString reports unreadable text as a null id, which becomes an exception here,
        // so a bad id never reaches a session page.
        const QUuid id = QUuid::fromString(text->toLower());
        if (id.isNull())
            throw std::invalid_argument("session_id is not a UUID");
        page.sessionId = id;
    }
    page.tabWindowId = optionalInt(params, "tab_window_id");
    page.display = optionalInt(params, "display");
    const QJsonValue displays = params.value(QLatin1String("displays"));
    if (displays.isArray()) {
        QList<int> list;
        for (const QJsonValue &d : displays.toArray())
            list << d.toInt();
        page.displays = list;
    }
    args.screenRect = parseParamScreenRect(params);
    page.password = params.value(QLatin1String("password")).toString();
    page.switchUuid = textField(params, "switch_uuid");
    page.connToken = textField(params, "connToken");
    page.forceRelay = boolField(params, "forceRelay");
    page.isSharedPassword = params.value(QLatin1String("isSharedPassword")).toBool();
    return args;
}

QString ConnectionTabPage::fingerprintLines(const QString &fingerprint)
{
    if (fingerprint.isEmpty())
        return QStringLiteral("N/A");
    if (fingerprint.size() <= kFingerprintLine)
        return fingerprint;
    return fingerprint.left(kFingerprintLine - 1) + QLatin1Char('\n') +
           fingerprint.mid(kFingerprintLine);
}

void ConnectionTabPage::addSessionTab(const SessionPageFactory::Args &given)
{
    if (!m_context)
        return;
    SessionPageFactory::Args args = given;
    // Works on a copy, so the caller's arguments stay as they were. The field that belongs to the
    // other kind of session is cleared before a page can see it.
    args.tabController = m_controller.get();
    if (m_kind == Kind::camera)
        args.switchUuid.reset();
    else
        args.connToken.reset();
    const QString peerId = args.id;
    TabInfo tab;
    tab.key = peerId;
    tab.label = peerId;
    tab.selectedIcon = tabbarIcon(TabbarGlyph::desktopSharp);
    tab.unselectedIcon = tabbarIcon(TabbarGlyph::desktopOutlined);
    tab.closable = true;
    QPointer<ConnectionTabPage> self(this);
    // Carries the id by value and the page as a QPointer, so a click that comes after the page
    // went ends at the first check in closeTab.
    tab.onTabCloseButton = [self, peerId] {
        reactive::spawn(closeTab(self, peerId, {}), "close tab");
    };
    // A peer that already has a tab gets no second page (and so no second session).
    const bool isNew = m_controller->indexOf(peerId) < 0;
    // isNew has to be worked out before add, after which the key would be found for a new peer
    // too. The toolbar state is shared through the arguments and the map, so removing the map
    // entry does not pull it from under a page that keeps it.
    if (isNew) {
        args.toolbarState = std::make_shared<ToolbarState>(*m_context);
        m_toolbarStates.insert(peerId, args.toolbarState);
    }
    if (isNew && m_pages.make)
        tab.page = m_pages.make(*m_context, args);
    m_controller->add(std::move(tab));
    if (isNew)
        followDecoration(peerId);
}

// Looks up what exists at this moment: a connection type or unread count that is not in the
// registry yet gets no subscription, so register them before the tab is added.
void ConnectionTabPage::followDecoration(const QString &peerId)
{
    reactive::Registry &registry = m_context->registry();
    DesktopTabStrip *strip = m_frame->strip();
    QPointer<ConnectionTabPage> self(this);
    auto refresh = [self, strip] {
        strip->refreshDecorations();
        // The labels were read again and may name the peer's host now (a session that connects
        // after a refused start): the window's title names its selected tab as the tab does.
        if (!self || !self->m_context)
            return;
        if (const TabInfo *selected = self->m_controller->selectedTab())
            setTabWindowTitle(*self->m_context, self->m_windowId, selected->key);
    };
    // Subscriptions end with the strip; a value replaced later is followed from the next tab.
    if (auto type = registry.tryFind<ConnectionType>(ConnectionTypeState::tag(peerId))) {
        type->secure.subscribe(strip, refresh);
        type->direct.subscribe(strip, refresh);
        type->streamType.subscribe(strip, refresh);
    }
    if (auto unread = UnreadChatCountState::tryFind(registry, peerId))
        unread->subscribe(strip, refresh);
}

// Makes the tab's session the current one in the core, retitles the window and clears the peer's
// unread count, which followDecoration's subscription turns into a redraw. A tab without a session
// skips only the first step.
void ConnectionTabPage::tabSelected(const QString &key)
{
    if (!m_context)
        return;
    if (FFI *ffi = sessionOf(key))
        m_context->platformFFI().ffiBind().setCurSessionId(ffi->sessionId);
    setTabWindowTitle(*m_context, m_windowId, key);
    if (auto unread = UnreadChatCountState::tryFind(m_context->registry(), key))
        unread->set(0);
}

void ConnectionTabPage::tabRemoved(int, const QString &key)
{
    if (!m_context)
        return;
    if (m_controller->length() == 0)
        reactive::spawn(loopCloseTabWindow(this, m_context, m_controller, m_windowId),
                        "loopCloseWindow");
    updateRemoteCount();
}

// Compares the present keys with those of the last change: {A, B} before and {B, C} now means that
// A is forgotten and C is remembered. m_shownKeys is replaced before forgetTab runs, so a further
// change set off by the clean-up starts from the new set.
void ConnectionTabPage::forgetGoneTabs()
{
    QSet<QString> shown;
    for (const TabInfo &tab : m_controller->tabs())
        shown.insert(tab.key);
    const QSet<QString> gone = m_shownKeys - shown;
    m_shownKeys = shown;
    for (const QString &key : gone)
        forgetTab(key);
    if (!gone.isEmpty())
        updateRemoteCount();
}

// Drops what is kept under the peer's id, so a later tab for the same peer does not start with old
// state. The mode map is touched for remote control alone, and only if it holds the key.
void ConnectionTabPage::forgetTab(const QString &key)
{
    if (!m_context)
        return;
    ConnectionTypeState::remove(m_context->registry(), key);
    m_toolbarStates.remove(key);
    if (m_kind == Kind::remoteControl) {
        auto &relative = m_context->stateGlobal().relativeMouseModeState;
        if (relative.value().contains(key))
            relative.modify([&key](QMap<QString, bool> &map) { map.remove(key); });
    }
}

void ConnectionTabPage::updateRemoteCount()
{
    if (!m_context)
        return;
    if (auto count = RemoteCountState::find(m_context->registry()))
        count->set(m_controller->length());
}

// Answers in stages: nothing without a context, just the unread count while the connection type is
// missing or not valid, and after that the lock picture and its tooltip as well.
std::optional<TabDecoration> ConnectionTabPage::decoration(const QString &key) const
{
    if (!m_context)
        return std::nullopt;
    reactive::Registry &registry = m_context->registry();
    const auto type = registry.tryFind<ConnectionType>(ConnectionTypeState::tag(key));
    TabDecoration result;
    if (auto unread = UnreadChatCountState::tryFind(registry, key))
        result.unread = unread->value();
    if (!type || !type->isValid())
        return result;
    const bool secure = type->secure.value() == QLatin1String("secure");
    const bool direct = type->direct.value().isEmpty();
    result.leading = connectionPicture(secure, direct);
    QString fingerprint;
    if (auto fp = FingerprintState::tryFind(registry, key))
        fingerprint = fp->value();
    fingerprint = fingerprintLines(fingerprint);
    result.leadingTooltip =
        getConnectionText(*m_context, secure, direct, type->streamType.value()) +
        QLatin1Char('\n') + translate(*m_context, QStringLiteral("Fingerprint")) +
        QStringLiteral(":\n") + fingerprint;
    return result;
}

QCoro::Task<void> ConnectionTabPage::closeTab(QPointer<ConnectionTabPage> self, QString peerId,
                                              std::function<void()> dismiss)
{
    if (!self)
        co_return;
    // The page may go while the note is awaited, so self is tested again before it is used. A
    // cancelled close keeps the tab and does not call dismiss.
    const bool cancelled = co_await noteCancelsClose(self.data(), peerId);
    if (!self || cancelled)
        co_return;
    self->m_controller->closeBy(peerId);
    if (dismiss)
        dismiss();
}

// The parameters are taken by value, since references could dangle once the coroutine is
// suspended. The steps build on each other: leave full screen, set the frame, wait, then raise the
// window.
QCoro::Task<void> ConnectionTabPage::placeForNewSession(QPointer<ConnectionTabPage> self,
                                                        QString peerId, int tabsBefore,
                                                        std::optional<int> display,
                                                        std::optional<QRectF> screenRect)
{
    co_await reactive::delay(std::chrono::milliseconds(0));
    if (!self || !self->m_context)
        co_return;
    QPointer<WindowContext> context = self->m_context;
    StateGlobal &state = context->stateGlobal();
    // The window itself leaves full screen before the shared state is told, and both happen before
    // the new frame is set.
    if (state.fullscreen.value()) {
        if (auto *window = context->multiWindow().controller(self->m_windowId))
            window->setFullScreen(false);
        state.setFullscreen(false, false);
    }
    // Still alive here: nothing was awaited since the check above.
    const int frameWindowId = self->m_windowId;
    const WindowType frameWindowType = self->windowType();
    co_await WindowFrames::of(*context).setNewConnectWindowFrame(
        frameWindowId, peerId, tabsBefore, frameWindowType, display, screenRect);
    if (!self || !context)
        co_return;
    // Copied before the delay, because afterwards only the context is checked and the page may be
    // gone.
    const int windowId = self->m_windowId;
    const platform::WindowController *before = context->multiWindow().controller(windowId);
    const bool wasVisible = before && before->isVisible();
    co_await reactive::delay(std::chrono::milliseconds(kWindowOnTopDelayMs), context.data());
    if (!context)
        co_return;
    // A window the user closed (hid) meanwhile stays closed: bringing it on top would show it.
    const platform::WindowController *after = context->multiWindow().controller(windowId);
    // A window that was already hidden before the delay is still raised; only one that was visible
    // then and is hidden or gone 100 ms later is left alone.
    if (wasVisible && (!after || !after->isVisible())) {
        qCDebug(lcTabs) << "window" << windowId << "was closed before it came on top";
        co_return;
    }
    co_await context->lumiVaneWinManager().windowOnTop(windowId);
}

// Sends a request and leaves the tab in place; nothing here removes it. Without a session there is
// no session id to hand over, so no request is made.
QCoro::Task<void> ConnectionTabPage::moveTabToNewWindow(QPointer<ConnectionTabPage> self,
                                                        QString peerId,
                                                        std::function<void()> dismiss)
{
    if (!self || !self->m_context)
        co_return;
    FFI *ffi = self->sessionOf(peerId);
    if (!ffi)
        co_return;
    // For window 3 and peer 1234 the text is 3,1234, then the session's UUID without braces, then
    // RemoteDesktop. The last three values go into one arg call, which replaces them in a single
    // pass, so a percent sign in the peer id is not taken for a placeholder.
    const QString text = QStringLiteral("%1,%2,%3,%4")
                             .arg(self->m_windowId)
                             .arg(peerId, ffi->sessionId.toString(QUuid::WithoutBraces),
                                  self->m_kind == Kind::camera ? QStringLiteral("ViewCamera")
                                                               : QStringLiteral("RemoteDesktop"));
    WindowContext &context = *self->m_context;
    try {
        co_await context.multiWindow().invokeMethod(
            context.windowId(), 0, QStringLiteral("move_tab_to_new_window"), QJsonValue(text));
    } catch (const std::exception &e) {
        qCWarning(lcTabs) << "move_tab_to_new_window failed:" << e.what();
    }
    // Reached after a failed call too, since the exception ends in the log.
    if (dismiss)
        dismiss();
}

} // namespace lv
