// The session's event dispatcher against the stand-in core: where every event name lands, the
// window-kind branches, events that fail alone, the state handlers, the message-box routing and
// the automatic reconnect, the window's fallback for global events and the cached data of a
// moved tab.

#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/display/cursor_model.h"
#include "models/display/image_model.h"
#include "models/input/input_model.h"
#include "models/session/cached_session_data.h"
#include "models/session/elevation_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/quality_monitor_model.h"
#include "models/session/recording_model.h"
#include "models/session/session_event_dispatcher.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/recording_prompts.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using namespace lv;
using lvtest::FakeTabs;
using lvtest::q;
using lvtest::run;

namespace {

using lvtest::waitFor;

QJsonObject eventObj(const char *json)
{
    return QJsonDocument::fromJson(q(json)).object();
}

// Stands in for the models of other areas; records what reached each, "<method>:<detail>".
class FakeTargets : public ChatEventTarget,
                    public FileEventTarget,
                    public JobEventTarget,
                    public ServerEventTarget,
                    public PluginEventTarget,
                    public AbEventTarget,
                    public CmFileEventTarget,
                    public CursorEventTarget,
                    public InputEventTarget,
                    public CaptureEventTarget
{
public:
    // One list for all areas, and m_live, m_boxes and the remote window's global targets share the
    // same object. A test that compares entries has to clear it first, or it sees what an earlier
    // event left.
    QStringList log;
    bool relative = false;

    // An id that no row sends itself, so "receive:99:hi" proves that chat_client_mode asked for
    // this value, while chat_server_mode passes on the id from its event.
    int clientModeID() const override { return 99; }
    void receive(int id, const QString &text) override
    {
        log << QStringLiteral("receive:%1:%2").arg(id).arg(text);
    }
    void onVoiceCallWaiting() override { log << "onVoiceCallWaiting"; }
    void onVoiceCallStarted() override { log << "onVoiceCallStarted"; }
    void onVoiceCallClosed() override { log << "onVoiceCallClosed"; }
    void onVoiceCallIncoming() override { log << "onVoiceCallIncoming"; }
    void receiveFileDir(const QJsonObject &) override { log << "receiveFileDir"; }
    void receiveEmptyDirs(const QJsonObject &) override { log << "receiveEmptyDirs"; }
    void handleJobError(const QJsonObject &) override { log << "handleJobError"; }
    void postOverrideFileConfirm(const QJsonObject &) override { log << "postOverrideFileConfirm"; }
    void refreshAll() override { log << "refreshAll"; }
    void tryUpdateJobProgress(const QJsonObject &) override { log << "tryUpdateJobProgress"; }
    // Logs before it finishes, which lets the job_done row check that refreshAll comes after
    // jobDone and not merely that both were called.
    QCoro::Task<bool> jobDone(QJsonObject) override
    {
        log << "jobDone";
        co_return true;
    }
    void loadLastJob(const QJsonObject &) override { log << "loadLastJob"; }
    void updateFolderFiles(const QJsonObject &) override { log << "updateFolderFiles"; }
    void addConnection(const QJsonObject &) override { log << "addConnection"; }
    void onClientRemove(const QJsonObject &) override { log << "onClientRemove"; }
    void setShowElevation(bool show) override
    {
        log << QStringLiteral("setShowElevation:%1").arg(show);
    }
    void updateVoiceCallState(const QJsonObject &) override { log << "updateVoiceCallState"; }
    void handleManagerEvent(const QJsonObject &) override { log << "handleManagerEvent"; }
    // Calls back at once with a fixed box, so the plugin_event row can follow the callback all the
    // way to the session's message box. The log entry alone would only prove the first half.
    void handlePluginEvent(const QJsonObject &, MsgBoxCallback onMsgBox) override
    {
        log << "handlePluginEvent";
        onMsgBox(
            eventObj("{'type': 'info', 'title': 'Plugin', 'text': 'from a plug-in', 'link': ''}"));
    }
    void handleReloading(const QJsonObject &) override { log << "handleReloading"; }
    void handleOption(const QJsonObject &) override { log << "handleOption"; }
    void changePersonalHashPassword(const QString &id, const QString &hash) override
    {
        log << "changePersonalHashPassword:" + id + ":" + hash;
    }
    void onFileTransferLog(const QJsonObject &) override { log << "onFileTransferLog"; }
    void updateCursorPosition(const QJsonObject &, const QString &peerId) override
    {
        log << "updateCursorPosition:" + peerId;
    }
    void updateCursorData(const QJsonObject &evt) override
    {
        log << "updateCursorData:" + evt.value("id").toString();
    }
    void updateCursorId() override { log << "updateCursorId"; }
    bool isRelativeMouseMode() const override { return relative; }
    // Keeps the mode, so isRelativeMouseMode() answers in line with the last call. The bool is
    // logged as a digit: leaving the mode reads "setRelativeMouseMode:0".
    bool setRelativeMouseMode(bool on) override
    {
        relative = on;
        log << QStringLiteral("setRelativeMouseMode:%1").arg(on);
        return true;
    }
    void exitRelativeMouseModeWithKeyRelease() override
    {
        log << "exitRelativeMouseModeWithKeyRelease";
    }
    void updatePointerLockCenter() override { log << "updatePointerLockCenter"; }
    QCoro::Task<void> updateKeyboardMode() override
    {
        log << "updateKeyboardMode";
        co_return;
    }
    void handlePrinterRequest(const QJsonObject &, const QUuid &) override
    {
        log << "handlePrinterRequest";
    }
    void handleScreenshot(const QJsonObject &, const QUuid &) override
    {
        log << "handleScreenshot";
    }

    // The session's own cursor and input models stay connected unless `all` is set.
    void connect(SessionEventTargets &t, const std::shared_ptr<FakeTargets> &self, bool all = true)
    {
        t.chat = self;
        t.file = self;
        t.jobs = self;
        t.server = self;
        t.plugins = self;
        t.ab = self;
        t.cmFile = self;
        // With all false the cursor and input targets are left as they were, so cursor events
        // change the session's real CursorModel and rows can look at its id, image and position.
        // With true these calls are only logged.
        if (all) {
            t.cursor = self;
            t.input = self;
        }
        t.capture = self;
    }
};

// A terminal that does nothing but count, which is enough to tell whether a response was routed to
// the id it is registered under.
class ResponseCountingTerminal : public SessionTerminal
{
public:
    int responses = 0;
    void dispose() override {}
    QCoro::Task<void> openTerminal() override { co_return; }
    void handleTerminalResponse(const QJsonObject &) override { ++responses; }
};

// Whether the last message box asked for is the one with these texts, and still up.
bool boxIsUp(const lvtest::RecordingPrompts &prompts, const QString &type, const QString &title,
             const QString &text)
{
    // last() gives the latest request even after its box was closed, so the open state has to be
    // checked as well as the three texts.
    const auto box = prompts.last("messageBox");
    return prompts.isOpen("messageBox") && box.type == type && box.title == title &&
           box.text == text;
}

} // namespace

// Declared ahead because Step takes a reference to the class, and the metatype declaration for
// Step has to stand before the class that uses it in its data columns.
class TestSessionEventDispatcher;
// Prepares a row and tells whether its event landed.
using Step = std::function<bool(TestSessionEventDispatcher &)>;
// QTest columns hold their values as QVariant, so a type Qt doesn't know, such as this function
// type or the relay answer, can be used with addColumn and QFETCH only once it is declared as a
// metatype at namespace scope.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(lv::RelayHintAnswer)

class TestSessionEventDispatcher : public QObject
{
    Q_OBJECT

public:
    // Declared before the windows and sessions, and members are destroyed in reverse order, so the
    // core outlives whatever still refers to it.
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    platform::MultiWindow m_facility;
    // A widget made together with the test object, which means the application object has to exist
    // before the test object is constructed.
    std::unique_ptr<QWidget> m_remoteWindow = std::make_unique<QWidget>();
    std::unique_ptr<WindowContext> m_remote;
    std::unique_ptr<WindowContext> m_main;
    std::unique_ptr<WindowContext> m_files;
    std::shared_ptr<FakeTargets> m_fake = std::make_shared<FakeTargets>();
    std::shared_ptr<FakeTabs> m_tabs = std::make_shared<FakeTabs>();
    std::shared_ptr<ResponseCountingTerminal> m_terminal =
        std::make_shared<ResponseCountingTerminal>();
    // The one session that is started and receives frames. Many tests alter its permissions,
    // display or peer version, so each has to put back what a later test reads.
    std::unique_ptr<FFI> m_live;
    QString m_peer = QStringLiteral("700100200");
    // A call count noted by a row's prepare step and read by its landed step. The core's call list
    // keeps growing, so rows compare against this mark and not against zero.
    int m_mark = 0;
    // Points to a capture that is local to everyEventLands, so only the steps that test runs may
    // use it.
    lvtest::LogCapture *m_log = nullptr; // the running row's
    // Counts up through the whole run and is not reset, so no marker text comes twice and a speed
    // left by an earlier marker can't end a wait too soon.
    int m_markers = 0;
    // Filled while everyEventLands_data builds its rows and read by everyNameHasARow, which
    // therefore needs that data function to have run before it.
    QStringList m_rowNames;

    lvtest::SimControl &sim() { return m_core->sim; }
    FFI &live() { return *m_live; }
    FfiModel &model() { return *m_live->ffiModel; }
    std::shared_ptr<lvtest::RecordingPrompts> m_prompts;
    lvtest::RecordingPrompts &dialogs() { return *m_prompts; }
    // Dialog tags are this text followed by a suffix, for example the id and "-waiting-for-image",
    // so the form without braces matters when a tag is looked up.
    QString sid() const { return m_live->sessionId.toString(QUuid::WithoutBraces); }
    reactive::Registry &registry() { return m_remote->registry(); }

