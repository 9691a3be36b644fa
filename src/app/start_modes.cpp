#include "app/start_modes.h"

#include "bridge/core_call_exception.h"
#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/brand/install_page.h"
#include "desktop/cm/chat_page.h"
#include "desktop/cm/server_page.h"
#include "desktop/home/desktop_home_page.h"
#include "desktop/home/key_listener.h"
#include "desktop/home/main_tray_icon.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/tabs/desktop_tab_page.h"
#include "desktop/tabs/window_action_panel.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "generated_bridge.h"
#include "models/accounts/ab_model.h"
#include "models/accounts/group_model.h"
#include "models/accounts/user_model.h"
#include "models/brand/quill_mark_startup.h"
#include "models/cm/chat_model.h"
#include "models/cm/server_model.h"
#include "models/common/common.h"
#include "models/common/option_helpers.h"
#include "models/peers/peer_model.h"
#include "models/plugins/native_ui_handler.h"
#include "models/plugins/plugins.h"
#include "models/session/ffi.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/uri_links.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "platform/uri_link_stream.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/overlays/draggable_positions.h"
#include "ui/toolbar/toolbar_entries.h"
#include "ui/widgets/app_images.h"
#include "ui/widgets/window_border.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <utility>

namespace lv {

Q_LOGGING_CATEGORY(lcStart, "lumivane.start")

namespace {

constexpr QSize kMainWindowSize{960, 860};
constexpr QSize kMainWindowMinimumSize{720, 640};
constexpr QSize kCmWindowSize{300, 490};
constexpr QSize kCmWideWindowSize{700, 490};
constexpr QSize kInstallPageSize{800, 600};

QHash<QString, ScreenBuilder> &screenBuilders()
{
    static QHash<QString, ScreenBuilder> builders;
    return builders;
}

// The root widget a start sequence made for its window.
struct TopLevelWindow : QPointer<QWidget>
{
    using QPointer<QWidget>::QPointer;
};

// Whether the connection-manager window has been placed once; later show and hide calls wait
// for it.
struct CmWindowState
{
    bool started = false;
};

CmWindowState &cmWindowState(WindowContext &context)
{
    auto state = context.registry().tryFind<CmWindowState>();
    if (!state)
        state = context.registry().putPermanent(QString(), std::make_shared<CmWindowState>());
    return *state;
}

// The three peer lists of a window, in the registry under their handler names.
struct PeerListSource
{
    const char *handlerName;
    const char *loadEventName;
};
constexpr PeerListSource kPeerLists[] = {{"recent peer", "load_recent_peers"},
                                         {"fav peer", "load_fav_peers"},
                                         {"discovered peer", "load_lan_peers"}};

// The root widget of a window, owned by the window's context.
QWidget *makeTopLevel(WindowContext &context, const QString &name)
{
    auto *window = new QWidget;
    window->setObjectName(name);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    context.registry().putPermanent(QString(), std::make_shared<TopLevelWindow>(window));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    context.attachWindow(window);
    return window;
}

QWidget *placeholderScreen(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void placeTopRight(platform::WindowController &controller, QSize size)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    controller.setFrame(
        QRect(area.right() - size.width() + 1, area.top(), size.width(), size.height()));
}

// Keeps the window out of the dock where the system has one. A core that refuses it leaves the
// window placed and shown or hidden all the same: without that it could never be shown later.
void hideDock(WindowContext &context)
{
    try {
        context.platformFFI().ffiBind().mainHideDock();
    } catch (...) {
        qCWarning(lcStart).noquote()
            << QStringLiteral("hiding the window from the dock failed, it goes on: %1")
                   .arg(bridge::describeException(std::current_exception()));
    }
}

QCoro::Task<void> pluginsAtStart(WindowContext &context)
{
    QPointer<WindowContext> guard = &context;
    bridge::LumivaneImpl &core = context.platformFFI().ffiBind();
    co_await core.pluginSyncUi(QStringLiteral("main"));
    if (guard)
        co_await guard->platformFFI().ffiBind().pluginListReload();
}

QCoro::Task<void> mainWindowReady(WindowContext &context)
{
    QPointer<WindowContext> guard = &context;
    // The controller goes with a closed window, before its context.
    QPointer<platform::WindowController> controller = &context.controller();
    // Our window manager always takes a minimum size; frames are restored only if it did not.
    controller->setMinimumSize(kMainWindowMinimumSize);

    UriLinkOutcome outcome = co_await initUniLinks(context);
    if (!guard)
        co_return;
    const bool byLink = outcome != UriLinkOutcome::none;
    qCDebug(lcStart).noquote() << "handled by uni links: " + QString(byLink ? "true" : "false");
    if (!byLink)
        outcome = openUriLink(context, UriLinkRequest{context.kBootArgs, std::nullopt, {}});

    const bool forSession = outcome == UriLinkOutcome::session;
    bool shownForLink = false;
    if (forSession) {
        // A session was requested: the main window stays hidden until asked for.
        if (controller)
            controller->hide();
    } else {
        // A plain start, or a link that asked only for the main window: the window starts as any
        // start leaves it.
        reactive::spawn(context.lumiVaneWinManager().registerActiveWindow(0),
                        "register main window");
        // Shown, maximised or at a comfortable size, or kept in the tray, as the user chose.
        co_await qmApplyStartupWindowBehavior(context);
        if (!guard)
            co_return;
        // The link asked for the main window: it is shown even where a start keeps it in the tray.
        if (outcome == UriLinkOutcome::mainWindow && !guard->controller().isVisible()) {
            guard->controller().show();
            guard->controller().focus();
            shownForLink = true;
        }
    }
    // A window the start hid (for a session, or into the tray) is not shown again by its home
    // page's first frame, which comes only when the user brings the window back; nor is one shown
    // for a link against the tray option hidden again by it.
    if (forSession || shownForLink || !guard->controller().isVisible())
        DesktopHomePage::setStartupBehaviour(*guard, {});
    platform::WindowController &shown = guard->controller();
    shown.setOpacity(1);
    shown.setTitle(guard->lumiVaneWinManager().getWindowName());
    setResizable(*guard, !isIncomingOnly(*guard));
    // This start's own request is followed: the later starts' that came meanwhile follow it, in
    // the order they came, and any later one as it comes.
    if (const auto stream = guard->registry().tryFind<platform::UriLinkStream>())
        stream->open();
}

QCoro::Task<void> handleThemeEvent(QPointer<WindowContext> context, QJsonObject event)
{
    const std::optional<QString> dark = textField(event, "dark");
    if (!context || !dark)
        co_return;
    ThemeController::of(*context).changeDarkMode(ThemeController::modeFromText(*dark));
}

QCoro::Task<void> handleNativeUiEvent(QPointer<WindowContext> context, QJsonObject event)
{
    // Whether it was handled is of no further use here.
    if (context)
        Plugins::of(*context).nativeUiHandler().onEvent(event);
    co_return;
}

} // namespace

QWidget *topLevelWindow(WindowContext &context)
{
    const auto holder = context.registry().tryFind<TopLevelWindow>();
    return holder ? holder->data() : nullptr;
}

void setSessionScreenBuilder(const QString &kind, ScreenBuilder builder)
{
    screenBuilders().insert(kind, std::move(builder));
}

QCoro::Task<void> initEnv(WindowContext &context, QString appType)
{
    QPointer<WindowContext> guard = &context;
    co_await context.platformFFI().init(appType);
    if (!guard)
        co_return;
    co_await initGlobalFFI(context);
    if (!guard)
        co_return;
    registerGlobalEventHandlers(context);
}

QCoro::Task<void> initGlobalFFI(WindowContext &context)
{
    qCDebug(lcStart) << "_globalFFI init";
    reactive::Registry &registry = context.registry();
    context.globalFFI();
    // The window's lists are the first made under their names, so they receive the core's peer
    // events for the window's whole life.
    for (const PeerListSource &source : kPeerLists) {
        auto list =
            std::make_shared<Peers>(context.platformFFI(), QLatin1String(source.handlerName),
                                    QLatin1String(source.loadEventName));
        registry.putPermanent(QLatin1String(source.handlerName), list);
    }
    // The plug-in events reach the window's plug-in framework from the start.
    Plugins::of(context);
    qCDebug(lcStart) << "_globalFFI init end";
    co_return;
}

void registerGlobalEventHandlers(WindowContext &context)
{
    PlatformFFI &platform = context.platformFFI();
    QPointer<WindowContext> guard = &context;
    if (context.currentDesktopType != DesktopType::main) {
        platform.registerEventHandler(
            QStringLiteral("theme"), QStringLiteral("theme"),
            [guard](QJsonObject event) { return handleThemeEvent(guard, std::move(event)); });
        platform.registerEventHandler(QStringLiteral("language"), QStringLiteral("language"),
                                      [guard](QJsonObject) -> QCoro::Task<void> {
                                          if (guard)
                                              reloadAllWindows(*guard);
                                          co_return;
                                      });
    }
    platform.registerEventHandler(
        QStringLiteral("native_ui"), QStringLiteral("native_ui"),
        [guard](QJsonObject event) { return handleNativeUiEvent(guard, std::move(event)); });
}

namespace {

ThemeMode storedThemeMode(WindowContext &context, ThemeMode fallback)
{
    // The core keeps the theme last chosen: a window opened after a change starts in it instead
    // of waiting for the next "theme" event.
    const QString stored = mainGetLocalOptionOrDefault(context, QStringLiteral("theme"));
    return stored.isEmpty() ? fallback : ThemeController::modeFromText(stored);
}

} // namespace

void runApp(WindowContext &context, const QString &title,
            std::function<QWidget *(QWidget *parent)> home, ThemeMode mode)
{
    QWidget *window = makeTopLevel(context, QStringLiteral("window"));
    window->setWindowTitle(title);
    auto *wrapper = new RefreshWrapper(&context, std::move(home), window);
    window->layout()->addWidget(wrapper);
    ThemeController::of(context).changeDarkMode(storedThemeMode(context, mode));
}

WindowOptions getHiddenTitleBarWindowOptions(WindowContext &context, QSize size, bool center,
                                             std::optional<bool> alwaysOnTop)
{
    return WindowOptions{size, center, alwaysOnTop, !kUseCompatibleUiMode(context)};
}

QCoro::Task<void> waitUntilReadyToShow(WindowContext &context, WindowOptions options)
{
    platform::WindowController &controller = context.controller();
    controller.setSize(options.size);
    if (options.center)
        controller.center();
    if (options.alwaysOnTop)
        controller.setAlwaysOnTop(*options.alwaysOnTop);
    controller.setSkipTaskbar(false);
    controller.setTitleBarStyle(options.hiddenTitleBar
                                    ? platform::WindowController::TitleBarStyle::Hidden
                                    : platform::WindowController::TitleBarStyle::Normal);
    co_return;
}

// Both caches load together; each completes when done.
static QCoro::Task<void> loadAccountCaches(WindowContext &context)
{
    FFI &global = context.globalFFI();
    QCoro::Task<void> books = global.abModel()->loadCache();
    QCoro::Task<void> groups = global.groupModel()->loadCache();
    co_await std::move(books);
    co_await std::move(groups);
}

namespace {

// The box of a failed start while it shows.
QPointer<QMessageBox> &startFailureBox()
{
    static QPointer<QMessageBox> box;
    return box;
}

} // namespace

void failStart(const QString &why)
{
    static bool failed = false;
    if (std::exchange(failed, true))
        return;
    std::fprintf(stderr, "lumivane: cannot start: %s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
    qCCritical(lcStart).noquote() << "cannot start:" << why;
    // There is no core to translate through and no window to show an overlay in: a plain box,
    // shown without a loop of its own; the program ends when it is closed.
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Lumivane"),
                                QStringLiteral("Lumivane cannot start."), QMessageBox::Close);
    box->setObjectName(QStringLiteral("startFailureBox"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(why);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(1); });
    startFailureBox() = box;
    showStartFailureAgain();
}

void showStartFailureAgain()
{
    QMessageBox *box = startFailureBox();
    if (!box)
        return;
    box->setWindowState(box->windowState() & ~Qt::WindowMinimized);
    box->show();
    box->raise();
    box->activateWindow();
}

namespace {

// The core loaded and initialised for the window, or else the start ends with why: true when the
// start can go on.
QCoro::Task<bool> initEnvOrFailStart(WindowContext &context, QString appType)
{
    std::exception_ptr failure;
    try {
        co_await initEnv(context, std::move(appType));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        failStart(bridge::describeException(failure));
    co_return !failure;
}

// Runs a start-up step the window can do without: a failure is logged and the start goes on.
QCoro::Task<void> tolerated(QCoro::Task<void> step, const char *what)
{
    try {
        co_await std::move(step);
    } catch (...) {
        qCWarning(lcStart).noquote()
            << QStringLiteral("%1 failed, the start goes on: %2")
                   .arg(QLatin1String(what), bridge::describeException(std::current_exception()));
    }
}

// The same for a step with a value: a failure gives fallback.
template <typename T>
QCoro::Task<T> toleratedValue(reactive::Future<T> step, T fallback, const char *what)
{
    try {
        co_return co_await std::move(step);
    } catch (...) {
        qCWarning(lcStart).noquote()
            << QStringLiteral("%1 failed, taken as its default: %2")
                   .arg(QLatin1String(what), bridge::describeException(std::current_exception()));
    }
    co_return fallback;
}

QCoro::Task<void> checkConnectStatus(QPointer<WindowContext> context)
{
    if (context)
        co_await context->platformFFI().ffiBind().mainCheckConnectStatus();
}

QCoro::Task<void> buildMainWindow(WindowContext &context);

} // namespace

QCoro::Task<void> runMainApp(WindowContext &context, std::function<void()> failed)
{
    QPointer<WindowContext> guard = &context;
    const bool ready = co_await initEnvOrFailStart(context, QStringLiteral("main"));
    if (!ready) {
        if (failed)
            failed();
        co_return;
    }
    if (!guard)
        co_return;
    std::exception_ptr failure;
    try {
        co_await buildMainWindow(context);
    } catch (...) {
        failure = std::current_exception();
    }
    // Every step the window can do without tolerates its failure: what is left means the window
    // cannot be shown, and a program without its window must not run on unseen.
    if (failure) {
        failStart(QStringLiteral("the main window could not be built: ") +
                  bridge::describeException(failure));
        if (failed)
            failed();
    }
}

namespace {

QCoro::Task<void> buildMainWindow(WindowContext &context)
{
    QPointer<WindowContext> guard = &context;
    // The core checks its connection status before the local service starts; the home page polls
    // the status again every second.
    co_await tolerated(checkConnectStatus(guard), "the first connection status check");
    if (!guard)
        co_return;
    reactive::spawn(context.globalFFI().serverModel()->startService(), "local service");
    reactive::spawn(pluginsAtStart(context), "plug-ins at start");
    // The cached books and groups show before the network answers.
    co_await tolerated(loadAccountCaches(context), "loading the cached address books");
    if (!guard)
        co_return;
    // The address books and groups are pulled at the end of every refresh.
    reactive::spawn(context.globalFFI().userModel->refreshCurrentUser(), "refresh current user");

    QWidget *window = makeTopLevel(context, QStringLiteral("mainWindow"));
    // The home page applies the start-up behaviour again once it has drawn.
    DesktopHomePage::setStartupBehaviour(context, [guard]() -> QCoro::Task<void> {
        if (guard)
            co_await qmApplyStartupWindowBehavior(*guard);
    });
    // A window hidden at start stays reachable from the tray (where there is one).
    MainTrayIcon::install(context);
    bridge::LumivaneImpl &core = context.platformFFI().ffiBind();
    window->setWindowTitle(appName(context));
    QWidget *body = new RefreshWrapper(
        &context,
        [guard](QWidget *parent) -> QWidget * {
            if (!guard)
                return nullptr;
            return new DesktopTabPage(*guard, parent);
        },
        window);
    window->layout()->addWidget(workaroundWindowBorder(context, body));
    KeyListener::install(window, *context.globalFFI().peerTabModel);
    ThemeController::of(context).changeDarkMode(
        storedThemeMode(context, MyTheme::currentThemeMode()));

    const bool onTop =
        coreReadOr(QString(), "main_get_buildin_option", [&core] {
            return core.mainGetBuildinOption(QStringLiteral("main-window-always-on-top"));
        }) == QLatin1String("Y");
    const WindowOptions options =
        getHiddenTitleBarWindowOptions(context, kMainWindowSize, true, onTop);
    co_await waitUntilReadyToShow(context, options);
    if (guard)
        co_await mainWindowReady(*guard);
}

// The bar over a session window without its screen: the tab bar's window buttons, and free space
// that moves the window. The window has no system frame: without the bar only the window manager
// could close it.
class UnbuiltWindowBar : public QWidget
{
public:
    UnbuiltWindowBar(WindowContext &context, QWidget *parent)
        : QWidget(parent)
        , m_context(&context)
    {
        setObjectName(QStringLiteral("tabBar"));
        setFixedHeight(DesktopTab::kBarHeight);
        // No tabs: the panel shows the window buttons alone.
        auto *tabs = new DesktopTabController(DesktopTabType::remoteScreen, &context, this);
        WindowActionPanel::Options options;
        options.context = &context;
        options.compatibleUiMode = kUseCompatibleUiMode(context);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        if (!options.compatibleUiMode) {
            // As the tab bar begins.
            row->addSpacing(5);
            auto *icon = new QLabel(this);
            icon->setPixmap(loadIcon(16));
            icon->setFixedSize(16, 16);
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(icon);
        }
        row->addWidget(new WindowActionPanel(*tabs, options, this), 1);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_context)
            startDragging(*m_context, false);
    }

private:
    QPointer<WindowContext> m_context;
};

// What a session window shows when its screen cannot be built: that it failed, and for which
// peer, under a bar that closes the window. The reason is in the log.
QWidget *unbuiltScreen(WindowContext &context, const QString &peerId, QWidget *parent)
{
    const QString english = QStringLiteral("Failed to connect");
    QString failed = coreReadOr(english, "translate", [&] { return translate(context, english); });
    if (failed.trimmed().isEmpty())
        failed = english;
    auto *screen = new QWidget(parent);
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new UnbuiltWindowBar(context, screen));
    QWidget *why = placeholderScreen(failed + QStringLiteral(": ") + peerId, screen);
    why->setObjectName(QStringLiteral("unbuiltScreen"));
    column->addWidget(why, 1);
    return screen;
}

// Whether a close request of a window without its screen is handled.
struct UnbuiltWindowClose
{
    bool connected = false;
    bool started = false;
};

// Leaves the main window's list of shown windows as any session window's close does (the program
// ends with its last window), then closes the window for good: it has no page to reuse.
QCoro::Task<void> closeUnbuiltWindow(QPointer<WindowContext> context)
{
    if (!context)
        co_return;
    context->controller().hide();
    QJsonObject hidden;
    hidden.insert(QLatin1String("id"), context->currentWindowId.value_or(context->windowId()));
    try {
        co_await context->lumiVaneWinManager().call(WindowType::Main, QStringLiteral("hide"),
                                                    hidden);
    } catch (const std::exception &e) {
        if (context)
            qCWarning(lcStart).noquote() << "The main window did not take the close:" << e.what();
    }
    if (!context)
        co_return;
    // The main window's end, when this was the last window shown, may have closed it already.
    try {
        platform::WindowController &controller = context->controller();
        controller.setPreventClose(false);
        controller.close();
    } catch (const std::logic_error &) {
    }
}

// For a session window whose screen could not be built: its close requests end it.
void closeUnbuiltWindowOnRequest(WindowContext &context)
{
    // The pages that would have handled the close never came: whatever they opened went with
    // them, and the window closes on the first request. A rebuild fails again: connected once.
    auto state = context.registry().tryFind<UnbuiltWindowClose>();
    if (!state)
        state = context.registry().putPermanent(QString(), std::make_shared<UnbuiltWindowClose>());
    if (std::exchange(state->connected, true))
        return;
    QPointer<WindowContext> guard = &context;
    QObject::connect(&context.controller(), &platform::WindowController::closeRequested, &context,
                     [guard, state] {
                         if (guard && !std::exchange(state->started, true))
                             reactive::spawn(closeUnbuiltWindow(guard), "close unbuilt window");
                     });
}

} // namespace

