// The session toolbar's state and its control entries against the stand-in core: the stored pin,
// the collapse and hide switches of a session, the automatic collapse that is not stored, and
// which control entries simulated peers of each platform, version and permission set are
// offered, with their presses reaching the core.

#include "common/widgets/toolbar_entries.h"
#include "common/window_context.h"
#include "desktop/pages/remote_page.h"
#include "desktop/widgets/toolbar_state.h"
#include "generated_bridge.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/state_model.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/remote_page_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QTest>

using namespace lv;
using lvtest::q;
using lvtest::RemotePageFixture;
using lvtest::run;

namespace {

// Each label is asked of the entry at call time with the given context, so a text that depends on
// state shows its current value. A divider becomes "---", which lets a comparison check where it
// stands as well as that it exists.
QStringList toolbarLabels(const QList<TTextMenu> &entries, WindowContext &context)
{
    QStringList labels;
    for (const TTextMenu &entry : entries)
        labels << (entry.divider ? QStringLiteral("---") : entry.child(context));
    return labels;
}

// The result points into the caller's list, so that list must be a named variable that outlives
// the pointer and is not reassigned meanwhile. The first entry whose current label matches wins,
// and nullptr means the label is not offered.
const TTextMenu *toolbarEntry(const QList<TTextMenu> &entries, WindowContext &context,
                              const QString &label)
{
    for (const TTextMenu &entry : entries)
        if (!entry.divider && entry.child(context) == label)
            return &entry;
    return nullptr;
}

} // namespace

// Qt Test runs the private slots, and a slot ending in _data supplies the rows for the slot of the
// same name. init() and cleanup() wrap each row, not just each function, so every row opens its
// own page.
class TestRemoteToolbar : public QObject
{
    Q_OBJECT

private:
    // Built once in initTestCase() and shared by all tests; what one test changes is undone by
    // init(), cleanup() or the test itself.
    std::unique_ptr<RemotePageFixture> m_fx;

    lvtest::SimControl &sim() { return m_fx->sim(); }
    bridge::LumivaneImpl &bind() { return m_fx->bind(); }

    // Returns null when no picture arrives, so callers verify the pointer before using it. The
    // page is not closed here or by the tests: cleanup() does that.
    RemotePage *openPeer(const QByteArray &config)
    {
        const QString peer = m_fx->newPeer(config);
        RemotePage *page = m_fx->openPage(peer);
        return m_fx->waitForPicture(page) ? page : nullptr;
    }

private slots:
    void initTestCase() { m_fx = std::make_unique<RemotePageFixture>(); }

    void init()
    {
        // The reset comes first so that the configuration below is applied to a freshly reset
        // core.
        sim().reset();
        QVERIFY(m_fx->configure(
            q("{'frames': {'quality_interval_ms': 0}, 'machine': {'use_texture_render': "
              "false}}")));
    }

    void cleanup()
    {
        // Qt Test calls this after a failed check too, so a test that returned early still has its
        // page closed. Posted events are handled afterwards so that work queued by the closing
        // does not run into the next test.
        QVERIFY(m_fx->closePage());
        QVERIFY(lvtest::processPostedEvents());
    }

    void cleanupTestCase() { m_fx.reset(); }

    // ---- State ----