    // Sends the event through the core, the way a real one arrives, so it is handled later and the
    // caller has to wait. A failed QCOMPARE here returns from this helper only; the calling test
    // runs on.
    void inject(const QByteArray &text)
    {
        QCOMPARE(m_hooks->event(lvtest::SessionHooks::text(m_live->sessionId).constData(),
                                text.constData()),
                 1);
    }
    // Events are started in arrival order, so once a later marker landed, every event before it
    // has run its branch up to its first wait.
    bool settle()
    {
        // The first call sends "marker-1" and waits until the quality monitor shows just that
        // text, the second sends "marker-2". Tests that expect nothing to happen need this, since
        // otherwise they would pass before their event was even looked at.
        const QString speed = QStringLiteral("marker-%1").arg(++m_markers);
        inject("{\"name\": \"update_quality_status\", \"speed\": \"" + speed.toUtf8() + "\"}");
        return waitFor(
            [&] { return m_live->qualityMonitorModel->data().speedText.value_or("") == speed; });
    }

    // A session object that was never started: its reconnects reach the core without a
    // connection answering them, so nothing but the message boxes moves its state.
    std::unique_ptr<FFI> m_boxes;
    FfiModel &bm() { return *m_boxes->ffiModel; }
    std::shared_ptr<lvtest::RecordingPrompts> m_boxPrompts;
    lvtest::RecordingPrompts &bd() { return *m_boxPrompts; }
    QString bsid() const { return m_boxes->sessionId.toString(QUuid::WithoutBraces); }

    // Ends a reconnect that is still counting down, which could otherwise reach the core during a
    // later test and spoil its count of session_reconnect calls. The recorded dialogs go with it.
    void dropPendingReconnect()
    {
        bm().stopAutoReconnect();
        bd().clear();
    }

    // Builds a window with its own id and kind. The kind is what the window-kind branches depend
    // on, so the tests keep one main, one remote and one file-transfer window.
    std::unique_ptr<WindowContext> window(int id, DesktopType kind, const QString &appType)
    {
        auto context = std::make_unique<WindowContext>(m_facility, id, QStringList());
        context->currentWindowId = id;
        context->currentDesktopType = kind;
        run(context->platformFFI().init(appType));
        return context;
    }

private slots:
    // The order matters: the core and fresh stores come first, then the windows, then the per-peer
    // states, then the sessions with their recorders. start() comes last, so the events of
    // connecting already find their targets in place.
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
        // The stores lie in a temporary directory, so settings saved by another run can't change
        // what a row finds.
        m_hooks->useFreshStores(m_data.path());
        sim().reset();
        QCOMPARE(m_hooks->configure(q("{'frames': {'quality_interval_ms': 0}}").constData()), 0);
        m_main = window(0, DesktopType::main, "main");
        m_remote = window(1, DesktopType::remote, "remote");
        m_files = window(2, DesktopType::fileTransfer, "file transfer");
        m_remote->attachWindow(m_remoteWindow.get());
        // Tab closings asked for in this window are recorded in m_tabs, which is how the
        // switch_back and relay hint tests see that a tab was to be closed.
        m_remote->registry().put<TabCloser>({}, m_tabs);

