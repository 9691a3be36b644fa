// A remote-control session window over the stand-in core: two tabs on simulated peers, switching
// between them, a tab moved to a new window (the session is handed over, not reconnected),
// closing with and without confirmation, the window hiding with its last tab, and a rebuild that
// keeps tabs, sessions and the window's calls. Screenshots of a window with several tabs in light
// and dark.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/home/main_window_methods.h"
#include "desktop/menus/popup_menu.h"
#include "desktop/session/remote_page.h"
#include "desktop/session/remote_page_factory.h"
#include "desktop/session/view_camera_page.h"
#include "desktop/tabs/connection_tab_page.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_strip.h"
#include "desktop/tabs/window_action_panel.h"
#include "desktop/tabs/window_resize_area.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/display/image_model.h"
#include "models/display/remote_window_coords.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/conn_end_audit_dialog.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <map>

using namespace lv;
using lvtest::q;
using lvtest::run;

namespace {

// Session pages whose session has not finished closing yet.
int g_openPages = 0;
// The pages made are camera pages.
bool g_cameraPages = false;

bool waitLong(const std::function<bool()> &condition)
{
    return lvtest::waitFor(condition, 30000);
}

// Peer information, permissions and a moved tab's snapshot (its "peerInfo"), routed as the
// session's dispatcher routes them.
class TestSink : public SessionEventSink
{
public:
    explicit TestSink(FFI *ffi)
        : m_ffi(ffi)
    {}
    int replays = 0;
    int peerInfos = 0;

    QCoro::Task<void> handleEvent(QJsonObject e) override
    {
        QPointer<FFI> ffi = m_ffi;
        if (e.value(QLatin1String("name")).toString() == QLatin1String("peer_info")) {
            ++peerInfos;
            co_await ffi->ffiModel->handlePeerInfo(e, ffi->id, false);
        } else if (e.value(QLatin1String("name")).toString() == QLatin1String("permission")) {
            ffi->ffiModel->updatePermission(e, ffi->id);
        }
    }
    QCoro::Task<bool> replayCachedData(QString text, QString peerId) override
    {
        ++replays;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isObject())
            co_return false;
        QPointer<FFI> ffi = m_ffi;
        co_await ffi->ffiModel->handlePeerInfo(
            doc.object().value(QLatin1String("peerInfo")).toObject(), peerId, true);
        co_return true;
    }

private:
    QPointer<FFI> m_ffi;
};

// Stands in for the remote-control page: starts or adopts the session and closes it when it
// goes, unless its tab moved away.
class TestSessionPage : public QWidget
{
public:
    TestSessionPage(WindowContext &context, const SessionPageFactory::Args &args)
        : ffi(std::make_shared<FFI>(context, args.sessionId))
        , sink(std::make_shared<TestSink>(ffi.get()))
    {
        ++g_openPages;
        ffi->setEventSink(sink);
        QObject::connect(ffi->imageModel, &ImageModel::changed, this, [this] {
            if (ffi->imageModel->image())
                ++images;
        });
        // The session outlives its page while it closes.
        ffi->imageModel->addCallbackOnFirstImage([page = QPointer<QWidget>(this)](const QString &) {
            if (page)
                static_cast<TestSessionPage *>(page.data())->firstImageSteps = true;
        });
        initSharedStates(context.registry(), args.id);
        FFI::StartOptions options;
        options.password = args.password;
        options.tabWindowId = args.tabWindowId;
        options.display = args.display;
        options.displays = args.displays;
        options.forceRelay = args.forceRelay;
        options.isViewCamera = args.connToken.has_value() || g_cameraPages;
        ffi->start(args.id, options);
    }
    ~TestSessionPage() override
    {
        reactive::spawn(closeSession(ffi, !keepSession), "close test session");
    }
    static QCoro::Task<void> closeSession(std::shared_ptr<FFI> ffi, bool closeSession)
    {
        co_await ffi->close(closeSession);
        --g_openPages;
    }

    std::shared_ptr<FFI> ffi;
    std::shared_ptr<TestSink> sink;
    int images = 0;
    bool firstImageSteps = false; // the session has laid its canvas out for the first picture
    bool keepSession = false;
};

TestSessionPage *testPage(QWidget *page)
{
    return dynamic_cast<TestSessionPage *>(page);
}

SessionPageFactory testPages()
{
    SessionPageFactory pages;
    pages.make = [](WindowContext &context, const SessionPageFactory::Args &args) -> QWidget * {
        return new TestSessionPage(context, args);
    };
    pages.ffiOf = [](QWidget *page) -> FFI * {
        auto *p = testPage(page);
        return p ? p->ffi.get() : nullptr;
    };
    pages.keepSessionOnDispose = [](QWidget *page) {
        if (auto *p = testPage(page))
            p->keepSession = true;
    };
    return pages;
}

} // namespace

class TestConnectionTabPage : public QObject
{
    Q_OBJECT

    // A session window as the entry point builds it: its context, its top-level widget, the
    // window's root and the tab page the root made from the window's arguments.
    struct Window
    {
        std::unique_ptr<WindowContext> context;
        std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
        QPointer<RefreshWrapper> root;
        QPointer<ConnectionTabPage> page;
    };

    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    std::unique_ptr<platform::MultiWindow> m_facility;
    std::unique_ptr<WindowContext> m_main;
    QWidget m_mainWindow;
    std::map<int, std::unique_ptr<Window>> m_windows;
    QList<QJsonValue> m_hidden; // "hide" calls the main window received
    ConnectionTabPage::Kind m_kind = ConnectionTabPage::Kind::remoteControl;

    lvtest::SimControl &sim() { return m_core->sim; }
    LumiVaneMultiWindowManager &manager() { return m_main->lumiVaneWinManager(); }
    bridge::LumivaneImpl &ffi() { return m_main->platformFFI().ffiBind(); }

    static QCoro::Task<QJsonValue> mainHandler(TestConnectionTabPage *self, QString method,
                                               QJsonValue argument, int from)
    {
        if (method == QLatin1String("remote_window_coords")) {
            // The main window's own answer: it gathers the other remote windows' records.
            co_return co_await handleMainWindowMethod(*self->m_main, method, argument, from);
        }
        if (method == QLatin1String("move_tab_to_new_window")) {
            const QStringList parts = argument.toString().split(QLatin1Char(','));
            WindowType type = WindowType::RemoteDesktop;
            if (parts.value(3) == QLatin1String("ViewCamera"))
                type = WindowType::ViewCamera;
            co_await self->manager().moveTabToNewWindow(parts.value(0).toInt(), parts.value(1),
                                                        parts.value(2), type);
        } else if (method == QLatin1String("hide")) {
            self->m_hidden << argument;
        }
        co_return QJsonValue();
    }

