// Opening, reusing and closing session windows from the main window, with session windows whose
// method handlers are test doubles, over the real core.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <map>

using namespace lv;
using lvtest::run;

namespace {

// Text that is not a JSON object gives an empty object, so a later value() lookup yields an empty
// string or 0 and the comparison fails instead of the test crashing.
QJsonObject decode(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

// One simulated core serves all tests, while the facility and the main window's context are new
// for each. The manager asks the facility for a window, the facility calls the factory set in
// init(), and that makes a Session whose handler records what it is asked in m_calls and
// m_arguments. Tests then compare these records with the manager's own lists.
class TestMultiWindowSessions : public QObject
{
    Q_OBJECT

    // A session window as the entry point would build it, answering methods as a test double.
    struct Session
    {
        // Declared before the widget, so the widget is destroyed first, while the context it was
        // attached to still exists.
        WindowContext context;
        QWidget widget;
        // The JSON text the window was created with. A new window learns its session from this,
        // whereas a reused one gets it as a method argument, kept in m_arguments.
        QString arguments;
        Session(platform::MultiWindow &facility, int id, QString args)
            : context(facility, id, {})
            , arguments(std::move(args))
        {
            context.currentWindowId = id;
            context.attachWindow(&widget);
        }
    };

    std::unique_ptr<lvtest::SimBridge> m_core;
    // Points into m_core, so it is valid only from initTestCase() on and as long as m_core lives.
    lvtest::SimControl *m_sim = nullptr;
    std::unique_ptr<platform::MultiWindow> m_facility;
    // Holds a reference to *m_facility, as do the sessions' contexts, so these must be gone before
    // the facility is replaced or reset.
    std::unique_ptr<WindowContext> m_main;
    QWidget m_mainWindow;
    // Keyed by window id, so begin() is the window with the lowest id. An entry stays after its
    // window closes, until the next clear().
    std::map<int, std::unique_ptr<Session>> m_sessions;
    QStringList m_calls;             // "window:method"
    QHash<int, QString> m_arguments; // last argument a window received
    QSet<int> m_showsPeer;           // windows that answer "active_session" with true
    int m_quits = 0;
    bool m_buildFails = false; // the windows made now cannot be built

    // Usable only after init() has made m_main; the same holds for ffi() below.
    LumiVaneMultiWindowManager &manager() { return m_main->lumiVaneWinManager(); }
    bridge::LumivaneImpl &ffi() { return m_main->platformFFI().ffiBind(); }

    // The tests use "N" for tabs off and the empty string for the default, which behaves as tabs
    // on. The call is awaited so that the option is stored before the next request reads it.
    void setTabs(const QString &value)
    {
        lvtest::await(
            ffi().mainSetLocalOption(QStringLiteral("enable-open-new-connections-in-tabs"), value));
    }

    // Windows made through the manager, as earlier requests would have made them.
    QList<int> openWindows(WindowType type, int count)
    {
        // Ids count up from 1 in a fresh facility, and expected strings such as
        // "2:new_remote_desktop" depend on that. A count of 0 opens nothing and returns an empty
        // list, which the rows without a window use.
        QList<int> ids;
        for (int i = 0; i < count; ++i)
            ids << manager().newSessionWindow(type, QStringLiteral("100"), QStringLiteral("{}"),
                                              false);
        return ids;
    }

private slots:
    // Runs once before the first test, so whatever the core keeps would pass from one test to the
    // next; init() resets it each time.
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
    }

    // The order is fixed by the references: the sessions and the main context go first, then the
    // facility is replaced, then a new main context is built on it. The factory has to be in place
    // before a test opens its first window.
    void init()
    {
        m_sim->reset();
        m_sessions.clear();
        m_calls.clear();
        m_arguments.clear();
        m_showsPeer.clear();
        m_quits = 0;
        m_main.reset();
        m_facility = std::make_unique<platform::MultiWindow>();
        m_main = std::make_unique<WindowContext>(*m_facility, 0, QStringList());
        m_main->currentDesktopType = DesktopType::main;
        m_main->currentWindowType = WindowType::Main;
        run(m_main->platformFFI().init(QStringLiteral("main")));
        m_main->attachWindow(&m_mainWindow);
        // Counts the quits instead of ending the test process, so a test can check both that the
        // program would quit and that it does so only once.
        manager().setQuitApplication([this] { ++m_quits; });
        m_buildFails = false;
        m_facility->setFactory([this](int id, const QString &args) {
            // Stored before the failure check, so a failed window also has a Session. It returns
            // without a method handler, though, so a call sent to it would leave no trace in
            // m_calls.
            m_sessions[id] = std::make_unique<Session>(*m_facility, id, args);
            if (m_buildFails) {
                // As the entry point does when the window's screen cannot be built.
                m_facility->setWindowFailed(id);
                return;
            }
            m_facility->setMethodHandler(
                id, [this, id](QString method, QJsonValue arg, int) -> QCoro::Task<QJsonValue> {
                    // Recorded before the answer is chosen, so m_calls holds the questions in the
                    // order they were asked, including those answered with false.
                    m_calls << QStringLiteral("%1:%2").arg(id).arg(method);
                    m_arguments[id] = arg.toString();
                    if (method == QLatin1String("active_session") ||
                        method == QLatin1String("active_display_session"))
                        co_return m_showsPeer.contains(id);
                    // A JSON null is still a reply: the optional in the caller's result then holds
                    // a value. remoteDesktopRouting() relies on this to tell a tab added through a
                    // call from other outcomes.
                    co_return QJsonValue();
                });
        });
        // Puts the option back to its default, since a row with "N" may have run before. It goes
        // through m_main, so it cannot come earlier.
        setTabs(QString());
    }

    // The same order as in init(): contexts first, the facility they refer to last.
    void cleanup()
    {
        m_sessions.clear();
        m_main.reset();
        m_facility.reset();
    }

    // The program builds a session window's widget on a later turn of the event loop than the
    // manager's set-up of it: the frame, centring, background and title still reach it.
    void aWindowMadeLaterGetsItsSetUp()
    {
        // Replaces the factory from init(). The facility is the timer's context object, so the
        // timer does not fire into a test that has already torn the facility down.
        m_facility->setFactory([this](int id, const QString &args) {
            QTimer::singleShot(0, m_facility.get(), [this, id, args] {
                m_sessions[id] = std::make_unique<Session>(*m_facility, id, args);
            });
        });
        const int id = manager().newSessionWindow(WindowType::RemoteDesktop,
                                                  QStringLiteral("123456789"), "{}", false);
        // The manager has returned an id although no widget exists yet; QTRY_VERIFY then runs the
        // event loop until the timer has built it.
        QVERIFY(!m_sessions.count(id));
        QTRY_VERIFY(m_sessions.count(id));
        const QWidget &window = m_sessions[id]->widget;
        // The size grows by 20 in both directions with the id: the first window, id 1, is 1300 by
        // 740.
        QCOMPARE(window.size(), QSize(1280 + 20 * id, 720 + 20 * id));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(QRect(window.pos(), window.size()).center(), screen.center());
        QCOMPARE(window.windowTitle(), manager().getWindowNameWithId(QStringLiteral("123456789"),
                                                                     WindowType::RemoteDesktop));
        QVERIFY(window.autoFillBackground());
        QCOMPARE(window.palette().color(QPalette::Window), QColor(Qt::black));
    }

    // The columns showsPeer and hidden hold a window id, with 0 for none. The column calls lists
    // the exact calls in order, so a row also fails when a window is asked too often or in another
    // order.
    void remoteDesktopRouting_data()
    {
        QTest::addColumn<QString>("tabs");
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("showsPeer");
        QTest::addColumn<int>("hidden");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("newWindow");

        QTest::newRow("tabs on, one window: tab added without asking")
            << "" << 1 << 0 << 0 << QStringList{"1:new_remote_desktop"} << false;
        QTest::newRow("tabs on, no window: new window")
            << "" << 0 << 0 << 0 << QStringList{} << true;
        QTest::newRow("tabs on, two windows: both asked, then a tab")
            << "" << 2 << 0 << 0
            << QStringList{"1:active_session", "2:active_session", "1:new_remote_desktop"} << false;
        // Window 1 says it shows the peer, which ends the search: window 2 is not asked and no tab
        // is requested.
        QTest::newRow("tabs on, two windows: the one showing the peer takes it")
            << "" << 2 << 1 << 0 << QStringList{"1:active_session"} << false;
        QTest::newRow("tabs off: asked, then a new window")
            << "N" << 1 << 0 << 0 << QStringList{"1:active_session"} << true;
        QTest::newRow("tabs off: peer already shown, nothing opens")
            << "N" << 1 << 1 << 0 << QStringList{"1:active_session"} << false;
        // The hidden window 2 is still asked, like the others, whether it shows the peer. Only
        // when all three have said no does it receive the session, so the list stays at three
        // windows.
        QTest::newRow("tabs off: first hidden window reused")
            << "N" << 3 << 0 << 2
            << QStringList{"1:active_session", "2:active_session", "3:active_session",
                           "2:new_remote_desktop"}
            << false;
    }

    void remoteDesktopRouting()
    {
        QFETCH(QString, tabs);
        QFETCH(int, windows);
        QFETCH(int, showsPeer);
        QFETCH(int, hidden);
        QFETCH(QStringList, calls);
        QFETCH(bool, newWindow);
        setTabs(tabs);
        openWindows(WindowType::RemoteDesktop, windows);
        // With 0 this adds an id that no session window has, so every window answers false.
        m_showsPeer << showsPeer;
        // Two separate states: unregistering makes the window reusable for the manager, and hide()
        // takes the window itself off the screen. Without the second, the visibility check at the
        // end would prove nothing.
        if (hidden) {
            run(manager().unregisterActiveWindow(hidden));
            m_facility->controller(hidden)->hide();
        }

        const auto result =
            run(manager().newRemoteDesktop(QStringLiteral("555"), true, QStringLiteral("pw")));
        QCOMPARE(m_calls, calls);
        QCOMPARE(manager().remoteDesktopWindows().size(), windows + (newWindow ? 1 : 0));
        // Only a tab added through the window's call has a reply.
        QCOMPARE(result.reply.has_value(), calls.endsWith(QStringLiteral("1:new_remote_desktop")));
        if (newWindow) {
            // New windows are appended to the list, so the last id is the one just made. It must
            // be active at once, and its creation arguments must name the requested peer.
            const int id = manager().remoteDesktopWindows().last();
            QVERIFY(manager().activeWindows().contains(id));
            QCOMPARE(decode(m_sessions.at(id)->arguments).value("id").toString(),
                     QStringLiteral("555"));
        }
        if (hidden) {
            QVERIFY(manager().activeWindows().contains(hidden));
            QVERIFY(!manager().inactiveWindows().contains(hidden));
            // A remote-desktop window shows itself once its session has a frame.
            QVERIFY(!m_facility->controller(hidden)->isVisible());
        }
    }

    // Window 1 comes first in the list but is hidden, so the new transfer has to go to window 2,
    // which is still shown. Only the last call is compared, as the questions before it do not
    // matter here.
    void hiddenFileTransferWindowIsShown()
    {
        const int id = openWindows(WindowType::FileTransfer, 1).first();
        openWindows(WindowType::FileTransfer, 1);
        run(manager().unregisterActiveWindow(id));
        // Tabs are always on for file transfer: two windows are asked, then the shown one.
        run(manager().newFileTransfer(QStringLiteral("7"), std::nullopt, std::nullopt));
        QCOMPARE(m_calls.last(), QStringLiteral("2:new_file_transfer"));
    }

    // A window whose screen could not be built answers nothing: a new session of its kind goes to
    // a working window of the kind, or to a new one; a hidden failed window is never reused.
    void aFailedWindowTakesNoSession_data()
    {
        // The failed window is made first and so has id 1; a working one beside it has id 2. An
        // empty calls column means that a new window is expected.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("tabs");
        QTest::addColumn<bool>("failedHidden");
        QTest::addColumn<int>("working");
        QTest::addColumn<QStringList>("calls");
        const int files = int(WindowType::FileTransfer);
        const int remote = int(WindowType::RemoteDesktop);
        QTest::newRow("file transfer, failed window alone: a new window")
            << files << "" << false << 0 << QStringList{};
        QTest::newRow("file transfer, a working window beside it takes the tab")
            << files << "" << false << 1 << QStringList{"2:new_file_transfer"};
        QTest::newRow("remote desktop in tabs, failed window alone: a new window")
            << remote << "" << false << 0 << QStringList{};
        QTest::newRow("remote desktop in tabs, a working window beside it takes the tab")
            << remote << "" << false << 1 << QStringList{"2:new_remote_desktop"};
        // With tabs off, a hidden window would normally be reused, as the last row of
        // remoteDesktopRouting_data() shows. Here the hidden one has failed, so a new window has
        // to be made instead.
        QTest::newRow("remote desktop in windows, failed window hidden: not reused")
            << remote << "N" << true << 0 << QStringList{};
    }
    void aFailedWindowTakesNoSession()
    {
        QFETCH(int, type);
        QFETCH(QString, tabs);
        QFETCH(bool, failedHidden);
        QFETCH(int, working);
        QFETCH(QStringList, calls);
        const WindowType kind = windowTypeFromIndex(type);
        setTabs(tabs);
        // The flag is on only while the first window is made; the windows opened below, and the
        // one the request may add, are built normally.
        m_buildFails = true;
        const int failed = openWindows(kind, 1).first();
        m_buildFails = false;
        QVERIFY(m_facility->hasFailed(failed));
        if (failedHidden) {
            run(manager().unregisterActiveWindow(failed));
            m_facility->controller(failed)->hide();
        }
        openWindows(kind, working);
        // Taken after the setup, so that the list afterwards shows just what the request did: the
        // same ids when a tab was added, one more when a window was made.
        const QList<int> before = manager().findWindowsByType(kind);

        const QString peer = QStringLiteral("556");
        if (kind == WindowType::FileTransfer)
            run(manager().newFileTransfer(peer, std::nullopt, std::nullopt));
        else
            run(manager().newRemoteDesktop(peer, std::nullopt, std::nullopt));
        QCOMPARE(m_calls, calls);
        const QList<int> after = manager().findWindowsByType(kind);
        // The working window took the session as a tab, so the peer id is in the method argument
        // that window 2 received, not in any creation arguments.
        if (!calls.isEmpty()) {
            QCOMPARE(after, before);
            QCOMPARE(decode(m_arguments.value(2)).value("id").toString(), peer);
            return;
        }
        QCOMPARE(after.size(), before.size() + 1);
        const int made = after.last();
        QVERIFY(!m_facility->hasFailed(made));
        QCOMPARE(decode(m_sessions.at(made)->arguments).value("id").toString(), peer);
        QVERIFY(manager().activeWindows().contains(made));
    }

    // The kind column is only the case number for the switch in sessionArguments(), not a
    // WindowType. The arguments are compared as text, so the order of the keys counts as well as
    // their values.
    void sessionArguments_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        // The first four keys are written even when their value is missing, as null; later ones
        // appear only when given. The terminal row differs: it writes its last two keys as null as
        // well.
        QTest::newRow("remote desktop: only given keys after the four")
            << 0 << R"({"type":1,"id":"9","password":null,"forceRelay":true,"switch_uuid":"s"})";
        QTest::newRow("file transfer with a token")
            << 1
            << R"({"type":2,"id":"9","password":"p","forceRelay":null,"isSharedPassword":true,"connToken":"t"})";
        QTest::newRow("rdp tunnel")
            << 2 << R"({"type":4,"id":"9","password":null,"forceRelay":false,"isRDP":true})";
        QTest::newRow("terminal: all six keys")
            << 3
            << R"({"type":5,"id":"9","password":"p","forceRelay":null,"isSharedPassword":null,"connToken":null})";
    }

