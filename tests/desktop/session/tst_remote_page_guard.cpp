// The remote-control page's guards against the stand-in core: back navigation offers to end the
// session and never takes the page away, the dialogs a privacy-mode toggle brings up outlive a
// rebuild for three seconds, and the quality monitor takes pointer input like the picture
// without counting as the picture.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/session/image_paint.h"
#include "desktop/session/remote_page.h"
#include "generated_bridge.h"
#include "models/common/wakelock.h"
#include "models/display/canvas_model.h"
#include "models/display/image_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/quality_monitor_model.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/remote_page_fixture.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/msg_box.h"
#include "ui/gestures/raw_key_focus_scope.h"
#include "ui/gestures/raw_pointer_mouse_region.h"
#include "ui/overlays/blockable_overlay.h"
#include "ui/overlays/blockable_overlay_state.h"
#include "ui/overlays/draggable_mobile_actions.h"
#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/overlays/quality_monitor.h"
#include "ui/toolbar/toggle_privacy_mode_time.h"

#include <QDateTime>
#include <QDir>
#include <QEnterEvent>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using namespace lv;
using lvtest::q;
using lvtest::RemotePageFixture;
using lvtest::run;

namespace {

// Any fixed instant: the page reads the injected clock only.
constexpr qint64 kNow = 1'800'000'000'000'000;

QDateTime kNowTime()
{
    return QDateTime::fromMSecsSinceEpoch(kNow / 1000, Qt::UTC);
}

using lvtest::waitFor;

using lvtest::writeScreenshot;

// A display that cannot be kept awake: a page's start fails after its session started.
class RefusingWakelock : public WakelockProvider
{
public:
    static constexpr const char *kWhy = "the display cannot be kept awake";
    void setEnabled(bool on) override
    {
        if (on)
            throw std::runtime_error(kWhy);
    }
};

QString closeBoxTag(const QUuid &sessionId)
{
    return msgBoxTag(sessionId, QStringLiteral("info"), QStringLiteral("Close"),
                     QStringLiteral("Are you sure to close the connection?"), QString());
}

QString connectionErrorTag(const QUuid &sessionId)
{
    return msgBoxTag(sessionId, QStringLiteral("error"), QStringLiteral("Connection Error"),
                     QStringLiteral("Failed to connect"), QString());
}

// What a session page shows once it has settled: "picture" (the peer's information applied, the
// first frame shown, no dialog), "error box" (the connection-error box alone, the picture
// hidden), or "" while it shows neither.
QString sessionOutcome(SessionPage *page)
{
    FFI *ffi = page->ffi();
    const QStringList tags = page->dialogManager().tags();
    if (ffi->ffiModel->pi().isSet.value() && !ffi->ffiModel->waitForFirstImage().value() &&
        ffi->imageModel->image().has_value() && tags.isEmpty())
        return QStringLiteral("picture");
    if (tags == QStringList{connectionErrorTag(ffi->sessionId)} && !page->imagePaint()->isVisible())
        return QStringLiteral("error box");
    return QString();
}

// The button of the dialog under tag whose text starts with text, or none.
QPushButton *buttonOf(SessionPage *page, const QString &tag, const QString &text)
{
    OverlayDialogEntry *entry = page->dialogManager().entryOf(tag);
    if (!entry)
        return nullptr;
    for (auto *button : entry->findChildren<QPushButton *>()) {
        if (button->text().startsWith(text))
            return button;
    }
    return nullptr;
}

// The Reconnect button of the session's connection-error box, or none.
QPushButton *reconnectButton(SessionPage *page, const QUuid &sessionId)
{
    return buttonOf(page, connectionErrorTag(sessionId), QStringLiteral("Reconnect"));
}

} // namespace