    void makeWindow(int id, const QString &arguments)
    {
        auto window = std::make_unique<Window>();
        window->context = std::make_unique<WindowContext>(*m_facility, id, QStringList());
        WindowContext &context = *window->context;
        context.currentWindowId = id;
        context.currentDesktopType = DesktopType::remote;
        context.currentWindowType = m_kind == ConnectionTabPage::Kind::camera
                                        ? WindowType::ViewCamera
                                        : WindowType::RemoteDesktop;
        run(context.platformFFI().init(QStringLiteral("remote")));
        context.attachWindow(window->widget.get());
        QJsonObject params = QJsonDocument::fromJson(arguments.toUtf8()).object();
        params.insert(QStringLiteral("windowId"), id);
        auto *layout = new QVBoxLayout(window->widget.get());
        layout->setContentsMargins(0, 0, 0, 0);
        const ConnectionTabPage::Kind kind = m_kind;
        // Camera windows hold the real camera pages.
        window->root = new RefreshWrapper(&context, [&context, params, kind](QWidget *parent) {
            return new ConnectionTabPage(
                context, params, kind,
                kind == ConnectionTabPage::Kind::camera ? viewCameraPageFactory() : testPages(),
                parent);
        });
        layout->addWidget(window->root);
        window->page = qobject_cast<ConnectionTabPage *>(window->root->child());
        window->widget->resize(900, 500);
        window->widget->show();
        m_windows[id] = std::move(window);
    }

    ConnectionTabPage &page(int id) { return *m_windows.at(id)->page; }
    TestSessionPage *session(int window, const QString &peer)
    {
        return testPage(page(window).pageOf(peer));
    }
    QStringList tabKeys(int window)
    {
        QStringList keys;
        for (const TabInfo &tab : page(window).controller().tabs())
            keys << tab.key;
        return keys;
    }
    int calls(const char *op) { return int(sim().allCalls(op).size()); }
    void setOption(const char *key, const QString &value)
    {
        lvtest::await(ffi().mainSetLocalOption(QLatin1String(key), value));
    }

    // Opens peers as tabs of one window through the main window's manager and waits for their
    // frames.
    int openTabs(const QStringList &peers)
    {
        for (const QString &peer : peers)
            run(manager().newRemoteDesktop(peer, std::nullopt, std::nullopt));
        const int id = manager().remoteDesktopWindows().value(0, -1);
        if (id < 0)
            return -1;
        for (const QString &peer : peers) {
            if (!waitLong([&] { return session(id, peer) && session(id, peer)->images > 0; }))
                return -1;
        }
        return id;
    }

    // Opens one peer through the main window's manager and answers the window that shows it.
    // Without waitForImage the peer may still be signing in.
    int openPeer(const QString &peer, bool waitForImage = true)
    {
        run(manager().newRemoteDesktop(peer, std::nullopt, std::nullopt));
        int id = -1;
        const bool shown = waitLong([&] {
            for (const auto &[windowId, window] : m_windows) {
                if (window->page && session(windowId, peer))
                    id = windowId;
            }
            return id > 0 && (!waitForImage || session(id, peer)->firstImageSteps);
        });
        if (!shown)
            return -1;
        // The first picture's steps place the canvas; later frames can come before they end.
        if (waitForImage &&
            !waitLong([&] { return session(id, peer)->ffi->imageModel->firstFrameStepsDone(); }))
            return -1;
        return id;
    }

    // Where a window sits on the screen, in logical pixels; answers its frame in physical
    // pixels, the unit the windows exchange.
    QRectF place(int window, QPoint at, QSize size)
    {
        QWidget *widget = m_windows.at(window)->widget.get();
        widget->move(at);
        widget->resize(size);
        const double r = widget->devicePixelRatioF();
        return QRectF(at.x() * r, at.y() * r, size.width() * r, size.height() * r);
    }

    void clickTab(int window, int index)
    {
        DesktopTabStrip *strip = page(window).frame()->strip();
        // The entries lie in the strip's content, which may be scrolled (or still scrolling
        // back after the tabs were added): a click at a stale place can hit another tab's ×.
        const QPointF at = strip->entries().at(index).labelRect.center();
        QTest::mouseClick(strip, Qt::LeftButton, {}, (at - QPointF(strip->offset(), 0)).toPoint());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
        m_hooks->useFreshStores(m_data.path());
    }

    void init()
    {
        sim().reset();
        QCOMPARE(m_hooks->configure(q("{'frames': {'quality_interval_ms': 0}}").constData()), 0);
        m_hidden.clear();
        m_kind = ConnectionTabPage::Kind::remoteControl;
        g_cameraPages = false;
        m_facility = std::make_unique<platform::MultiWindow>();
        m_main = std::make_unique<WindowContext>(*m_facility, 0, QStringList());
        m_main->currentDesktopType = DesktopType::main;
        m_main->currentWindowType = WindowType::Main;
        run(m_main->platformFFI().init(QStringLiteral("main")));
        m_main->attachWindow(&m_mainWindow);
        m_facility->setMethodHandler(0, [this](QString method, QJsonValue argument, int from) {
            return mainHandler(this, std::move(method), std::move(argument), from);
        });
        m_facility->setFactory(
            [this](int id, const QString &arguments) { makeWindow(id, arguments); });
        setOption("enable-open-new-connections-in-tabs", QString());
        setOption("enable-confirm-closing-tabs", QString());
        setOption("allow-ask-for-note", QString());
    }

    void cleanup()
    {
        // The sessions close before their windows go.
        for (auto &[id, window] : m_windows) {
            if (window->page)
                window->page->controller().clear();
        }
        QTRY_COMPARE_WITH_TIMEOUT(g_openPages, 0, 30000);
        // Replies the core still owes the closed sessions arrive before their windows go.
        QVERIFY(sim().settle());
        m_windows.clear();
        m_main.reset();
        m_facility.reset();
    }

