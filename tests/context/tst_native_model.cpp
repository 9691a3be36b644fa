// The native model against the real stand-in core: the window's initialisation, the global event
// stream and its handler registry, and raw frame access.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

using namespace lv;
using lvtest::run;

namespace {

// A window of the given mode, initialised against the core.
struct Window
{
    // Held by value, so a Window that leaves its scope takes its PlatformFFI with it. The tests
    // declare the facility first, which lets it outlive the window.
    WindowContext context;
    Window(platform::MultiWindow &facility, int id, DesktopType type, const QString &appType)
        : context(facility, id, {})
    {
        // Type and id have to be in place before init() runs, because the argument of the global
        // stream is built from them: a remote window with id 3 opens "remote,3".
        context.currentDesktopType = type;
        // Id 0 leaves currentWindowId as the context set it up.
        if (id != 0)
            context.currentWindowId = id;
        // Waits for the whole initialisation, so a test can read the core's recorded calls as soon
        // as the Window is constructed.
        run(context.platformFFI().init(appType));
    }
    PlatformFFI &ffi() { return context.platformFFI(); }
};

// Makes a handler that notes its own tag and the event's name, as in "a:load_recent_peers". The
// tag tells which registration ran. An event without a name leaves the part after the colon empty.
// The list is held by pointer and must still exist whenever the handler runs.
PlatformFFI::EventHandler recorder(QStringList *log, QString name)
{
    return [log, name](QJsonObject event) -> QCoro::Task<void> {
        *log << name + QLatin1Char(':') + event.value(QLatin1String("name")).toString();
        // Makes the lambda a coroutine; without it the body would have no task to return.
        co_return;
    };
}

} // namespace

// The tests share one simulated core, while each test builds its own contexts. Global events take
// the whole way through the core's stream, whereas the registry tests hand their events straight
// to tryHandle() and need no initialised window.
class TestNativeModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core; // the test's own handle on the core's controls
    // Points into m_core and is valid only as long as that lives.
    lvtest::SimControl *m_sim = nullptr;

    // Posts a global event text to every open global stream and waits until it was handled.
    void postGlobal(const QByteArray &text)
    {
        // A JSON document holds an array or an object at its top, not a bare string. The text is
        // therefore wrapped in an array and the brackets are cut off again: {"name":"x"} becomes
        // ["{\"name\":\"x\"}"] and then "{\"name\":\"x\"}", a quoted and escaped JSON string.
        const QByteArray item = QJsonDocument(QJsonArray{QString::fromUtf8(text)})
                                    .toJson(QJsonDocument::Compact)
                                    .mid(1)
                                    .chopped(1);
        m_sim->streamPost("start_global_event_stream", item.constData());
        // A failure here leaves only this helper; the calling test is marked as failed but runs
        // on.
        QVERIFY(m_sim->settle());
    }

