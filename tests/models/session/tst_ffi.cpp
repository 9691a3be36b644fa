// The session object against the stand-in core: start, the peer's information for each simulated
// platform, display switches and resolution changes, malformed events, a tab handed to a second
// window, the core's "close" and closing.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/display/image_model.h"
#include "models/input/input_model.h"
#include "models/session/elevation_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/quality_monitor_model.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/recording_prompts.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::q;
using lvtest::run;

namespace {

using lvtest::waitFor;

// Routes the peer-information events as the session's dispatcher will, and replays a moved
// tab's snapshot ({"peer_info": map, "permissions": map}).
class RoutingSink : public SessionEventSink
{
public:
    // The sink keeps a plain back reference to the session whose events it routes. It must be
    // constructed with a live FFI, because both handlers use the pointer without a null check.
    explicit RoutingSink(FFI *ffi)
        : m_ffi(ffi)
    {}

    // A name enters received before it is routed, then ends in handled if the handler finished or
    // in failures if it threw SessionEventError. Names the chain does not route count as handled
    // too. Tests wait on handled because by then the event's effects are in the models, while
    // received says only that it arrived.
    QStringList received;
    QStringList handled;
    QStringList failures;
    int replays = 0;

    // The event is taken by value so that the coroutine frame owns it: the handlers are awaited,
    // and a reference to the caller's object might not outlive the suspension.
    QCoro::Task<void> handleEvent(QJsonObject e) override
    {
        const QString name = e.value(QLatin1String("name")).toString();
        received << name;
        QPointer<FFI> ffi = m_ffi;
        try {
            if (name == QLatin1String("peer_info"))
                co_await ffi->ffiModel->handlePeerInfo(e, ffi->id, false);
            else if (name == QLatin1String("sync_peer_info"))
                co_await ffi->ffiModel->handleSyncPeerInfo(e, ffi->sessionId, ffi->id);
            else if (name == QLatin1String("switch_display"))
                co_await ffi->ffiModel->handleSwitchDisplay(e, ffi->sessionId, ffi->id);
            else if (name == QLatin1String("sync_platform_additions"))
                co_await ffi->ffiModel->handlePlatformAdditions(e);
            else if (name == QLatin1String("connection_ready"))
                ffi->ffiModel->setConnectionType(
                    ffi->id, e.value(QLatin1String("secure")).toString() == QLatin1String("true"),
                    e.value(QLatin1String("direct")).toString() == QLatin1String("true"),
                    e.value(QLatin1String("stream_type")).toString());
            else if (name == QLatin1String("update_quality_status"))
                ffi->qualityMonitorModel->updateQualityStatus(e);
            // Standing after the awaited chain but inside the try, this runs only when the routed
            // handler has finished without an error. A thrown SessionEventError skips it and
            // becomes one "name: reason" entry in failures instead. Other exception types are not
            // caught here and leave through the task.
            handled << name;
        } catch (const SessionEventError &error) {
            failures << name + QLatin1String(": ") + QLatin1String(error.what());
        }
    }

    QCoro::Task<bool> replayCachedData(QString text, QString peerId) override
    {
        // Counted before the text is parsed, so replays tells how often a replay was asked for,
        // not how often one succeeded. Text that is not a JSON object gives false and changes no
        // model.
        ++replays;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isObject())
            co_return false;
        QPointer<FFI> ffi = m_ffi;
        QMap<QString, bool> permissions;
        const QJsonObject p = doc.object().value(QLatin1String("permissions")).toObject();
        for (auto it = p.begin(); it != p.end(); ++it)
            permissions.insert(it.key(), it.value().toBool());
        // Permissions are set before the peer information is handled, so they are in place while
        // the replayed peer information is processed. Values that are not JSON booleans come out
        // of toBool as false.
        ffi->ffiModel->setPermissions(permissions);
        // The last argument is true for a replayed snapshot and false for a live peer_info event
        // in handleEvent. The peer ID comes from the caller, not from the session's own id.
        co_await ffi->ffiModel->handlePeerInfo(
            doc.object().value(QLatin1String("peer_info")).toObject(), peerId, true);
        co_return true;
    }

private:
    // QPointer does not own the session. The session is given this sink, so an owning pointer back
    // could keep both alive for good. It turns null when the FFI is destroyed.
    QPointer<FFI> m_ffi;
};

// One session object of a window with its sink.
struct Session
{
    // Member order matters: ffi is built first because the sink and the prompts are made from it,
    // and members are destroyed in reverse, so it also goes last.
    std::unique_ptr<FFI> ffi;
    std::shared_ptr<RoutingSink> sink;
    std::shared_ptr<lvtest::RecordingPrompts> prompts;
    // One entry is added per run of the first-image callbacks, holding the peer ID it was called
    // with. The size therefore counts first-frame phases, and count(peer) equal to size means each
    // ran with the right ID.
    QStringList firstImages;
    int images = 0; // frames decoded into the image

    // Without an ID the choice is left to FFI; a test passes one to attach to a session that
    // already runs. Both callbacks below capture this, so a Session must stay at its address. That
    // is why connect hands it out behind a unique_ptr.
    Session(WindowContext &context, std::optional<QUuid> id = std::nullopt)
        : ffi(std::make_unique<FFI>(context, id))
        , sink(std::make_shared<RoutingSink>(ffi.get()))
        , prompts(lvtest::RecordingPrompts::install(*ffi))
    {
        ffi->setEventSink(sink);
        ffi->imageModel->addCallbackOnFirstImage(
            [this](const QString &peer) { firstImages << peer; });
        // The changed signal also comes when no image is there, for instance when the choice of
        // texture rendering changes, so only changes that leave an image count as frames. The
        // session as context object ends the connection when it is destroyed.
        QObject::connect(ffi->imageModel, &ImageModel::changed, ffi.get(), [this] {
            if (ffi->imageModel->image())
                ++images;
        });
    }
    // This is the live record, not a copy. Some tests write to it, such as primaryDisplay or
    // currentDisplay, to put the session in a state without asking the core for it.
    PeerInfo &pi() const { return ffi->ffiModel->pi(); }
    QStringList dialogTags() const { return prompts->open; }
};

// Counts the calls a session makes on a registered terminal and does nothing else. Tests read the
// counters to see which of two terminals under one ID is used and how often it is disposed.
class CountingTerminal : public SessionTerminal
{
public:
    int disposed = 0;
    int opened = 0;
    int responses = 0;
    void dispose() override { ++disposed; }
    void handleTerminalResponse(const QJsonObject &) override { ++responses; }
    QCoro::Task<void> openTerminal() override
    {
        ++opened;
        co_return;
    }
};

// Builds the array that a recorded call argument or a reported size is compared with. JSON arrays
// compare element by element in order, so {1280, 1024} does not match {1024, 1280}.
QJsonArray intList(std::initializer_list<int> values)
{
    QJsonArray out;
    for (int v : values)
        out << v;
    return out;
}

} // namespace