QCoro::Task<void> runMultiWindow(WindowContext &context, QJsonObject arguments, QString kind)
{
    QPointer<WindowContext> guard = &context;
    std::exception_ptr failure;
    try {
        co_await initEnv(context, kind);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure) {
        // One process holds every window: only this window ends.
        qCWarning(lcStart).noquote() << QStringLiteral("the %1 window cannot start: %2")
                                            .arg(kind, bridge::describeException(failure));
        context.controller().close();
        co_return;
    }
    // Named for its peer from the start, as the window that asked for it named it: a window
    // whose screen cannot be built has no tab to name it later.
    const QString peerId = arguments.value(QLatin1String("id")).toString();
    LumiVaneMultiWindowManager &manager = context.lumiVaneWinManager();
    const QString title =
        peerId.isEmpty() ? manager.getWindowName() : manager.getWindowNameWithId(peerId);
    platform::WindowController &controller = context.controller();
    controller.setPreventClose(true);
    ToolbarSeams::of(context).loginDialog = signInForNote;
    installSessionChat(context);

    static const QStringList kKinds{QStringLiteral("remote"), QStringLiteral("file transfer"),
                                    QStringLiteral("view camera"), QStringLiteral("port forward"),
                                    QStringLiteral("terminal")};
    if (!kKinds.contains(kind)) {
        // One process holds every window: only this window ends.
        controller.close();
        co_return;
    }
    if (kind == QLatin1String("remote") || kind == QLatin1String("view camera"))
        DraggablePositions::of(context).load(context);
    const ScreenBuilder builder = screenBuilders().value(kind);
    runApp(
        context, title,
        [guard, builder, arguments, kind](QWidget *parent) -> QWidget * {
            if (!guard)
                return nullptr;
            if (builder) {
                // A screen the core's answers do not let be built leaves the window with why,
                // never without a window.
                try {
                    return builder(*guard, arguments, parent);
                } catch (const std::exception &e) {
                    qCWarning(lcStart).noquote()
                        << QStringLiteral("the %1 screen cannot be built: %2")
                               .arg(kind, QString::fromUtf8(e.what()));
                    closeUnbuiltWindowOnRequest(*guard);
                    // Nothing in it will answer the other windows' calls.
                    guard->multiWindow().setWindowFailed(guard->windowId());
                    return unbuiltScreen(*guard, arguments.value(QLatin1String("id")).toString(),
                                         parent);
                }
            }
            return placeholderScreen(kind + QStringLiteral(": ") +
                                         arguments.value(QLatin1String("id")).toString(),
                                     parent);
        },
        ThemeController::of(context).themeMode());
    if (kUseCompatibleUiMode(context))
        controller.setTitleBarStyle(platform::WindowController::TitleBarStyle::Normal);

    const int windowId = context.windowId();
    WindowFrames &frames = WindowFrames::of(context);
    const WindowType type = context.currentWindowType.value_or(WindowType::Unknown);
    if (type == WindowType::RemoteDesktop || type == WindowType::ViewCamera) {
        if (!arguments.contains(QLatin1String("screen_rect"))) {
            const QJsonValue display = arguments.value(QLatin1String("display"));
            std::optional<int> displayIndex;
            if (display.isDouble())
                displayIndex = display.toInt();
            // A window whose last place cannot be read shows where a new one would.
            co_await tolerated(
                frames.restoreWindowPosition(
                    type, windowId, arguments.value(QLatin1String("id")).toString(), displayIndex),
                "restoring the window's place");
        }
    } else {
        co_await tolerated(frames.restoreWindowPosition(type, windowId),
                           "restoring the window's place");
    }
    if (!guard)
        co_return;
    // A window opened for the user is where the keys go next: it asks to be activated.
    guard->controller().show();
    guard->controller().focus();
}