private slots:
    void initTestCase()
    {
        // Comes before the core and the first window, so that writable locations such as settings
        // and data resolve to test directories.
        QStandardPaths::setTestModeEnabled(true);
        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
    }

    // Runs before every test function and every data row. The exact call counts compared below
    // depend on it.
    void init() { m_sim->reset(); }

    // The window closes while its core is being initialised (its first call to the core not yet
    // answered): the initialisation ends there, without touching what the window took with it.
    void windowClosedDuringInitialisation()
    {
        platform::MultiWindow facility;
        auto context = std::make_unique<WindowContext>(facility, 6, QStringList());
        context->currentDesktopType = DesktopType::remote;
        context->currentWindowId = 6;
        // A QCoro task starts at once and runs to its first suspension, so this call is enough to
        // send the first request.
        QCoro::Task<void> init = context->platformFFI().init(QStringLiteral("remote"));
        // The coroutine is still suspended here. Whatever it reads from the context after it
        // resumes would be gone.
        context.reset();
        // The task must still finish; one that waited for the lost window would hang here.
        run(std::move(init));
        // Lets late answers arrive within this test instead of the next one.
        QVERIFY(m_sim->settle());
    }

    void initialisationSequence()
    {
        // Capturing starts before the window exists, because the lines are written while it is
        // constructed.
        lvtest::LogCapture log("lumivane.native");
        platform::MultiWindow facility;
        Window main(facility, 0, DesktopType::main, QStringLiteral("main"));
        QVERIFY(main.ffi().hasBridge());

        // An empty host name is sent as "unknown", so the expectation follows the same rule.
        const QString host = QSysInfo::machineHostName().isEmpty() ? QStringLiteral("unknown")
                                                                   : QSysInfo::machineHostName();
        const QString docs = main.ffi().documentsDir();
        const QStringList lines = log.lines();
        // value(0) gives an empty string when nothing was logged, which fails the comparison
        // instead of reading past the end.
        QCOMPARE(lines.value(0), QStringLiteral("initializing FFI main"));
        // Comparing the whole list also proves that the line appears just once. The host fills
        // both places marked %1.
        QCOMPARE(
            log.linesStartingWith(QStringLiteral("_appType:")),
            QStringList{
                QStringLiteral("_appType:main,info1-id:%1,info2-name:%1,dir:%2").arg(host, docs)});
        QVERIFY(log.linesStartingWith(QStringLiteral("initialize failed")).isEmpty());

        QCOMPARE(m_sim->lastCall("start_global_event_stream"), QJsonArray{"main"});
        QCOMPARE(m_sim->lastCall("main_device_id"), QJsonArray{host});
        QCOMPARE(m_sim->lastCall("main_device_name"), QJsonArray{host});
        QCOMPARE(m_sim->lastCall("main_set_home_dir"), QJsonArray{""});
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(m_sim->lastCall("main_init"), (QJsonArray{docs, ""}));
        QVERIFY(m_sim->allCalls("cm_init").isEmpty());
    }

    // The window id is 0, as for the main window, so the type and application type alone make the
    // difference: cm_init is called here and not there.
    void connectionManagerInitialisesItsSide()
    {
        platform::MultiWindow facility;
        Window cm(facility, 0, DesktopType::cm, QStringLiteral("cm"));
        QCOMPARE(m_sim->allCalls("cm_init").size(), 1);
        QCOMPARE(m_sim->lastCall("start_global_event_stream"), QJsonArray{"cm"});
    }

    // All rows run with window id 3, but only the remote desktop's argument carries it. The other
    // two send their application type unchanged.
    void globalStreamArgument_data()
    {
        // The enum travels as an int, which spares registering it with the meta-type system.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("appType");
        QTest::addColumn<QString>("argument");
        QTest::newRow("remote desktop window 3") << int(DesktopType::remote) << "remote"
                                                 << "remote,3";
        QTest::newRow("file transfer") << int(DesktopType::fileTransfer) << "file transfer"
                                       << "file transfer";
        QTest::newRow("terminal") << int(DesktopType::terminal) << "terminal"
                                  << "terminal";
    }

    void globalStreamArgument()
    {
        QFETCH(int, type);
        QFETCH(QString, appType);
        QFETCH(QString, argument);
        platform::MultiWindow facility;
        Window w(facility, 3, DesktopType(type), appType);
        QCOMPARE(m_sim->lastCall("start_global_event_stream"), QJsonArray{argument});
    }

    void initFailureInsideTheCoreIsLoggedAndStartUpGoesOn()
    {
        // Scripted before the window is made, since main_init is called during its construction.
        // The temporary text lives until the end of the statement, long enough for the call.
        m_sim->script("main_init",
                      lvtest::q("{'error': {'code': 'E', 'message': 'broken'}}").constData());
        lvtest::LogCapture log("lumivane.native");
        platform::MultiWindow facility;
        Window main(facility, 0, DesktopType::main, QStringLiteral("main"));
        // Getting this far shows that init() kept the error to itself; otherwise it would have
        // left the Window's constructor.
        QVERIFY(main.ffi().hasBridge());
        QCOMPARE(log.linesStartingWith(QStringLiteral("initialize failed: ")).size(), 1);
    }

    // Handlers are kept by the pair of event name and handler name, so one event can have several.
    // The registry works on a context that was never initialised.
    void handlerRegistry()
    {
        platform::MultiWindow facility;
        WindowContext context(facility, 0, {});
        PlatformFFI &ffi = context.platformFFI();
        QStringList seen;
        QVERIFY(ffi.registerEventHandler("load_recent_peers", "recent peer", recorder(&seen, "a")));
        QVERIFY(ffi.registerEventHandler("load_recent_peers", "fav peer", recorder(&seen, "b")));
        // Same pair again: refused, the first stays.
        QVERIFY(
            !ffi.registerEventHandler("load_recent_peers", "recent peer", recorder(&seen, "x")));
        // The result says whether the event found a handler. Both run, in the order of their
        // registration.
        QVERIFY(run(ffi.tryHandle(QJsonObject{{"name", "load_recent_peers"}})));
        QCOMPARE(seen, (QStringList{"a:load_recent_peers", "b:load_recent_peers"}));

        // Replaced: the new handler runs in the old one's place.
        seen.clear();
        // The last argument permits the replacement that was refused above.
        QVERIFY(ffi.registerEventHandler("load_recent_peers", "recent peer", recorder(&seen, "r"),
                                         true));
        QVERIFY(run(ffi.tryHandle(QJsonObject{{"name", "load_recent_peers"}})));
        QCOMPARE(seen, (QStringList{"r:load_recent_peers", "b:load_recent_peers"}));

        // An event nobody registered for and an event without a name both answer false, which
        // leaves them to a fallback.
        QVERIFY(!run(ffi.tryHandle(QJsonObject{{"name", "unknown"}})));
        QVERIFY(!run(ffi.tryHandle(QJsonObject{{"peers", "[]"}})));
    }

    void failingHandlerStopsTheRest()
    {
        platform::MultiWindow facility;
        WindowContext context(facility, 0, {});
        PlatformFFI &ffi = context.platformFFI();
        QStringList seen;
        ffi.registerEventHandler("e", "bad", [](QJsonObject) -> QCoro::Task<void> {
            // The co_return after the throw is not reached, but it makes the lambda a coroutine.
            // The exception is thus stored in the task and thrown again where the task is awaited.
            throw std::runtime_error("handler failed");
            co_return;
        });
        ffi.registerEventHandler("e", "after", recorder(&seen, "after"));
        // The exception passes through tryHandle() to its caller, and the handler registered later
        // does not run.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 run(ffi.tryHandle(QJsonObject{{"name", "e"}})));
        QVERIFY(seen.isEmpty());
    }

    void globalEventsAndTheFallback()
    {
        platform::MultiWindow facility;
        Window main(facility, 0, DesktopType::main, QStringLiteral("main"));
        PlatformFFI &ffi = main.ffi();
        QStringList seen;
        ffi.registerEventHandler("theme", "theme", recorder(&seen, "theme"));

        // Created after the window, so the lines of the initialisation do not count in the exact
        // comparisons below.
        lvtest::LogCapture log("lumivane.native");
        // Without a fallback, unclaimed events are dropped silently.
        postGlobal("{\"name\":\"nobody\"}");
        QVERIFY(seen.isEmpty());
        QVERIFY(log.lines().isEmpty());

        auto session = std::make_unique<QObject>();
        // The fallback is tied to the life of the session object passed with it.
        ffi.setEventCallback(session.get(), recorder(&seen, "fallback"));
        postGlobal("{\"name\":\"theme\",\"dark\":\"dark\"}");
        postGlobal("{\"name\":\"nobody\"}");
        postGlobal("{\"no_name\":1}");
        // The theme event went to its own handler and not to the fallback as well. The event
        // without a name reached the fallback with an empty one.
        QCOMPARE(seen, (QStringList{"theme:theme", "fallback:nobody", "fallback:"}));

        // Text that is not a JSON map: one log line and nothing else.
        seen.clear();
        postGlobal("not json");
        // Valid JSON, but an array: it is logged just as unreadable text is.
        postGlobal("[1,2]");
        QCOMPARE(log.linesStartingWith(QStringLiteral("json.decode fail(): ")).size(), 2);
        QCOMPARE(log.lines().size(), 2);
        QVERIFY(seen.isEmpty());

        // A closed session never receives events.
        session.reset();
        // Nobody took the fallback back, so the end of the session object alone has to silence it.
        postGlobal("{\"name\":\"nobody\"}");
        QVERIFY(seen.isEmpty());
    }

    void eachWindowHearsOnlyItsOwnEvents()
    {
        using PostFn = int (*)(const char *, const char *);
        // The function is looked up by name because a core may lack it; the test is then skipped.
        auto postTo = reinterpret_cast<PostFn>(m_core->lib.lookup("lvsim_global_event"));
        if (!postTo)
            QSKIP("the core cannot address one window's stream");
        platform::MultiWindow facility;
        Window main(facility, 0, DesktopType::main, QStringLiteral("main"));
        Window remote(facility, 2, DesktopType::remote, QStringLiteral("remote"));
        QStringList seen;
        // Both windows register the same pair of names, so only the recorder's tag shows which one
        // was reached.
        main.ffi().registerEventHandler("language", "language", recorder(&seen, "main"));
        remote.ffi().registerEventHandler("language", "language", recorder(&seen, "remote"));
        QCOMPARE(postTo("remote,2", "{\"name\":\"language\"}"), 1);
        QTRY_COMPARE(seen, QStringList{"remote:language"});
        QCOMPARE(postTo("main", "{\"name\":\"language\"}"), 1);
        // The list holds both entries and no third, so the remote window did not hear the event
        // meant for "main".
        QTRY_COMPARE(seen, (QStringList{"remote:language", "main:language"}));
    }

    void emptyFrameGoesStraightBack()
    {
        platform::MultiWindow facility;
        Window remote(facility, 1, DesktopType::remote, QStringLiteral("remote"));
        // A fresh id the core has no frame for. takeFrame() then gives no lease, yet has to tell
        // the core to go on, or the next frame would be held up.
        const QUuid session = QUuid::createUuid();
        QVERIFY(!remote.ffi().takeFrame(session, 0).has_value());
        QCOMPARE(m_sim->allCalls("session_next_rgba").size(), 1);
        QCOMPARE(m_sim->lastCall("session_next_rgba"),
                 (QJsonArray{session.toString(QUuid::WithoutBraces), 0}));

        // A size but no pixels: still handed back exactly once.
        m_sim->script("session_get_rgba_size", lvtest::q("{'value': 64}").constData());
        QVERIFY(!remote.ffi().takeFrame(session, 1).has_value());
        QCOMPARE(m_sim->allCalls("session_next_rgba").size(), 2);
    }

    // Handing a frame back runs in the lease's destructor: a core call that fails there is
    // logged, and the program goes on.
    void failingFrameReturnIsLogged()
    {
        platform::MultiWindow facility;
        Window remote(facility, 1, DesktopType::remote, QStringLiteral("remote"));
        const uint8_t pixels[4] = {};
        lvtest::LogCapture log("lumivane.native");
        {
            // The inner block ends the lease before the log is read. Display -1 makes handing it
            // back fail, and an exception leaving a destructor would end the program.
            FrameLease lease(&remote.ffi(), QUuid::createUuid(), -1, pixels, sizeof pixels);
        }
        QCOMPARE(log.lines().filter("Cannot hand the frame of display -1 back").size(), 1);
        QVERIFY(m_sim->allCalls("session_next_rgba").isEmpty());
    }

    void invokeMethodAnswersFalseLater()
    {
        platform::MultiWindow facility;
        WindowContext context(facility, 0, {});
        auto answer =
            context.platformFFI().invokeMethod(QStringLiteral("enable_soft_keyboard"), true);
        // The answer is false in any case, but it comes only through the event loop, so a caller
        // cannot count on having it on return.
        QVERIFY(!answer.isFinished());
        QCOMPARE(lvtest::await(answer), false);
    }
};

LV_TEST_MAIN(TestNativeModel)
#include "tst_native_model.moc"