    void sessionArguments()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        const QString id = QStringLiteral("9");
        switch (kind) {
        case 0:
            run(manager().newRemoteDesktop(id, true, std::nullopt, std::nullopt,
                                           QStringLiteral("s")));
            break;
        case 1:
            run(manager().newFileTransfer(id, std::nullopt, QStringLiteral("p"), true,
                                          QStringLiteral("t")));
            break;
        case 2:
            // The flag for RDP comes before the one for the relay. They are given different values
            // here, so swapping them would change the expected text.
            run(manager().newPortForward(id, true, false, std::nullopt));
            break;
        default:
            run(manager().newTerminal(id, std::nullopt, QStringLiteral("p")));
            break;
        }
        // Exactly one window must exist, otherwise begin() could be another window than the one
        // just requested.
        QCOMPARE(m_sessions.size(), size_t(1));
        QCOMPARE(m_sessions.begin()->second->arguments, expected);
    }

    void newWindowsGrowAndAreTitled()
    {
        const QList<int> ids = openWindows(WindowType::RemoteDesktop, 3);
        QCOMPARE(ids, (QList<int>{1, 2, 3}));
        // The base size is 1280 by 720, plus 20 for each step of the id: 1280 + 60 and 720 + 60
        // for window 3.
        QCOMPARE(m_facility->controller(3)->frame().size(), QSize(1340, 780));
        QCOMPARE(m_facility->controller(1)->frame().size(), QSize(1300, 740));
        const QString title = m_facility->controller(1)->title();
        // openWindows() asks for peer "100", so the title has to start with it.
        QVERIFY2(title.startsWith(QStringLiteral("100")) &&
                     title.contains(QStringLiteral(" - Remote Desktop - ")),
                 qPrintable(title));
        QCOMPARE(manager().activeWindows(), ids);
    }

    // With a host the label is name@host, where the id stands in for an empty alias. The host is
    // left out when the alias contains it already, regardless of case: "BOX" is found in "my box
    // pc".
    void tabLabel_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("hostname");
        QTest::addColumn<QString>("label");
        QTest::newRow("id and host") << ""
                                     << "Box"
                                     << "42@Box";
        QTest::newRow("alias holds the host already") << "my box pc"
                                                      << "BOX"
                                                      << "my box pc";
        QTest::newRow("no host") << "office"
                                 << ""
                                 << "office";
    }

    void tabLabel()
    {
        QFETCH(QString, alias);
        QFETCH(QString, hostname);
        QFETCH(QString, label);
        // The peer is JSON inside JSON: the core returns it as a string, so the object is first
        // turned into compact text and then wrapped as the scripted call's value.
        const QString peer = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", "42"}, {"info", QJsonObject{{"hostname", hostname}}}})
                .toJson(QJsonDocument::Compact));
        const QByteArray script = QJsonDocument(QJsonObject{{"value", peer}}).toJson();
        QCOMPARE(m_sim->script("main_get_peer_sync", script.constData()), 0);
        QCOMPARE(manager().getDesktopTabLabel(QStringLiteral("42"), alias), label);
        // A core that fails leaves the plain label.
        m_sim->script("main_get_peer_sync",
                      lvtest::q("{'error': {'message': 'gone'}}").constData());
        // Without the peer's data there is no host to add, so the alias is used alone, or the id
        // 42 when the alias is empty.
        QCOMPARE(manager().getDesktopTabLabel(QStringLiteral("42"), alias),
                 alias.isEmpty() ? QStringLiteral("42") : alias);
    }

    // Only window 1, the oldest, shows the first peer. Asking from the newest back therefore
    // reaches it last, and all three questions appear in m_calls. Its answer of true ends the
    // request without a new window.
    void terminalAskedNewestFirstAndHiddenWindowReused()
    {
        openWindows(WindowType::Terminal, 3);
        m_showsPeer << 1;
        run(manager().newTerminal(QStringLiteral("77"), std::nullopt, std::nullopt));
        QCOMPARE(m_calls,
                 (QStringList{"3:active_session", "2:active_session", "1:active_session"}));
        QCOMPARE(manager().terminalWindows().size(), 3);

        // Nobody shows the peer: the hidden terminal window takes the terminal and shows again;
        // no window is added.
        m_showsPeer.clear();
        // Cleared so that the next comparison sees the second request alone.
        m_calls.clear();
        run(manager().unregisterActiveWindow(2));
        run(manager().newTerminal(QStringLiteral("78"), std::nullopt, std::nullopt));
        QCOMPARE(manager().terminalWindows(), (QList<int>{1, 2, 3}));
        QCOMPARE(m_calls, (QStringList{"3:active_session", "2:active_session", "1:active_session",
                                       "2:new_terminal"}));
        QCOMPARE(decode(m_arguments.value(2)).value("id").toString(), QStringLiteral("78"));
        // Waits for the reused window to leave the inactive list; the third request below needs
        // that list empty, or it would reuse window 2 again.
        QTRY_VERIFY(manager().inactiveWindows().isEmpty());
        QVERIFY(manager().activeWindows().contains(2));

        // None hidden: a new window.
        run(manager().newTerminal(QStringLiteral("79"), std::nullopt, std::nullopt));
        QCOMPARE(manager().terminalWindows(), (QList<int>{1, 2, 3, 4}));
    }

    // The variable is written for each request, also without the flag. Otherwise the "Y" of the
    // first terminal would still be set when the second one starts.
    void terminalAdministratorFlagIsSetForEveryRequest()
    {
        run(manager().newTerminal(QStringLiteral("1"), std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, true));
        run(manager().newTerminal(QStringLiteral("2"), std::nullopt, std::nullopt));
        const QJsonArray calls = m_sim->allCalls("main_set_env");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).toArray(), (QJsonArray{"IS_TERMINAL_ADMIN", "Y"}));
        QCOMPARE(calls.at(1).toArray(), (QJsonArray{"IS_TERMINAL_ADMIN", ""}));
    }

    // The tab starts in window 1 in each row. The windows column applies to rows without a hidden
    // window; with one, two windows are opened and moveTab() expects still two.
    void moveTab_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hiddenWindow");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("windows");
        QTest::newRow("remote desktop into a new window")
            << int(WindowType::RemoteDesktop) << false << QStringList{} << 2;
        QTest::newRow("remote desktop into the hidden window")
            << int(WindowType::RemoteDesktop) << true << QStringList{"2:new_remote_desktop"} << 1;
        QTest::newRow("camera into a new window")
            << int(WindowType::ViewCamera) << false << QStringList{} << 2;
        QTest::newRow("file transfer is ignored")
            << int(WindowType::FileTransfer) << false << QStringList{} << 1;
    }

    void moveTab()
    {
        QFETCH(int, kind);
        QFETCH(bool, hiddenWindow);
        QFETCH(QStringList, calls);
        QFETCH(int, windows);
        const WindowType type = windowTypeFromIndex(kind);
        openWindows(type, hiddenWindow ? 2 : 1);
        if (hiddenWindow)
            run(manager().unregisterActiveWindow(2));
        run(manager().moveTabToNewWindow(1, QStringLiteral("55"), QStringLiteral("abc"), type));
        QCOMPARE(m_calls, calls);
        QCOMPARE(manager().findWindowsByType(type).size(), hiddenWindow ? 2 : windows);
        // For this kind the request does nothing, so there is no target window whose arguments
        // could be checked.
        if (kind == int(WindowType::FileTransfer))
            return;
        // Window 2 in both cases, either newly made or hidden and reused. Only the place of the
        // arguments differs: creation arguments for a new window, the last method argument for a
        // reused one.
        const int target = manager().findWindowsByType(type).last();
        const QJsonObject args =
            decode(hiddenWindow ? m_arguments.value(target) : m_sessions.at(target)->arguments);
        // The new home is told which window the tab came from and which session to take over.
        QCOMPARE(args.value("tab_window_id").toInt(), 1);
        QCOMPARE(args.value("session_id").toString(), QStringLiteral("abc"));
        QCOMPARE(args.value("type").toInt(), kind);
    }

    // Display -1 stands for all displays: with a count of 3 the new window gets [0, 1, 2]. Both
    // open windows are first asked whether they show that display, and as neither does, window 3
    // is made.
    void monitorSession()
    {
        openWindows(WindowType::RemoteDesktop, 2);
        run(manager().openMonitorSession(1, QStringLiteral("8"), -1, 3, std::nullopt,
                                         int(WindowType::RemoteDesktop)));
        QCOMPARE(m_calls, (QStringList{"1:active_display_session", "2:active_display_session"}));
        QCOMPARE(decode(m_arguments.value(1)), (QJsonObject{{"id", "8"}, {"display", -1}}));
        const QJsonObject args = decode(m_sessions.at(3)->arguments);
        QCOMPARE(args.value("displays").toArray(), (QJsonArray{0, 1, 2}));
        QCOMPARE(args.value("tab_window_id").toInt(), 1);
        // Without a given screen the key is left out, not written as null.
        QVERIFY(!args.contains("screen_rect"));

        // One display on a given screen, for the camera kind.
        run(manager().openMonitorSession(3, QStringLiteral("8"), 1, 3, QRectF(10, 20, 100, 50),
                                         int(WindowType::ViewCamera)));
        const QJsonObject camera = decode(m_sessions.at(4)->arguments);
        QCOMPARE(manager().viewCameraWindows(), QList<int>{4});
        QCOMPARE(camera.value("displays").toArray(), QJsonArray{1});
        // The rectangle travels as edges, not as a size: the right edge is 10 + 100 = 110 and the
        // bottom one 20 + 50 = 70.
        QCOMPARE(camera.value("screen_rect").toObject(),
                 (QJsonObject{{"l", 10}, {"t", 20}, {"r", 110}, {"b", 70}}));
    }

    void otherRemoteWindowCoords()
    {
        openWindows(WindowType::RemoteDesktop, 3);
        run(manager().unregisterActiveWindow(3));
        // This replaces the recording handler from init() for window 2, so its answer is not in
        // m_calls. The empty list checked at the end then shows that neither the asking window 1
        // nor the hidden window 3 was called.
        m_facility->setMethodHandler(2, [](QString, QJsonValue, int) -> QCoro::Task<QJsonValue> {
            co_return QStringLiteral("{\"w\":2}");
        });
        // Window 1 asks: 2 answers, 3 is hidden and not asked.
        QCOMPARE(run(manager().getOtherRemoteWindowCoords(1)), QStringList{"{\"w\":2}"});
        QVERIFY(m_calls.isEmpty());
    }

    void closeAllSavesFramesAndEmptiesLists()
    {
        openWindows(WindowType::Terminal, 3);
        openWindows(WindowType::RemoteDesktop, 1);
        lvtest::LogCapture log("lumivane.winmanager");
        run(manager().closeAllSubWindows());
        // One line is expected for each kind, with the id of its last window: 3 for the three
        // terminals. Remote desktop comes first although its window was opened last.
        QCOMPARE(log.linesStartingWith(QStringLiteral("closing multi window")),
                 (QStringList{"closing multi window, type: WindowType.RemoteDesktop id: 4",
                              "closing multi window, type: WindowType.Terminal id: 3"}));
        QVERIFY(manager().terminalWindows().isEmpty());
        QVERIFY(manager().remoteDesktopWindows().isEmpty());
        QVERIFY(manager().activeWindows().isEmpty());
        // The manager's lists are empty as soon as the call returns, but the windows themselves
        // leave the facility later, so this has to wait. Closing them all is not a quit by itself.
        QTRY_VERIFY_WITH_TIMEOUT(m_facility->subWindowIds().isEmpty(), 5000);
        QCOMPARE(m_quits, 0);
    }

    // A window of the list that is already gone is nothing to close: the others of its kind
    // still close and the list empties. One gone before the closing starts has left the list;
    // one that goes while the windows before it close (here with the first one's close) is
    // still in the list being walked.
    void closeAllGoesPastAWindowAlreadyGone_data()
    {
        QTest::addColumn<bool>("goesWhileClosing");
        QTest::newRow("the first gone before the closing") << false;
        QTest::newRow("the second gone as the first closes") << true;
    }
    void closeAllGoesPastAWindowAlreadyGone()
    {
        QFETCH(bool, goesWhileClosing);
        const QList<int> ids = openWindows(WindowType::RemoteDesktop, 3);
        if (goesWhileClosing) {
            platform::WindowController *first = m_facility->controller(ids.at(0));
            QVERIFY(first);
            // Connected before the closing starts, so that the removal falls in the middle of the
            // walk. The id is copied into the closure because the slot runs later, from inside the
            // close.
            connect(first, &platform::WindowController::closed, this,
                    [this, gone = ids.at(1)] { m_facility->removeWindow(gone); });
        } else {
            m_facility->removeWindow(ids.first());
        }
        run(manager().closeAllSubWindows());
        QVERIFY(manager().remoteDesktopWindows().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_facility->subWindowIds().isEmpty(), 5000);
    }

    // The main window and two sessions are shown. Hiding 0 and then 1 leaves window 2, so nothing
    // may end yet; hiding 2 empties the active list and starts the shutdown.
    void shutdownWhenTheLastShownWindowHides()
    {
        // The test adds this listener itself. It returns the task of onActiveWindowChanged(), so a
        // notice that awaits its listeners also waits for the shutdown.
        manager().addActiveWindowListener([this] { return manager().onActiveWindowChanged(); });
        QSignalSpy started(&manager(), &LumiVaneMultiWindowManager::shutdownStarted);
        run(manager().registerActiveWindow(0));
        openWindows(WindowType::RemoteDesktop, 2);
        run(manager().unregisterActiveWindow(0));
        run(manager().unregisterActiveWindow(1));
        QCOMPARE(m_quits, 0);
        QCOMPARE(started.size(), 0);
        QVERIFY(m_facility->hasWindow(2));

        // Started only now, so the single "Start closing" line counted below belongs to the last
        // hide and the notices after it.
        lvtest::LogCapture log("lumivane.winmanager");
        run(manager().unregisterActiveWindow(2));
        // Notices that come while the end runs, and after it (the main window's own close
        // reports an empty list again), end nothing a second time.
        run(manager().unregisterActiveWindow(0));
        QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, 5000);
        // The notice awaits its listeners to the end: a second end would have quit by now.
        run(manager().unregisterActiveWindow(0));
        QCOMPARE(m_quits, 1);
        // The program learns once that its end has begun (it then takes no later start).
        QCOMPARE(started.size(), 1);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Start closing")).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_facility->subWindowIds().isEmpty(), 5000);
        // The main window closed too (its controller leaves the facility).
        QTRY_VERIFY_WITH_TIMEOUT(!m_facility->hasWindow(0), 5000);
    }

    void windowOnTopTellsTheMainWindow()
    {
        const int id = openWindows(WindowType::FileTransfer, 1).first();
        run(manager().unregisterActiveWindow(id));
        QStringList mainCalls;
        // init() gives window 0 no handler, so the test sets one to see what the session window
        // reports.
        m_facility->setMethodHandler(
            0, [&](QString method, QJsonValue arg, int from) -> QCoro::Task<QJsonValue> {
                mainCalls << QStringLiteral("%1 %2 from %3")
                                 .arg(method)
                                 .arg(arg.toObject().value("id").toInt())
                                 .arg(from);
                co_return QJsonValue();
            });
        Session &session = *m_sessions.at(id);
        // Called on the session window's own manager, not on the main one, since the message to
        // window 0 is what is being tested.
        run(session.context.lumiVaneWinManager().windowOnTop(id));
        // A single arg() fills both %1 places, so for window 1 the text is "show 1 from 1": the id
        // in the argument and the sender must be the same window.
        QTRY_COMPARE(mainCalls, QStringList{QStringLiteral("show %1 from %1").arg(id)});
        QVERIFY(m_facility->controller(id)->isVisible());
    }
};

LV_TEST_MAIN(TestMultiWindowSessions)
#include "tst_multi_window_sessions.moc"