// What the local service model and the chat do to the connection-manager window.
void installCmWindowHooks(WindowContext &context)
{
    QPointer<WindowContext> guard = &context;
    FFI &global = context.globalFFI();
    CmWindowHooks &hooks = global.serverModel()->cmWindowHooks;
    hooks.show = [guard] {
        if (guard)
            reactive::spawn(showCmWindow(*guard), "show cm window");
    };
    hooks.hide = [guard] {
        if (guard)
            reactive::spawn(hideCmWindow(*guard), "hide cm window");
    };
    hooks.onTop = [guard] {
        // Not before the start-up has shown or hidden the window: until the core says whether it
        // shows at all, bringing it up would show it unplaced, at the toolkit's size and place.
        if (guard && cmWindowState(*guard).started)
            reactive::spawn(guard->lumiVaneWinManager().windowOnTop(), "cm window on top");
    };
    hooks.minimise = [guard] {
        if (guard)
            guard->controller().minimize();
    };
    // Closing the window first closes every connection and the window's session object; the
    // process ends with the window, also when the window was hidden.
    hooks.close = [guard] {
        if (guard)
            DesktopServerPage::closeWindow(*guard);
    };
    global.chatModel()->viewHooks.setCmSidePage = [guard](bool shown) {
        if (!guard)
            return;
        platform::WindowController &controller = guard->controller();
        controller.show();
        placeTopRight(controller, shown ? kCmWideWindowSize : kCmWindowSize);
    };
}