// The simulated core, the facility and both window contexts live for the whole run. Only the core
// is reset between tests, so a test has to close its sessions, remove its shared states and take
// back its method handlers itself, or the next one sees them.
class TestFfi : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last: the hooks are built on this core's library, and the
    // contexts further down use both the core and the facility.
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_first;
    std::unique_ptr<WindowContext> m_second;
    std::unique_ptr<QWidget> m_firstWindow = std::make_unique<QWidget>();
    std::unique_ptr<QWidget> m_secondWindow = std::make_unique<QWidget>();

    lvtest::SimControl &sim() { return m_core->sim; }
    // Expects 0 from the core for a configuration it took. As QCOMPARE returns only from this
    // helper, a refused configuration marks the test failed but the caller goes on.
    void configure(const QByteArray &json) { QCOMPARE(m_hooks->configure(json.constData()), 0); }
    // Hands raw text to the session's event path as if the core had sent it, so the text may also
    // be broken JSON or the bare word "close". It waits for no handling: a test has to wait on the
    // sink or on a model before it checks the effect.
    void inject(const FFI &ffi, const QByteArray &text)
    {
        QCOMPARE(
            m_hooks->event(lvtest::SessionHooks::text(ffi.sessionId).constData(), text.constData()),
            1);
    }
    // Makes a remote-desktop window context and runs its bridge initialisation to the end before
    // handing it out. The ID matters later: moved-tab tests name window 1 as tabWindowId and
    // install their method handler under the same number.
    std::unique_ptr<WindowContext> window(int id)
    {
        auto context = std::make_unique<WindowContext>(m_facility, id, QStringList());
        context->currentWindowId = id;
        context->currentDesktopType = DesktopType::remote;
        run(context->platformFFI().init(QStringLiteral("remote")));
        return context;
    }
    // Starts a remote-control session and waits for its first frame.
    std::unique_ptr<Session> connect(const QString &peer)
    {
        auto s = std::make_unique<Session>(*m_first);
        // Both kinds of shared state are registered before start, because events that arrive
        // afterwards look them up by peer. The connection type has its own registration, separate
        // from initSharedStates.
        initSharedStates(m_first->registry(), peer);
        ConnectionTypeState::init(m_first->registry(), peer);
        s->ffi->start(peer);
        // A session counts as connected when a frame is decoded, the peer information is set and
        // the first-image phase is over. With just one of these, a test could still race with the
        // rest. On a timeout the caller gets null, hence the QVERIFY(s) after each call.
        if (!waitFor([&] {
                return s->ffi->imageModel->image().has_value() && s->pi().isSet.value() &&
                       !s->ffi->ffiModel->waitForFirstImage().value();
            }))
            return nullptr;
        return s;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
        // The stores are pointed at the temporary directory before any window context initialises
        // its bridge, so the run starts without stored choices from elsewhere.
        m_hooks->useFreshStores(m_data.path());
        m_first = window(1);
        m_second = window(2);
        // The session dialogs draw into the windows.
        m_first->attachWindow(m_firstWindow.get());
        m_second->attachWindow(m_secondWindow.get());
    }

    // Qt Test runs this before each test function and again before each data row. Tests compare
    // absolute numbers of recorded calls, such as exactly one session_close, and depend on the
    // reset emptying the record.
    void init()
    {
        sim().reset();
        // With this setting no quality status comes by itself. Tests that count received events or
        // expect the speed text to be unset would otherwise depend on timing.
        configure(q("{'frames': {'quality_interval_ms': 0}}"));
    }

    void cleanupTestCase()
    {
        // First-frame work of the closed sessions still waiting on the core finishes first.
        QVERIFY(sim().settle());
        // The contexts are released here rather than with the other members: reverse member order
        // would delete the two widgets first, while the contexts are still attached to them.
        m_second.reset();
        m_first.reset();
    }

    // Each row uses its own peer ID, so nothing stored for one peer reaches the next row. An empty
    // configuration object gives the simulated core's default peer, a Windows machine with one
    // 1920x1080 display.
    void peerInfoForEachPlatform_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QByteArray>("peerConfig");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("displays");
        QTest::addColumn<bool>("privacyMode");
        QTest::addColumn<bool>("canElevate");
        QTest::addColumn<bool>("touch");
        QTest::addColumn<QRectF>("rect");
        QTest::newRow("windows, one display") << "500000001" << QByteArray("{}") << "Windows" << 1
                                              << true << true << false << QRectF(0, 0, 1920, 1080);
        // Differs from the row above in sas_enabled alone, and canElevate turns from true to false
        // with it while the privacy mode stays available.
        QTest::newRow("windows with the secure attention sequence")
            << "500000002" << QByteArray("{'sas_enabled': true}") << "Windows" << 1 << true << false
            << false << QRectF(0, 0, 1920, 1080);
        // The expected rectangle covers display 0 alone, 1280x1024, although the two displays
        // together are 3200 wide: a session starts on one display, not on all of them.
        QTest::newRow("linux, two displays")
            << "500000003"
            << QByteArray("{'platform': 'Linux', 'displays': [{'width': 1280, 'height': 1024},"
                          " {'width': 1920, 'height': 1080}]}")
            << "Linux" << 2 << false << false << false << QRectF(0, 0, 1280, 1024);
        QTest::newRow("mac os")
            << "500000004"
            << QByteArray("{'platform': 'Mac OS', 'displays': [{'width': 2560, 'height': 1600}]}")
            << "Mac OS" << 1 << false << false << false << QRectF(0, 0, 2560, 1600);
        QTest::newRow("android is a touch session")
            << "500000005"
            << QByteArray("{'platform': 'Android', 'displays': [{'width': 1080, 'height': 2400}]}")
            << "Android" << 1 << false << false << true << QRectF(0, 0, 1080, 2400);
    }
    void peerInfoForEachPlatform()
    {
        QFETCH(QString, peer);
        QFETCH(QByteArray, peerConfig);
        QFETCH(QString, platform);
        QFETCH(int, displays);
        QFETCH(bool, privacyMode);
        QFETCH(bool, canElevate);
        QFETCH(bool, touch);
        QFETCH(QRectF, rect);
        // The peer ID is a key here, so the text is put together by hand. For the second row it
        // reads {"peers": {"500000002": {"sas_enabled": true}}}. Only the row's part is written
        // with single quotes and needs q.
        configure("{\"peers\": {\"" + peer.toUtf8() + "\": " + QByteArray(q(peerConfig)) + "}}");

        auto s = connect(peer);
        QVERIFY(s);
        const PeerInfo &pi = s->pi();
        QCOMPARE(pi.platform, platform);
        QVERIFY(!pi.version.isEmpty());
        QCOMPARE(pi.hostname, QStringLiteral("sim-") + peer);
        QCOMPARE(pi.displays.size(), displays);
        // The count is an observable kept beside the list, so both are checked: one could be
        // updated without the other.
        QCOMPARE(pi.displaysCount.value(), displays);
        QCOMPARE(pi.currentDisplay, 0);
        QCOMPARE(pi.primaryDisplay, 0);
        QCOMPARE(pi.features.privacyMode, privacyMode);
        QCOMPARE(s->ffi->elevationModel->canElevate, canElevate);
        QCOMPARE(s->ffi->ffiModel->touchMode(), touch);
        QCOMPARE(s->ffi->ffiModel->rect().value(), rect);
        QVERIFY(!pi.resolutions.isEmpty());
        // Resolutions must be sorted from wide to narrow. Neighbours may have equal widths, as
        // entries can differ in height alone. A list of one entry passes without a comparison.
        for (int i = 1; i < pi.resolutions.size(); ++i)
            QVERIFY(pi.resolutions[i - 1].width >= pi.resolutions[i].width);
        // The live record holds resolutions, but the cached peer information must not carry them.
        // The cache is what a moved tab's snapshot is made from.
        QVERIFY(
            !s->ffi->ffiModel->cachedPeerData().peerInfo.contains(QStringLiteral("resolutions")));
        QCOMPARE(s->ffi->ffiModel->cachedPeerData().peerInfo.value("platform").toString(),
                 platform);
        QCOMPARE(CurrentDisplayState::find(m_first->registry(), peer)->value(), 0);

        // The shown display's size is told to the core.
        QVERIFY(waitFor([&] {
            const QJsonArray size = m_hooks->sessionState(s->ffi->sessionId)
                                        .value("views")
                                        .toArray()[0]
                                        .toObject()
                                        .value("sizes")
                                        .toObject()
                                        .value("0")
                                        .toArray();
            return size == intList({int(rect.width()), int(rect.height())});
        }));
        // A keyboard mode the core supports is chosen, and the input model reads it back.
        QVERIFY(waitFor([&] { return !sim().allCalls("session_set_keyboard_mode").isEmpty(); }));
        const QString chosen = sim().lastCall("session_set_keyboard_mode").at(1).toString();
        QVERIFY(!chosen.isEmpty());
        QVERIFY(waitFor([&] { return s->ffi->inputModel->keyboardMode() == chosen; }));

        // The first-frame phase ran with the peer ID, dismissed the waiting box, and does not
        // run again for later frames of the same phase.
        QVERIFY(waitFor([&] {
            return !s->firstImages.isEmpty() && !s->ffi->ffiModel->waitForFirstImage().value();
        }));
        QVERIFY(!s->ffi->ffiModel->waitForImageDialogShow().value());
        QVERIFY(!s->prompts->isOpen(s->ffi->sessionId.toString(QUuid::WithoutBraces) +
                                    "-waiting-for-image"));
        // The number of phases so far is noted rather than assumed to be one. At least four more
        // frames must then pass without adding to it, which shows that later frames of a finished
        // phase do not run the callbacks again.
        const int phases = int(s->firstImages.size());
        const int images = s->images;
        QVERIFY(waitFor([&] { return s->images > images + 3; }));
        QCOMPARE(s->firstImages.size(), phases);
        QCOMPARE(s->firstImages.count(peer), phases);
        QVERIFY(s->sink->failures.isEmpty());

        // The session closes while its shared states are still registered, and they are removed
        // afterwards. In the other order the steps of close would find no state for the peer.
        run(s->ffi->close());
        removeSharedStates(m_first->registry(), peer);
        QCOMPARE(m_hooks->violations(), 0);
    }

    void displaySwitchAndResolutionChange()
    {
        const QString peer = QStringLiteral("600100200");
        configure(q("{'peers': {'600100200': {'displays': [{'width': 1920, 'height': 1080},"
                    " {'width': 1280, 'height': 1024}]}}}"));
        auto s = connect(peer);
        QVERIFY(s);
        const QUuid id = s->ffi->sessionId;
        auto &bind = m_first->platformFFI().ffiBind();
        // Asks the core again on each call, so it can be used inside waitFor. The sizes are an
        // object keyed by the display number as text, hence value("1") below.
        auto viewSizes = [&] {
            return m_hooks->sessionState(id)
                .value("views")
                .toArray()[0]
                .toObject()
                .value("sizes")
                .toObject();
        };

        // The core switches this view to display 1 and describes it again.
        lvtest::await(bind.sessionSwitchDisplay(true, id, {1}));
        QVERIFY(waitFor([&] { return s->pi().currentDisplay == 1; }));
        // The configuration gives no x for either display. The simulated core sets them side by
        // side, so display 1 begins where the 1920 wide display 0 ends.
        QCOMPARE(s->ffi->ffiModel->rect().value(), QRectF(1920, 0, 1280, 1024));
        // The cursor's origin has to move with the display. If it stayed at 0, cursor positions
        // would be off by the width of display 0.
        QCOMPARE(s->ffi->cursorModel->originX(), 1920.0);
        // The shared state follows once the view has been laid out for the new display.
        QVERIFY(waitFor(
            [&] { return CurrentDisplayState::find(m_first->registry(), peer)->value() == 1; }));
        QVERIFY(waitFor([&] { return viewSizes().value("1").toArray() == intList({1280, 1024}); }));

        // A resolution change of the shown display arrives as new peer displays.
        lvtest::await(bind.sessionChangeResolution(id, 1, 1024, 768));
        QVERIFY(waitFor([&] { return s->pi().displays[1].width == 1024; }));
        QCOMPARE(s->pi().displays[1].height, 768);
        // The new resolution changes the size alone: the display keeps its place at x 1920 while
        // 1280x1024 becomes 1024x768.
        QCOMPARE(s->ffi->ffiModel->rect().value(), QRectF(1920, 0, 1024, 768));
        QVERIFY(waitFor([&] { return viewSizes().value("1").toArray() == intList({1024, 768}); }));
        // The cached display list is JSON kept as text, so the new width is looked for in the
        // string. Without this update a tab moved after the change would replay the old size.
        QVERIFY(s->ffi->ffiModel->cachedPeerData()
                    .peerInfo.value("displays")
                    .toString()
                    .contains("1024"));
        QVERIFY(s->dialogTags().isEmpty());
        QVERIFY(s->sink->failures.isEmpty());
        run(s->ffi->close());
        removeSharedStates(m_first->registry(), peer);
    }

    // A box is written as type, title and text joined by "|". A switchedTo of -1 means that no
    // switch may be requested, as there is no display left to switch to.
    void displayPluggedOut_data()
    {
        QTest::addColumn<int>("primary");
        QTest::addColumn<QString>("displays");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("switchedTo");
        // The display list travels as JSON text inside a JSON string field, so its quotes must
        // still be escaped in the finished event. The doubled escapes here leave \" in the text
        // that inject sends.
        const QString two = "[{\\\"width\\\": 1920, \\\"height\\\": 1080}, {\\\"x\\\": 1920, "
                            "\\\"width\\\": 1280, \\\"height\\\": 1024}]";
        const QString plugged =
            "custom-nook-nocancel-hasclose-info|Prompt|display_is_plugged_out_msg";
        QTest::newRow("back to the primary display") << 1 << two << plugged << 1;
        // Primary 3 is no valid index in the new list of two, so the session falls back to display
        // 0. In the row above primary 1 still exists and is taken.
        QTest::newRow("primary gone too: display 0") << 3 << two << plugged << 0;
        QTest::newRow("no displays left") << 0 << "[]"
                                          << "nocancel-error|Prompt|No Displays" << -1;
    }
    // The session is first moved to display 2 of three. The injected list then has two entries or
    // none, so index 2 no longer exists and the session must tell the user and pick another
    // display.
    void displayPluggedOut()
    {
        QFETCH(int, primary);
        QFETCH(QString, displays);
        QFETCH(QString, box);
        QFETCH(int, switchedTo);
        const QString peer = QStringLiteral("600300400");
        configure(q("{'peers': {'600300400': {'displays': [{'width': 1920, 'height': 1080},"
                    " {'width': 1280, 'height': 1024}, {'width': 800, 'height': 600}]}}}"));
        auto s = connect(peer);
        QVERIFY(s);
        lvtest::await(
            m_first->platformFFI().ffiBind().sessionSwitchDisplay(true, s->ffi->sessionId, {2}));
        QVERIFY(waitFor([&] { return s->pi().currentDisplay == 2; }));
        // Written straight into the live record, since the core was not configured with a primary
        // display. It must come after the switch, whose event could describe the peer anew.
        s->pi().primaryDisplay = primary;
        // Taken after the test's own switch request, so the difference later on is what the
        // session itself asked for because of the lost display.
        const int switches = sim().allCalls("session_switch_display").size();

        inject(*s->ffi,
               "{\"name\": \"sync_peer_info\", \"displays\": \"" + displays.toUtf8() + "\"}");
        QVERIFY(waitFor([&] { return s->sink->handled.contains("sync_peer_info"); }));
        QCOMPARE(s->sink->failures, QStringList());
        const QStringList parts = box.split('|');
        QCOMPARE(s->dialogTags(), QStringList{"messageBox"}); // the box replaced every other
        const auto shown = s->prompts->last("messageBox");
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas in the list would split the macro's arguments.
        QCOMPARE((QStringList{shown.type, shown.title, shown.text}), parts);
        QCOMPARE(shown.sessionId, s->ffi->sessionId);
        QCOMPARE(s->pi().displaysCount.value(), displays == "[]" ? 0 : 2);
        const QJsonArray calls = sim().allCalls("session_switch_display");
        if (switchedTo < 0) {
            QCOMPARE(calls.size(), switches);
        } else {
            QCOMPARE(calls.size(), switches + 1);
            // The third argument of the recorded call is the list of displays to show. The session
            // asks for the fallback display alone, as {1} or {0}.
            QCOMPARE(calls.last().toArray().at(2).toArray(), intList({switchedTo}));
            // The core describes the display it switched to, and the session follows.
            QVERIFY(waitFor([&] { return s->pi().currentDisplay == switchedTo; }));
        }
        run(s->ffi->close());
        removeSharedStates(m_first->registry(), peer);
    }

    // Showing another display in the same tab: the core switches, the session follows; leaving
    // "all displays" for one forgets the picture first.
    void openMonitorInTheSameTab_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("display");
        QTest::addColumn<QList<int>>("switched");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("one display to another") << 0 << 2 << QList<int>{2} << false;
        // The number -1 stands for all displays within the session, but the core is never sent it:
        // the request names the displays one by one, here 0, 1 and 2.
        QTest::newRow("one display to all") << 0 << -1 << QList<int>{0, 1, 2} << false;
        QTest::newRow("all displays to one") << -1 << 1 << QList<int>{1} << true;
    }
    void openMonitorInTheSameTab()
    {
        QFETCH(int, from);
        QFETCH(int, display);
        QFETCH(QList<int>, switched);
        QFETCH(bool, forgotten);
        const QString peer = QStringLiteral("600300500");
        configure(q("{'peers': {'600300500': {'displays': [{'width': 1920, 'height': 1080},"
                    " {'width': 1280, 'height': 1024}, {'width': 800, 'height': 600}]}}}"));
        auto s = connect(peer);
        QVERIFY(s);
        // Only the session's record is changed; the core is not told. The one additional switch
        // counted below can therefore come only from openMonitorInTheSameTab.
        s->pi().currentDisplay = from;
        const int switches = int(sim().allCalls("session_switch_display").size());
        m_first->lumiVaneWinManager().openMonitorInTheSameTab(display, *s->ffi, s->pi());
        // Checked before anything waits on the event loop. Once events run again, the next frame
        // would fill the image and hide that it had been forgotten.
        QCOMPARE(!s->ffi->imageModel->image().has_value(), forgotten);
        QVERIFY(waitFor(
            [&] { return sim().allCalls("session_switch_display").size() == switches + 1; }));
        QJsonArray expected;
        for (int d : switched)
            expected.append(d);
        QCOMPARE(sim().lastCall("session_switch_display").at(2).toArray(), expected);
        QVERIFY(waitFor([&] { return s->pi().currentDisplay == display; }));
        run(s->ffi->close());
        removeSharedStates(m_first->registry(), peer);
    }

    void malformedPeerInfoFailsOnlyThatEvent_data()
    {
        QTest::addColumn<QByteArray>("event");
        // The valid remainder shared by the first two rows, whose mistake is in the version. The
        // other rows are written out in full because the field they spoil or leave out is part of
        // this remainder.
        const QByteArray rest = ", 'username': 'u', 'hostname': 'evil', 'platform': 'Linux',"
                                " 'current_display': '0', 'displays': '[]', 'features': '{}'";
        QTest::newRow("version missing") << "{'name': 'peer_info'" + rest + "}";
        QTest::newRow("version not a text") << "{'name': 'peer_info', 'version': 7" + rest + "}";
        QTest::newRow("current display not decimal")
            << QByteArray("{'name': 'peer_info', 'version': '9', 'username': 'u', 'hostname': "
                          "'evil', 'platform': 'Linux', 'current_display': 'one', 'displays': "
                          "'[]', 'features': '{}'}");
        QTest::newRow("displays not json")
            << QByteArray("{'name': 'peer_info', 'version': '9', 'username': 'u', 'hostname': "
                          "'evil', 'platform': 'Linux', 'current_display': '0', 'displays': "
                          "'[{', 'features': '{}'}");
        QTest::newRow("a display not an object")
            << QByteArray("{'name': 'peer_info', 'version': '9', 'username': 'u', 'hostname': "
                          "'evil', 'platform': 'Linux', 'current_display': '0', 'displays': "
                          "'[3]', 'features': '{}'}");
        QTest::newRow("features missing")
            << QByteArray("{'name': 'peer_info', 'version': '9', 'username': 'u', 'hostname': "
                          "'evil', 'platform': 'Linux', 'current_display': '0', 'displays': "
                          "'[]'}");
    }
    // Sends one broken peer_info and then one good event. Waiting for the second to be handled
    // shows that the queue went on after the first, and by then the first has had its chance to do
    // damage.
    void malformedPeerInfoFailsOnlyThatEvent()
    {
        QFETCH(QByteArray, event);
        const QString peer = QStringLiteral("600500600");
        auto s = connect(peer);
        QVERIFY(s);
        // Name, version, cache and rectangle are noted while the session is healthy. The broken
        // events carry the hostname 'evil', so a handler that stored fields before it had checked
        // them all would show up in the comparisons below.
        const QString hostname = s->pi().hostname;
        const QString version = s->pi().version;
        const QJsonObject cached = s->ffi->ffiModel->cachedPeerData().peerInfo;
        const QRectF rect = s->ffi->ffiModel->rect().value();
        // The first-frame phase is over, so nothing dismisses the dialogs any more.
        QVERIFY(waitFor([&] { return !s->ffi->ffiModel->waitForFirstImage().value(); }));
        s->prompts->open << "marker"; // a prompt that stays up until something dismisses it

        inject(*s->ffi, q(event.constData()));
        inject(*s->ffi, q("{'name': 'sync_platform_additions', 'platform_additions': "
                          "'{\\\"is_installed\\\": true}'}"));
        QVERIFY(waitFor([&] { return s->sink->handled.contains("sync_platform_additions"); }));
        // Exactly one failure, and it belongs to peer_info: the error stayed with its own event.
        QCOMPARE(s->sink->failures.size(), 1);
        QVERIFY(s->sink->failures.first().startsWith("peer_info: "));
        QCOMPARE(s->pi().hostname, hostname);
        QCOMPARE(s->pi().version, version);
        QCOMPARE(s->pi().displays.size(), 1);
        QCOMPARE(s->ffi->ffiModel->rect().value(), rect);
        QCOMPARE(s->ffi->ffiModel->cachedPeerData().peerInfo.value("hostname"),
                 cached.value("hostname"));
        QVERIFY(s->prompts->isOpen("marker")); // nothing was dismissed
        // The event after it was handled as usual.
        QCOMPARE(s->pi().platformAdditions.value("is_installed"), QVariant(true));
        run(s->ffi->close());
        removeSharedStates(m_first->registry(), peer);
    }

    // The stored trackpad speed is read when a session starts, so movements, the dialog and its
    // unchanged-check use it rather than 100.
    void storedTrackpadSpeedIsReadAtStart()
    {
        const QString peer = QStringLiteral("600700800");
        // The answer has to be scripted before connect, since the speed is read while the session
        // starts. A script set later would not be seen.
        QCOMPARE(sim().script("session_get_trackpad_speed", "{\"value\": 250}"), 0);
        auto s = connect(peer);
        QVERIFY(s);
        QVERIFY(!sim().allCalls("session_get_trackpad_speed").isEmpty());
        QVERIFY(waitFor([&] { return s->ffi->inputModel->trackpadSpeed() == 250; }));
        // The factor is the speed relative to 100, so a stored 250 gives 250 / 100 = 2.5.
        QCOMPARE(s->ffi->inputModel->trackpadSpeedFactor(), 2.5);
        run(s->ffi->close());
        removeSharedStates(m_first->registry(), peer);
    }

    void platformAdditionsMerge()
    {
        const QString peer = QStringLiteral("600700800");
        configure(q("{'peers': {'600700800': {'virtual_displays': 'numbered'}}}"));
        auto s = connect(peer);
        QVERIFY(s);
        PeerInfo &pi = s->pi();
        // Seeds the live record with one virtual-display entry and one unrelated entry, so the
        // events below can show which keys an update touches.
        pi.platformAdditions.insert("amyuni_virtual_displays", 2);
        pi.platformAdditions.insert("headless", true);
        lvtest::LogCapture log("lumivane.session");

        inject(*s->ffi, q("{'name': 'sync_platform_additions', 'platform_additions': ''}"));
        QVERIFY(waitFor([&] { return s->sink->handled.count("sync_platform_additions") == 1; }));
        QVERIFY(!pi.platformAdditions.contains("amyuni_virtual_displays"));
        QVERIFY(!pi.platformAdditions.contains("lumivane_virtual_displays"));
        QVERIFY(pi.isHeadless());

        // This update names both keys: the display list becomes {1}, and headless goes from true
        // to false instead of keeping its seeded value.
        inject(*s->ffi, q("{'name': 'sync_platform_additions', 'platform_additions': "
                          "'{\\\"lumivane_virtual_displays\\\": [1], \\\"headless\\\": false}'}"));
        QVERIFY(waitFor([&] { return s->sink->handled.count("sync_platform_additions") == 2; }));
        QCOMPARE(pi.lumiVaneVirtualDisplays(), QList<int>{1});
        QVERIFY(!pi.isHeadless());
        // The cache keeps the additions as JSON text, not as an object, so they are parsed before
        // the comparison. The merged state must be there too, or a moved tab would replay outdated
        // additions.
        const QJsonObject cached = QJsonDocument::fromJson(s->ffi->ffiModel->cachedPeerData()
                                                               .peerInfo.value("platform_additions")
                                                               .toString()
                                                               .toUtf8())
                                       .object();
        QCOMPARE(cached.value("lumivane_virtual_displays").toArray(), intList({1}));

        // Additions that cannot be decoded are logged, not thrown: the event still counts as the
        // third handled one, and the earlier list {1} stays.
        inject(*s->ffi, q("{'name': 'sync_platform_additions', 'platform_additions': '{bad'}"));
        QVERIFY(waitFor([&] { return s->sink->handled.count("sync_platform_additions") == 3; }));
        QCOMPARE(log.linesStartingWith("Failed to decode platformAdditions").size(), 1);
        QCOMPARE(pi.lumiVaneVirtualDisplays(), QList<int>{1});
        run(s->ffi->close());
        removeSharedStates(m_first->registry(), peer);
    }

    void connectionTypeReachesTheSharedState()
    {
        const QString peer = QStringLiteral("600900100");
        auto s = connect(peer);
        QVERIFY(s);
        QVERIFY(waitFor([&] { return s->sink->handled.contains("connection_ready"); }));
        const auto state = ConnectionTypeState::find(m_first->registry(), peer);
        QVERIFY(state->isValid());
        // The model and the cache are both set from the same event. They have to agree, because a
        // moved tab learns the connection type from the cache.
        QCOMPARE(s->ffi->ffiModel->secure(), s->ffi->ffiModel->cachedPeerData().secure);
        // Without the shared state registered the values are still kept.
        removeSharedStates(m_first->registry(), peer);
        ConnectionTypeState::remove(m_first->registry(), peer);
        // Called directly after both kinds of state are gone. Publishing has to cope with the
        // missing state, while the model and the cache still take the values. Nothing is left to
        // remove at the end of the test.
        s->ffi->ffiModel->setConnectionType(peer, false, true, "relay");
        QCOMPARE(s->ffi->ffiModel->direct(), std::optional<bool>(true));
        QCOMPARE(s->ffi->ffiModel->cachedPeerData().streamType, QStringLiteral("relay"));
        run(s->ffi->close());
    }

    void undecodableEventsAreDropped()
    {
        const QString peer = QStringLiteral("601000200");
        auto s = connect(peer);
        QVERIFY(s);
        lvtest::LogCapture log("lumivane.session");
        // Noted after connecting, so that the events of the start do not count.
        const int before = s->sink->received.size();
        inject(*s->ffi, "{oops");
        inject(*s->ffi, "null");
        inject(*s->ffi, "[1, 2]");
        // A valid event sent last marks the end of the queue: once it is handled, the three texts
        // before it have been dealt with.
        inject(*s->ffi, q("{'name': 'update_quality_status', 'speed': '5 Mb/s'}"));
        QVERIFY(waitFor([&] { return s->sink->handled.contains("update_quality_status"); }));
        // Only the valid event got as far as the sink. The three texts that are not JSON objects
        // are dropped before dispatch, so the sink's own error handling never sees them.
        QCOMPARE(s->sink->received.size(), before + 1);
        const QStringList lines = log.linesStartingWith("json.decode fail1(): ");
        // Three texts were dropped but two lines are expected, so not every dropped text leaves a
        // line. The first line ends with the offending text itself.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(", {oops"));
        QCOMPARE(s->ffi->qualityMonitorModel->data().speedText.value(), QStringLiteral("5 Mb/s"));
        run(s->ffi->close());
        removeSharedStates(m_first->registry(), peer);
    }

    void itemsAfterTheCoreClosedAreIgnored()
    {
        const QString peer = QStringLiteral("601100300");
        auto s = connect(peer);
        QVERIFY(s);
        lvtest::LogCapture log("lumivane.session");
        // The core signals the end of a session with the bare word, which is not JSON and must be
        // recognised before any decoding is tried.
        inject(*s->ffi, "close");
        QVERIFY(waitFor([&] { return s->ffi->closed; }));
        QCOMPARE(log.linesStartingWith("Exit session event loop").size(), 1);
        // Counted once closed is set. From here on the number must not grow, although the session
        // object still exists and both items below are still delivered.
        const int received = s->sink->received.size();
        inject(*s->ffi, q("{'name': 'update_quality_status', 'speed': '1'}"));
        auto &bind = m_first->platformFFI().ffiBind();
        lvtest::await(bind.sessionRefresh(s->ffi->sessionId, 0));
        // The session's thread runs its tasks in order: once it took this one (its frames go on
        // as they did), it has posted the item; then what it posted is handled.
        QCOMPARE(m_hooks->pause(lvtest::SessionHooks::text(s->ffi->sessionId).constData(), 0), 0);
        QVERIFY(sim().settle());
        QCOMPARE(s->sink->received.size(), received);
        // The injected status would have set the speed text to "1", so an unset value shows that
        // the event was not even looked at.
        QVERIFY(!s->ffi->qualityMonitorModel->data().speedText);
        run(s->ffi->close());
        removeSharedStates(m_first->registry(), peer);
    }

    // Puts recognisable values in the cursor, canvas, input and global state, closes, and then
    // checks three things: what was saved, that the core's session is gone, and that each of these
    // models is back at its start values.
    void closeSavesTheCanvasAndTellsTheCoreOnce()
    {
        const QString peer = QStringLiteral("601200400");
        configure(q("{'peers': {'601200400': {'displays': [{'width': 1920, 'height': 1080},"
                    " {'x': 1920, 'width': 1280, 'height': 1024}]}}}"));
        auto s = connect(peer);
        QVERIFY(s);
        lvtest::await(
            m_first->platformFFI().ffiBind().sessionSwitchDisplay(true, s->ffi->sessionId, {1}));
        QVERIFY(waitFor([&] { return s->ffi->ffiModel->rect() == QRectF(1920, 0, 1280, 1024); }));
        // Held modifiers and the peer's relative-mouse entry do not outlive the session.
        s->ffi->inputModel->setCtrl(true);
        s->ffi->inputModel->setShift(true);
        s->ffi->context().stateGlobal().relativeMouseModeState.modify(
            [&](QMap<QString, bool> &map) { map.insert(peer, true); });
        // The cursor is placed in the coordinates of the whole remote desktop. Display 1 starts at
        // x 1920, so 2020.5 is 100.5 from its left edge.
        s->ffi->cursorModel->setX(2020.5);
        s->ffi->cursorModel->setY(40);
        s->ffi->canvasModel->setX(-12.5);
        s->ffi->canvasModel->setY(3);
        s->ffi->canvasModel->setScale(0.75);
        // Kept in a copy so that the core can still be asked about the session after the close.
        const QUuid id = s->ffi->sessionId;

        run(s->ffi->close());
        const QJsonArray save = sim().lastCall("session_set_vellum_option");
        QCOMPARE(save.at(1).toString(), QStringLiteral("canvas"));
        // The cursor is saved relative to its display: 2020.5 - 1920 = 100.5 and 40 - 0 = 40.0.
        // The canvas offset and scale are saved as they are. The comparison is on the exact text,
        // so field order and the ".0" of whole numbers count as well.
        QCOMPARE(save.at(2).toString(),
                 QStringLiteral("{\"xCursor\":100.5,\"yCursor\":40.0,\"xCanvas\":-12.5,"
                                "\"yCanvas\":3.0,\"scale\":0.75,\"currentDisplay\":1}"));
        QCOMPARE(sim().allCalls("session_close").size(), 1);
        QVERIFY(m_hooks->sessionState(id).isEmpty());
        QVERIFY(s->ffi->closed);
        QVERIFY(s->ffi->id.isEmpty());
        QVERIFY(!s->ffi->imageModel->image());
        QVERIFY(s->ffi->imageModel->callbacksOnFirstImage.isEmpty());
        // The models return to their start values, which for the cursor is -10000 and not 0; the
        // canvas goes back to scale 1.0 and offset 0.
        QCOMPARE(s->ffi->cursorModel->x(), -10000.0);
        QCOMPARE(s->ffi->canvasModel->scale(), 1.0);
        QVERIFY(!s->ffi->inputModel->ctrl() && !s->ffi->inputModel->shift());
        QVERIFY(!m_first->stateGlobal().relativeMouseModeState.value().contains(peer));
        QCOMPARE(s->ffi->canvasModel->x(), 0.0);
        QVERIFY(!s->pi().isSet.value());
        QVERIFY(s->ffi->ffiModel->permissions().isEmpty());

        // Closing again tells the core again; nothing else is saved without an image.
        run(s->ffi->close());
        QCOMPARE(sim().allCalls("session_close").size(), 2);
        QCOMPARE(sim().allCalls("session_set_vellum_option").size(), 1);
        removeSharedStates(m_first->registry(), peer);
    }

    // A canvas the core refuses to store does not keep the session: every later step of the
    // close still runs.
    void closeEndsWhenTheCanvasCannotBeSaved_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused") << QStringLiteral("error");
        QTest::newRow("answered wrongly") << QStringLiteral("wrong_kind");
        QTest::newRow("not known") << QStringLiteral("unsupported");
    }

    void closeEndsWhenTheCanvasCannotBeSaved()
    {
        QFETCH(QString, failure);
        const QString peer = QStringLiteral("601200450");
        // The placeholder is replaced after q has run, so each row puts its own kind of failure on
        // the one operation that stores the canvas.
        configure(q("{'fail_operations': {'session_set_vellum_option': 'FAILURE'}}")
                      .replace("FAILURE", failure.toUtf8()));
        auto s = connect(peer);
        QVERIFY(s);
        // Sets a held key and a relative-mouse entry so that the clean-up after the failed save
        // has something to clear. Without them the checks below would pass even if close had
        // stopped early.
        s->ffi->inputModel->setCtrl(true);
        s->ffi->context().stateGlobal().relativeMouseModeState.modify(
            [&](QMap<QString, bool> &map) { map.insert(peer, true); });
        const QUuid id = s->ffi->sessionId;

        run(s->ffi->close());
        // One attempt and no retry: the failure is accepted, and the core is still told to close
        // exactly once.
        QCOMPARE(sim().allCalls("session_set_vellum_option").size(), 1);
        QCOMPARE(sim().allCalls("session_close").size(), 1);
        QVERIFY(m_hooks->sessionState(id).isEmpty());
        QVERIFY(s->ffi->id.isEmpty());
        QVERIFY(!s->ffi->imageModel->image());
        QVERIFY(!s->ffi->inputModel->ctrl());
        QVERIFY(!m_first->stateGlobal().relativeMouseModeState.value().contains(peer));
        removeSharedStates(m_first->registry(), peer);
    }

    void closeBeforeTheFirstFrameSavesNoCanvas()
    {
        configure(q("{'peers': {'601300500': {'offline': true}}}"));
        // Built directly instead of through connect, which waits for a first frame. The peer is
        // offline, so connect would time out and return null.
        Session s(*m_first);
        s.ffi->start(QStringLiteral("601300500"));
        // Waits for a first event so that the session is really running when it is closed. With no
        // image decoded there is no canvas worth storing, but the core must still be told.
        QVERIFY(waitFor([&] { return !s.sink->received.isEmpty(); }));
        run(s.ffi->close());
        QVERIFY(sim().allCalls("session_set_vellum_option").isEmpty());
        QCOMPARE(sim().allCalls("session_close").size(), 1);
    }

    void terminalsOpenOnPeerInfoAndAreDisposedOnce()
    {
        Session s(*m_first);
        auto replaced = std::make_shared<CountingTerminal>();
        auto terminal = std::make_shared<CountingTerminal>();
        s.ffi->registerTerminalModel(3, replaced);
        s.ffi->registerTerminalModel(3, terminal); // the later one takes the id
        FFI::StartOptions options;
        // The terminal choice has to be made in the start options; start derives the connection
        // type from it, and this is checked before any event arrives.
        options.isTerminal = true;
        s.ffi->start(QStringLiteral("601600800"), options);
        QVERIFY(s.ffi->connType == ConnType::terminal);
        QVERIFY(waitFor([&] { return s.sink->handled.contains("peer_info"); }));
        // Handling the peer information opens the registered terminal. The replaced one was
        // dropped at registration and must be neither opened here nor disposed at close.
        QCOMPARE(terminal->opened, 1);
        QCOMPARE(replaced->opened, 0);
        QVERIFY(s.pi().displays.isEmpty()); // a terminal session reads no displays

        // Closing twice disposes the terminal once but reaches the core both times, so the
        // terminals have to be forgotten during the first close.
        run(s.ffi->close());
        run(s.ffi->close());
        QCOMPARE(terminal->disposed, 1);
        QCOMPARE(replaced->disposed, 0);
        QCOMPARE(sim().allCalls("session_close").size(), 2);
    }

    void startReadsTheTextureRenderChoice_data()
    {
        QTest::addColumn<bool>("coreUsesTextures");
        QTest::newRow("textures") << true;
        QTest::newRow("images") << false;
    }
    void startReadsTheTextureRenderChoice()
    {
        QFETCH(bool, coreUsesTextures);
        // The choice is a setting of the machine, not of the peer. The row's value and the last
        // two braces are appended after q, giving for example 'use_texture_render': true at the
        // end. The offline peer keeps frames from adding change signals.
        configure(q("{'peers': {'601300700': {'offline': true}}, 'machine': "
                    "{'use_texture_render': ") +
                  (coreUsesTextures ? "true" : "false") + "}}");
        Session s(*m_first);
        int notified = 0;
        // Connected before start, because start reads the choice and announces it before it
        // returns; the checks below do not wait for anything.
        QObject::connect(s.ffi->imageModel, &ImageModel::changed, s.ffi.get(), [&] { ++notified; });
        s.ffi->start(QStringLiteral("601300700"));
        // The image model begins with textures off. A core that answers true causes one signal,
        // and one that answers false causes none.
        QCOMPARE(s.ffi->imageModel->useTextureRender, coreUsesTextures);
        // Only a change of the choice is announced.
        QCOMPARE(notified, coreUsesTextures ? 1 : 0);
        run(s.ffi->close());
    }

    void movedTabWithoutDisplayListOpensNoStream()
    {
        lvtest::LogCapture log("lumivane.session");
        Session s(*m_second);
        FFI::StartOptions options;
        options.tabWindowId = 1;
        // A display is named without the displays list that has to go with it. Start refuses this
        // at once: it logs one line, makes no start call to the core and leaves the session
        // without an ID, so there is nothing to wait for or to close.
        options.display = 1;
        s.ffi->start(QStringLiteral("601400600"), options);
        QCOMPARE(log.linesStartingWith("Unreachable, failed to add existed session to 601400600, "
                                       "the displays is null while display is 1")
                     .size(),
                 1);
        QVERIFY(sim().allCalls("session_start").isEmpty());
        QVERIFY(sim().allCalls("session_start_with_displays").isEmpty());
        QVERIFY(s.ffi->id.isEmpty());
    }

    void tabHandedToASecondWindowKeepsItsConnection()
    {
        const QString peer = QStringLiteral("601500700");
        auto first = connect(peer);
        QVERIFY(first);
        // The core's ID of the connection behind the session. It is compared again once the second
        // window shows the tab, to prove that no new connection was made.
        const QString conn =
            m_hooks->sessionState(first->ffi->sessionId).value("conn_session_id").toString();
        QVERIFY(!conn.isEmpty());
        // A refused permission is used on purpose. The lookup in the second window falls back to
        // true, so a false there can only have come from the snapshot.
        first->ffi->ffiModel->setPermissions({{"keyboard", false}});

        // The old window answers with its snapshot, as its tab page will.
        QStringList asked;
        // Built by hand in the shape that RoutingSink::replayCachedData reads: the cached peer
        // information and the permissions under one key each.
        QJsonObject snapshot{{"peer_info", first->ffi->ffiModel->cachedPeerData().peerInfo},
                             {"permissions", QJsonObject{{"keyboard", false}}}};
        // The lambda is a coroutine that uses its captures, so the registered handler has to live
        // as long as the calls made through it. It answers with JSON text, not with a JSON object.
        m_facility.setMethodHandler(
            1, [&asked, snapshot](QString method, QJsonValue arg, int) -> QCoro::Task<QJsonValue> {
                asked << method + '=' + arg.toString();
                co_return QString::fromUtf8(QJsonDocument(snapshot).toJson());
            });

        initSharedStates(m_second->registry(), peer);
        Session second(*m_second);
        FFI::StartOptions options;
        // Names the window the tab comes from, the display to show and the displays the new view
        // takes. This adds a view for that display to the existing connection.
        options.tabWindowId = 1;
        options.display = 0;
        options.displays = QList<int>{0};
        second.ffi->start(peer, options);
        QVERIFY(waitFor([&] {
            return second.ffi->imageModel->image().has_value() && second.sink->replays == 1;
        }));
        QVERIFY(waitFor([&] { return second.pi().isSet.value(); }));
        // The old window is asked exactly once. Since a display is named, "close" is false: the
        // old window may go on showing the rest of the session.
        QCOMPARE(asked,
                 QStringList{"get_cached_session_data={\"close\":false,\"id\":\"" + peer + "\"}"});
        QCOMPARE(second.pi().hostname, first->pi().hostname);
        QCOMPARE(second.ffi->ffiModel->permissions().value("keyboard", true), false);
        QVERIFY(!second.sink->received.contains("peer_info")); // no new sign-in
        // One regular add from the first window and one add to an existing session from the
        // second. A second regular add would have meant a new sign-in.
        QCOMPARE(sim().allCalls("session_add_sync").size(), 1);
        QCOMPARE(sim().allCalls("session_add_existed_sync").size(), 1);
        QCOMPARE(m_hooks->sessionState(second.ffi->sessionId).value("conn_session_id").toString(),
                 conn);
        QVERIFY(waitFor(
            [&] { return !sim().allCalls("session_request_new_display_init_msgs").isEmpty(); }));

        // The old window lets go without closing the core's session; frames keep coming here.
        run(first->ffi->close(false));
        QVERIFY(sim().allCalls("session_close").isEmpty());
        // At least three more frames have to arrive after the old window has let go, so a frame
        // still under way from before cannot satisfy the check.
        const int now = second.images;
        QVERIFY(waitFor([&] { return second.images > now + 2; }));
        QVERIFY(!second.firstImages.isEmpty());
        QCOMPARE(second.firstImages.count(peer), second.firstImages.size());
        QVERIFY(second.sink->failures.isEmpty());

        // The handler refers to the local asked, so it is taken back before the test returns. Left
        // in place, it would also answer window 1's calls in later tests.
        m_facility.setMethodHandler(1, nullptr);
        run(second.ffi->close());
        QCOMPARE(sim().allCalls("session_close").size(), 1);
        removeSharedStates(m_first->registry(), peer);
        removeSharedStates(m_second->registry(), peer);
        QCOMPARE(m_hooks->violations(), 0);
    }

    void movedTabWithoutDisplayAttachesToTheRunningSession()
    {
        const QString peer = QStringLiteral("601700900");
        auto first = connect(peer);
        QVERIFY(first);
        const int added = sim().allCalls("session_add_sync").size();
        QStringList asked;
        // Here the snapshot is the text the cached data writes of itself, not one built by hand,
        // so the written form is also checked against the reader in the sink.
        const QString snapshot = first->ffi->ffiModel->cachedPeerData().toString();
        m_facility.setMethodHandler(
            1, [&asked, snapshot](QString method, QJsonValue arg, int) -> QCoro::Task<QJsonValue> {
                asked << method + '=' + arg.toString();
                co_return snapshot;
            });

        // The whole session moves: same session ID, no display named.
        initSharedStates(m_second->registry(), peer);
        // The second object takes over the first one's session ID. For a while two objects stand
        // for one session in the core.
        Session second(*m_second, first->ffi->sessionId);
        FFI::StartOptions options;
        options.tabWindowId = 1;
        second.ffi->start(peer, options);
        QCOMPARE(second.ffi->id, peer);
        QVERIFY(waitFor([&] { return second.sink->replays == 1; }));
        // No display is named, so the whole session moves and "close" is true, unlike the request
        // for a single display, which sends false.
        QCOMPARE(asked,
                 QStringList{"get_cached_session_data={\"close\":true,\"id\":\"" + peer + "\"}"});
        // Nothing was added to the core: the session already runs there.
        QCOMPARE(sim().allCalls("session_add_sync").size(), added);
        QVERIFY(sim().allCalls("session_add_existed_sync").isEmpty());
        QVERIFY(sim().allCalls("session_start_with_displays").isEmpty());
        QCOMPARE(sim().lastCall("session_start").at(0).toString(),
                 first->ffi->sessionId.toString(QUuid::WithoutBraces));

        m_facility.setMethodHandler(1, nullptr);
        // The old object lets go without telling the core. Its session must stay until the second
        // object, which shares the ID, closes it for good.
        run(first->ffi->close(false));
        run(second.ffi->close());
        removeSharedStates(m_first->registry(), peer);
        removeSharedStates(m_second->registry(), peer);
    }

    // A cursor shape that cannot be read is not kept for a moved tab: the new window's replay goes
    // to its end (the video refreshed) with the shapes that were read.
    void unreadableCursorShapeIsNotReplayed()
    {
        const QString peer = QStringLiteral("601900300");
        initSharedStates(m_first->registry(), peer);
        ConnectionTypeState::init(m_first->registry(), peer);
        // RoutingSink does not route cursor_data, so connect cannot be used here. The registration
        // and the waiting it would do are written out instead.
        FFI first(*m_first); // with the session's own dispatcher
        first.start(peer);
        QVERIFY(waitFor([&] {
            return first.imageModel->image().has_value() && first.ffiModel->pi().isSet.value();
        }));
        // The two shapes differ in ID and in hotx, where 'left' is not a number. The readable one
        // is sent second, so once 42 has arrived, 41 has already been tried and turned down.
        inject(first, q("{'name': 'cursor_data', 'id': '41', 'hotx': 'left', 'hoty': 0, "
                        "'width': 1, 'height': 1, 'colors': [1, 2, 3, 255]}"));
        inject(first, q("{'name': 'cursor_data', 'id': '42', 'hotx': 0, 'hoty': 0, "
                        "'width': 1, 'height': 1, 'colors': [1, 2, 3, 255]}"));
        QVERIFY(waitFor([&] { return first.cursorModel->imagesById().contains("42"); }));
        // Other shapes may have come from the core as well, so the test asks whether 42 is kept
        // and 41 is not rather than comparing the whole list.
        QStringList kept;
        for (const QJsonObject &shape : first.ffiModel->cachedPeerData().cursorDataList)
            kept << shape.value("id").toString();
        QVERIFY(kept.contains("42"));
        QVERIFY(!kept.contains("41"));

        const QString snapshot = first.ffiModel->cachedPeerData().toString();
        m_facility.setMethodHandler(
            1, [snapshot](QString, QJsonValue, int) -> QCoro::Task<QJsonValue> {
                co_return snapshot;
            });
        // Both numbers are taken before the second window starts, because the first session may
        // have made the same calls. Any increase then belongs to the replay.
        const qsizetype refreshes = sim().allCalls("session_refresh").size();
        const qsizetype initMessages =
            sim().allCalls("session_request_new_display_init_msgs").size();
        initSharedStates(m_second->registry(), peer);
        FFI second(*m_second);
        FFI::StartOptions options;
        options.tabWindowId = 1;
        options.display = 0;
        options.displays = QList<int>{0};
        second.start(peer, options);
        // The replay's last step comes after the refresh.
        QVERIFY(waitFor([&] {
            return sim().allCalls("session_request_new_display_init_msgs").size() > initMessages;
        }));
        QVERIFY(sim().allCalls("session_refresh").size() > refreshes);
        QVERIFY(second.cursorModel->imagesById().contains("42"));
        // The shape that could not be read is missing in the new window too. Had it been in the
        // snapshot, reading it again could have stopped the replay before the refresh.
        QVERIFY(!second.cursorModel->imagesById().contains("41"));

        m_facility.setMethodHandler(1, nullptr);
        run(first.close(false));
        run(second.close());
        removeSharedStates(m_first->registry(), peer);
        removeSharedStates(m_second->registry(), peer);
    }

    // Sizes and places of a display the peer describes again are bounded: one out of bounds is
    // taken as not numeric (its default), the rest of the record as given.
    void switchedDisplayIsBounded_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QRectF>("rect");
        QTest::newRow("in bounds") << QByteArray("'x': '0', 'y': '0', 'width': '1600', "
                                                 "'height': '900'")
                                   << QRectF(0, 0, 1600, 900);
        QTest::newRow("the largest frame, the farthest place")
            << QByteArray("'x': '-1048576', 'y': '0', 'width': '16384', 'height': '16384'")
            << QRectF(-1048576, 0, 16384, 16384);
        // One step beyond the largest side: 16385 is turned down and becomes 1080, while the valid
        // height of 900 is kept. The limits apply to each field, not to the record.
        QTest::newRow("a side beyond the largest frame")
            << QByteArray("'x': '0', 'y': '0', 'width': '16385', 'height': '900'")
            << QRectF(0, 0, 1080, 900);
        QTest::newRow("a negative side")
            << QByteArray("'x': '0', 'y': '0', 'width': '1600', 'height': '-900'")
            << QRectF(0, 0, 1600, 720);
        // This number does not fit into 64 bits. It has to end at the default width and must not
        // wrap round to some value that happens to be in bounds.
        QTest::newRow("a side beyond 64 bits")
            << QByteArray("'x': '0', 'y': '0', 'width': '99999999999999999999', 'height': '900'")
            << QRectF(0, 0, 1080, 900);
        // Both places are out of bounds, y by just one step, and both fall back to 0. The valid
        // size is not affected.
        QTest::newRow("a place far away")
            << QByteArray("'x': '1e12', 'y': '-1048577', 'width': '1600', 'height': '900'")
            << QRectF(0, 0, 1600, 900);
        // These words can pass as floating-point numbers, but they are no usable place; NaN in
        // particular fails every range comparison, so a plain check against the limits is not
        // enough.
        QTest::newRow("a place at infinity")
            << QByteArray("'x': 'inf', 'y': 'nan', 'width': '1600', 'height': '900'")
            << QRectF(0, 0, 1600, 900);
    }
    void switchedDisplayIsBounded()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QRectF, rect);
        const QString peer = QStringLiteral("602000400");
        auto s = connect(peer);
        QVERIFY(s);
        // The core may have sent a switch_display of its own while connecting, so the wait is for
        // a higher count and not for the name alone.
        const int before = int(s->sink->handled.count("switch_display"));
        inject(*s->ffi, q("{'name': 'switch_display', 'display': '0', " + fields +
                          ", 'cursor_embedded': '1', 'resolutions': '[]'}"));
        QVERIFY(waitFor([&] { return s->sink->handled.count("switch_display") > before; }));
        QVERIFY(s->sink->failures.isEmpty());
        const lv::Display &d = s->pi().displays.at(0);
        // The bounded values have to agree in three places: the display's record, the session's
        // rectangle and the size the canvas lays out with.
        QCOMPARE(QRectF(d.x, d.y, double(d.width), double(d.height)), rect);
        QVERIFY(d.cursorEmbedded);
        QCOMPARE(s->ffi->ffiModel->rect().value(), rect);
        QCOMPARE(s->ffi->canvasModel->getDisplayWidth(), int(rect.width()));
        QCOMPARE(s->ffi->canvasModel->getDisplayHeight(), int(rect.height()));
        run(s->ffi->close());
        removeSharedStates(m_first->registry(), peer);
    }

    void switchDisplayOfAnotherViewIsIgnoredWhenTheSessionIsShared()
    {
        const QString peer = QStringLiteral("601800100");
        configure(q("{'peers': {'601800100': {'displays': [{'width': 1920, 'height': 1080},"
                    " {'x': 1920, 'width': 1280, 'height': 1024}]}}}"));
        // Both sessions live in the first window and show the same peer, which is what makes the
        // session shared for the check below.
        auto first = connect(peer);
        QVERIFY(first);
        auto second = connect(peer); // a second view of the same peer
        QVERIFY(second);
        QCOMPARE(first->pi().currentDisplay, 0);
        // A copy, not a reference. The comparison after the event would otherwise hold the record
        // against itself.
        const lv::Display before = first->pi().displays[1];
        // Injects a description of one display at place 0,0 and height 600 and waits until this
        // sink has handled exactly one more. Being ignored by the model still counts as handled,
        // so the wait also ends for the other view's display.
        auto switchTo = [&](int display, int width) {
            const int handled = int(first->sink->handled.count("switch_display"));
            inject(*first->ffi, "{\"name\": \"switch_display\", \"display\": \"" +
                                    QByteArray::number(display) +
                                    "\", \"x\": \"0\", \"y\": \"0\", \"width\": \"" +
                                    QByteArray::number(width) + "\", \"height\": \"600\"}");
            QVERIFY(waitFor(
                [&] { return first->sink->handled.count("switch_display") == handled + 1; }));
        };

        // Display 1 belongs to the other view: this one keeps its display and records.
        switchTo(1, 800);
        // The event described display 1 as 800 wide. Neither the shown display nor the record may
        // change, so its width stays at 1280.
        QCOMPARE(first->pi().currentDisplay, 0);
        QCOMPARE(first->pi().displays[1], before);
        // Its own display is still described anew.
        switchTo(0, 1024);
        QCOMPARE(first->pi().displays[0].width, 1024);
        QCOMPARE(first->pi().currentDisplay, 0);
        QVERIFY(first->sink->failures.isEmpty());

        run(second->ffi->close());
        run(first->ffi->close());
        removeSharedStates(m_first->registry(), peer);
    }

    void allMyDisplaysSpreadOverTheLocalScreens()
    {
        const QString peer = QStringLiteral("601900200");
        configure(q("{'traits': {'multi_ui_session_from': '1.0.0'}, 'peers': {'601900200': "
                    "{'displays': [{'width': 1920, 'height': 1080}, {'x': 1920, 'width': 1280, "
                    "'height': 1024}, {'x': 3200, 'width': 800, 'height': 600}]}}}"));
        // Replaces the real screens with two known ones side by side, so the result does not
        // depend on the machine the test runs on.
        setScreenListProvider([] {
            return QList<ScreenInfo>{
                {QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0},
                {QRectF(1920, 0, 2560, 1440), QRectF(1920, 0, 2560, 1400), 1.0}};
        });
        // The choice is kept per peer: a first session stores it.
        auto setup = connect(peer);
        QVERIFY(setup);
        lvtest::await(
            m_first->platformFFI().ffiBind().sessionSetUseAllMyDisplaysForTheRemoteSession(
                setup->ffi->sessionId, "Y"));
        // The setting has to be stored before a session starts, as it is acted on at the start.
        // This session served only to store it and makes room for the one under test.
        run(setup->ffi->close());

        QStringList opened;
        // The request to open another window goes to window 0. The facility is shared by all
        // tests, so the window is added only if it is not there yet.
        if (!m_facility.hasWindow(0))
            m_facility.addWindow(0);
        m_facility.setMethodHandler(
            0, [&opened](QString method, QJsonValue arg, int) -> QCoro::Task<QJsonValue> {
                opened << method + '=' + arg.toString();
                co_return QJsonValue();
            });
        auto s = connect(peer);
        QVERIFY(s);
        QVERIFY(waitFor([&] { return !opened.isEmpty(); }));
        // Two screens: display 1 opens on the second one; display 2 has no screen of its own.
        QCOMPARE(opened.size(), 1);
        // Each entry reads method=arguments. Taking everything after the first "=" keeps the JSON
        // whole even if it contains that sign itself.
        const QJsonObject ask =
            QJsonDocument::fromJson(opened[0].section('=', 1).toUtf8()).object();
        QVERIFY(opened[0].startsWith("open_monitor_session="));
        QCOMPARE(ask.value("display").toInt(), 1);
        // The request carries the full number of displays, 3, although only display 1 gets a
        // window: the count describes the peer, not how many windows are opened.
        QCOMPARE(ask.value("display_count").toInt(), 3);
        QCOMPARE(ask.value("peer_id").toString(), peer);
        QCOMPARE(s->pi().currentDisplay, 0);
        QCOMPARE(CurrentDisplayState::find(m_first->registry(), peer)->value(), 0);
        // Display 0 stays in the window that started the session, which fills its own screen.
        QVERIFY(m_firstWindow->isFullScreen());

        // All of this outlives the test: the handler refers to the local opened, the screens are
        // global, and the window is used by the other tests. Each is put back to how it was found.
        m_facility.setMethodHandler(0, nullptr);
        setScreenListProvider({});
        m_firstWindow->setWindowState(Qt::WindowNoState);
        run(s->ffi->close());
        removeSharedStates(m_first->registry(), peer);
    }
};

// The test class with its Q_OBJECT macro is defined in a source file rather than a header, so the
// generated meta-object code has to be included at the end, after the full class definition.
LV_TEST_MAIN(TestFfi)
#include "tst_ffi.moc"