class TestRemotePageGuard : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RemotePageFixture> m_fx;

    lvtest::SimControl &sim() { return m_fx->sim(); }
    bridge::LumivaneImpl &bind() { return m_fx->bind(); }
    void configure(const QByteArray &json) { QVERIFY(m_fx->configure(json)); }

    // A page showing its picture, with the connecting dialog gone. The picture fills the view
    // exactly, so every point of the page is on the remote screen.
    RemotePage *openPage(const QString &platform = QStringLiteral("Windows"))
    {
        return qobject_cast<RemotePage *>(openSessionPage(platform, false));
    }

    // A remote-control page or a camera page on a new peer of the platform.
    SessionPage *openSessionPage(const QString &platform, bool camera)
    {
        const QString peer = m_fx->newPeer("{\"platform\": \"" + platform.toUtf8() +
                                           "\", \"displays\": [{\"width\": 2000, \"height\": "
                                           "1200}]}");
        SessionPage *page = nullptr;
        if (camera) {
            ViewCameraPage::Args args;
            args.id = peer;
            page = m_fx->openCameraPage(std::move(args));
        } else {
            RemotePage::Args args;
            args.id = peer;
            page = m_fx->openPage(std::move(args));
        }
        return m_fx->waitForPicture(page) ? page : nullptr;
    }

    // Opens a dialog that stays until something closes it; its result is none when dismissed.
    static auto ask(RemotePage *page, const QString &tag, bool backDismiss)
    {
        return page->dialogManager().show<bool>(
            [](const DialogSetState &, const DialogClose<bool> &, QWidget *) {
                return new QLabel(QStringLiteral("asked"));
            },
            {.backDismiss = backDismiss, .tag = tag});
    }

    // What a rebuild of the body sees when the session reaches its picture again.
    static void reachPictureAgain(RemotePage *page)
    {
        FfiModel &model = *page->ffi()->ffiModel;
        model.waitForFirstImage().set(true);
        model.waitForFirstImage().set(false);
    }