QCoro::Task<void> runConnectionManagerScreen(WindowContext &context)
{
    QPointer<WindowContext> guard = &context;
    const bool ready = co_await initEnvOrFailStart(context, QStringLiteral("cm"));
    if (!ready || !guard)
        co_return;
    installCmWindowHooks(context);
    runApp(
        context, QString(),
        [guard](QWidget *parent) -> QWidget * {
            if (!guard)
                return nullptr;
            return new DesktopServerPage(*guard, parent);
        },
        ThemeController::of(context).themeMode());
    // Shown unless the core says otherwise (or the window's close began while it was asked).
    const QString hide = co_await toleratedValue(
        context.platformFFI().ffiBind().cmGetConfig(QStringLiteral("hide_cm")), QString(),
        "reading whether the window is hidden");
    if (!guard)
        co_return;
    const bool hideCm = hide == QLatin1String("true");
    context.globalFFI().serverModel()->hideCm = hideCm;
    if (hideCm)
        co_await hideCmWindow(context, true);
    else
        co_await showCmWindow(context, true);
    if (!guard)
        co_return;
    setResizable(context, false);
    // No link reaches this window: a link start is a main-window start, which the running main
    // window (through its single-instance socket) or the start itself handles.
}

QCoro::Task<void> runInstallPage(WindowContext &context)
{
    QPointer<WindowContext> guard = &context;
    const bool ready = co_await initEnvOrFailStart(context, QStringLiteral("main"));
    if (!ready || !guard)
        co_return;
    // The title bar is hidden; the title still names the window in the task switcher, as the
    // plain product name (the toolkit's fallback would be the executable's file name).
    runApp(
        context, appName(context),
        [guard](QWidget *parent) -> QWidget * {
            if (!guard)
                return nullptr;
            return new InstallPage(*guard, parent);
        },
        ThemeController::of(context).themeMode());
    WindowOptions options{kInstallPageSize, true, std::nullopt, !kUseCompatibleUiMode(context)};
    co_await waitUntilReadyToShow(context, options);
    if (!guard)
        co_return;
    platform::WindowController &controller = context.controller();
    controller.show();
    controller.focus();
    controller.setOpacity(1);
    controller.center();
}