        // The states are kept in the registry by peer id. The rows dereference the result of
        // find() without a check, so they must be created here, under the same id the session is
        // started with.
        initSharedStates(registry(), m_peer);
        ConnectionTypeState::init(registry(), m_peer);
        m_live = std::make_unique<FFI>(*m_remote);
        // Installed before start(), so that dialogs asked for while connecting are recorded as
        // well.
        m_prompts = lvtest::RecordingPrompts::install(*m_live);
        m_fake->connect(m_live->eventTargets, m_fake, false);
        m_fake->connect(m_remote->globalFFI().eventTargets, m_fake);
        m_live->registerTerminalModel(4, m_terminal);
        // Shares the window and m_fake with m_live but has its own session id and its own
        // recorder, so boxes of one session don't show up among those of the other.
        m_boxes = std::make_unique<FFI>(*m_remote);
        m_boxPrompts = lvtest::RecordingPrompts::install(*m_boxes);
        m_fake->connect(m_boxes->eventTargets, m_fake);
        m_live->start(m_peer); // with the session's own dispatcher
        // start() was given only the peer id, so this confirms that the session built the real
        // dispatcher by itself and that the rows don't exercise some other sink.
        QVERIFY(std::dynamic_pointer_cast<SessionEventDispatcher>(m_live->eventSink()));
        // Settled once the first frame's work has run too: it closes the session's dialogs.
        QVERIFY(waitFor([&] {
            return m_live->imageModel->image().has_value() && model().pi().isSet.value() &&
                   !model().waitForFirstImage().value();
        }));
    }

    void cleanupTestCase()
    {
        // If the setup failed early there may be no session to close. Otherwise it is closed while
        // its window exists, and both sessions are released before the windows they were built on.
        if (m_live)
            run(m_live->close());
        m_live.reset();
        m_boxes.reset();
        m_files.reset();
        m_remote.reset();
        m_main.reset();
    }

    // Each row holds an event, an optional step that puts the state into a known wrong value, and
    // a step that tells whether the event landed. The landed step is polled, so it must give the
    // same answer when it is called again.
    void everyEventLands_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<Step>("prepare");
        QTest::addColumn<Step>("landed");
        const Step none = [](TestSessionEventDispatcher &) {
            return true;
        };
        // Notes the name for everyNameHasARow and puts the none step in place of a missing
        // prepare, because calling an empty std::function throws.
        auto row = [&](const char *name, const char *json, Step landed, Step prepare = {}) {
            m_rowNames << QString::fromLatin1(name);
            QTest::newRow(name) << q(json) << (prepare ? prepare : none) << landed;
        };
        // Compares whole entries, so "receive:5:yo" checks the method, the id and the text in one
        // go.
        auto faked = [](const QString &entry) {
            return [entry](TestSessionEventDispatcher &t) {
                return t.m_fake->log.contains(entry);
            };
        };
        // An absence can only be judged once the event was handled, hence settle() first. filter()
        // matches parts of an entry, so the method name is enough, whatever arguments would
        // follow.
        auto fakedNothing = [](const QString &prefix) {
            return [prefix](TestSessionEventDispatcher &t) {
                return t.settle() && t.m_fake->log.filter(prefix).isEmpty();
            };
        };

        row("msgbox",
            "{'name': 'msgbox', 'type': 'info', 'title': 'Note', 'text': 'hello', "
            "'link': ''}",
            [](TestSessionEventDispatcher &t) {
                return boxIsUp(t.dialogs(), "info", "Note", "hello") &&
                       t.dialogs().last("messageBox").sessionId == t.m_live->sessionId;
            });
        row("toast", "{'name': 'toast', 'text': 'Copied to the clipboard'}",
            [](TestSessionEventDispatcher &t) {
                const auto toast = t.dialogs().last("toast");
                return toast.text == QLatin1String("Copied to the clipboard") &&
                       toast.toast.single && !toast.toast.error && !toast.toast.loading;
            });
        // The session list is JSON text inside a JSON string, which is why the inner quotes are
        // escaped: the handler has to parse it a second time. The name "console" must make it into
        // the dialog.
        row("set_multiple_windows_session",
            "{'name': 'set_multiple_windows_session', 'windows_sessions': "
            "'[{\\\"sid\\\": \\\"1\\\", \\\"name\\\": \\\"console\\\"}]'}",
            [](TestSessionEventDispatcher &t) {
                return t.dialogs().isOpen("chooseWindowsSession") &&
                       t.dialogs().last("chooseWindowsSession").type.contains("console");
            });
        row("peer_info",
            "{'name': 'peer_info', 'version': '1.3.0', 'username': 'probe', 'hostname': "
            "'probe-host', 'platform': 'Linux', 'current_display': '0', 'displays': "
            "'[{\\\"width\\\": 1920, \\\"height\\\": 1080}]', 'features': '{}'}",
            // A peer's information comes with every (re)connection: a call of before is over.
            [](TestSessionEventDispatcher &t) {
                return t.model().pi().hostname == "probe-host" &&
                       t.m_fake->log.contains("onVoiceCallClosed");
            });
        // The added "probe" key marks this list. The display sizes equal those of the peer_info
        // row before it, so without the mark the old list would pass as well.
        row("sync_peer_info",
            "{'name': 'sync_peer_info', 'displays': '[{\\\"width\\\": 1920, \\\"height\\\": "
            "1080, \\\"probe\\\": 1}]'}",
            [](TestSessionEventDispatcher &t) {
                return t.model()
                    .cachedPeerData()
                    .peerInfo.value("displays")
                    .toString()
                    .contains("probe");
            });
        row("sync_platform_additions",
            "{'name': 'sync_platform_additions', 'platform_additions': '{\\\"probe\\\": 1}'}",
            [](TestSessionEventDispatcher &t) {
                return t.model().pi().platformAdditions.contains("probe");
            });
        // One event has to reach three places: the snapshot for a moved tab, the model and the
        // shared state of this peer. The flags come as text, so 'true' has to turn into a real
        // bool.
        row("connection_ready",
            "{'name': 'connection_ready', 'secure': 'true', 'direct': 'false', 'stream_type': "
            "'Relay'}",
            [](TestSessionEventDispatcher &t) {
                return t.model().cachedPeerData().streamType == "Relay" &&
                       t.model().secure() == std::optional<bool>(true) &&
                       ConnectionTypeState::find(t.registry(), t.m_peer)->streamType.value() ==
                           "Relay";
            });
        row("switch_display",
            "{'name': 'switch_display', 'display': '0', 'x': '0', 'y': '0', 'width': '1600', "
            "'height': '900'}",
            [](TestSessionEventDispatcher &t) {
                // The emptiness check guards the index. The width is 1600 where the earlier rows
                // gave 1920, so an unchanged display can't pass.
                return !t.model().pi().displays.isEmpty() &&
                       t.model().pi().displays[0].width == 1600;
            });
        // The cursor and input events land in the session's own models.
        row(
            "cursor_data",
            "{'name': 'cursor_data', 'id': '77', 'hotx': 0, 'hoty': 0, 'width': 1, 'height': 1, "
            "'colors': [1, 2, 3, 255]}",
            [](TestSessionEventDispatcher &t) {
                // One pixel with four colour values makes a 1 x 1 image. It must be the current
                // image, be kept under its id, and be last in the snapshot, from which a moved tab
                // gets its cursors back.
                const CursorModel &cursor = *t.live().cursorModel;
                return cursor.id() == "77" && cursor.imagesById().contains("77") &&
                       cursor.image() &&
                       t.model().cachedPeerData().cursorDataList.last().value("id") == "77";
            },
            [](TestSessionEventDispatcher &t) {
                // Removes the current image, so finding one afterwards shows that this event set
                // it.
                t.live().cursorModel->setImage(std::nullopt);
                return true;
            });
        row(
            "cursor_id", "{'name': 'cursor_id', 'id': '78'}",
            [](TestSessionEventDispatcher &t) {
                // The width of 3 tells the shape of id 78 from the 1 x 1 image of id 77, so a
                // model that took the new id but kept the old picture would fail.
                const CursorModel &cursor = *t.live().cursorModel;
                return cursor.id() == "78" && cursor.image() && cursor.image()->width() == 3 &&
                       t.model()
                               .cachedPeerData()
                               .lastCursorId.value_or(QJsonObject())
                               .value("id") == "78";
            },
            [](TestSessionEventDispatcher &t) {
                // A red 3 x 3 shape already received for the id the event names.
                CursorModel &cursor = *t.live().cursorModel;
                // Four values for each of nine pixels make 36 numbers, the amount a 3 x 3 shape
                // needs.
                QJsonArray red;
                for (int i = 0; i < 9; ++i)
                    red << 255 << 0 << 0 << 255;
                cursor.updateCursorData({{"id", "78"},
                                         {"hotx", "1"},
                                         {"hoty", "1"},
                                         {"width", "3"},
                                         {"height", "3"},
                                         {"colors", red}});
                // Storing the shape may have made it current, so the image is cleared and only the
                // cursor_id event can bring it back.
                cursor.setImage(std::nullopt);
                return true;
            });
        row(
            "cursor_position", "{'name': 'cursor_position', 'x': 10, 'y': 20}",
            [](TestSessionEventDispatcher &t) {
                return t.live().cursorModel->x() == 10 && t.live().cursorModel->y() == 20;
            },
            [](TestSessionEventDispatcher &t) {
                // A position far from the event's 10, 20, so a value left by an earlier event
                // can't be taken for the result.
                t.live().cursorModel->setX(-10000);
                t.live().cursorModel->setY(-10000);
                return true;
            });
        row("clipboard", "{'name': 'clipboard', 'content': 'copied on the peer'}",
            [](TestSessionEventDispatcher &) {
                return QGuiApplication::clipboard()->text() == "copied on the peer";
            });
        row("permission", "{'name': 'permission', 'audio': 'false'}",
            [](TestSessionEventDispatcher &t) {
                return t.model().permissions().value("audio", true) == false;
            });
        row("chat_client_mode", "{'name': 'chat_client_mode', 'text': 'hi'}",
            faked("receive:99:hi"));
        row("chat_server_mode", "{'name': 'chat_server_mode', 'id': '5', 'text': 'yo'}",
            faked("receive:5:yo"));
        row("terminal_response", "{'name': 'terminal_response', 'terminal_id': 4}",
            [](TestSessionEventDispatcher &t) { return t.m_terminal->responses == 1; });
        row("file_dir", "{'name': 'file_dir'}", faked("receiveFileDir"));
        row("empty_dirs", "{'name': 'empty_dirs'}", faked("receiveEmptyDirs"));
        row("job_progress", "{'name': 'job_progress'}", faked("tryUpdateJobProgress"));
        // With jobDone at index 0 and refreshAll at 1 the row lands. The search for refreshAll
        // starts at jobDone, so a refresh logged earlier doesn't count, and a missing jobDone
        // gives -1 and keeps the row waiting.
        row("job_done", "{'name': 'job_done'}", [](TestSessionEventDispatcher &t) {
            const int done = int(t.m_fake->log.indexOf("jobDone"));
            return done >= 0 && t.m_fake->log.indexOf("refreshAll", done) > done;
        });
        row("job_error", "{'name': 'job_error'}", faked("handleJobError"));
        row("override_file_confirm", "{'name': 'override_file_confirm'}",
            faked("postOverrideFileConfirm"));
        row("load_last_job", "{'name': 'load_last_job'}", faked("loadLastJob"));
        row("update_folder_files", "{'name': 'update_folder_files'}", faked("updateFolderFiles"));
        row("add_connection", "{'name': 'add_connection'}", faked("addConnection"));
        row("on_client_remove", "{'name': 'on_client_remove'}", faked("onClientRemove"));
        row("update_quality_status", "{'name': 'update_quality_status', 'fps': '{\\\"0\\\": 30}'}",
            [](TestSessionEventDispatcher &t) {
                return t.live().qualityMonitorModel->data().fpsText.has_value();
            });
        row("update_block_input_state", "{'name': 'update_block_input_state', 'input_state': 'on'}",
            [](TestSessionEventDispatcher &t) {
                return BlockInputState::find(t.registry(), t.m_peer)->value();
            });
        // The state may well be empty already, so it is set to "stale" first; an empty value
        // afterwards then proves that the event was handled.
        row(
            "update_privacy_mode", "{'name': 'update_privacy_mode'}",
            [](TestSessionEventDispatcher &t) {
                return PrivacyModeState::find(t.registry(), t.m_peer)->value().isEmpty();
            },
            [](TestSessionEventDispatcher &t) {
                PrivacyModeState::find(t.registry(), t.m_peer)->set("stale");
                return true;
            });
        row("show_elevation", "{'name': 'show_elevation', 'show': 'true'}",
            faked("setShowElevation:1"));
        // The event carries the bare tag "probe" while the dialog is open under the session id
        // plus "-probe", so the handler has to add the prefix to find it.
        row(
            "cancel_msgbox", "{'name': 'cancel_msgbox', 'tag': 'probe'}",
            [](TestSessionEventDispatcher &t) { return !t.dialogs().isOpen(t.sid() + "-probe"); },
            [](TestSessionEventDispatcher &t) {
                t.dialogs().open << t.sid() + "-probe"
                                 << "other";
                return true;
            });
        // Two effects are needed: the core is asked to switch sides, and the tab of this peer is
        // closed.
        row("switch_back", "{'name': 'switch_back', 'peer_id': '700100200'}",
            [](TestSessionEventDispatcher &t) {
                return !t.sim().allCalls("session_switch_sides").isEmpty() &&
                       t.m_tabs->closed.contains(std::optional<QString>("700100200"));
            });
        row("portable_service_running", "{'name': 'portable_service_running', 'running': 'true'}",
            [](TestSessionEventDispatcher &t) { return t.live().elevationModel->running; });
        row("on_url_scheme_received",
            "{'name': 'on_url_scheme_received', 'url': ' https://example.invalid/a '}",
            [](TestSessionEventDispatcher &t) {
                // The row looks for no visible effect of the URL, so landing means that after
                // settle() no log line mentions the event, neither as failed nor as unhandled. The
                // spaces around the address must not make it fail.
                return t.settle() && t.m_log->lines().filter("on_url_scheme_received").isEmpty();
            });
        row("on_voice_call_waiting", "{'name': 'on_voice_call_waiting'}",
            faked("onVoiceCallWaiting"));
        row("on_voice_call_started", "{'name': 'on_voice_call_started'}",
            faked("onVoiceCallStarted"));
        row("on_voice_call_closed", "{'name': 'on_voice_call_closed'}", faked("onVoiceCallClosed"));
        row("on_voice_call_incoming", "{'name': 'on_voice_call_incoming'}",
            faked("onVoiceCallIncoming"));
        row("update_voice_call_state", "{'name': 'update_voice_call_state', 'client': '{}'}",
            faked("updateVoiceCallState"));
        row("fingerprint", "{'name': 'fingerprint', 'fingerprint': 'ab:cd'}",
            [](TestSessionEventDispatcher &t) {
                return FingerprintState::find(t.registry(), t.m_peer)->value() == "ab:cd";
            });
        row("plugin_manager", "{'name': 'plugin_manager'}", faked("handleManagerEvent"));
        row("plugin_event", "{'name': 'plugin_event', 'content': '{}'}",
            [](TestSessionEventDispatcher &t) {
                // A box the plug-in raises goes to this session's router.
                return t.m_fake->log.contains("handlePluginEvent") &&
                       boxIsUp(t.dialogs(), "info", "Plugin", "from a plug-in");
            });
        row("plugin_reload", "{'name': 'plugin_reload'}", faked("handleReloading"));
        row("plugin_option", "{'name': 'plugin_option'}", faked("handleOption"));
        // Only the main window updates the address book.
        row("sync_peer_hash_password_to_personal_ab",
            "{'name': 'sync_peer_hash_password_to_personal_ab', 'id': '1', 'hash': 'h'}",
            fakedNothing("changePersonalHashPassword"));
        row("cm_file_transfer_log", "{'name': 'cm_file_transfer_log'}", faked("onFileTransferLog"));
        // The model's mode is emptied while the core is given "map". Finding "map" in the model
        // afterwards therefore means that handling the event filled it in again.
        row(
            "sync_peer_option", "{'name': 'sync_peer_option', 'k': 'keyboard_mode', 'v': 'map'}",
            [](TestSessionEventDispatcher &t) {
                return t.live().inputModel->keyboardMode() == "map";
            },
            [](TestSessionEventDispatcher &t) {
                t.live().inputModel->setKeyboardMode({});
                lvtest::await(t.m_core->bridge->sessionSetKeyboardMode(t.live().sessionId, "map"));
                return true;
            });
        row(
            "follow_current_display", "{'name': 'follow_current_display', 'display_idx': '0'}",
            [](TestSessionEventDispatcher &t) {
                // Exactly one more call than at the mark: following the display must switch once,
                // not twice.
                return t.sim().allCalls("session_switch_display").size() == t.m_mark + 1;
            },
            [](TestSessionEventDispatcher &t) {
                t.m_mark = int(t.sim().allCalls("session_switch_display").size());
                return true;
            });
        row("use_texture_render", "{'name': 'use_texture_render', 'v': 'Y'}",
            [](TestSessionEventDispatcher &t) {
                return t.live().imageModel->useTextureRender && t.model().rendererSwitched();
            });
        // These names belong to the dispatcher's table but have no effect to look for. The row
        // checks that they are not reported as unhandled, which is what sets them apart from an
        // unknown name.
        for (const char *ignored : {"selected_files", "send_emptry_dirs"}) {
            m_rowNames << QString::fromLatin1(ignored);
            QTest::newRow(ignored)
                << QByteArray("{\"name\": \"") + ignored + "\"}" << none
                << Step([](TestSessionEventDispatcher &t) {
                       return t.settle() && t.m_log->lines().filter("fixed branch").isEmpty();
                   });
        }
        row("record_status", "{'name': 'record_status', 'start': 'true'}",
            [](TestSessionEventDispatcher &t) { return t.live().recordingModel->recording(); });
        row("printer_request", "{'name': 'printer_request', 'id': 1, 'path': 'x'}",
            faked("handlePrinterRequest"));
        row("screenshot", "{'name': 'screenshot', 'msg': ''}", faked("handleScreenshot"));
        row(
            "exit_relative_mouse_mode", "{'name': 'exit_relative_mouse_mode'}",
            [](TestSessionEventDispatcher &t) {
                // The held modifiers are released at the peer before the mode is left.
                return !t.live().inputModel->relativeMouseMode().value() &&
                       t.sim().allCalls("session_input_key").size() >= t.m_mark + 8;
            },
            [](TestSessionEventDispatcher &t) {
                // The calls are counted before the mode is turned on, so the eight or more that
                // the landed step wants can't be key calls of earlier rows.
                t.m_mark = int(t.sim().allCalls("session_input_key").size());
                t.live().inputModel->relativeMouseMode().set(true);
                return true;
            });
    }
    // Prepares, injects and then polls until the row's effect shows. The log has to be captured
    // before the event is sent, because a handler that fails only leaves a line there.
    void everyEventLands()
    {
        QFETCH(QByteArray, event);
        QFETCH(Step, prepare);
        QFETCH(Step, landed);
        lvtest::LogCapture log("lumivane.session");
        m_log = &log;
        QVERIFY(prepare(*this));
        inject(event);
        QVERIFY(waitFor([&] { return landed(*this); }));
        // A row may land although some part of the handling failed, so the log is checked as well:
        // no failure line, and no line about an unhandled name.
        QCOMPARE(log.lines().filter(" failed: "), QStringList());
        QCOMPARE(log.lines().filter("fixed branch"), QStringList());
        m_log = nullptr;
        // The dialogs and the log are shared by all rows, so they are emptied here; otherwise an
        // entry from this row could satisfy the next one.
        dialogs().dismissAll();
        m_fake->log.clear();
    }

    void toastsFollowTheirType_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("info text for the default time")
            << q("{'name': 'toast', 'text': 'Saved'}") << false << false << 2000;
        QTest::newRow("error type is red")
            << q("{'name': 'toast', 'type': 'custom-error', 'text': 'Failed', 'dur_msec': 5000}")
            << false << true << 5000;
        QTest::newRow("empty text is a spinner")
            << q("{'name': 'toast', 'text': '', 'dur_msec': 700}") << true << false << 700;
        // A missing text counts the same as an empty one, and a missing duration gives 2000 ms.
        QTest::newRow("absent text is a spinner")
            << q("{'name': 'toast'}") << true << false << 2000;
        // 99999999999 doesn't fit an int, whose largest value is 2147483647. It has to end up at
        // that value and not wrap round to some short or negative time.
        QTest::newRow("a duration past any timer is capped")
            << q("{'name': 'toast', 'text': 'Long', 'dur_msec': 99999999999}") << false << false
            << INT_MAX;
    }
    void toastsFollowTheirType()
    {
        QFETCH(QByteArray, event);
        QFETCH(bool, loading);
        QFETCH(bool, error);
        QFETCH(int, durationMs);
        const int before = dialogs().count("toast");
        // Called directly and not through the core, so the toast is recorded when the call returns
        // and the count can be compared at once.
        model().handleToast(QJsonDocument::fromJson(event).object());
        QCOMPARE(dialogs().count("toast"), before + 1);
        const ToastPrompt toast = dialogs().last("toast").toast;
        QCOMPARE(toast.loading, loading);
        QCOMPARE(toast.error, error);
        QCOMPARE(toast.durationMs, durationMs);
        // Text and spinner exclude each other: a loading toast has no text and any other toast has
        // some.
        QVERIFY(toast.text.isEmpty() == loading);
        // Every session toast closes on a click; a text toast replaces the session's last one.
        QVERIFY(toast.closeOnClick);
        QCOMPARE(toast.single, !loading);
    }

    // Both lists are sorted and compared whole, so a name without a row, a row without a name and
    // a name listed twice all fail. The fixed count makes a change of the table show up here, to
    // be followed by a new row above.
    void everyNameHasARow()
    {
        QCOMPARE(SessionEventDispatcher::eventNames().size(), 55);
        QStringList names = SessionEventDispatcher::eventNames();
        QStringList rows = m_rowNames;
        names.sort();
        rows.sort();
        QCOMPARE(rows, names);
    }

    void unknownNamesAreLogged_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("line");
        QTest::newRow("outside the table")
            << q("{'name': 'no_such_event'}")
            << "Event is not handled in the fixed branch: no_such_event";
        // A missing name is read as an empty one, so the expected line ends right after the colon
        // and its space.
        QTest::newRow("without a name")
            << q("{'text': 'x'}") << "Event is not handled in the fixed branch: ";
    }
    void unknownNamesAreLogged()
    {
        QFETCH(QByteArray, event);
        QFETCH(QString, line);
        lvtest::LogCapture log("lumivane.session");
        inject(event);
        QVERIFY(settle());
        // Compares the whole list, so the event has to be logged exactly once and the marker sent
        // by settle() must not be logged at all.
        QCOMPARE(log.linesStartingWith("Event is not handled"), QStringList{line});
    }

    // Each row has a known event name but one value of the wrong type or form, such as 'five' for
    // a chat id. The handler has to fail on it and must not carry on with a default.
    void aBadKeyFailsThatEventOnly_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::newRow("clipboard content not a text") << q("{'name': 'clipboard', 'content': 5}");
        QTest::newRow("chat id not a number")
            << q("{'name': 'chat_server_mode', 'id': 'five', 'text': 'x'}");
        QTest::newRow("display index not decimal")
            << q("{'name': 'follow_current_display', 'display_idx': 'one'}");
        QTest::newRow("view-only not a bool")
            << q("{'name': 'sync_peer_option', 'k': 'view-only', 'v': 'yes'}");
        QTest::newRow("toast duration not an integer")
            << q("{'name': 'toast', 'text': 'x', 'dur_msec': '2s'}");
        QTest::newRow("cursor id not a text") << q("{'name': 'cursor_id', 'id': 5}");
        QTest::newRow("url not a text") << q("{'name': 'on_url_scheme_received', 'url': 1}");
    }
    void aBadKeyFailsThatEventOnly()
    {
        QFETCH(QByteArray, event);
        // The values an event of these rows could have changed are noted first and compared at the
        // end, so a handler that applied part of the event before it failed is caught.
        QGuiApplication::clipboard()->setText("kept");
        const QString cursorId = live().cursorModel->id();
        const bool viewOnly = model().viewOnly();
        const int display = model().pi().currentDisplay;
        lvtest::LogCapture log("lumivane.session");
        inject(event);
        QVERIFY(settle()); // the next event is handled as usual
        const QString name = QJsonDocument::fromJson(event).object().value("name").toString();
        // The failure must be logged once, under the event's own name, which is taken from the
        // event itself so that one check serves all rows.
        QCOMPARE(log.linesStartingWith("session event " + name + " failed: ").size(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        QCOMPARE(live().cursorModel->id(), cursorId);
        QCOMPARE(model().viewOnly(), viewOnly);
        QCOMPARE(model().pi().currentDisplay, display);
        // Matches any entry that contains "receive", so a chat message delivered in spite of its
        // bad id would show.
        QVERIFY(m_fake->log.filter("receive").isEmpty());
    }

    // The same event is given to windows of different kinds. The hash is passed on only in the
    // main window and only when it is present, and a file-transfer window doesn't start recording.
    void windowKindBranches_data()
    {
        QTest::addColumn<int>("window"); // 0 main, 2 file transfer
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QStringList>("landed");
        QTest::addColumn<bool>("recording");
        QTest::newRow("address book hash in the main window")
            << 0 << q("{'name': 'sync_peer_hash_password_to_personal_ab', 'id': '9', 'hash': 'h'}")
            << QStringList{"changePersonalHashPassword:9:h"} << false;
        QTest::newRow("address book hash without the hash")
            << 0 << q("{'name': 'sync_peer_hash_password_to_personal_ab', 'id': '9'}")
            << QStringList() << false;
        QTest::newRow("address book hash in a file-transfer window")
            << 2 << q("{'name': 'sync_peer_hash_password_to_personal_ab', 'id': '9', 'hash': 'h'}")
            << QStringList() << false;
        QTest::newRow("record status in a file-transfer window")
            << 2 << q("{'name': 'record_status', 'start': 'true'}") << QStringList() << false;
        QTest::newRow("chat without text delivers an empty text")
            << 2 << q("{'name': 'chat_client_mode'}") << QStringList{"receive:99:"} << false;
    }
    void windowKindBranches()
    {
        QFETCH(int, window);
        QFETCH(QByteArray, event);
        QFETCH(QStringList, landed);
        QFETCH(bool, recording);
        WindowContext &context = window == 0 ? *m_main : *m_files;
        // Each row has its own recorder and session, so the log can be compared as a whole list
        // and shows calls that should not have been made as well as the expected ones.
        auto fake = std::make_shared<FakeTargets>();
        FFI ffi(context);
        fake->connect(ffi.eventTargets, fake);
        fake->connect(context.globalFFI().eventTargets, fake);
        const auto dispatcher = ffi.ffiModel->startEventListener(ffi.sessionId, "700100300");
        // The dispatcher is called directly and run() waits for its task to finish, so unlike the
        // injected events this needs no marker.
        run(dispatcher->handleEvent(QJsonDocument::fromJson(event).object()));
        QCOMPARE(fake->log, landed);
        QCOMPARE(ffi.recordingModel->recording(), recording);
        // The window lives on after this row, so its targets are emptied again and don't keep
        // pointing at this row's recorder.
        context.globalFFI().eventTargets = SessionEventTargets();
    }

    // A dispatcher can outlive its session object, for example while an event is still on its way.
    // It then has to drop events of three sorts, one for another area, a message box and a state
    // change, without any call or log line.
    void aGoneSessionObjectTakesNothing()
    {
        auto ffi = std::make_unique<FFI>(*m_files);
        auto fake = std::make_shared<FakeTargets>();
        fake->connect(ffi->eventTargets, fake);
        const auto dispatcher = ffi->ffiModel->startEventListener(ffi->sessionId, "700100400");
        // The dispatcher is still held here, so from now on it must not touch the session it was
        // made for.
        ffi.reset();
        lvtest::LogCapture log("lumivane.session");
        for (const char *event : {"{'name': 'file_dir'}", "{'name': 'msgbox', 'type': 'error'}",
                                  "{'name': 'permission', 'keyboard': 'false'}"})
            run(dispatcher->handleEvent(QJsonDocument::fromJson(q(event)).object()));
        QVERIFY(fake->log.isEmpty());
        QVERIFY(log.lines().isEmpty());
    }

    // The terminal is registered under 4, and both the number 4 and the text "4" must find it.
    // "four" and a missing id are taken as 0, where nothing is registered, so the count stays 0.
    void routeTerminalResponse_data()
    {
        QTest::addColumn<QJsonValue>("terminalId");
        QTest::addColumn<int>("responses");
        QTest::newRow("integer") << QJsonValue(4) << 1;
        QTest::newRow("decimal text") << QJsonValue("4") << 1;
        QTest::newRow("unregistered") << QJsonValue(5) << 0;
        QTest::newRow("not a number is terminal 0") << QJsonValue("four") << 0;
        QTest::newRow("missing is terminal 0") << QJsonValue() << 0;
    }
    void routeTerminalResponse()
    {
        QFETCH(QJsonValue, terminalId);
        QFETCH(int, responses);
        FFI ffi(*m_files);
        auto terminal = std::make_shared<ResponseCountingTerminal>();
        ffi.registerTerminalModel(4, terminal);
        QJsonObject evt{{"name", "terminal_response"}};
        // A null value in the row means that the key is left out altogether, which is not the same
        // as sending a null.
        if (!terminalId.isNull())
            evt.insert("terminal_id", terminalId);
        ffi.routeTerminalResponse(evt);
        QCOMPARE(terminal->responses, responses);
    }

    // ---- State handlers ----

    void permissions_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<bool>("relativeLeft");
        QTest::newRow("keyboard denied, clipboard granted")
            << q("{'name': 'permission', 'keyboard': 'false', 'clipboard': 'true'}") << false
            << false << true << false;
        QTest::newRow("only the clipboard listed keeps the keyboard")
            << q("{'name': 'permission', 'clipboard': 'false'}") << false << true << false << false;
        QTest::newRow("losing the keyboard leaves relative mouse mode")
            << q("{'name': 'permission', 'keyboard': 'false'}") << true << false << true << true;
        QTest::newRow("any text but true denies")
            << q("{'name': 'permission', 'keyboard': 'True'}") << true << false << true << true;
    }
    void permissions()
    {
        QFETCH(QByteArray, event);
        QFETCH(bool, relative);
        QFETCH(bool, keyboard);
        QFETCH(bool, clipboard);
        QFETCH(bool, relativeLeft);
        // Each row starts from an empty map, an enabled keyboard and a chosen mouse mode, because
        // the live session keeps whatever the row before it set.
        model().setPermissions({});
        KeyboardEnabledState::find(registry(), m_peer)->set(true);
        live().inputModel->relativeMouseMode().set(relative);
        m_fake->log.clear();
        const int toasts = dialogs().count("toast");
        inject(event);
        QVERIFY(settle());
        QCOMPARE(model().keyboard(), keyboard);
        QCOMPARE(model().permissions().value("clipboard", true), clipboard);
        // The event's own "name" key is no permission and must not get into the map along with the
        // others.
        QVERIFY(!model().permissions().contains("name"));
        QCOMPARE(KeyboardEnabledState::find(registry(), m_peer)->value(), keyboard);
        // The snapshot a moved tab takes is the same map.
        QCOMPARE(*model().cachedPeerData().permissions, model().permissions());
        // Losing the keyboard with the mode on gives true && !true, so the mode is off. Denying it
        // with the mode already off gives false as well, but then no toast may be shown.
        QCOMPARE(live().inputModel->relativeMouseMode().value(), relative && !relativeLeft);
        QCOMPARE(dialogs().count("toast") > toasts, relativeLeft);
        // Puts the shared session back, since a denied keyboard or a mode left on would change
        // what later tests see.
        live().inputModel->relativeMouseMode().set(false);
        model().setPermissions({});
    }

    // A change of the shown displays moves the picture: relative mouse mode's pointer lock is
    // computed again, and only while the mode is on.
    void displayChangeRecentresThePointerLock_data()
    {
        // The rows build on each other. The first two change the width to 1600 and then to 1700,
        // and the third gives 1700 again with the mode on, so nothing is recomputed. Run alone,
        // the third row would no longer test "same displays".
        QTest::addColumn<bool>("relative");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("recentred");
        QTest::newRow("relative mode on") << true << 1600 << true;
        QTest::newRow("relative mode off") << false << 1700 << false;
        QTest::newRow("same displays again") << true << 1700 << false;
    }
    void displayChangeRecentresThePointerLock()
    {
        QFETCH(bool, relative);
        QFETCH(int, width);
        QFETCH(bool, recentred);
        lv::Display shown;
        shown.width = width;
        shown.height = 900;
        bm().pi().displays = {shown};
        bm().pi().currentDisplay = 0;
        // m_boxes has the recorder as its input target, so the mode is set on the recorder and not
        // on the session's own input model.
        m_fake->relative = relative;
        m_fake->log.clear();
        run(bm().updateCurDisplay(m_boxes->sessionId));
        QCOMPARE(m_fake->log.contains("updatePointerLockCenter"), recentred);
        m_fake->relative = false;
    }

    void privacyModeState_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("implKey");
        QTest::addColumn<QString>("state");
        QTest::newRow("off") << false << QString() << QString();
        // When the mode is on but no implementation was named, the state falls back to
        // "privacy_mode_impl_mag". It must not stay empty, because empty stands for off.
        QTest::newRow("on without a stored implementation")
            << true << QString() << QStringLiteral("privacy_mode_impl_mag");
        QTest::newRow("on with its implementation")
            << true << QStringLiteral("privacy_mode_impl_virtual_display")
            << QStringLiteral("privacy_mode_impl_virtual_display");
    }
    void privacyModeState()
    {
        QFETCH(bool, on);
        QFETCH(QString, implKey);
        QFETCH(QString, state);
        auto &bind = m_remote->platformFFI().ffiBind();
        // The core is switched first because updatePrivacyMode() gets no value passed in; it has
        // to find out the state by itself.
        lvtest::await(bind.sessionTogglePrivacyMode(live().sessionId, implKey, on));
        // A value that no row expects, so even the row that ends empty shows that the state was
        // written.
        PrivacyModeState::find(registry(), m_peer)->set("before");
        run(model().updatePrivacyMode(live().sessionId, m_peer));
        QCOMPARE(PrivacyModeState::find(registry(), m_peer)->value(), state);
        // The core's own "update_privacy_mode" comes to the same.
        QVERIFY(settle());
        QCOMPARE(PrivacyModeState::find(registry(), m_peer)->value(), state);
        // Turns privacy mode off again, so the next row and the later tests don't start with it
        // on.
        lvtest::await(bind.sessionTogglePrivacyMode(live().sessionId, QString(), false));
    }

    // A current display of -1 stands for all displays shown. The peer's request to follow display
    // 0 must then leave the value, send no switch to the core and emit no change signal.
    void followCurrentDisplayWhileAllDisplaysShownChangesNothing()
    {
        model().pi().currentDisplay = -1;
        const int calls = int(sim().allCalls("session_switch_display").size());
        int notified = 0;
        const auto c = connect(&model(), &FfiModel::changed, this, [&] { ++notified; });
        run(model().handleFollowCurrentDisplay(eventObj("{'display_idx': '0'}"), live().sessionId,
                                               m_peer));
        disconnect(c);
        QCOMPARE(model().pi().currentDisplay, -1);
        QCOMPARE(notified, 0);
        QCOMPARE(int(sim().allCalls("session_switch_display").size()), calls);
        // Later tests expect a single shown display again.
        model().pi().currentDisplay = 0;
    }

    void viewOnlyFollowsThePeerVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("taken");
        // The two versions lie on either side of the limit: 1.1.9 must be ignored and 1.2.0 is the
        // first tried that is followed.
        QTest::newRow("1.1.9 is too old") << "1.1.9" << false;
        QTest::newRow("1.2.0") << "1.2.0" << true;
    }
    void viewOnlyFollowsThePeerVersion()
    {
        QFETCH(QString, version);
        QFETCH(bool, taken);
        const QString kept = model().pi().version;
        model().pi().version = version;
        // Starts at false, because taking view-only also turns the display of the remote cursor
        // on; a true left from before would hide a missing change.
        ShowRemoteCursorState::find(registry(), m_peer)->set(false);
        model().handleSyncPeerOption(eventObj("{'k': 'view-only', 'v': true}"), m_peer);
        QCOMPARE(model().viewOnly(), taken);
        QCOMPARE(ShowRemoteCursorState::find(registry(), m_peer)->value(), taken);
        // Both the mode and the peer's version belong to the shared session, so they are put back
        // for the tests that follow.
        model().setViewOnly(m_peer, false);
        model().pi().version = kept;
    }

    void renderPathSwitchShowsTheWaitingBoxWithoutThePassword()
    {
        // Makes a second last 10 ms for the timers here, so waiting for the image timer takes no
        // real seconds.
        lvtest::ShortSeconds seconds(10);
        // Ends the first-image phase by hand, so that the box seen further down comes from the
        // change of renderer.
        model().waitForFirstImage().set(false);
        const int passwords = int(sim().allCalls("session_input_os_password").size());
        const int shown = int(sim().allCalls("session_on_waiting_for_image_dialog_show").size());
        // Frames keep the first-image phase ending; hold them so the box stays.
        QCOMPARE(m_hooks->pause(lvtest::SessionHooks::text(live().sessionId).constData(), 1), 0);
        // The frames already posted, and the first-frame work they start, are handled first.
        QVERIFY(sim().settle());
        // Called directly, so the box and its flag can be checked at once, without waiting.
        model().handleUseTextureRender(eventObj("{'v': ''}"), live().sessionId);
        QVERIFY(dialogs().isOpen(sid() + "-waiting-for-image"));
        QVERIFY(model().waitForImageDialogShow().value());
        // The timer has to be gone before the password count means anything; while it was still
        // running, an unwanted password could yet be sent. The wait after it confirms that the
        // core was told about the box.
        QVERIFY(waitFor([&] { return !model().waitForImageTimer(); }));
        QVERIFY(waitFor([&] {
            return sim().allCalls("session_on_waiting_for_image_dialog_show").size() > shown;
        }));
        QCOMPARE(int(sim().allCalls("session_input_os_password").size()), passwords);

        // The same box from the router does send the empty password once its timer fires.
        model().setRendererSwitched(false);
        model().handleMsgBox(eventObj("{'type': 'success', 'title': 'Successful', 'text': "
                                      "'Connected, waiting for image...', 'link': ''}"),
                             live().sessionId);
        QVERIFY(waitFor(
            [&] { return sim().allCalls("session_input_os_password").size() == passwords + 1; }));
        // The password is the argument after the session id. It has to be empty, so the call sends
        // no real password.
        QCOMPARE(sim().lastCall("session_input_os_password").at(1).toString(), QString());
        // Lets the frames come again, and the next one closes the box. Without this the live
        // session would stay without a picture for the rest of the run.
        QCOMPARE(m_hooks->pause(lvtest::SessionHooks::text(live().sessionId).constData(), 0), 0);
        QVERIFY(waitFor([&] { return !dialogs().isOpen(sid() + "-waiting-for-image"); }));
    }

    // ---- Message boxes ----

    void msgBoxRouting_data()
    {
        using R = FfiModel::MsgBoxRoute;
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("route");
        const QString waiting = "Connected, waiting for image...";
        QTest::newRow("wrong password") << "re-input-password"
                                        << ""
                                        << "" << int(R::wrongPassword);
        QTest::newRow("second factor") << "input-2fa"
                                       << ""
                                       << "" << int(R::input2Fa);
        QTest::newRow("password") << "input-password"
                                  << ""
                                  << "" << int(R::inputPassword);
        QTest::newRow("os login") << "session-login"
                                  << ""
                                  << "" << int(R::sessionLogin);
        // A relay-hint box that also carries the waiting text still goes by its type, so the types
        // are looked at before the texts.
        QTest::newRow("os re-login") << "session-re-login"
                                     << ""
                                     << "" << int(R::sessionLogin);
        QTest::newRow("os login and password") << "session-login-password"
                                               << ""
                                               << "" << int(R::sessionLoginPassword);
        QTest::newRow("terminal admin") << "terminal-admin-login"
                                        << ""
                                        << "" << int(R::terminalAdminLogin);
        QTest::newRow("terminal admin and password") << "terminal-admin-login-password"
                                                     << ""
                                                     << "" << int(R::terminalAdminLoginPassword);
        QTest::newRow("restarting") << "restarting"
                                    << ""
                                    << "" << int(R::restarting);
        QTest::newRow("wait for accept") << "wait-remote-accept-nook"
                                         << ""
                                         << "" << int(R::waitRemoteAccept);
        QTest::newRow("uac") << "on-uac"
                             << ""
                             << "" << int(R::onBlock);
        QTest::newRow("foreground elevated") << "on-foreground-elevated"
                                             << ""
                                             << "" << int(R::onBlock);
        QTest::newRow("wait uac") << "wait-uac"
                                  << ""
                                  << "" << int(R::waitUac);
        QTest::newRow("elevation error") << "elevation-error"
                                         << ""
                                         << "" << int(R::elevationError);
        QTest::newRow("relay hint") << "relay-hint"
                                    << ""
                                    << "" << int(R::relayHint);
        QTest::newRow("relay hint 2") << "relay-hint2"
                                      << ""
                                      << "" << int(R::relayHint);
        // Both the type and the text would match here; the type has to be tried first, or the
        // relay question would never be asked.
        QTest::newRow("a type row wins over the waiting text")
            << "relay-hint"
            << "" << waiting << int(R::relayHint);
        QTest::newRow("waiting for image") << "success"
                                           << "Successful" << waiting << int(R::waitingForImage);
        // Between the two later checks the text comes before the title, so this one is a waiting
        // box even though its title names the privacy mode.
        QTest::newRow("waiting text wins over the privacy title")
            << "info"
            << "Privacy mode" << waiting << int(R::waitingForImage);
        QTest::newRow("privacy mode") << "error"
                                      << "Privacy mode"
                                      << "failed" << int(R::privacyFailed);
        QTest::newRow("connection error") << "error"
                                          << "Connection Error"
                                          << "Reset by peer" << int(R::general);
        // A longer type that only begins like a known one isn't treated as that type and gets the
        // general box.
        QTest::newRow("types are exact") << "input-password-x"
                                         << ""
                                         << "" << int(R::general);
    }
    void msgBoxRouting()
    {
        QFETCH(QString, type);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, route);
        // The route is worked out from the three texts alone, with no session involved. It is
        // compared as int because that is the type of the data column.
        QCOMPARE(int(FfiModel::routeMsgBox(type, title, text)), route);
    }

    // Any one of three things is enough to leave the mode: the connection error title, the
    // restarting type or a type that marks an error. In the third row, "custom-error" with the
    // title "Oops", only the type can decide.
    void errorBoxesLeaveRelativeMouseMode_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<bool>("left");
        QTest::newRow("connection error title")
            << q("{'type': 'info', 'title': 'Connection Error', 'text': 'x'}") << true;
        QTest::newRow("restarting")
            << q("{'type': 'restarting', 'title': 'Restarting', 'text': 'x'}") << true;
        QTest::newRow("an error type")
            << q("{'type': 'custom-error', 'title': 'Oops', 'text': 'x'}") << true;
        QTest::newRow("plain info") << q("{'type': 'info', 'title': 'Note', 'text': 'x'}") << false;
    }
    void errorBoxesLeaveRelativeMouseMode()
    {
        QFETCH(QByteArray, event);
        QFETCH(bool, left);
        m_fake->log.clear();
        bm().handleMsgBox(QJsonDocument::fromJson(event).object(), m_boxes->sessionId);
        QCOMPARE(m_fake->log.contains("setRelativeMouseMode:0"), left);
        bd().clear();
        // Handling a box can change the delay, so it is set back to the starting value of one
        // second for the next row.
        bm().setReconnectDelay(1);
    }

    void retryingBoxesDoubleTheirDelay()
    {
        // A second lasts 5 ms here, which is why the timer interval is compared with the countdown
        // times 5.
        lvtest::ShortSeconds seconds(5);
        bm().setReconnectDelay(1);
        const QJsonObject retry = eventObj("{'type': 'error', 'title': 'Connection Error', 'text': "
                                           "'Reset by peer', 'link': '', 'hasRetry': 'true'}");
        const QJsonObject plain =
            eventObj("{'type': 'error', 'title': 'Connection Error', 'text': 'Reset by peer'}");
        auto reconnects = [&] {
            return int(sim().allCalls("session_reconnect").size());
        };
        // Shows one box and follows it to its end. A countdown of 0 stands for a box without
        // retry: no timer may run and the delay goes back to 1. A failed check inside returns from
        // this lambda only.
        auto boxWith = [&](const QJsonObject &box, int countdown, int reconnectsAfter) {
            const int before = reconnects();
            bm().handleMsgBox(box, m_boxes->sessionId);
            QVERIFY(waitFor([&] { return bm().reconnectTimer() || countdown == 0; }));
            if (countdown == 0) {
                QVERIFY(waitFor([&] { return bm().reconnectDelay() == 1; }));
                QVERIFY(!bm().reconnectTimer());
                return;
            }
            // The box counts down from the delay it was armed with.
            QCOMPARE(bm().reconnectTimer()->interval(), countdown * 5);
            QVERIFY(boxIsUp(bd(), "error", "Connection Error", "Reset by peer"));
            const auto shown = bd().last("messageBox").box;
            QVERIFY(shown.reconnect); // the box offers Reconnect
            QCOMPARE(shown.reconnectTimeout, std::optional<int>(countdown));
            QVERIFY(waitFor([&] { return reconnects() == before + reconnectsAfter; }));
            // The second argument tells whether a relay is forced, and an automatic reconnect must
            // not force one.
            QCOMPARE(sim().lastCall("session_reconnect").at(1).toBool(), false);
            QCOMPARE(bd().open, QStringList{"loading"}); // "Connecting..." now
            QCOMPARE(bd().last("loading").text, QString("Connecting..."));
        };
        // Each retry uses the current delay and then doubles it: 1, 2 and 4 seconds, which leaves
        // 8 for the next. The plain box puts it back to 1, so the last retry counts down from 1
        // again.
        boxWith(retry, 1, 1);
        boxWith(retry, 2, 1);
        boxWith(retry, 4, 1);
        QCOMPARE(bm().reconnectDelay(), 8);
        boxWith(plain, 0, 0);
        boxWith(retry, 1, 1);

        // However long the peer stays away, the delay stops growing at an hour.
        bm().setReconnectDelay(2500);
        bm().handleMsgBox(retry, m_boxes->sessionId);
        QVERIFY(waitFor([&] { return bm().reconnectDelay() == FfiModel::kMaxReconnectDelay; }));
        bm().handleMsgBox(retry, m_boxes->sessionId);
        QVERIFY(waitFor([&] {
            return bm().reconnectTimer() &&
                   bm().reconnectTimer()->interval() == FfiModel::kMaxReconnectDelay * 5;
        }));
        QCOMPARE(bm().reconnectDelay(), FfiModel::kMaxReconnectDelay);
        // The timer armed above is still far from due and would otherwise stay active into the
        // next test.
        dropPendingReconnect();
    }

    void offlineRetryRunsThirtySeconds()
    {
        // Time moves only through advance(), so the edge at thirty seconds can be hit to the
        // millisecond.
        lvtest::ManualClock clock;
        const QString type = "error", title = "Connection Error",
                      text = "Remote desktop is offline";
        // A peer that was never connected gets no automatic retry, and asking must not start the
        // thirty seconds either.
        bm().pi().isSet.set(false);
        QVERIFY(!bm().shouldAutoRetryOnOffline(type, title, text)); // never connected
        QVERIFY(!bm().offlineRetryStart());
        bm().pi().isSet.set(true);
        // The other texts fit but the type is not an error, so there is no retry. The first call
        // that returns true, just below, is the one that starts the run.
        QVERIFY(!bm().shouldAutoRetryOnOffline("info", title, text));
        QVERIFY(bm().shouldAutoRetryOnOffline(type, title, text));
        clock.advance(29'000);
        QVERIFY(bm().shouldAutoRetryOnOffline(type, title, text));
        // The time is counted in whole seconds: at 29999 ms it is still 29 and a retry is allowed,
        // and one millisecond more makes it 30 and ends it.
        clock.advance(999);
        QVERIFY(bm().shouldAutoRetryOnOffline(type, title, text)); // 29 whole seconds
        clock.advance(1);
        QVERIFY(!bm().shouldAutoRetryOnOffline(type, title, text));

        // The box without retry ends the run; the next offline box starts a new one.
        clock.setSecondMs(5);
        bm().handleMsgBox(QJsonObject{{"type", type}, {"title", title}, {"text", text}},
                          m_boxes->sessionId);
        // Once the run is over its start is cleared. Otherwise a later loss of the same peer would
        // be measured from the old start and get no retry at all.
        QVERIFY(waitFor([&] { return !bm().offlineRetryStart(); }));
        QVERIFY(!bm().reconnectTimer());
        QVERIFY(bm().shouldAutoRetryOnOffline(type, title, text));
        // The new run starts at the present time of the clock and not at the time of the first
        // one.
        QCOMPARE(*bm().offlineRetryStart(), clock.now());
        bm().stopAutoReconnect();
        bd().clear();
    }

    void privacyBoxWaitsThreeSeconds()
    {
        // A second lasts 20 ms here, so the three seconds before the box come to 60 ms.
        lvtest::ShortSeconds seconds(20);
        bm().setReconnectDelay(1);
        bd().clear();
        // The monotonic clock: the wall clock of a busy virtual machine may step.
        QElapsedTimer started;
        started.start();
        bm().handleMsgBox(eventObj("{'type': 'error', 'title': 'Privacy mode', 'text': 'Failed', "
                                   "'link': '', 'hasRetry': 'true'}"),
                          m_boxes->sessionId);
        // Nothing may be shown yet when the call returns; the box has to come from the delay.
        QCOMPARE(bd().count("messageBox"), 0);
        QVERIFY(waitFor([&] { return boxIsUp(bd(), "error", "Privacy mode", "Failed"); }));
        // A coarse timer may fall due up to 5 % early (and elapsed() drops the fraction).
        QVERIFY2(started.elapsed() >= 3 * 20 * 95 / 100 - 1,
                 qPrintable(QString::number(started.elapsed())));
        // The wait doesn't swallow the retry: once the box is up, the reconnect is armed as for
        // any other retrying error.
        QVERIFY(bm().reconnectTimer());
        dropPendingReconnect();
    }

    // The text decides whether the hint is added: a plain failure gets it, while texts with reset
    // codes such as 10054 or 104 don't. The type makes no difference to that, but it does become
    // part of the dialog's tag.
    void relayHint_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<RelayHintAnswer>("answer");
        QTest::newRow("relay-hint, via relay")
            << "relay-hint"
            << "Failed to connect" << true << RelayHintAnswer::viaRelay;
        QTest::newRow("relay-hint2, via relay")
            << "relay-hint2"
            << "Failed to connect" << true << RelayHintAnswer::viaRelay;
        QTest::newRow("reset connection 10054, retry")
            << "relay-hint"
            << "os error 10054" << false << RelayHintAnswer::retry;
        QTest::newRow("any 104, close") << "relay-hint2"
                                        << "os error 104" << false << RelayHintAnswer::close;
    }
    void relayHint()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(bool, hint);
        QFETCH(RelayHintAnswer, answer);
        // The hint is set apart from the error by a blank line, so looking for that line is enough
        // to tell whether it was added.
        QCOMPARE(bm().relayHintMessage(text).contains("\n\n"), hint);
        const int reconnects = int(sim().allCalls("session_reconnect").size());
        const int closed = int(m_tabs->closed.size());
        bd().clear();
        bm().handleMsgBox(
            QJsonObject{
                {"type", type}, {"title", "Connection Error"}, {"text", text}, {"link", ""}},
            m_boxes->sessionId);
        // The dialog is open under the session id, a dash and the type, so the two relay types get
        // different tags.
        QVERIFY(waitFor([&] { return bd().isOpen(bsid() + "-" + type); }));
        const auto asked = bd().last("relayHint");
        QCOMPARE(asked.type, type);
        QCOMPARE(asked.title, QString("Connection Error"));
        QCOMPARE(asked.text, bm().relayHintMessage(text));

        // The handler is waiting for this answer, and nothing is reconnected or closed until it is
        // given.
        bd().relayAnswer.complete(answer);
        // Closing asks for exactly one more closed tab and no reconnect; the other two answers ask
        // for one more reconnect and leave the tabs alone. Only the relay answer passes true as
        // the call's second argument.
        if (answer == RelayHintAnswer::close) {
            QVERIFY(waitFor([&] { return int(m_tabs->closed.size()) == closed + 1; }));
            QCOMPARE(int(sim().allCalls("session_reconnect").size()), reconnects);
        } else {
            QVERIFY(waitFor(
                [&] { return sim().allCalls("session_reconnect").size() == reconnects + 1; }));
            QCOMPARE(sim().lastCall("session_reconnect").at(1).toBool(),
                     answer == RelayHintAnswer::viaRelay);
            QCOMPARE(int(m_tabs->closed.size()), closed);
        }
        bd().clear();
    }

    void restartingBoxHasNoCancelAndNoRetry()
    {
        // Not the starting value, so the return to 1 further down can be seen.
        bm().setReconnectDelay(4);
        bd().clear();
        bm().handleMsgBox(
            eventObj(
                "{'type': 'restarting', 'title': 'Restarting', 'text': 'Restarting remote device', "
                "'hasRetry': 'true'}"),
            m_boxes->sessionId);
        QVERIFY(waitFor(
            [&] { return boxIsUp(bd(), "restarting", "Restarting", "Restarting remote device"); }));
        const auto box = bd().last("messageBox").box;
        // An explicit false is needed; an unset value would leave the choice to the dialog.
        QCOMPARE(box.hasCancel, std::optional<bool>(false));
        QVERIFY(!box.reconnect);
        // Although the event says hasRetry, a restarting box arms no timer and sets the delay back
        // as a box without retry does.
        QVERIFY(waitFor([&] { return bm().reconnectDelay() == 1; }));
        QVERIFY(!bm().reconnectTimer());
        bd().clear();
    }

    // ---- Global events and moved tabs ----

    void unclaimedGlobalEventsGoToTheLastSessionThatAsked()
    {
        FFI first(*m_remote);
        FFI second(*m_remote);
        first.ffiModel->updateEventListener(first.sessionId, "700100500");
        second.ffiModel->updateEventListener(second.sessionId, "700100600");
        // Looked up by name and cast like the other simulator functions, so the two text
        // parameters here have to match the exported ones.
        auto post = reinterpret_cast<int (*)(const char *, const char *)>(
            m_core->lib.lookup("lvsim_global_event"));
        QVERIFY(post);
        QVERIFY(post("", q("{'name': 'update_quality_status', 'speed': 'global'}")) >= 1);
        // The wait is on the session that should get the event; only then does the empty speed of
        // the first one prove that it was passed over.
        QVERIFY(waitFor([&] { return second.qualityMonitorModel->data().speedText.has_value(); }));
        QVERIFY(!first.qualityMonitorModel->data().speedText);
    }

    // Fills the fields with values that could get lost on the way: a repeated cursor id, false
    // next to true, and quotes inside the stream type that have to be escaped and read back.
    void cachedDataRoundTrip()
    {
        CachedPeerData data;
        data.peerInfo = eventObj("{'name': 'peer_info', 'hostname': 'h', 'displays': '[]'}");
        data.cursorDataList = {eventObj("{'id': '1'}"), eventObj("{'id': '2'}"),
                               eventObj("{'id': '1'}")};
        data.lastCursorId = eventObj("{'id': '2', 'name': 'cursor_id'}");
        data.permissions->insert("keyboard", false);
        data.permissions->insert("clipboard", true);
        data.secure = true;
        data.direct = false;
        data.streamType = "Relay \"tcp\"";
        const QString text = data.toString();
        QVERIFY(text.startsWith("{\"updatePrivacyMode\":{},\"peerInfo\":{"));
        // The keys are searched for in the written order. QJsonObject sorts its keys by name, so
        // this order has to be produced on purpose, and the test holds it fixed.
        const QStringList keys{"updatePrivacyMode", "peerInfo", "cursorDataList", "lastCursorId",
                               "permissions",       "secure",   "direct",         "streamType"};
        int at = -1;
        for (const QString &key : keys) {
            const int next = int(text.indexOf("\"" + key + "\":"));
            // Starts at -1, so the first key may stand anywhere; each later one must come after
            // the one before it. A missing key gives -1 and fails too.
            QVERIFY2(next > at, qPrintable(key));
            at = next;
        }
        const auto back = CachedPeerData::fromString(text);
        QVERIFY(back);
        QCOMPARE(back->peerInfo, data.peerInfo);
        QCOMPARE(back->cursorDataList, data.cursorDataList);
        QCOMPARE(back->lastCursorId, data.lastCursorId);
        QCOMPARE(*back->permissions, *data.permissions);
        QCOMPARE(back->secure, std::optional<bool>(true));
        QCOMPARE(back->direct, std::optional<bool>(false));
        QCOMPARE(back->streamType, data.streamType);
    }

    void cachedDataRejected_data()
    {
        QTest::addColumn<QString>("text");
        // The broken texts are made from a valid one, so each has a single fault. Should the
        // written form change, a replacement finds nothing, the text stays valid and the row
        // fails, which shows that it needs an update.
        const QString good = CachedPeerData().toString();
        QTest::newRow("not json") << "{oops";
        QTest::newRow("a list") << "[]";
        // The value looks right but is a text; the reader must want a real bool and not convert
        // one.
        QTest::newRow("secure as text")
            << QString(good).replace("\"secure\":false", "\"secure\":\"true\"");
        QTest::newRow("streamType missing") << QString(good).replace(",\"streamType\":\"\"", "");
        QTest::newRow("permission not a bool")
            << QString(good).replace("\"permissions\":{}", "\"permissions\":{\"keyboard\":1}");
        QTest::newRow("cursor data not objects")
            << QString(good).replace("\"cursorDataList\":[]", "\"cursorDataList\":[1]");
    }
    void cachedDataRejected()
    {
        QFETCH(QString, text);
        lvtest::LogCapture log("lumivane.session");
        QVERIFY(!CachedPeerData::fromString(text));
        // One line for each rejected text, so that a tab that can't be restored leaves a trace.
        QCOMPARE(log.linesStartingWith("Failed to parse CachedPeerData: ").size(), 1);
    }

    void replayOfAMovedTab()
    {
        // The snapshot the old window's session holds, with a permission change already in it.
        model().updatePermission(eventObj("{'name': 'permission', 'keyboard': 'false'}"), m_peer);
        CachedPeerData held = model().cachedPeerData();
        // Id 1 comes twice on purpose. The list is replayed as it was received, with no duplicates
        // removed.
        held.cursorDataList = {eventObj("{'name': 'cursor_data', 'id': '1'}"),
                               eventObj("{'name': 'cursor_data', 'id': '2'}"),
                               eventObj("{'name': 'cursor_data', 'id': '1'}")};
        held.lastCursorId = eventObj("{'name': 'cursor_id', 'id': '2'}");
        const QString snapshot = held.toString();
        QVERIFY(snapshot.contains("\"keyboard\":false"));

        auto fake = std::make_shared<FakeTargets>();
        // The new session belongs to another window and knows nothing of the peer beforehand, so
        // whatever it holds afterwards came from the text.
        FFI moved(*m_files);
        fake->connect(moved.eventTargets, fake);
        const auto dispatcher = moved.ffiModel->startEventListener(moved.sessionId, m_peer);
        QVERIFY(run(dispatcher->replayCachedData(snapshot, m_peer)));
        // The replayed peer info is handled as any: the call status starts anew, the input model
        // reads its keyboard mode, then the cursors come back in their order.
        QCOMPARE(fake->log,
                 (QStringList{"onVoiceCallClosed", "updateKeyboardMode", "updateCursorData:1",
                              "updateCursorData:2", "updateCursorData:1", "updateCursorId"}));
        // The last shape replayed had id 1, but the cursor in use was 2, so the stored cursor_id
        // has to come last. The session's own model knows the id even though the recorder takes
        // the cursor calls.
        QCOMPARE(moved.cursorModel->id(), QStringLiteral("2"));
        // The replay fills the new session's snapshot too, so the tab can be moved again from
        // there.
        QCOMPARE(moved.ffiModel->cachedPeerData().cursorDataList.size(), 3);
        QCOMPARE(moved.ffiModel->permissions().value("keyboard", true), false);
        QCOMPARE(moved.ffiModel->pi().hostname, model().pi().hostname);
        QCOMPARE(moved.ffiModel->secure(), model().secure());
        // A text that can't be read gives false, so the caller knows that nothing was restored.
        QVERIFY(!run(dispatcher->replayCachedData("{oops", m_peer)));
        model().setPermissions({});
    }

    // An answer needs a known window, a text argument with a peer this window holds, and a real
    // bool for close. Window 2 is the file-transfer window made in the setup, while 42 was never
    // created.
    void cachedDataIsAnsweredToOurWindowsOnly_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QJsonValue>("argument");
        QTest::addColumn<bool>("answered");
        const QString ask = "{\"id\": \"700100200\", \"close\": false}";
        QTest::newRow("a window of this process") << 2 << QJsonValue(ask) << true;
        QTest::newRow("an unknown window") << 42 << QJsonValue(ask) << false;
        QTest::newRow("another peer")
            << 2 << QJsonValue("{\"id\": \"1\", \"close\": true}") << false;
        // The id is right, but it comes as an object and not as JSON text, so there is no answer.
        QTest::newRow("not a text") << 2 << QJsonValue(QJsonObject{{"id", "700100200"}}) << false;
        QTest::newRow("close not a bool")
            << 2 << QJsonValue("{\"id\": \"700100200\", \"close\": \"yes\"}") << false;
    }
    void cachedDataIsAnsweredToOurWindowsOnly()
    {
        QFETCH(int, from);
        QFETCH(QJsonValue, argument);
        QFETCH(bool, answered);
        FFI *session = m_live.get();
        const auto answer = answerCachedSessionData(
            *m_remote, from, argument, [session](const QString &peer) -> FFI * {
                return peer == session->id ? session : nullptr;
            });
        QCOMPARE(answer.has_value(), answered);
        // The answer is read only in rows that have one. It has to equal the snapshot text, the
        // same form that replayCachedData reads in the new window.
        if (answered)
            QCOMPARE(answer->data, model().cachedPeerData().toString());
    }
};

// The .moc file is included below because a class with Q_OBJECT that is defined in a .cpp file
// needs its generated code in the same translation unit.
LV_TEST_MAIN(TestSessionEventDispatcher)
#include "tst_session_event_dispatcher.moc"