    void storedPin_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("pinned");
        // Only a JSON object whose pin member is the boolean true counts as pinned. Absent,
        // malformed or differently typed values all fall back to unpinned instead of failing.
        QTest::newRow("nothing stored") << QString() << false;
        QTest::newRow("pinned") << QStringLiteral("{\"pin\":true}") << true;
        QTest::newRow("unpinned") << QStringLiteral("{\"pin\":false}") << false;
        QTest::newRow("no member") << QStringLiteral("{}") << false;
        QTest::newRow("null member") << QStringLiteral("{\"pin\":null}") << false;
        QTest::newRow("not JSON") << QStringLiteral("{pin") << false;
        QTest::newRow("not an object") << QStringLiteral("[true]") << false;
        QTest::newRow("not a boolean") << QStringLiteral("{\"pin\":\"yes\"}") << false;
    }
    void storedPin()
    {
        QFETCH(QString, stored);
        QFETCH(bool, pinned);
        // The write has to finish before the state is built, because ToolbarState takes the pin at
        // construction.
        lvtest::await(bind().setLocalVellumOption(QStringLiteral("remoteMenubarState"), stored));
        ToolbarState state(m_fx->context());
        QCOMPARE(state.pin(), pinned);
    }

    void pinIsStoredForLaterStates()
    {
        // Clears the option first, since the rows of storedPin() write the same key and a leftover
        // true would make the first switch unpin.
        lvtest::await(bind().setLocalVellumOption(QStringLiteral("remoteMenubarState"), {}));
        ToolbarState first(m_fx->context());
        // Built before the switch as a witness: if states read the option on each call to pin(),
        // this one would turn pinned as well.
        ToolbarState other(m_fx->context());
        run(first.switchPin());
        QVERIFY(first.pin());
        QCOMPARE(bind().getLocalVellumOption(QStringLiteral("remoteMenubarState")),
                 QStringLiteral("{\"pin\":true}"));
        // A state made before keeps its value; one made afterwards starts pinned.
        QVERIFY(!other.pin());
        QVERIFY(ToolbarState(m_fx->context()).pin());
        // Switches from the first state's own value, true, back to false, and a newly built state
        // then reads unpinned.
        run(first.switchPin());
        QVERIFY(!ToolbarState(m_fx->context()).pin());
    }

    // The collapse switch follows what the toolbar shows: collapsing by hand is stored, the
    // automatic collapse is not, and expanding by hand after it stores nothing collapsed.
    void collapseStoredAsShown()
    {
        RemotePage *page = openPeer(q("{}"));
        QVERIFY(page);
        const QUuid sessionId = page->ffi()->sessionId;
        auto stored = [&] {
            sim().settle();
            return bind().sessionGetToggleOptionSync(sessionId, QStringLiteral("collapse_toolbar"));
        };
        // Unlike the pin, collapse and hide belong to a session, so they are not ready until
        // init() has been given a session id.
        ToolbarState state(m_fx->context());
        QVERIFY(!state.initialized().value());
        run(state.init(sessionId));
        QVERIFY(state.initialized().value());
        QVERIFY(!state.collapse().value());
        QVERIFY(!state.hide().value());

        // From here the shown and the stored value differ: the toolbar is collapsed while the
        // option is still false.
        state.autoCollapse();
        QVERIFY(state.collapse().value());
        QVERIFY(!stored());
        // Shown goes from true to false and stored stays false. Blindly flipping the stored option
        // would turn it to true here and leave an expanded toolbar recorded as collapsed.
        run(state.switchCollapse(sessionId));
        QVERIFY(!state.collapse().value());
        QVERIFY(!stored());

        // With both values false again, this switch turns both to true, and the next one turns
        // both back.
        run(state.switchCollapse(sessionId));
        QVERIFY(state.collapse().value());
        QVERIFY(stored());
        run(state.switchCollapse(sessionId));
        QVERIFY(!stored());

        run(state.switchHide(sessionId));
        QVERIFY(state.hide().value());
        QVERIFY(sim().settle());
        QVERIFY(bind().sessionGetToggleOptionSync(sessionId, QStringLiteral("hide-toolbar")));

        // A fresh state of the session reads both once; a second init reads nothing again.
        run(state.switchCollapse(sessionId));
        QVERIFY(sim().settle());
        // Both options are now stored as true, so the fresh state can report true only by having
        // read them; values left at false would fail.
        ToolbarState again(m_fx->context());
        run(again.init(sessionId));
        QVERIFY(again.collapse().value());
        QVERIFY(again.hide().value());
        // The count includes reads made earlier in the test, so only the difference across the
        // second init() matters.
        const int reads = int(sim().allCalls("session_get_toggle_option").size());
        run(again.init(sessionId));
        QCOMPARE(int(sim().allCalls("session_get_toggle_option").size()), reads);
        run(state.switchHide(sessionId));
    }

    // ---- Control entries ----

    void controlEntries_data()
    {
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<QStringList>("labels");
        // Shared by the first four rows. The last two spell out their lists because entries from
        // this run are missing there.
        const QStringList common{QStringLiteral("OS Password"),
                                 QStringLiteral("Send clipboard keystrokes"),
                                 QStringLiteral("Transfer file"),
                                 QStringLiteral("View camera"),
                                 QStringLiteral("Terminal (beta)"),
                                 QStringLiteral("TCP tunneling"),
                                 QStringLiteral("Note"),
                                 QStringLiteral("---")};
        // Version 1.2.0 here and 1.1.9 in the next row lie on either side of the point where
        // "Switch Sides" appears. The two rows also differ in sas_enabled: without it "Request
        // Elevation" is offered, with it "Insert Ctrl + Alt + Del".
        QTest::newRow("Windows, all granted")
            << q("{'platform': 'Windows', 'version': '1.2.0'}") << false
            << QStringList{QStringLiteral("Request Elevation")} + common +
                   QStringList{QStringLiteral("Restart remote device"),
                               QStringLiteral("Insert Lock"),
                               QStringLiteral("Block user input"),
                               QStringLiteral("Switch Sides"),
                               QStringLiteral("Refresh"),
                               QStringLiteral("Take screenshot")};
        QTest::newRow("Windows with SAS, older version")
            << q("{'platform': 'Windows', 'version': '1.1.9', 'sas_enabled': true}") << false
            << common + QStringList{QStringLiteral("Insert Ctrl + Alt + Del"),
                                    QStringLiteral("Restart remote device"),
                                    QStringLiteral("Insert Lock"),
                                    QStringLiteral("Block user input"),
                                    QStringLiteral("Refresh"),
                                    QStringLiteral("Take screenshot")};
        QTest::newRow("Linux, view only")
            << q("{'platform': 'Linux', 'version': '1.3.0'}") << true
            << common + QStringList{QStringLiteral("Restart remote device"),
                                    QStringLiteral("Switch Sides"), QStringLiteral("Refresh"),
                                    QStringLiteral("Take screenshot")};
        // "Switch Sides" is missing although 1.3.0 is newer than the 1.2.0 that offers it on
        // Windows, so the version alone does not decide.
        QTest::newRow("Mac OS without restart and block")
            << q("{'platform': 'Mac OS', 'version': '1.3.0', 'permissions': {'restart': false, "
                 "'block_input': false}}")
            << false
            << common + QStringList{QStringLiteral("Insert Lock"), QStringLiteral("Refresh"),
                                    QStringLiteral("Take screenshot")};
        // Nothing is denied by permission here, yet the clipboard keystrokes and restart entries
        // are missing; only the screenshot entry is turned off by the configuration.
        QTest::newRow("Android, no screenshot")
            << q("{'platform': 'Android', 'version': '1.3.0', 'screenshot': false}") << false
            << QStringList{QStringLiteral("OS Password"),   QStringLiteral("Transfer file"),
                           QStringLiteral("View camera"),   QStringLiteral("Terminal (beta)"),
                           QStringLiteral("TCP tunneling"), QStringLiteral("Note"),
                           QStringLiteral("---"),           QStringLiteral("Insert Lock"),
                           QStringLiteral("Refresh")};
        // Losing the keyboard permission removes the password, clipboard, elevation, lock, block
        // and switch entries, while restart, refresh and screenshot remain.
        QTest::newRow("Windows without keyboard")
            << q("{'platform': 'Windows', 'version': '1.3.0', 'permissions': {'keyboard': "
                 "false}}")
            << false
            << QStringList{QStringLiteral("Transfer file"),
                           QStringLiteral("View camera"),
                           QStringLiteral("Terminal (beta)"),
                           QStringLiteral("TCP tunneling"),
                           QStringLiteral("Note"),
                           QStringLiteral("---"),
                           QStringLiteral("Restart remote device"),
                           QStringLiteral("Refresh"),
                           QStringLiteral("Take screenshot")};
    }
    void controlEntries()
    {
        QFETCH(QByteArray, peer);
        QFETCH(bool, viewOnly);
        QFETCH(QStringList, labels);
        RemotePage *page = openPeer(peer);
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // Must precede toolbarControls(), which chooses the entries when it is called.
        if (viewOnly)
            ffi.ffiModel->setViewOnly(true);
        // Compares whole lists, so a missing, extra or moved entry fails the row.
        QCOMPARE(toolbarLabels(toolbarControls(page, page->id(), ffi), m_fx->context()), labels);
    }

    void cameraSessionOffersRefreshAndScreenshotOnly()
    {
        RemotePage *page = openPeer(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // Changed on a page already open, which shows that the choice follows the connection type
        // at the time of the call. The extra parentheses in the comparison keep the commas of the
        // braced list from splitting the macro's arguments.
        ffi.connType = ConnType::viewCamera;
        QCOMPARE(toolbarLabels(toolbarControls(page, page->id(), ffi), m_fx->context()),
                 (QStringList{QStringLiteral("Refresh"), QStringLiteral("Take screenshot")}));
        ffi.connType = ConnType::defaultConn;
    }

    void entriesReachTheCore_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("argument");
        QTest::newRow("lock") << QStringLiteral("Insert Lock")
                              << QStringLiteral("session_lock_screen") << QString();
        QTest::newRow("ctrl alt del") << QStringLiteral("Insert Ctrl + Alt + Del")
                                      << QStringLiteral("session_ctrl_alt_del") << QString();
        // Blocking input goes through the general toggle operation, so the option name must be
        // checked too; rows with an empty argument check only the session id.
        QTest::newRow("block input")
            << QStringLiteral("Block user input") << QStringLiteral("session_toggle_option")
            << QStringLiteral("block-input");
        QTest::newRow("screenshot") << QStringLiteral("Take screenshot")
                                    << QStringLiteral("session_take_screenshot") << QString();
    }
    void entriesReachTheCore()
    {
        QFETCH(QString, label);
        QFETCH(QString, operation);
        QFETCH(QString, argument);
        // One peer serves all rows; sas_enabled is needed for the Ctrl + Alt + Del row.
        RemotePage *page =
            openPeer(q("{'platform': 'Windows', 'version': '1.3.0', 'sas_enabled': true}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // Held in a variable because the entry found next points into it.
        const QList<TTextMenu> entries = toolbarControls(page, page->id(), ffi);
        const TTextMenu *entry = toolbarEntry(entries, m_fx->context(), label);
        QVERIFY(entry);
        QVERIFY(entry->onPressed);
        const QByteArray op = operation.toUtf8();
        // The operation may already have been called while the page opened, so the wait below
        // looks for a count above this one, not merely above zero.
        const int before = int(sim().allCalls(op.constData()).size());
        entry->onPressed();
        QVERIFY(
            lvtest::waitFor([&] { return int(sim().allCalls(op.constData()).size()) > before; }));
        const QJsonArray call = sim().lastCall(op.constData());
        if (!argument.isEmpty())
            QCOMPARE(call.at(1).toString(), argument);
        // The core receives the id without braces, whereas QUuid::toString() adds them by default.
        QCOMPARE(call.at(0).toString(), ffi.sessionId.toString(QUuid::WithoutBraces));
    }

    // The block-input entry reads the state it flips; a pending screenshot is not offered again.
    void entriesFollowTheirState()
    {
        RemotePage *page = openPeer(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        WindowContext &context = m_fx->context();
        QList<TTextMenu> entries = toolbarControls(page, page->id(), ffi);
        const TTextMenu *block = toolbarEntry(entries, context, QStringLiteral("Block user input"));
        QVERIFY(block);
        block->onPressed();
        // The label is derived from this registry state, so it is checked only once the state has
        // turned true.
        QVERIFY(lvtest::waitFor(
            [&] { return BlockInputState::find(context.registry(), page->id())->value(); }));
        // The same entry, without rebuilding the list, now gives the opposite label because
        // child() reads the state on each call.
        QCOMPARE(block->child(context), QStringLiteral("Unblock user input"));

        const TTextMenu *shot = toolbarEntry(entries, context, QStringLiteral("Take screenshot"));
        QVERIFY(shot);
        shot->onPressed();
        QVERIFY(ffi.ffiModel->screenshotTimer());
        // The handler is fixed when an entry is made, so the list is built again to get the
        // pending form. This assignment replaces the old entries, and the block and shot pointers
        // must not be used after it.
        entries = toolbarControls(page, page->id(), ffi);
        const TTextMenu *pending =
            toolbarEntry(entries, context, QStringLiteral("Taking screenshot ..."));
        QVERIFY(pending);
        // The pending entry stays visible but has no handler, so a second press cannot ask for
        // another screenshot.
        QVERIFY(!pending->onPressed);
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
LV_TEST_MAIN(TestRemoteToolbar)
#include "tst_remote_toolbar.moc"