QCoro::Task<void> showCmWindow(WindowContext &context, bool isStartup)
{
    // Once the window's close has begun nothing shows it again, the start-up's answer from a slow
    // core included: its connections are closing out of sight and the process ends after them.
    if (const ServerModel *server = context.globalFFI().serverModelIfMade();
        server && server->isClosing())
        co_return;
    QPointer<WindowContext> guard = &context;
    // The controller goes with a closed window, before its context.
    QPointer<platform::WindowController> controller = &context.controller();
    CmWindowState &state = cmWindowState(context);
    if (isStartup) {
        co_await waitUntilReadyToShow(
            context, getHiddenTitleBarWindowOptions(context, kCmWindowSize, false, true));
        if (!guard || !controller)
            co_return;
        hideDock(context);
        // Placed before it shows: it appears at the top right, not first where the system would
        // put it and then there (a click aimed at it in between would miss).
        placeTopRight(*controller, kCmWindowSize);
        controller->show();
        controller->focus();
        controller->setOpacity(1);
        state.started = true;
    } else if (state.started && controller->opacity() != 1) {
        controller->setOpacity(1);
        controller->focus();
        controller->minimize();
        placeTopRight(*controller, kCmWindowSize);
        co_await context.lumiVaneWinManager().windowOnTop();
    }
}

QCoro::Task<void> hideCmWindow(WindowContext &context, bool isStartup)
{
    QPointer<WindowContext> guard = &context;
    QPointer<platform::WindowController> controller = &context.controller();
    CmWindowState &state = cmWindowState(context);
    if (isStartup) {
        controller->setOpacity(0);
        co_await waitUntilReadyToShow(context,
                                      getHiddenTitleBarWindowOptions(context, kCmWindowSize));
        if (!guard || !controller)
            co_return;
        hideDock(context);
        controller->minimize();
        controller->hide();
        state.started = true;
    } else if (state.started && controller->opacity() != 0) {
        controller->setOpacity(0);
        hideDock(context);
        controller->minimize();
        controller->hide();
    }
}

void reloadAllWindows(WindowContext &context)
{
    reloadCurrentWindow(context);
    platform::MultiWindow &facility = context.multiWindow();
    for (int id : facility.subWindowIds()) {
        if (id == context.windowId())
            continue;
        // Not awaited: a window that has gone simply does not rebuild.
        facility.invokeMethod(context.windowId(), id, QStringLiteral("rebuild"));
    }
}

void setResizable(WindowContext &context, bool resizable)
{
    context.controller().setResizable(resizable);
}

} // namespace lv
