// The entry point's modes run as the program runs them, against the real core: session windows by
// their type, the connection-manager window, the install page and the main window; and a picture
// of the main window in the light and the dark theme (LV_SCREENSHOT_DIR, else the working
// directory).

#include "app/program.h"
#include "app/start_modes.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/session/remote_page.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "models/brand/quill_mark_startup.h"
#include "models/cm/server_model.h"
#include "models/common/wakelock.h"
#include "models/display/image_model.h"
#include "models/session/ffi.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/uri_link_stream.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/program_teardown.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/sim_test_support.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/theme.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace lv;
using lvtest::run;

namespace {

// A display that cannot be kept awake.
class RefusingWakelock : public WakelockProvider
{
public:
    void setEnabled(bool on) override
    {
        if (on)
            throw std::runtime_error("the display cannot be kept awake");
    }
};

} // namespace

class TestStartModes : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    lvtest::SimControl *m_sim = nullptr;
    std::unique_ptr<Program> m_program;

    WindowContext *mainContext() const { return m_program->context(0); }

    // Waits until the main window's start sequence has placed it.
    void waitForMainWindow()
    {
        QTRY_VERIFY_WITH_TIMEOUT(mainContext() && mainContext()->window(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mainContext()->controller().opacity(), 1.0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!mainContext()->controller().title().isEmpty(), 10000);
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
    }

    void init()
    {
        m_sim->reset();
        m_program = std::make_unique<Program>();
    }

    void cleanup() { QVERIFY(lvtest::endProgram(m_program, *m_sim, {0, 1, 2, 4})); }

    void sessionWindowWithoutAKindStartsNothing_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::newRow("main type") << "{\"type\": 0}";
        QTest::newRow("unknown type") << "{\"type\": 7}";
        QTest::newRow("no type") << "{\"id\": \"1\"}";
        QTest::newRow("empty arguments") << "";
    }

    void sessionWindowWithoutAKindStartsNothing()
    {
        QFETCH(QString, arguments);
        run(m_program->main({QStringLiteral("multi_window"), QStringLiteral("4"), arguments}));
        WindowContext *context = m_program->context(4);
        QVERIFY(context);
        QVERIFY(m_sim->settle());
        QVERIFY(!context->platformFFI().hasBridge());
        QVERIFY(!context->window());
        QVERIFY(!context->currentDesktopType);
    }

    void sessionWindowOfAKindShowsItself()
    {
        const QString args = QStringLiteral("{\"type\": 1, \"id\": \"123456789\"}");
        run(m_program->main({QStringLiteral("multi_window"), QStringLiteral("2"), args}));
        WindowContext *context = m_program->context(2);
        QCOMPARE(context->currentWindowType, std::optional(WindowType::RemoteDesktop));
        QCOMPARE(context->currentDesktopType, std::optional(DesktopType::remote));
        QTRY_VERIFY_WITH_TIMEOUT(context->window() && context->window()->isVisible(), 10000);
        QVERIFY(context->controller().isPreventClose());
        QCOMPARE(context->platformFFI().appType(), QStringLiteral("remote"));
        // The theme and language handlers belong to every window but the main one.
        QVERIFY(run(context->platformFFI().tryHandle({{"name", "theme"}, {"dark", "dark"}})));
        QVERIFY(ThemeController::of(*context).isDark());
    }

    // Every window starts in the theme the core keeps, the main one too: one opened after the
    // theme changed does not wait for the next "theme" event. Nothing kept: light.
    void windowsStartInTheKeptTheme_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("windowId");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("dark");
        const QStringList session{"multi_window", "2", "{\"type\": 1, \"id\": \"123456789\"}"};
        QTest::newRow("main window, dark") << QStringList{} << 0 << "dark" << true;
        QTest::newRow("main window, nothing kept") << QStringList{} << 0 << "" << false;
        QTest::newRow("session window, dark") << session << 2 << "dark" << true;
        QTest::newRow("session window, light") << session << 2 << "light" << false;
        QTest::newRow("connection manager, dark") << QStringList{"--cm"} << 0 << "dark" << true;
        QTest::newRow("install window, dark") << QStringList{"--install"} << 0 << "dark" << true;
    }

    void windowsStartInTheKeptTheme()
    {
        QFETCH(QStringList, args);
        QFETCH(int, windowId);
        QFETCH(QString, kept);
        QFETCH(bool, dark);
        lvtest::await(m_core->bridge->mainSetLocalOption(QStringLiteral("theme"), kept));
        run(m_program->main(args));
        WindowContext *context = m_program->context(windowId);
        QVERIFY(context);
        QTRY_VERIFY_WITH_TIMEOUT(context->window(), 10000);
        QCOMPARE(ThemeController::of(*context).isDark(), dark);
        QCOMPARE(MyTheme::of(context->window()).dark, dark);
    }

    // A session window whose screen cannot be built says so, and a window manager's close ends
    // it for good: the main window forgets it, and the program ends with it when it was the last
    // window shown. Nothing in it answers the other windows' calls: they fail at once, also the
    // main window's question for its peers when it saves a maximised window's frame at the end.
    // A page failing after its session started (the display cannot be kept awake): what it
    // opened in the core is closed all the same.
    void unbuiltSessionWindowCloses_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("mainShown");
        QTest::addColumn<bool>("pageFails");
        QTest::addColumn<bool>("maximised");
        const int files = int(WindowType::FileTransfer);
        const int remote = int(WindowType::RemoteDesktop);
        const int camera = int(WindowType::ViewCamera);
        QTest::newRow("beside the main window") << files << true << false << false;
        QTest::newRow("port forward, beside the main window")
            << int(WindowType::PortForward) << true << false << false;
        QTest::newRow("terminal, beside the main window")
            << int(WindowType::Terminal) << true << false << false;
        QTest::newRow("the last window shown") << files << false << false << false;
        QTest::newRow("page failing after its session started") << files << true << true << false;
        QTest::newRow("remote page failing, maximised, the last window shown")
            << remote << false << true << true;
        QTest::newRow("camera page failing, maximised, the last window shown")
            << camera << false << true << true;
    }
    void unbuiltSessionWindowCloses()
    {
        QFETCH(int, type);
        QFETCH(bool, mainShown);
        QFETCH(bool, pageFails);
        QFETCH(bool, maximised);
        const WindowType kind = windowTypeFromIndex(type);
        // The close ends well also when the program's end took the window first.
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("Detached task \"close unbuilt window\" failed")));
        run(m_program->main({}));
        waitForMainWindow();
        LumiVaneMultiWindowManager &manager = mainContext()->lumiVaneWinManager();
        int quits = 0;
        manager.setQuitApplication([&quits] { ++quits; });
        const QString awake = QString::fromLatin1(WakelockManager::kOption);
        const auto restore = qScopeGuard([this, awake] {
            WakelockManager::setProvider(nullptr);
            if (mainContext())
                lvtest::await(
                    mainContext()->platformFFI().ffiBind().mainSetLocalOption(awake, QString()));
        });
        if (pageFails) {
            lvtest::await(mainContext()->platformFFI().ffiBind().mainSetLocalOption(
                awake, QStringLiteral("Y")));
            WakelockManager::setProvider(std::make_unique<RefusingWakelock>());
        } else {
            // As a screen does when a core call it cannot do without fails.
            QString screen = QStringLiteral("file transfer");
            if (kind == WindowType::PortForward)
                screen = QStringLiteral("port forward");
            else if (kind == WindowType::Terminal)
                screen = QStringLiteral("terminal");
            setSessionScreenBuilder(
                screen, [](WindowContext &, const QJsonObject &, QWidget *) -> QWidget * {
                    throw std::runtime_error("the core refused the screen");
                });
        }
        const QString peer = QStringLiteral("700100300");
        if (kind == WindowType::RemoteDesktop)
            run(manager.newRemoteDesktop(peer, std::nullopt, std::nullopt));
        else if (kind == WindowType::ViewCamera)
            run(manager.newViewCamera(peer, std::nullopt, std::nullopt));
        else if (kind == WindowType::PortForward)
            run(manager.newPortForward(peer, false, std::nullopt, std::nullopt));
        else if (kind == WindowType::Terminal)
            run(manager.newTerminal(peer, std::nullopt, std::nullopt));
        else
            run(manager.newFileTransfer(peer, std::nullopt, std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(manager.findWindowsByType(kind).size(), 1, 10000);
        const int windowId = manager.findWindowsByType(kind).first();
        WindowContext *session = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((session = m_program->context(windowId)) && session->window() &&
                                     session->controller().isVisible(),
                                 10000);
        auto *why = session->window()->findChild<QLabel *>(QStringLiteral("unbuiltScreen"));
        QVERIFY(why);
        QCOMPARE(why->text(), QStringLiteral("Failed to connect: ") + peer);
        // Named for its peer, as a built window is.
        const QString title = session->controller().title();
        QVERIFY2(title.startsWith(peer) && title.contains(QStringLiteral(" - ")),
                 qPrintable(title));
        if (!maximised) {
            // (A maximised window is asked the same at the program's end, below.)
            auto asked = m_program->multiWindow().invokeMethod(0, windowId,
                                                               QStringLiteral("get_remote_list"));
            QVERIFY(lvtest::processPostedEvents());
            QVERIFY(asked.isFinished());
            try {
                lvtest::await(asked);
                QFAIL("the window answered");
            } catch (const platform::MultiWindowError &e) {
                QCOMPARE(e.kind(), platform::MultiWindowError::Kind::NoHandler);
            }
        }
        if (pageFails) {
            QCOMPARE(m_sim->allCalls("session_add_sync").size(), 1);
            const QString opened = m_sim->lastCall("session_add_sync").at(0).toString();
            QTRY_VERIFY_WITH_TIMEOUT(!m_sim->allCalls("session_close").isEmpty(), 10000);
            QCOMPARE(m_sim->lastCall("session_close").at(0).toString(), opened);
            const QString tag =
                kind == WindowType::FileTransfer ? QStringLiteral("ft_") + peer : peer;
            QTRY_VERIFY(!session->registry().tryFind<FFI>(tag));
            QVERIFY(WakelockManager::enabledKeys().isEmpty());
        }
        if (!mainShown)
            run(manager.unregisterActiveWindow(0));
        QVERIFY(manager.activeWindows().contains(windowId));
        if (maximised) {
            session->controller().maximize();
            QTRY_VERIFY(session->controller().isMaximized());
        }

        QWidget *window = session->window();
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!m_program->context(windowId), 10000);
        QVERIFY(!m_program->multiWindow().hasWindow(windowId));
        if (!mainShown) {
            // The main window went with the program's end.
            QTRY_COMPARE_WITH_TIMEOUT(quits, 1, 15000);
            return;
        }
        QVERIFY(manager.findWindowsByType(kind).isEmpty());
        QVERIFY(!manager.activeWindows().contains(windowId));
        QVERIFY(!manager.inactiveWindows().contains(windowId));
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(quits, 0);
        QVERIFY(mainContext()->controller().isVisible());
    }

    void modeByArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("desktopType"); // -1: none
        QTest::addColumn<QString>("appType");
        QTest::newRow("no arguments: main window")
            << QStringList{} << int(DesktopType::main) << "main";
        QTest::newRow("--cm first") << QStringList{"--cm"} << int(DesktopType::cm) << "cm";
        QTest::newRow("--cm later is the main window")
            << QStringList{"--x", "--cm"} << int(DesktopType::main) << "main";
        QTest::newRow("--install anywhere") << QStringList{"--x", "--install"} << -1 << "main";
    }

    void modeByArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, desktopType);
        QFETCH(QString, appType);
        run(m_program->main(args));
        WindowContext *context = mainContext();
        QVERIFY(context);
        QCOMPARE(context->currentDesktopType ? int(*context->currentDesktopType) : -1, desktopType);
        QTRY_VERIFY_WITH_TIMEOUT(context->platformFFI().hasBridge(), 10000);
        QCOMPARE(context->platformFFI().appType(), appType);
        QTRY_VERIFY_WITH_TIMEOUT(context->window(), 10000);
        // The install page is not the main window: it follows the core's theme events.
        const bool themed =
            run(context->platformFFI().tryHandle({{"name", "theme"}, {"dark", "dark"}}));
        QCOMPARE(themed, desktopType != int(DesktopType::main));
    }

    void hiddenConnectionManager()
    {
        m_sim->script("cm_get_config", lvtest::q("{'value': 'true'}").constData());
        run(m_program->main({QStringLiteral("--cm")}));
        WindowContext *context = mainContext();
        QTRY_VERIFY_WITH_TIMEOUT(!context->controller().isResizable(), 10000);
        QCOMPARE(context->controller().opacity(), 0.0);
        QVERIFY(!context->controller().isVisible());
    }

    // The core answers whether the connection-manager window is to stay hidden only once the
    // window's close has begun (its one client came and had its connection closed while the
    // start-up waited): the window stays hidden until the process ends, once the window's
    // session has closed. Answered before any close, the answer shows the window as ever.
    void connectionManagerAnsweredAfterItsCloseBeganStaysHidden_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::newRow("answered before a close") << false;
        QTest::newRow("answered once the close began") << true;
    }
    void connectionManagerAnsweredAfterItsCloseBeganStaysHidden()
    {
        QFETCH(bool, closing);
        // The core keeps these calls waiting until the test answers them: whether the window is
        // hidden, and the close of the window's session, which the close waits for (not for a
        // time limit). The poll's count check goes unanswered, so no run of empty polls closes
        // the window meanwhile.
        for (const char *op : {"cm_get_config", "session_close", "cm_check_clients_length"})
            QCOMPARE(m_sim->script(op, "{}"), 0);
        reactive::setClosingWaitLimitForTesting(std::chrono::hours(1));
        const auto restoreLimit =
            qScopeGuard([] { reactive::setClosingWaitLimitForTesting(std::chrono::seconds(10)); });
        run(m_program->main({QStringLiteral("--cm")}));
        const QPointer<WindowContext> context = mainContext();
        QVERIFY(context);
        int quits = 0;
        context->lumiVaneWinManager().setQuitApplication([&quits] { ++quits; });
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->allCalls("cm_get_config").size(), 1, 10000);
        ServerModel &server = *context->globalFFI().serverModel();
        platform::WindowController &controller = context->controller();
        if (closing) {
            const lvtest::CmControl cm = lvtest::cmControl(*m_core);
            QVERIFY(cm);
            QCOMPARE(cm(lvtest::q("{'op': 'add', 'client': {'id': 1, 'name': 'Ann', 'peer_id': "
                                  "'701'}}")
                            .constData()),
                     0);
            QTRY_COMPARE(server.clients().size(), 1);
            QCOMPARE(cm(lvtest::q("{'op': 'remove', 'id': 1, 'close': true}").constData()), 0);
            QTRY_VERIFY(server.isClosing());
            QVERIFY(!controller.isVisible());
        }
        struct ShowCounter : QObject
        {
            int shows = 0;
            QRect firstShownAt;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Show && shows++ == 0)
                    firstShownAt = static_cast<QWidget *>(watched)->geometry();
                return false;
            }
        } counter;
        QWidget *window = context->window();
        QVERIFY(window);
        window->installEventFilter(&counter);

        QCOMPARE(m_sim->answerWaiting("cm_get_config", lvtest::q("{'value': 'false'}").constData()),
                 1);
        // The start-up went to its end.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isResizable(), 10000);
        QVERIFY(m_sim->settle());
        QCOMPARE(controller.isVisible(), !closing);
        QCOMPARE(counter.shows > 0, !closing);
        if (!closing) {
            window->removeEventFilter(&counter);
            QCOMPARE(controller.opacity(), 1.0);
            // It shows where it stays, at the screen's top: a click aimed at it at once lands on
            // it.
            QCOMPARE(counter.firstShownAt, window->geometry());
            QCOMPARE(counter.firstShownAt.top(),
                     QGuiApplication::primaryScreen()->availableGeometry().top());
            return;
        }
        // The window's session closes, and with it the window and the process, never shown.
        QVERIFY(m_sim->answerWaiting("session_close", lvtest::q("{'value': null}").constData()) >=
                1);
        QTRY_COMPARE(quits, 1);
        QCOMPARE(counter.shows, 0);
    }

    // A client comes while the core has not yet said whether the connection-manager window is
    // to stay hidden: the window is not brought up unplaced meanwhile (nothing shows it); the
    // answer then shows it where it stays, at its own size.
    void connectionManagerClientBeforeItsAnswerDoesNotShowIt()
    {
        // Waiting until the test answers; the poll's count check too, so that no run of polls
        // shows or hides the window meanwhile.
        for (const char *op : {"cm_get_config", "cm_check_clients_length"})
            QCOMPARE(m_sim->script(op, "{}"), 0);
        run(m_program->main({QStringLiteral("--cm")}));
        const QPointer<WindowContext> context = mainContext();
        QVERIFY(context);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->allCalls("cm_get_config").size(), 1, 10000);
        ServerModel &server = *context->globalFFI().serverModel();
        platform::WindowController &controller = context->controller();
        const lvtest::CmControl cm = lvtest::cmControl(*m_core);
        QVERIFY(cm);
        QCOMPARE(cm(lvtest::q("{'op': 'add', 'client': {'id': 1, 'name': 'Ann', 'peer_id': '701'}}")
                        .constData()),
                 0);
        QTRY_COMPARE(server.clients().size(), 1);
        // What the client's arrival asks of the window on the next turns has been done.
        bool turned = false;
        QTimer::singleShot(0, this, [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(m_sim->settle());
        QVERIFY(!controller.isVisible());

        QCOMPARE(m_sim->answerWaiting("cm_get_config", lvtest::q("{'value': 'false'}").constData()),
                 1);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isResizable(), 10000);
        QVERIFY(controller.isVisible());
        QWidget *window = context->window();
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(300, 490));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(window->frameGeometry().top(), screen.top());
        QCOMPARE(window->frameGeometry().right(), screen.right());
    }

    // A core that refuses to keep the connection-manager window out of the dock does not keep
    // the window from being placed at start, nor from being shown and hidden later.
    void connectionManagerPlacedWhenTheDockIsRefused_data()
    {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("shown, error reply") << QByteArray("error") << false;
        QTest::newRow("hidden, error reply") << QByteArray("error") << true;
        QTest::newRow("shown, answer of the wrong kind") << QByteArray("wrong_kind") << false;
        QTest::newRow("hidden, closed reply") << QByteArray("closed") << true;
    }
    void connectionManagerPlacedWhenTheDockIsRefused()
    {
        QFETCH(QByteArray, form);
        QFETCH(bool, hidden);
        lvtest::SimExtras extras(m_core->lib);
        extras.configureOrFail(
            lvtest::q("{'fail_operations': {'main_hide_dock': 'FORM'}}").replace("FORM", form));
        if (hidden)
            m_sim->script("cm_get_config", lvtest::q("{'value': 'true'}").constData());
        run(m_program->main({QStringLiteral("--cm")}));
        // A start that fails ends the window.
        const QPointer<WindowContext> context = mainContext();
        // The start went to its end.
        QTRY_VERIFY_WITH_TIMEOUT(!context || !context->controller().isResizable(), 10000);
        QVERIFY(context);
        platform::WindowController &controller = context->controller();
        if (hidden) {
            QVERIFY(!controller.isVisible());
            QCOMPARE(controller.opacity(), 0.0);
        }
        QVERIFY(!m_sim->allCalls("main_hide_dock").isEmpty());

        // Placed: the service model's requests show and hide it (a window with no client is
        // also hidden by the model's own poll, so each is checked as it is done).
        CmWindowHooks &hooks = context->globalFFI().serverModel()->cmWindowHooks;
        for (const bool show : {true, false, true}) {
            if (show)
                hooks.show();
            else
                hooks.hide();
            QCOMPARE(controller.isVisible(), show);
            QCOMPARE(controller.opacity(), show ? 1.0 : 0.0);
        }
    }

    void plainMainWindowShowsAndIsActive()
    {
        run(m_program->main({}));
        waitForMainWindow();
        WindowContext *context = mainContext();
        QTRY_VERIFY(context->controller().isVisible());
        QTRY_COMPARE(context->lumiVaneWinManager().activeWindows(), QList<int>{0});
        QVERIFY(context->controller().isPreventClose());
    }

    // The local service starts once the core has checked its connection status, not before: with
    // the check unanswered the service is never asked to start.
    void serviceStartsAfterTheStatusCheck_data()
    {
        QTest::addColumn<bool>("checkAnswered");
        QTest::newRow("check answered") << true;
        QTest::newRow("check unanswered") << false;
    }

    void serviceStartsAfterTheStatusCheck()
    {
        QFETCH(bool, checkAnswered);
        if (!checkAnswered) // a script without an answer keeps the call waiting
            QCOMPARE(m_sim->script("main_check_connect_status", "{}"), 0);
        run(m_program->main({}));
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->allCalls("main_check_connect_status").size(), 1, 10000);
        if (checkAnswered) {
            waitForMainWindow();
            QTRY_COMPARE_WITH_TIMEOUT(m_sim->allCalls("main_start_service").size(), 1, 10000);
        } else {
            QVERIFY(m_sim->settle());
            QCOMPARE(m_sim->allCalls("main_start_service").size(), 0);
            QVERIFY(!mainContext()->window());
        }
    }

    // A session asked for at start, by a flag, by a link given as the argument or by the link
    // the program was opened with: a remote-control window showing the peer, the main window
    // hidden.
    void sessionRequestedAtStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("initialLink");
        const QString peer = QStringLiteral("700100200");
        QTest::newRow("connect flag") << QStringList{"--connect", peer} << QString();
        QTest::newRow("link argument")
            << QStringList{QStringLiteral("lumivane://connection/new/") + peer} << QString();
        QTest::newRow("start-up link") << QStringList() << QStringLiteral("lumivane://") + peer;
    }

    void sessionRequestedAtStart()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, initialLink);
        const QString peer = QStringLiteral("700100200");
        if (!initialLink.isEmpty())
            m_program->uriLinkStream().setInitialLink(initialLink);
        run(m_program->main(args));
        waitForMainWindow();
        WindowContext *context = mainContext();
        LumiVaneMultiWindowManager &manager = context->lumiVaneWinManager();
        QTRY_VERIFY_WITH_TIMEOUT(!manager.remoteDesktopWindows().isEmpty(), 10000);
        const int windowId = manager.remoteDesktopWindows().first();
        WindowContext *session = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((session = m_program->context(windowId)) && session->window(),
                                 10000);
        QCOMPARE(session->currentWindowType, std::optional(WindowType::RemoteDesktop));
        QTRY_VERIFY_WITH_TIMEOUT(session->controller().isVisible(), 10000);
        QCOMPARE(manager.remoteDesktopWindows(), QList<int>{windowId});
        QVERIFY(!context->controller().isVisible());
        QVERIFY(!manager.activeWindows().contains(0));
        // The session window asked the core for a session with the peer.
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->allCalls("session_add_sync").isEmpty(), 10000);
        QCOMPARE(m_sim->lastCall("session_add_sync").at(1).toString(), peer);
        // And its remote-control page shows the peer's frames.
        RemotePage *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = session->window()->findChild<RemotePage *>()), 10000);
        QCOMPARE(page->id(), peer);
        QTRY_VERIFY_WITH_TIMEOUT(page->ffi()->imageModel->image().has_value(), 10000);
    }

    // Two sessions asked for in a row with tabs on: the first makes the window, the second
    // reaches that window while it is still starting and waits for it. One window, a tab each,
    // in the order asked.
    void secondSessionWhileItsWindowStarts()
    {
        run(m_program->main({}));
        waitForMainWindow();
        WindowContext *context = mainContext();
        lvtest::await(context->platformFFI().ffiBind().mainSetLocalOption(
            QStringLiteral("enable-open-new-connections-in-tabs"), QStringLiteral("Y")));
        LumiVaneMultiWindowManager &manager = context->lumiVaneWinManager();
        const QStringList peers{QStringLiteral("700100200"), QStringLiteral("700100300")};
        auto first = manager.newRemoteDesktop(peers[0], std::nullopt, std::nullopt);
        auto second = manager.newRemoteDesktop(peers[1], std::nullopt, std::nullopt);
        QCOMPARE(manager.remoteDesktopWindows().size(), 1);
        run(std::move(first));
        run(std::move(second), 20000);
        QCOMPARE(manager.remoteDesktopWindows().size(), 1);
        WindowContext *session = m_program->context(manager.remoteDesktopWindows().first());
        QVERIFY(session);
        const auto tabs = session->registry().tryFind<DesktopTabController>();
        QVERIFY(tabs);
        const auto keys = [&tabs] {
            QStringList out;
            for (const TabInfo &tab : tabs->tabs())
                out << tab.key;
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(keys(), peers, 10000);
    }

    // A link that asks only for the main window, given as the argument or as the start-up link:
    // the main window it brought to the front stays shown and active, and no session starts.
    void mainWindowLinkAtStartShowsTheWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("initialLink");
        QTest::newRow("link argument") << QStringList{"lumivane://"} << QString();
        QTest::newRow("link argument of slashes") << QStringList{"lumivane:///"} << QString();
        QTest::newRow("start-up link") << QStringList() << QStringLiteral("lumivane://");
    }

    void mainWindowLinkAtStartShowsTheWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, initialLink);
        if (!initialLink.isEmpty())
            m_program->uriLinkStream().setInitialLink(initialLink);
        run(m_program->main(args));
        waitForMainWindow();
        WindowContext *context = mainContext();
        QVERIFY(context->controller().isVisible());
        QTRY_COMPARE(context->lumiVaneWinManager().activeWindows(), QList<int>{0});
        QVERIFY(m_sim->settle());
        QVERIFY(context->controller().isVisible());
        QVERIFY(m_sim->allCalls("session_add_sync").isEmpty());
    }

    // The start-up behaviour the user chose (maximised, or kept in the tray) is what the main
    // window gets at a plain start and at a start by a link that asks only for the main window;
    // a start for a session keeps the main window hidden, whatever was chosen.
    void startupBehaviourByLinkOutcome_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("initialLink");
        QTest::addColumn<bool>("session");
        QTest::addColumn<QString>("tray");
        struct Start
        {
            const char *name;
            QStringList args;
            QString link;
            bool session;
        };
        const QString peerLink = QStringLiteral("lumivane://connection/new/700100200");
        const Start starts[] = {
            {"plain start", {}, {}, false},
            {"main window link argument", {QStringLiteral("lumivane://")}, {}, false},
            {"main window start-up link", {}, QStringLiteral("lumivane://"), false},
            {"session link argument", {peerLink}, {}, true},
            {"session start-up link", {}, peerLink, true},
        };
        for (const Start &start : starts) {
            QTest::addRow("%s, maximised", start.name)
                << start.args << start.link << start.session << QStringLiteral("N");
            QTest::addRow("%s, in the tray", start.name)
                << start.args << start.link << start.session << QStringLiteral("Y");
        }
    }

    void startupBehaviourByLinkOutcome()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, initialLink);
        QFETCH(bool, session);
        QFETCH(QString, tray);
        // The core keeps its options for the next test, which expects none of these.
        const auto forget = qScopeGuard([this] {
            for (const char *key : {kQmStartInTray, kQmStartFullscreen})
                lvtest::await(m_core->bridge->mainSetLocalOption(QLatin1String(key), QString()));
        });
        lvtest::await(m_core->bridge->mainSetLocalOption(QLatin1String(kQmStartInTray), tray));
        lvtest::await(
            m_core->bridge->mainSetLocalOption(QLatin1String(kQmStartFullscreen), QString()));
        if (!initialLink.isEmpty())
            m_program->uriLinkStream().setInitialLink(initialLink);
        run(m_program->main(args));
        waitForMainWindow();
        WindowContext *context = mainContext();
        // Maximised as the options ask; a link that asked for the main window shows it also
        // where a start would keep it in the tray.
        const bool maximised = !session && tray == QLatin1String("N");
        const bool mainWindowLink = !session && (!args.isEmpty() || !initialLink.isEmpty());
        const bool shown = maximised || mainWindowLink;
        if (session)
            QTRY_VERIFY_WITH_TIMEOUT(
                !context->lumiVaneWinManager().remoteDesktopWindows().isEmpty(), 10000);
        if (maximised)
            QTRY_VERIFY_WITH_TIMEOUT(context->controller().isMaximized(), 10000);
        QVERIFY(m_sim->settle());
        QCOMPARE(context->controller().isVisible(), shown);
        QCOMPARE(context->controller().isMaximized(), maximised);
    }

    void mainWindowScreenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void mainWindowScreenshots()
    {
        QFETCH(bool, dark);
        run(m_program->main({}));
        waitForMainWindow();
        WindowContext *context = mainContext();
        ThemeController::of(*context).changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light);
        QWidget *window = context->window();
        window->resize(960, 860);
        // The own ID arrives with the first poll.
        QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QWidget *>("ownIdField")
                                      ->property("text")
                                      .toString()
                                      .contains(QLatin1String("...")),
                                 10000);
        QCOMPARE(lvtest::keyLikeTexts(window), QStringList());
        const QImage image = window->grab().toImage();
        QCOMPARE(image.size(), QSize(960, 860));
        const QByteArray dirName = qgetenv("LV_SCREENSHOT_DIR");
        QDir dir(dirName.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(dirName));
        QVERIFY(dir.mkpath(QStringLiteral(".")));
        const QString file = dir.filePath(dark ? QStringLiteral("main_window_dark.png")
                                               : QStringLiteral("main_window_light.png"));
        QVERIFY(image.save(file));
        // The page follows the window's theme: mostly dark in the dark one, light in the light.
        qint64 lightness = 0;
        int samples = 0;
        for (int y = 0; y < image.height(); y += 10) {
            for (int x = 0; x < image.width(); x += 10, ++samples)
                lightness += image.pixelColor(x, y).lightness();
        }
        QCOMPARE(lightness / samples < 128, dark);
    }
};

LV_TEST_MAIN(TestStartModes)
#include "tst_start_modes.moc"