    // The frameless session window resizes by its edges: a press on its border starts a resize.
    void resizableByItsEdges()
    {
        const int id = openTabs({QStringLiteral("602100350")});
        QVERIFY(id > 0);
        auto *area = page(id).findChild<WindowResizeArea *>();
        QVERIFY(area);
        QTRY_VERIFY(area->edgeWidth() > 0);
        QCOMPARE(area->edgesAt(QPoint(area->width() / 2, 0)), Qt::Edges(Qt::TopEdge));
        QCOMPARE(area->edgesAt(QPoint(area->width() / 2, area->height() / 2)), Qt::Edges());
    }

    void twoTabsSwitchMoveAndClose()
    {
        const QString a = QStringLiteral("602100300");
        const QString b = QStringLiteral("602100400");
        const int id = openTabs({a, b});
        QVERIFY(id > 0);
        QCOMPARE(tabKeys(id), (QStringList{a, b}));
        QCOMPARE(manager().remoteDesktopWindows().size(), 1);
        QCOMPARE(page(id).frame()->pages(), (QList<QWidget *>{session(id, a), session(id, b)}));
        QCOMPARE(calls("session_add_sync"), 2);

        // A click on the first tab selects it, tells the core and shows its page.
        clickTab(id, 0);
        QCOMPARE(page(id).controller().selected(), 0);
        QCOMPARE(sim().lastCall("set_cur_session_id").at(0).toString(),
                 session(id, a)->ffi->sessionId.toString(QUuid::WithoutBraces));
        QTRY_COMPARE(page(id).frame()->pageStack()->currentWidget(), session(id, a));
        clickTab(id, 1);
        QTRY_COMPARE(page(id).frame()->pageStack()->currentWidget(), session(id, b));

        // The tab menu offers the move; the main window opens the session in a new window.
        const QUuid moved = session(id, b)->ffi->sessionId;
        const QString asked = QStringLiteral("%1,%2,%3,RemoteDesktop")
                                  .arg(id)
                                  .arg(b, moved.toString(QUuid::WithoutBraces));
        lvtest::await(m_facility->invokeMethod(id, 0, QStringLiteral("move_tab_to_new_window"),
                                               QJsonValue(asked)),
                      30000);
        QVERIFY(waitLong([&] { return manager().remoteDesktopWindows().size() == 2; }));
        const int second = manager().remoteDesktopWindows().at(1);
        QVERIFY(waitLong([&] { return tabKeys(id) == QStringList{a}; }));
        QCOMPARE(tabKeys(second), QStringList{b});
        TestSessionPage *there = session(second, b);
        QVERIFY(there);
        QCOMPARE(there->ffi->sessionId, moved);
        QVERIFY(waitLong([&] { return there->sink->replays == 1; }));
        const int now = there->images;
        QVERIFY(waitLong([&] { return there->images > now + 2; }));
        // Handed over: no new sign-in, no reconnect, nothing closed in the core.
        QCOMPARE(there->sink->peerInfos, 0);
        QCOMPARE(calls("session_add_sync"), 2);
        QCOMPARE(calls("session_close"), 0);
        QCOMPARE(m_hidden.size(), 0);

        // Closing the last tab of the new window hides it and tells the main window.
        page(second).controller().closeBy(b);
        QVERIFY(waitLong([&] { return !m_facility->controller(second)->isVisible(); }));
        QVERIFY(waitLong([&] { return m_hidden.size() == 1; }));
        QCOMPARE(m_hidden.first().toObject().value("id").toInt(), second);
        QVERIFY(waitLong([&] { return calls("session_close") == 1; }));
        QCOMPARE(sim().lastCall("session_close").at(0).toString(),
                 moved.toString(QUuid::WithoutBraces));
        QVERIFY(m_facility->hasWindow(second)); // kept for reuse
        QVERIFY(m_facility->controller(id)->isVisible());
    }