private slots:
    void initTestCase() { m_fx = std::make_unique<RemotePageFixture>(); }

    void init()
    {
        sim().reset();
        configure(q("{'frames': {'quality_interval_ms': 0}, 'machine': {'use_texture_render': "
                    "false}}"));
    }

    void cleanup()
    {
        TogglePrivacyModeTime &toggled = TogglePrivacyModeTime::of(m_fx->context());
        toggled.set(TogglePrivacyModeTime::now() - 3600LL * 1000 * 1000);
        QVERIFY(m_fx->closePage());
        // What the closing session still sent is answered before the next case (or the exit).
        QVERIFY(m_fx->sim().settle());
    }

    // A press on the page while the chat window blocks it unblocks the page, also in the overlay
    // the page renews on reaching its picture again.
    void pressUnblocksThePage()
    {
        RemotePage *page = openPage();
        QVERIFY(page);
        for (int round = 0; round < 2; ++round) {
            if (round == 1)
                reachPictureAgain(page);
            page->overlayState()->setMiddleBlocked(true);
            QWidget *mask = page->overlay()->mask();
            QVERIFY(mask->isVisible());
            QTest::mouseClick(mask, Qt::LeftButton, {}, QPoint(50, 50));
            QVERIFY(!page->overlayState()->middleBlocked().value());
        }
    }

    // An Android peer shows its navigation bar while the dialog manager's flag is set, except
    // while a first frame is awaited; the bar's hide button clears and stores the flag. Other
    // peers never get one. The camera page's is the same.
    void mobileActions_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("camera");
        QTest::newRow("Android peer: the bar") << "Android"
                                               << "Y" << true << false;
        QTest::newRow("Android peer hidden before: offstage until shown") << "Android"
                                                                          << "N" << false << false;
        QTest::newRow("Windows peer: never a bar") << "Windows"
                                                   << "Y" << false << false;
        QTest::newRow("camera page, Android peer: the bar") << "Android"
                                                            << "Y" << true << true;
        QTest::newRow("camera page, Windows peer: never a bar") << "Windows"
                                                                << "Y" << false << true;
    }
    void mobileActions()
    {
        QFETCH(QString, platform);
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        QFETCH(bool, camera);
        const QString key = QString::fromLatin1(OverlayDialogManager::kShowMobileActionsKey);
        lvtest::await(bind().setLocalVellumOption(key, stored));
        SessionPage *page = openSessionPage(platform, camera);
        QVERIFY(page);
        QWidget *bar = page->mobileActions();
        if (platform != QLatin1String("Android")) {
            QVERIFY(!bar);
            QVERIFY(!page->findChild<DraggableMobileActions *>());
            return;
        }
        QVERIFY(bar);
        // Not while a first frame is awaited (after a reconnect); back with the picture.
        FfiModel &model = *page->ffi()->ffiModel;
        model.waitForFirstImage().set(true);
        QVERIFY(!page->mobileActions());
        model.waitForFirstImage().set(false);
        bar = page->mobileActions();
        QVERIFY(bar);
        QCOMPARE(bar->isVisible(), shown);
        if (shown && !camera)
            writeScreenshot(page, QStringLiteral("remote_page_mobile_actions"));
        OverlayDialogManager &dialogs = page->dialogManager();
        if (!shown) {
            dialogs.setMobileActionsOverlayVisible(true);
            QVERIFY(bar->isVisible());
        }
        QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("mobileHide")),
                          Qt::LeftButton);
        QVERIFY(!bar->isVisible());
        QVERIFY(!dialogs.mobileActionsOverlayVisible().value());
        QVERIFY(waitFor([&] { return bind().getLocalVellumOption(key) == QLatin1String("N"); }));
    }

    void cleanupTestCase()
    {
        m_fx.reset();
        // The reads the core never answered fail their awaiters as the window goes.
        reactive::finishPendingWork();
    }

    // A back request with no dialog open offers to end the session and is refused: the page and
    // its session stay. An open dialog takes the request before the page does.
    void backNavigation_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("dialogOpen");
        QTest::newRow("the window asks: the close box, the page stays") << false << false;
        QTest::newRow("Back key on the page: the close box, the page stays") << true << false;
        QTest::newRow("the window asks with a dialog open: the dialog closes") << false << true;
        QTest::newRow("Back key on a dialog: the dialog closes") << true << true;
    }
    void backNavigation()
    {
        QFETCH(bool, byKey);
        QFETCH(bool, dialogOpen);
        // The plain close box, not the note: the session has no audit record to annotate.
        QCOMPARE(sim().script("session_get_audit_guid", q("{'value': ''}").constData()), 0);
        RemotePage *page = openPage();
        QVERIFY(page);
        const QUuid sessionId = page->ffi()->sessionId;
        OverlayDialogManager &dialogs = page->dialogManager();
        auto asked = ask(page, QStringLiteral("question"), true);
        if (!dialogOpen) {
            dialogs.dismissAll();
            QVERIFY(waitFor([&] { return asked.isFinished(); }));
        }

        if (!byKey) {
            QVERIFY(page->handleBackNavigation());
        } else if (dialogOpen) {
            // The dialog has the keyboard focus; Back reaches its entry.
            OverlayDialogEntry *entry = dialogs.entryOf(QStringLiteral("question"));
            QVERIFY(entry);
            QTest::keyClick(entry, Qt::Key_Back);
        } else {
            QTest::keyClick(page, Qt::Key_Back);
        }

        if (dialogOpen) {
            QVERIFY(waitFor([&] { return asked.isFinished(); }));
            QVERIFY(!asked.result().has_value());
            QCoreApplication::processEvents();
            QVERIFY(!dialogs.existing(closeBoxTag(sessionId)));
        } else {
            QVERIFY(waitFor([&] { return dialogs.existing(closeBoxTag(sessionId)); }));
            if (byKey)
                writeScreenshot(page, QStringLiteral("remote_page_back_close_box"));
        }
        QCoreApplication::processEvents();
        QVERIFY(m_fx->page());
        QCOMPARE(m_fx->context().registry().tryFind<FFI>(page->id()).get(), page->ffi());
        bool closed = false;
        for (const QJsonValue &call : sim().allCalls("session_close"))
            closed = closed ||
                     call.toArray().first().toString() == sessionId.toString(QUuid::WithoutBraces);
        QVERIFY(!closed);
    }

    // Reading the peer's information meets a failing core call: every read with a default falls
    // back to it and the picture comes (the peer's version, which the core cannot compare, is
    // compared here), placed by every first-frame step (a failed one with its default, the later
    // ones as the core gives them); a read that never answers shows the connection-error box
    // with its reconnect once its bound has passed. Never a black tab without a word.
    void peerInfoReadFails_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("outcome");
        const QString picture = QStringLiteral("picture");
        const QString box = QStringLiteral("error box");
        const auto row = [](const QString &operation, const QString &form, const QString &outcome) {
            QTest::newRow(qPrintable(QStringLiteral("%1 %2: %3").arg(operation, form, outcome)))
                << operation << form << outcome;
        };
        row("is_support_multi_ui_session", "error", picture);
        row("peer_get_sessions_count", "error", picture);
        row("peer_get_sessions_count", "wrong_kind", picture);
        // The touch-mode read, which asks the session's option while there is no local one.
        row("session_get_option", "error", picture);
        row("session_get_option", "closed", picture);
        row("session_get_option", "unsupported", picture);
        row("session_get_view_style", "error", picture);
        row("session_get_view_style", "closed", picture);
        row("session_get_toggle_option_sync", "error", picture);
        row("session_is_keyboard_mode_supported", "error", picture);
        row("session_get_keyboard_mode", "closed", picture);
        row("session_set_keyboard_mode", "error", picture);
        row("version_to_number", "error", picture);
        row("session_get_scroll_style", "error", picture);
        row("session_get_option", "never_answer", box);
        row("session_get_view_style", "never_answer", box);
        // After the information is marked received: the picture comes once the bound has passed.
        row("session_get_keyboard_mode", "never_answer", picture);
    }
    void peerInfoReadFails()
    {
        QFETCH(QString, operation);
        QFETCH(QString, form);
        QFETCH(QString, outcome);
        configure("{\"fail_operations\": {\"" + operation.toUtf8() + "\": \"" + form.toUtf8() +
                  "\"}}");
        // An edge band of the core's that the last first-frame step takes.
        QCOMPARE(sim().scriptValue("session_get_edge_scroll_edge_thickness", 37), 0);
        const QString peer = m_fx->newPeer(q("{'displays': [{'width': 2000, 'height': 1200}]}"));
        RemotePage::Args args;
        args.id = peer;
        RemotePage *page = m_fx->openPage(std::move(args));
        const QUuid sessionId = page->ffi()->sessionId;
        QString seen;
        // A read that never answers ends at its bound; the others well within.
        QVERIFY2(waitFor(
                     [&] {
                         seen = sessionOutcome(page);
                         return !seen.isEmpty();
                     },
                     FfiModel::kPeerInfoReadWait * 1000 + 20000),
                 qPrintable(QStringLiteral("black and silent: dialogs %1, peer info %2")
                                .arg(page->dialogManager().tags().join(QLatin1Char(',')))
                                .arg(page->ffi()->ffiModel->pi().isSet.value())));
        QCOMPARE(seen, outcome);
        if (outcome == QLatin1String("picture")) {
            // Every first-frame step ran: the canvas and the cursor are placed, and the steps
            // after a failed one took what the core gives.
            FFI *ffi = page->ffi();
            QVERIFY(waitFor([&] { return ffi->imageModel->firstFrameStepsDone(); }));
            QCOMPARE(ffi->canvasModel->edgeScrollEdgeThickness(), 37);
        } else {
            QVERIFY(reconnectButton(page, sessionId));
            if (form != QLatin1String("never_answer")) {
                // It stays: frames that come meanwhile do not take it away for a hidden picture.
                QVERIFY(sim().settle());
                QCOMPARE(sessionOutcome(page), outcome);
                QVERIFY(reconnectButton(page, sessionId));
            }
        }
    }

    // The core refuses to start the session (an error reply, a reply closed without a word, an
    // answer it cannot read, a reply of an unknown kind), or to add it at all: the tab shows the
    // connection-error box, in the program's words, with its reconnect instead of
    // "Connecting..." for good. Once the core would start it, the reconnect starts it again and
    // the picture comes.
    void startRefusedShowsTheErrorBox_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("operation");
        const QString start = QStringLiteral("session_start");
        const QString add = QStringLiteral("session_add_sync");
        QTest::newRow("error reply") << "error" << start;
        QTest::newRow("reply closed without an answer") << "closed" << start;
        QTest::newRow("answer of the wrong kind") << "wrong_kind" << start;
        QTest::newRow("reply of an unknown kind") << "unsupported" << start;
        QTest::newRow("add refused: error") << "error" << add;
        QTest::newRow("add refused: closed") << "closed" << add;
        QTest::newRow("add refused: answer of the wrong kind") << "wrong_kind" << add;
    }
    void startRefusedShowsTheErrorBox()
    {
        QFETCH(QString, form);
        QFETCH(QString, operation);
        configure("{\"fail_operations\": {\"" + operation.toUtf8() + "\": \"" + form.toUtf8() +
                  "\"}}");
        const QString peer = m_fx->newPeer(q("{'displays': [{'width': 2000, 'height': 1200}]}"));
        RemotePage::Args args;
        args.id = peer;
        RemotePage *page = m_fx->openPage(std::move(args));
        const QUuid sessionId = page->ffi()->sessionId;
        OverlayDialogManager &dialogs = page->dialogManager();
        const QStringList box{connectionErrorTag(sessionId)};
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.tags(), box, 20000);
        QVERIFY(page->ffi()->startFailed());
        // Nothing comes that takes it away: not "Connecting...", not a frame.
        QVERIFY(sim().settle());
        QCOMPARE(dialogs.tags(), box);
        const bool added = operation == QLatin1String("session_start");
        if (form == QLatin1String("error"))
            writeScreenshot(page, added ? QStringLiteral("remote_page_start_refused")
                                        : QStringLiteral("remote_page_add_refused"));

        configure("{\"fail_operations\": {\"" + operation.toUtf8() + "\": null}}");
        QPushButton *reconnect = reconnectButton(page, sessionId);
        QVERIFY(reconnect);
        reconnect->click();
        QVERIFY(m_fx->waitForPicture(page));
        QVERIFY(!page->ffi()->startFailed());
        // The refused add is asked again, and then the start.
        QVERIFY(sim().allCalls("session_add_sync").size() >= (added ? 1 : 2));
        QVERIFY(sim().allCalls("session_start").size() >= (added ? 2 : 1));
    }

    // The user's Reconnect in the connection-error box succeeds while the box's automatic one
    // is still pending: the connection that came cancels it, and the core is asked to reconnect
    // once. The same for the automatic reconnect of a refused start.
    void reconnectThatSucceedsCancelsThePendingRetry_data()
    {
        QTest::addColumn<bool>("refusedStart");
        QTest::newRow("the core's connection error") << false;
        QTest::newRow("a refused start") << true;
    }
    void reconnectThatSucceedsCancelsThePendingRetry()
    {
        QFETCH(bool, refusedStart);
        if (refusedStart)
            configure(q("{'fail_operations': {'session_start': 'error'}}"));
        const QString peer = m_fx->newPeer(q("{'displays': [{'width': 2000, 'height': 1200}]}"));
        RemotePage::Args args;
        args.id = peer;
        RemotePage *page = m_fx->openPage(std::move(args));
        FFI *ffi = page->ffi();
        const QUuid sessionId = ffi->sessionId;
        QString tag = connectionErrorTag(sessionId);
        if (refusedStart) {
            QTRY_COMPARE_WITH_TIMEOUT(page->dialogManager().tags(), QStringList{tag}, 20000);
            configure(q("{'fail_operations': {'session_start': null}}"));
        } else {
            QVERIFY(m_fx->waitForPicture(page));
            tag = msgBoxTag(sessionId, QStringLiteral("error"), QStringLiteral("Connection Error"),
                            QStringLiteral("Reset by peer"), QString());
        }
        // A delay the test never reaches: the retry stays pending until something cancels it.
        ffi->ffiModel->setReconnectDelay(600);
        ffi->ffiModel->handleMsgBox(
            QJsonObject{{"type", "error"},
                        {"title", "Connection Error"},
                        {"text", refusedStart ? "Failed to connect" : "Reset by peer"},
                        {"hasRetry", "true"}},
            sessionId);
        QTRY_VERIFY(ffi->ffiModel->reconnectTimer());
        const qsizetype reconnects = sim().allCalls("session_reconnect").size();
        QPushButton *reconnect = nullptr;
        QTRY_VERIFY((reconnect = buttonOf(page, tag, QStringLiteral("Reconnect"))));
        reconnect->click();
        QVERIFY(m_fx->waitForPicture(page));
        QVERIFY(!ffi->ffiModel->reconnectTimer());
        QCOMPARE(sim().allCalls("session_reconnect").size(), reconnects + (refusedStart ? 0 : 1));
    }

    // A page that cannot be built once its session has started (the display cannot be kept
    // awake) goes whole: its toolbar goes while the page is still whole, as in the page's own
    // disposal, and the session it started is closed in the core. The sanitizers see a toolbar
    // that reaches into the page's members after they went.
    void pageFailingAfterItsStart_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::newRow("remote control") << false;
        QTest::newRow("camera") << true;
    }
    void pageFailingAfterItsStart()
    {
        QFETCH(bool, camera);
        const QString awake = QString::fromLatin1(WakelockManager::kOption);
        lvtest::await(bind().mainSetLocalOption(awake, QStringLiteral("Y")));
        WakelockManager::setProvider(std::make_unique<RefusingWakelock>());
        const auto restore = qScopeGuard([this, awake] {
            WakelockManager::setProvider(nullptr);
            lvtest::await(bind().mainSetLocalOption(awake, QString()));
        });
        const QString peer = m_fx->newPeer(q("{'displays': [{'width': 2000, 'height': 1200}]}"));
        QString why;
        try {
            if (camera) {
                ViewCameraPage::Args args;
                args.id = peer;
                m_fx->openCameraPage(std::move(args));
            } else {
                m_fx->openPage(peer);
            }
        } catch (const std::runtime_error &e) {
            why = QString::fromUtf8(e.what());
        }
        QCOMPARE(why, QString::fromLatin1(RefusingWakelock::kWhy));
        QCOMPARE(sim().allCalls("session_add_sync").size(), 1);
        const QString opened = sim().lastCall("session_add_sync").at(0).toString();
        QTRY_VERIFY_WITH_TIMEOUT(!sim().allCalls("session_close").isEmpty(), 20000);
        QCOMPARE(sim().lastCall("session_close").at(0).toString(), opened);
        QTRY_VERIFY(!m_fx->context().registry().tryFind<FFI>(peer));
        QVERIFY(WakelockManager::enabledKeys().isEmpty());
    }

    void togglePrivacyModeTimeStartsAnHourBack()
    {
        lvtest::ManualClock clock(kNowTime());
        TogglePrivacyModeTime toggled;
        QCOMPARE(toggled.value(), kNow - 3600LL * 1000 * 1000);
        QVERIFY(toggled.dialogGraceOver());
        toggled.setNow();
        QCOMPARE(toggled.value(), kNow);
        QVERIFY(!toggled.dialogGraceOver());
        clock.advance(TogglePrivacyModeTime::kDialogGraceMicros / 1000 + 1);
        QVERIFY(toggled.dialogGraceOver());
    }

    // The session reaching its picture shortly after a privacy-mode toggle keeps the dialogs the
    // toggle brought up, and the overlay they are in; more than 3 s after it, they go and the
    // dialogs get a new overlay. The same rebuild later on always sweeps them away.
    void privacyToggleGrace_data()
    {
        QTest::addColumn<qint64>("sinceToggle");
        QTest::addColumn<bool>("dialogsStay");
        QTest::newRow("2.9 s after the toggle: dialogs stay") << qint64(2'900'000) << true;
        QTest::newRow("exactly 3 s after: dialogs stay") << qint64(3'000'000) << true;
        QTest::newRow("3.1 s after: dismissed, a new overlay") << qint64(3'100'000) << false;
    }
    void privacyToggleGrace()
    {
        QFETCH(qint64, sinceToggle);
        QFETCH(bool, dialogsStay);
        RemotePage *page = openPage();
        QVERIFY(page);
        OverlayDialogManager &dialogs = page->dialogManager();
        TogglePrivacyModeTime &toggled = TogglePrivacyModeTime::of(m_fx->context());
        lvtest::ManualClock clock(kNowTime());
        toggled.set(kNow - sinceToggle);

        auto asked = ask(page, QStringLiteral("privacy"), false);
        const auto overlayBefore = page->overlayState();
        reachPictureAgain(page);
        QCOMPARE(bool(dialogs.existing(QStringLiteral("privacy"))), dialogsStay);
        QCOMPARE(page->overlayState() == overlayBefore, dialogsStay);
        QCOMPARE(dialogs.overlayKeyState(),
                 static_cast<OverlayKeyState *>(page->overlayState().get()));
        QVERIFY(waitFor([&] { return asked.isFinished() != dialogsStay; }));

        // Past the grace, the same rebuild closes what is open.
        clock.setNow(QDateTime::fromMSecsSinceEpoch(
            (toggled.value() + TogglePrivacyModeTime::kDialogGraceMicros) / 1000 + 1, Qt::UTC));
        auto later = ask(page, QStringLiteral("later"), false);
        const auto overlayLater = page->overlayState();
        reachPictureAgain(page);
        QVERIFY(dialogs.tags().isEmpty());
        QVERIFY(page->overlayState() != overlayLater);
        QVERIFY(waitFor([&] { return later.isFinished() && asked.isFinished(); }));
        QVERIFY(!later.result().has_value());
    }

    // The monitor sits 10 from the top and the right of the picture area. Pointer input over it
    // goes to the session's input model as over the picture (whether the peer gets it is the
    // input model's business), and a press takes the keyboard for
    // the picture; entering or leaving it leaves the pointer-over-image flag alone.
    void qualityMonitorRegion()
    {
        RemotePage *page = openPage();
        QVERIFY(page);
        FFI *ffi = page->ffi();
        lvtest::await(
            bind().sessionToggleOption(ffi->sessionId, QStringLiteral("show-quality-monitor")));
        run(ffi->qualityMonitorModel->checkShowQualityMonitor(ffi->sessionId));
        QVERIFY(ffi->qualityMonitorModel->visible());
        RawPointerMouseRegion *region = page->qualityMonitorRegion();
        QCOMPARE(region->child(), page->qualityMonitor());
        QVERIFY(waitFor([&] { return region->isVisible() && region->width() > 0; }));
        // Its place in the picture area (the touch layer around it covers the same place).
        const QRect area(region->mapTo(page->body(), QPoint(0, 0)), region->size());
        QCOMPARE(area.top(), 10);
        QCOMPARE(area.right() + 1, page->body()->width() - 10);

        page->leaveView(QPointF(1, 1));
        QEnterEvent enter(QPointF(5, 5), region->mapTo(m_fx->window(), QPointF(5, 5)),
                          region->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(region, &enter);
        QVERIFY(!page->pointerOverImage()->value());
        page->enterView();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(region, &leave);
        QVERIFY(page->pointerOverImage()->value());

        page->onWindowBlur();
        QVERIFY(!page->keyScope()->hasFocus());
        lvtest::LogCapture input("lumivane.input");
        QTest::mouseClick(page->qualityMonitor(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!page->windowBlurred());
        QVERIFY(waitFor([&] { return page->keyScope()->hasFocus(); }));
        QCOMPARE(input.linesStartingWith(QStringLiteral("onPointDownImage")),
                 QStringList{QStringLiteral("onPointDownImage mouse")});
    }
};

LV_TEST_MAIN(TestRemotePageGuard)
#include "tst_remote_page_guard.moc"