    // The window's title names its tab as the tab's label does: once the session connects, the
    // peer's host (known to the core from then on) shows in both, also when the core refused the
    // first start and the user's reconnect brought the session.
    void titleFollowsTheTabsLabel_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a start that succeeds") << "602100510" << false;
        QTest::newRow("a refused start, then a reconnect") << "602100520" << true;
    }
    void titleFollowsTheTabsLabel()
    {
        QFETCH(QString, peer);
        QFETCH(bool, refused);
        if (refused)
            QCOMPARE(m_hooks->configure(q("{'frames': {'quality_interval_ms': 0}, "
                                          "'fail_operations': {'session_start': 'error'}}")
                                            .constData()),
                     0);
        const int id = openPeer(peer, !refused);
        QVERIFY(id > 0);
        const DesktopTabStrip *strip = page(id).frame()->strip();
        const auto label = [&] {
            return strip->entries().value(0).label;
        };
        if (refused) {
            QVERIFY(waitLong([&] { return session(id, peer)->ffi->startFailed(); }));
            QCOMPARE(label(), peer);
            QCOMPARE(
                m_hooks->configure(q("{'fail_operations': {'session_start': null}}").constData()),
                0);
            session(id, peer)->ffi->restartSession();
            QVERIFY(waitLong([&] { return session(id, peer)->images > 0; }));
        }
        // The connection is known, as the session's "connection_ready" makes it known.
        auto type = ConnectionTypeState::find(m_windows.at(id)->context->registry(), peer);
        type->setSecure(true);
        type->setDirect(true);
        type->setStreamType(QStringLiteral("video"));
        QVERIFY2(waitLong([&] { return label().startsWith(peer + QLatin1Char('@')); }),
                 qPrintable(label()));
        const QString windowName = m_windows.at(id)->context->lumiVaneWinManager().getWindowName();
        QTRY_COMPARE_WITH_TIMEOUT(m_facility->controller(id)->title(),
                                  label() + QStringLiteral(" - ") + windowName, 30000);
    }

    // A request the strict reader refuses gets no snapshot and leaves the tab where it is.
    void cachedDataRefusesMalformedRequests_data()
    {
        QTest::addColumn<QJsonValue>("argument");
        const QString peer = QStringLiteral("602200500");
        const auto text = [&](const char *json) {
            return QJsonValue(QString::fromUtf8(q(json)).arg(peer));
        };
        QTest::newRow("close a text") << text("{'id': '%1', 'close': 'yes'}");
        QTest::newRow("close a number") << text("{'id': '%1', 'close': 1}");
        QTest::newRow("close missing") << text("{'id': '%1'}");
        QTest::newRow("id a number")
            << QJsonValue(QStringLiteral("{\"id\": 602200500, \"close\": false}"));
        QTest::newRow("id missing") << text("{'close': false}");
        QTest::newRow("not JSON") << text("{'id': '%1', 'close'");
        QTest::newRow("a map, not a text")
            << QJsonValue(QJsonObject{{"id", peer}, {"close", false}});
    }
    void cachedDataRefusesMalformedRequests()
    {
        QFETCH(QJsonValue, argument);
        const QString peer = QStringLiteral("602200500");
        const int id = openTabs({peer});
        QVERIFY(id > 0);
        const QJsonValue reply = lvtest::await(
            m_facility->invokeMethod(0, id, QStringLiteral("get_cached_session_data"), argument),
            30000);
        QVERIFY(reply.isNull());
        QCOMPARE(tabKeys(id), QStringList{peer});
        QVERIFY(RemotePage::closeSessionOnDispose(*m_windows.at(id)->context).isEmpty());
    }

    void methodReplies()
    {
        const QString a = QStringLiteral("602200300");
        const QString b = QStringLiteral("602200400");
        const int id = openTabs({a, b});
        QVERIFY(id > 0);
        auto call = [&](const char *method, QJsonValue argument = {}) {
            return lvtest::await(m_facility->invokeMethod(0, id, QLatin1String(method), argument),
                                 30000);
        };
        QCOMPARE(call("get_remote_list").toString(), a + "," + b);
        QCOMPARE(call("get_session_id_list").toString(),
                 a + "," + session(id, a)->ffi->sessionId.toString(QUuid::WithoutBraces) + ";" + b +
                     "," + session(id, b)->ffi->sessionId.toString(QUuid::WithoutBraces));
        QCOMPARE(call("active_session", a).toBool(), true);
        QCOMPARE(page(id).controller().selected(), 0);
        QCOMPARE(call("active_session", QStringLiteral("999")).toBool(), false);
        QCOMPARE(page(id).controller().selected(), 0);
        // A peer already shown: selected, no second tab and no second session.
        call("new_remote_desktop", QStringLiteral("{\"id\":\"%1\"}").arg(b));
        QCOMPARE(tabKeys(id), (QStringList{a, b}));
        QCOMPARE(page(id).controller().selected(), 1);
        QCOMPARE(calls("session_add_sync"), 2);
        // Cached data without close keeps the tab; an unknown peer has none.
        QVERIFY(!call("get_cached_session_data",
                      QStringLiteral("{\"id\":\"%1\",\"close\":false}").arg(a))
                     .toString()
                     .isEmpty());
        QCOMPARE(tabKeys(id), (QStringList{a, b}));
        QVERIFY(call("get_cached_session_data", QStringLiteral("{\"id\":\"7\",\"close\":true}"))
                    .isNull());
        // A camera window's method is not one of this window's.
        QVERIFY(call("new_view_camera", QStringLiteral("{\"id\":\"5\"}")).isNull());
        QCOMPARE(tabKeys(id), (QStringList{a, b}));
        QCOMPARE(RemoteCountState::find(m_windows.at(id)->context->registry())->value(), 2);
        // The tab shows its connection picture once the connection type is known.
        DesktopTabStrip *strip = page(id).frame()->strip();
        QVERIFY(strip->entries().at(0).leadingRect.isEmpty());
        auto type = ConnectionTypeState::find(m_windows.at(id)->context->registry(), a);
        type->setSecure(true);
        type->setDirect(false);
        type->setStreamType(QStringLiteral("video"));
        QVERIFY(!strip->entries().at(0).leadingRect.isEmpty());
        QVERIFY(strip->entries().at(1).leadingRect.isEmpty());
    }

    void windowCoords_data()
    {
        QTest::addColumn<QByteArray>("peerConfig");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("logged");
        QTest::newRow("live session") << QByteArray("{}") << true << false << true << QString();
        // The peer waits for a password: the session knows no displays yet.
        QTest::newRow("no displays yet")
            << QByteArray("{'password': 'pw-602250'}") << false << false << false << QString();
        QTest::newRow("hidden window")
            << QByteArray("{}") << true << true << false
            << QStringLiteral("Failed to get frame of window %1, it may be hidden");
    }

    void windowCoords()
    {
        QFETCH(QByteArray, peerConfig);
        QFETCH(bool, signedIn);
        QFETCH(bool, hidden);
        QFETCH(bool, answered);
        QFETCH(QString, logged);
        const QString a = QStringLiteral("602250300");
        QCOMPARE(m_hooks->configure(q("{'peers': {'602250300': {'displays': [{'x': 100, 'y': 50, "
                                      "'width': 1280, 'height': 720}]}}}")
                                        .constData()),
                 0);
        const QByteArray extra = "{\"peers\": {\"602250300\": " + q(peerConfig.constData()) + "}}";
        QCOMPARE(m_hooks->configure(extra.constData()), 0);
        const int id = openPeer(a, signedIn);
        QVERIFY(id > 0);
        const QRectF frame = place(id, QPoint(40, 30), QSize(900, 500));
        if (hidden)
            m_facility->controller(id)->hide();
        FFI &sa = *session(id, a)->ffi;
        CanvasModel &canvas = *sa.canvasModel;
        canvas.setX(-300);
        canvas.setY(-120);
        canvas.setScale(0.5);
        canvas.setScrollPercent(0.25, 0.5);
        canvas.setScrollStyle(ScrollStyle::scrollbar);
        canvas.setSize(QSizeF(800, 450));
        sa.cursorModel->setX(5);
        sa.cursorModel->setY(5);

        lvtest::LogCapture log("lumivane.tabs");
        const QJsonValue reply = lvtest::await(
            m_facility->invokeMethod(0, id, QStringLiteral("remote_window_coords"), QString()),
            30000);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Failed to get frame")),
                 logged.isEmpty() ? QStringList() : QStringList{logged.arg(id)});
        if (!answered) {
            QVERIFY(reply.isNull());
            return;
        }
        const auto record = RemoteWindowCoords::fromJsonText(reply.toString());
        QVERIFY2(record, qPrintable(reply.toString()));
        QCOMPARE(record->windowRect, frame);
        // As text, so a failure shows both records.
        QCOMPARE(
            record->canvas.toJsonText(),
            (CanvasCoords{-300, -120, 0.5, 0.25, 0.5, ScrollStyle::scrollbar, QSizeF(800, 450)})
                .toJsonText());
        QCOMPARE(record->remoteRect, QRectF(100, 50, 1280, 720));
        // The cursor was brought in line with the canvas: the view's corner, on the display.
        QCOMPARE(record->cursor.offset, QPointF(100 + 300 / 0.5, 50 + 120 / 0.5));
    }

    // A drag that leaves its window over another remote-desktop window is mapped through that
    // window's canvas and displays: the records travel from window B through the main window to
    // window A.
    void dragCrossesIntoAnotherWindow()
    {
        setOption("enable-open-new-connections-in-tabs", QStringLiteral("N"));
        const QString a = QStringLiteral("602260300");
        const QString b = QStringLiteral("602260400");
        // B shows the peer's second display, right of its first.
        QCOMPARE(m_hooks->configure(q("{'peers': {'602260400': {'displays': [{'x': 1920, 'y': 0, "
                                      "'width': 1920, 'height': 1080}]}}}")
                                        .constData()),
                 0);
        const int idA = openPeer(a);
        const int idB = openPeer(b);
        QVERIFY(idA > 0 && idB > 0 && idA != idB);
        const QRectF frameA = place(idA, QPoint(40, 30), QSize(900, 500));
        const QRectF frameB = place(idB, QPoint(1000, 30), QSize(900, 500));
        FFI &sa = *session(idA, a)->ffi;
        FFI &sb = *session(idB, b)->ffi;
        sa.canvasModel->setDevicePixelRatio(m_windows.at(idA)->widget->devicePixelRatioF());
        sb.canvasModel->setDevicePixelRatio(m_windows.at(idB)->widget->devicePixelRatioF());
        sb.canvasModel->setX(-200);
        sb.canvasModel->setY(-100);
        sb.canvasModel->setScale(0.5);
        sb.canvasModel->setScrollStyle(ScrollStyle::scrollauto);
        sb.canvasModel->setSize(QSizeF(900, 450));

        InputModel &input = *sa.inputModel;
        const QPointF start(300, 200);
        input.onPointHoverImage({PointerDeviceKind::mouse, 0, start});
        input.onPointDownImage({PointerDeviceKind::mouse, 1, start});
        input.onPointMoveImage({PointerDeviceKind::mouse, 1, start + QPointF(20, 0)});
        QVERIFY(waitLong([&] { return input.windowFrame().has_value(); }));
        QCOMPARE(*input.windowFrame(), frameA);
        QCOMPARE(input.remoteWindowCoords().size(), 1);
        const RemoteWindowCoords &other = input.remoteWindowCoords().first();
        QCOMPARE(other.windowRect, frameB);
        QCOMPARE(other.remoteRect, QRectF(1920, 0, 1920, 1080));
        QCOMPARE(other.relativeOffset, frameB.topLeft() - frameA.topLeft());

        // 100 logical pixels into B (whose left edge is 960 right of A's), 80 down.
        const QPointF overB(960 + 100, 80);
        input.onPointMoveImage({PointerDeviceKind::mouse, 1, overB});
        const double vx = 100 - sa.canvasModel->leftToEdge();
        const double vy = 80 - sa.canvasModel->topToEdge();
        const QString marker = QStringLiteral("{\"marker\":\"1\"}");
        lvtest::await(m_windows.at(idA)->context->platformFFI().ffiBind().sessionSendMouse(
            sa.sessionId, marker));
        QString last;
        for (const QJsonValue &call : sim().allCalls("session_send_mouse")) {
            const QJsonArray args = call.toArray();
            if (args.at(0).toString().compare(sa.sessionId.toString(QUuid::WithoutBraces),
                                              Qt::CaseInsensitive) == 0 &&
                args.at(1).toString() != marker)
                last = args.at(1).toString();
        }
        const QJsonObject sent = QJsonDocument::fromJson(last.toUtf8()).object();
        QCOMPARE(sent.value("type").toString(), QString());
        QCOMPARE(sent.value("buttons").toString(), QStringLiteral("left"));
        QCOMPARE(sent.value("x").toString(),
                 QString::number(qint64(std::trunc((vx + 200) / 0.5 + 1920))));
        QCOMPARE(sent.value("y").toString(), QString::number(qint64(std::trunc((vy + 100) / 0.5))));
    }

    void badSessionArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("session id that is no UUID")
            << QStringLiteral("{\"id\":\"602300500\",\"session_id\":\"../x\"}");
        QTest::newRow("not JSON") << QStringLiteral("{id");
    }

    void badSessionArguments()
    {
        QFETCH(QString, argument);
        const QString a = QStringLiteral("602300300");
        const int id = openTabs({a});
        QVERIFY(id > 0);
        const auto reply = m_facility->invokeMethod(0, id, QStringLiteral("new_remote_desktop"),
                                                    QJsonValue(argument));
        QVERIFY(waitLong([&] { return reply.isFinished(); }));
        QVERIFY(reply.hasError());
        QCOMPARE(tabKeys(id), QStringList{a});
        QCOMPARE(calls("session_add_sync"), 1);
    }

    void passwordsAreNotLogged()
    {
        lvtest::LogCapture log("lumivane.tabs");
        const QString a = QStringLiteral("602400300");
        run(manager().newRemoteDesktop(a, std::nullopt, QStringLiteral("hunter2-secret")));
        const int id = manager().remoteDesktopWindows().value(0, -1);
        QVERIFY(id > 0);
        run(manager().newRemoteDesktop(QStringLiteral("602400400"), std::nullopt,
                                       QStringLiteral("hunter2-secret")));
        QVERIFY(waitLong([&] { return tabKeys(id).size() == 2; }));
        QVERIFY(!log.lines().isEmpty());
        QVERIFY(!log.lines().join('\n').contains("hunter2-secret"));
        QCOMPARE(sim().lastCall("session_add_sync").size() > 0, true);
    }

    void closeButtonConfirmation_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<bool>("asked");
        QTest::newRow("one tab: closes without asking") << "" << 1 << false;
        QTest::newRow("several tabs: asks") << "" << 2 << true;
        QTest::newRow("several tabs, confirmation off: closes") << "N" << 2 << false;
    }

    void closeButtonConfirmation()
    {
        QFETCH(QString, option);
        QFETCH(int, tabs);
        QFETCH(bool, asked);
        setOption("enable-confirm-closing-tabs", option);
        QStringList peers{QStringLiteral("602500300"), QStringLiteral("602500400")};
        const int id = openTabs(peers.mid(0, tabs));
        QVERIFY(id > 0);
        QTest::mouseClick(page(id).frame()->actionPanel()->closeButton(), Qt::LeftButton);
        if (asked) {
            // The question is up; unticked and confirmed, it closes and stays off.
            QWidget *top = m_windows.at(id)->widget.get();
            QVERIFY(waitLong([&] { return !top->findChildren<QCheckBox *>().isEmpty(); }));
            QCheckBox *box = top->findChildren<QCheckBox *>().value(0);
            QVERIFY(box);
            QVERIFY(box->isChecked());
            box->setChecked(false);
            QPushButton *ok = nullptr;
            for (QPushButton *button : top->findChildren<QPushButton *>()) {
                if (button->text() == "OK")
                    ok = button;
            }
            QVERIFY(ok);
            ok->click();
        }
        QVERIFY(waitLong([&] { return page(id).controller().length() == 0; }));
        QVERIFY(waitLong([&] { return !m_facility->controller(id)->isVisible(); }));
        QVERIFY(waitLong([&] { return m_hidden.size() == 1; }));
        if (asked) {
            QVERIFY(waitLong(
                [&] { return ffi().mainGetLocalOption("enable-confirm-closing-tabs") == "N"; }));
        }
        QVERIFY(waitLong([&] { return calls("session_close") == tabs; }));
        // Each tab's per-session state went with it, also when all went at once: a window taken
        // again for later sessions keeps nothing of these.
        reactive::Registry &registry = m_windows.at(id)->context->registry();
        for (const QString &peer : peers.mid(0, tabs))
            QVERIFY2(!registry.tryFind<ConnectionType>(ConnectionTypeState::tag(peer)),
                     qPrintable(peer));
        QCOMPARE(RemoteCountState::find(registry)->value(), 0);
    }

    // The end-of-connection note of the tab's session comes before the tab or its window closes
    // (the note is due: the option is on and the account server keeps an audit record without a
    // note yet). Cancel keeps the tab, its session and the window; OK closes them.
    void noteBeforeClosing_data()
    {
        QTest::addColumn<bool>("windowButton");
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("closes");
        QTest::newRow("tab's close button, Cancel keeps the tab") << false << "Cancel" << false;
        QTest::newRow("tab's close button, OK closes the tab") << false << "OK" << true;
        QTest::newRow("window's close button, Cancel keeps the window")
            << true << "Cancel" << false;
        QTest::newRow("window's close button, OK closes the window") << true << "OK" << true;
    }

    void noteBeforeClosing()
    {
        QFETCH(bool, windowButton);
        QFETCH(QString, press);
        QFETCH(bool, closes);
        setOption("allow-ask-for-note", QStringLiteral("Y"));
        const auto script = [this](const char *op, const QJsonValue &value) {
            return sim().script(op,
                                QJsonDocument(QJsonObject{{"value", value}}).toJson().constData());
        };
        QCOMPARE(script("session_get_audit_server_sync", QStringLiteral("https://audit.example")),
                 0);
        QCOMPARE(script("session_get_audit_guid", QStringLiteral("guid-602950")), 0);
        QCOMPARE(script("session_get_last_audit_note", QString()), 0);
        const QString a = QStringLiteral("602950300");
        const int id = openTabs({a});
        QVERIFY(id > 0);
        // Gone with the session when the tab closes.
        const QPointer<OverlayDialogManager> dialogs(&sessionDialogManager(*session(id, a)->ffi));
        const auto note = [&dialogs]() -> CustomAlertDialog * {
            const QStringList tags = dialogs ? dialogs->tags() : QStringList();
            if (tags.isEmpty())
                return nullptr;
            auto *dialog =
                qobject_cast<CustomAlertDialog *>(dialogs->entryOf(tags.last())->content());
            return dialog && dialog->findChild<NoteTextField *>() ? dialog : nullptr;
        };

        const auto askToClose = [&] {
            if (windowButton) {
                QTest::mouseClick(page(id).frame()->actionPanel()->closeButton(), Qt::LeftButton);
            } else {
                DesktopTabStrip *strip = page(id).frame()->strip();
                const QPointF at = strip->entries().at(0).closeRect.center();
                QTest::mouseClick(strip, Qt::LeftButton, {},
                                  (at - QPointF(strip->offset(), 0)).toPoint());
            }
            // A tab that closes without the note fails at once.
            waitLong([&] { return note() || page(id).controller().length() == 0; });
            return note() != nullptr;
        };
        const auto answer = [&](const QString &text) {
            for (QWidget *action : note()->actions()) {
                if (static_cast<QPushButton *>(action)->text() == text) {
                    static_cast<QPushButton *>(action)->click();
                    return waitLong([&] { return !note(); });
                }
            }
            return false;
        };

        QVERIFY(askToClose());
        QVERIFY(answer(press));
        if (closes) {
            QVERIFY(waitLong([&] { return page(id).controller().length() == 0; }));
            QVERIFY(waitLong([&] { return !m_facility->controller(id)->isVisible(); }));
            QVERIFY(waitLong([&] { return calls("session_close") == 1; }));
            return;
        }
        // Asked again: the first close has run to its end by the time the note shows again.
        QVERIFY(askToClose());
        QCOMPARE(tabKeys(id), QStringList{a});
        QVERIFY(m_facility->controller(id)->isVisible());
        QVERIFY(m_hidden.isEmpty());
        QCOMPARE(calls("session_close"), 0);
        QVERIFY(answer(QStringLiteral("Cancel")));
    }

    void closeRequestRefusedKeepsEverything()
    {
        const QStringList peers{QStringLiteral("602600300"), QStringLiteral("602600400")};
        const int id = openTabs(peers);
        QVERIFY(id > 0);
        // From the taskbar: the window shows itself and asks; Esc on the question refuses.
        m_windows.at(id)->widget->close();
        QWidget *top = m_windows.at(id)->widget.get();
        QVERIFY(waitLong([&] { return !top->findChildren<QCheckBox *>().isEmpty(); }));
        QCheckBox *box = top->findChildren<QCheckBox *>().value(0);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(waitLong([&] { return top->findChildren<QCheckBox *>().isEmpty(); }));
        QCOMPARE(tabKeys(id), peers);
        QVERIFY(m_facility->controller(id)->isVisible());
        QVERIFY(m_hidden.isEmpty());
        QCOMPARE(calls("session_close"), 0);
    }

    // The window manager's close goes at once, whatever the core does with what the close writes:
    // the window hides, or asks first when it would close several tabs and the user wants that,
    // before the core has answered anything. The frame, read at the request, is still kept for
    // the window's kind and for each of its peers (whose tabs went meanwhile), and every session
    // is told to close.
    void closeRequestGoesAtOnce_data()
    {
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("coreAnswers");
        QTest::newRow("the core answers") << false << true;
        QTest::newRow("the core never answers its writes") << false << false;
        QTest::newRow("asking first, the core never answers its writes") << true << false;
    }
    void closeRequestGoesAtOnce()
    {
        QFETCH(bool, asks);
        QFETCH(bool, coreAnswers);
        reactive::setClosingWaitLimitForTesting(std::chrono::milliseconds(400));
        const auto restoreLimit =
            qScopeGuard([] { reactive::setClosingWaitLimitForTesting(std::chrono::seconds(10)); });
        setOption("enable-confirm-closing-tabs", asks ? QString() : QStringLiteral("N"));
        const QStringList peers{QStringLiteral("602650300"), QStringLiteral("602650400")};
        const int id = openTabs(peers);
        QVERIFY(id > 0);
        QWidget *top = m_windows.at(id)->widget.get();
        top->move(130, 140);
        if (!coreAnswers)
            QCOMPARE(m_hooks->configure(q("{'fail_operations': {'set_local_vellum_option': "
                                          "'never_answer', 'session_set_vellum_option': "
                                          "'never_answer'}}")
                                            .constData()),
                     0);

        top->close();
        if (asks) {
            QVERIFY(top->isVisible());
            QVERIFY(!top->findChildren<QCheckBox *>().isEmpty());
            QPushButton *ok = nullptr;
            for (QPushButton *button : top->findChildren<QPushButton *>()) {
                if (button->text() == "OK")
                    ok = button;
            }
            QVERIFY(ok);
            ok->click();
            QVERIFY(waitLong([&] { return !top->isVisible(); }));
        } else {
            QVERIFY(!top->isVisible());
        }
        QVERIFY(tabKeys(id).isEmpty());
        QVERIFY(waitLong([&] { return m_hidden.size() == 1; }));
        QVERIFY(waitLong([&] { return calls("session_close") == 2; }));
        if (!coreAnswers)
            return;
        const QString key = QStringLiteral("wm_RemoteDesktop");
        const auto storedX = [](const QString &text) {
            const auto frame = LastWindowPosition::loadFromString(text);
            return frame ? frame->offsetWidth.value_or(-1) : -1;
        };
        QVERIFY(waitLong([&] { return storedX(ffi().getLocalVellumOption(key)) == 130; }));
        for (const QString &peer : peers)
            QVERIFY2(waitLong([&] {
                         return storedX(ffi().mainGetPeerVellumOptionSync(peer, key)) == 130;
                     }),
                     qPrintable(peer));
    }

    // The "rebuild" every session window receives when the language changes.
    void rebuildKeepsTabsSessionsAndCalls()
    {
        const QString a = QStringLiteral("602900300");
        const QString b = QStringLiteral("602900400");
        const int id = openTabs({a, b});
        QVERIFY(id > 0);
        QPointer<ConnectionTabPage> before = m_windows.at(id)->page;
        QPointer<QWidget> sessionA = session(id, a);
        QPointer<QWidget> sessionB = session(id, b);
        clickTab(id, 0);

        lvtest::await(m_facility->invokeMethod(0, id, QStringLiteral("rebuild")), 30000);
        QCOMPARE(m_windows.at(id)->root->rebuildCount(), 1);
        QVERIFY(lvtest::processPostedEvents()); // anything the redraw let go of goes now

        QVERIFY(before);
        QCOMPARE(m_windows.at(id)->root->child(), before.data());
        QCOMPARE(tabKeys(id), (QStringList{a, b}));
        QCOMPARE(page(id).controller().selected(), 0);
        QVERIFY(sessionA && sessionB);
        QCOMPARE(session(id, a), sessionA.data());
        QCOMPARE(session(id, b), sessionB.data());
        QCOMPARE(calls("session_add_sync"), 2);
        QCOMPARE(calls("session_close"), 0);
        QCOMPARE(
            lvtest::await(m_facility->invokeMethod(0, id, QStringLiteral("get_remote_list")), 30000)
                .toString(),
            a + "," + b);
    }

    // A page that goes after a newer page of its window has taken the window's calls over leaves
    // the newer page's handler in place.
    void laterPageKeepsTheWindowsCalls()
    {
        const int id = m_facility->createWindow(QStringLiteral("{}"));
        Window &window = *m_windows.at(id);
        QPointer<ConnectionTabPage> older = window.page;
        QVERIFY(older);
        auto *newer = new ConnectionTabPage(*window.context, QJsonObject{{"windowId", id}}, m_kind,
                                            testPages(), window.widget.get());
        window.page = newer;
        delete older;

        const auto reply = m_facility->invokeMethod(0, id, QStringLiteral("get_remote_list"));
        QVERIFY(waitLong([&] { return reply.isFinished(); }));
        QVERIFY(!reply.hasError());
        QCOMPARE(reply.result().toString(), QString());
    }

    void cameraWindow()
    {
        m_kind = ConnectionTabPage::Kind::camera;
        g_cameraPages = true;
        const QString a = QStringLiteral("602800300");
        const QString b = QStringLiteral("602800400");
        run(manager().newViewCamera(a, std::nullopt, std::nullopt));
        const int id = manager().viewCameraWindows().value(0, -1);
        QVERIFY(id > 0);
        QVERIFY(waitLong([&] {
            FFI *ffi = page(id).sessionOf(a);
            return ffi && ffi->ffiModel->pi().isSet.value();
        }));
        QVERIFY(qobject_cast<ViewCameraPage *>(page(id).pageOf(a)));
        // One tab: "Hide Toolbar", a divider, "Copy Fingerprint", "Close".
        QCOMPARE(page(id).tabMenu(a, [] {}).size(), 4);
        // A remote-control method adds nothing here.
        QVERIFY(lvtest::await(
                    m_facility->invokeMethod(0, id, QStringLiteral("new_remote_desktop"),
                                             QJsonValue(QStringLiteral("{\"id\":\"%1\"}").arg(b))),
                    30000)
                    .isNull());
        QCOMPARE(tabKeys(id), QStringList{a});
        run(manager().newViewCamera(b, std::nullopt, std::nullopt));
        QVERIFY(waitLong([&] { return tabKeys(id).size() == 2; }));
        QCOMPARE(page(id).controller().tabType, DesktopTabType::viewCamera);
        // With more tabs the move entry joins.
        QCOMPARE(page(id).tabMenu(a, [] {}).size(), 5);
        // Removing a camera tab leaves the peer's relative mouse state alone.
        auto &relative = m_windows.at(id)->context->stateGlobal().relativeMouseModeState;
        relative.modify([&](QMap<QString, bool> &map) { map.insert(b, true); });
        page(id).controller().closeBy(b);
        QCOMPARE(relative.value().value(b), true);
        // The last tab goes to a window that takes its session over: the camera page lets the
        // session go without closing it, through the camera pages' own map.
        const QString sessionA = page(id).sessionOf(a)->sessionId.toString(QUuid::WithoutBraces);
        QVERIFY(!lvtest::await(m_facility->invokeMethod(
                                   0, id, QStringLiteral("get_cached_session_data"),
                                   QStringLiteral("{\"id\":\"%1\",\"close\":true}").arg(a)),
                               30000)
                     .toString()
                     .isEmpty());
        QVERIFY(tabKeys(id).isEmpty());
        WindowContext &context = *m_windows.at(id)->context;
        QVERIFY(waitLong([&] { return !context.registry().tryFind<FFI>(a); }));
        QVERIFY(!ViewCameraPage::closeSessionOnDispose(context).contains(a));
        QVERIFY(!RemotePage::closeSessionOnDispose(context).contains(a));
        for (const QJsonValue &call : sim().allCalls("session_close"))
            QVERIFY(call.toArray().first().toString() != sessionA);
        QCOMPARE(sim().lastCall("session_add_sync").at(3).toBool(), true); // camera sessions
    }

    // The texts of a tab menu's entries, in order (dividers left out).
    QStringList menuTexts(int id, const QString &peer)
    {
        struct NoScope : PopupMenuScope
        {
            bool canPop() const override { return false; }
            void pop() override {}
        } scope;
        QWidget holder;
        QStringList texts;
        for (const PopupMenuItem &item : page(id).tabMenu(peer, [] {})) {
            if (item.isDivider || !item.child)
                continue;
            QWidget *child = item.child(scope, &holder);
            QStringList parts;
            for (QLabel *label : child->findChildren<QLabel *>())
                parts << label->text();
            if (auto *label = qobject_cast<QLabel *>(child))
                parts.prepend(label->text());
            texts << parts.join(QLatin1Char(' ')).trimmed();
        }
        return texts;
    }

    // The remote-control tab menu: "Restart remote device" for desktop platforms whose peer
    // grants it, and a toolbar entry that starts from what the core stored for the session.
    void remoteTabMenu_data()
    {
        // Each row its own peer: the toolbar state is stored per peer.
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("peerConfig");
        QTest::addColumn<bool>("toolbarStoredHidden");
        QTest::addColumn<bool>("restart");
        QTest::newRow("Windows peer") << "602900101"
                                      << "{'platform': 'Windows'}" << false << true;
        QTest::newRow("Linux peer, toolbar stored hidden")
            << "602900102"
            << "{'platform': 'Linux'}" << true << true;
        QTest::newRow("Android peer") << "602900103"
                                      << "{'platform': 'Android'}" << false << false;
        QTest::newRow("restart not granted")
            << "602900104"
            << "{'platform': 'Mac OS', 'permissions': {'restart': false}}" << false << false;
    }
    void remoteTabMenu()
    {
        QFETCH(QString, peer);
        QFETCH(QString, peerConfig);
        QFETCH(bool, toolbarStoredHidden);
        QFETCH(bool, restart);
        QCOMPARE(m_hooks->configure(
                     q(("{'peers': {'" + peer + "': " + peerConfig + "}}").toUtf8().constData())
                         .constData()),
                 0);
        const int id = openTabs({peer});
        QVERIFY(id > 0);
        FFI *ffi = session(id, peer)->ffi.get();
        QVERIFY(waitLong([&] {
            return ffi->ffiModel->pi().isSet.value() &&
                   ffi->ffiModel->permissions().contains(QStringLiteral("restart"));
        }));
        if (toolbarStoredHidden)
            lvtest::await(m_windows.at(id)->context->platformFFI().ffiBind().sessionToggleOption(
                ffi->sessionId, QStringLiteral("hide-toolbar")));
        const QStringList texts = menuTexts(id, peer);
        QCOMPARE(texts.value(0), toolbarStoredHidden ? QStringLiteral("Show Toolbar")
                                                     : QStringLiteral("Hide Toolbar"));
        QCOMPARE(texts.contains(QStringLiteral("Restart remote device")), restart);
        QCOMPARE(texts.last(), QStringLiteral("Close"));
    }

    void fingerprintLines_data()
    {
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("shown");
        const QString forty = QString(39, QLatin1Char('a')) + QLatin1Char('X');
        QTest::newRow("none") << QString() << "N/A";
        QTest::newRow("40 characters: one line") << forty << forty;
        QTest::newRow("41 characters: the 40th gives way to a line break")
            << forty + "Z" << QString(39, QLatin1Char('a')) + "\nZ";
    }

    void fingerprintLines()
    {
        QFETCH(QString, fingerprint);
        QFETCH(QString, shown);
        QCOMPARE(ConnectionTabPage::fingerprintLines(fingerprint), shown);
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void screenshots()
    {
        QFETCH(bool, dark);
        const QStringList peers{QStringLiteral("602700300"), QStringLiteral("602700400"),
                                QStringLiteral("602700500")};
        const int id = openTabs(peers);
        QVERIFY(id > 0);
        WindowContext &context = *m_windows.at(id)->context;
        ThemeController::of(context).changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light);
        QWidget *top = m_windows.at(id)->widget.get();
        clickTab(id, 1);
        QTRY_COMPARE(page(id).frame()->pageStack()->currentWidget(), session(id, peers.at(1)));
        const QString dir = qEnvironmentVariable("LV_SCREENSHOT_DIR");
        const QImage image = top->grab().toImage();
        // The selected tab's line is drawn in the accent colour along the bar's bottom.
        const QRectF selected = page(id).frame()->strip()->entries().at(1).rect;
        const QPoint line = page(id).frame()->strip()->mapTo(
            top, QPoint(int(selected.center().x()), int(selected.bottom()) - 1));
        QCOMPARE(image.pixelColor(line * image.devicePixelRatio()).rgb(),
                 QColor::fromRgba(0xFFB8892A).rgb());
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(image.save(QDir(dir).filePath(
                QStringLiteral("session_tabs_%1.png")
                    .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")))));
        }
    }
};

LV_TEST_MAIN(TestConnectionTabPage)
#include "tst_connection_tab_page.moc"
