// The session toolbar's state and its control entries against the stand-in core: the stored pin,
// the collapse and hide switches of a session, the automatic collapse that is not stored, and
// which control entries simulated peers of each platform, version and permission set are
// offered, with their presses reaching the core.

#include "context/tab_closer.h"
#include "context/window_context.h"
#include "desktop/cm/chat_page.h"
#include "desktop/menus/popup_menu.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/session/remote_page.h"
#include "desktop/toolbar/remote_toolbar.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "desktop/toolbar/toolbar_state.h"
#include "generated_bridge.h"
#include "models/cm/chat_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/recording_model.h"
#include "models/session/state_model.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/remote_page_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/blockable_overlay.h"
#include "ui/overlays/blockable_overlay_state.h"
#include "ui/overlays/draggable_chat_window.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"
#include "ui/toolbar/toolbar_entries.h"

#include <QAbstractButton>
#include <QHash>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using namespace lv;
using lvtest::openMenuItem;
using lvtest::q;
using lvtest::RemotePageFixture;
using lvtest::run;

namespace {

// Gives the entries' texts in their order, with "---" for a divider, so one comparison of string
// lists covers labels, order and dividers. The child call runs when this function is called, so
// the result shows the state at that moment, not at the time the list was built. A divider's child
// is not called at all.
QStringList toolbarLabels(const QList<TTextMenu> &entries, WindowContext &context)
{
    QStringList labels;
    for (const TTextMenu &entry : entries)
        labels << (entry.divider ? QStringLiteral("---") : entry.child(context));
    return labels;
}

// Finds the first entry whose text equals the label exactly, passing over dividers. The pointer
// leads into the caller's list: it holds only while that list lives and is not assigned anew, so a
// caller must keep the list in a variable of its own and not pass a temporary. A label that is not
// there gives nullptr.
const TTextMenu *toolbarEntry(const QList<TTextMenu> &entries, WindowContext &context,
                              const QString &label)
{
    for (const TTextMenu &entry : entries)
        if (!entry.divider && entry.child(context) == label)
            return &entry;
    return nullptr;
}

// The texts of the open menu's entries, dividers as "---".
QStringList openMenuTexts(QWidget *window)
{
    QStringList texts;
    // With no route open the result is an empty list, the same as for a menu without items, so a
    // comparison with the expected texts fails rather than crashes when a menu did not open.
    PopupMenuRoute *route = PopupMenuRoute::openIn(window);
    if (!route)
        return texts;
    for (int i = 0; i < route->body()->itemCount(); ++i) {
        QWidget *item = route->body()->itemWidget(i);
        // An item counts as a divider when it holds no label of this object name, or when there is
        // no widget at all. An entry built without a ToolbarMenuLabel would therefore read as
        // "---" here.
        const auto labels = item ? item->findChildren<QLabel *>(QStringLiteral("ToolbarMenuLabel"))
                                 : QList<QLabel *>();
        texts << (labels.isEmpty() ? QStringLiteral("---") : labels.first()->text());
    }
    return texts;
}

// Records the tabs the toolbar asks the window to close.
struct RecordingTabCloser : TabCloser
{
    QList<std::optional<QString>> closed;
    // Keeps the argument as it came, an empty optional included, so a case can compare the whole
    // list and notice both a wrong tab and a second request.
    void closeBy(const std::optional<QString> &id) override { closed << id; }
};

// Moves the pointer onto the widget before the click, so that hover handling has run by the time
// the press arrives, as with a real mouse. The widget must not be null. The events go straight to
// this widget, whatever lies over it; cases that depend on hit testing send theirs through the
// QWindow instead.
void clickWidget(QWidget *widget)
{
    const QPoint centre = widget->rect().center();
    QTest::mouseMove(widget, centre);
    QTest::mouseClick(widget, Qt::LeftButton, {}, centre);
}

} // namespace

// One fixture serves the whole run, while each case opens a peer and page of its own, mostly
// through openToolbar. Because the window context and the local options outlive a case, cases that
// change the pin, the theme, the seams or the registry put them back at their end.
class TestRemoteToolbar : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase and released in cleanupTestCase; the accessors below dereference it
    // without a check, so they are for use between those two. It also owns access to the current
    // page, which cleanup closes after each case.
    std::unique_ptr<RemotePageFixture> m_fx;

    lvtest::SimControl &sim() { return m_fx->sim(); }
    bridge::LumivaneImpl &bind() { return m_fx->bind(); }

    RemotePage *openPeer(const QByteArray &config)
    {
        // The JSON describes the simulated peer: platform, version, permissions, chat replies and
        // the like. Each call takes a new peer id from the fixture, so a case does not meet the
        // session options stored for an earlier peer.
        const QString peer = m_fx->newPeer(config);
        RemotePage *page = m_fx->openPage(peer);
        // nullptr means the picture did not arrive in time. The page is open even then, and
        // cleanup closes it, so callers just check the pointer and stop.
        return m_fx->waitForPicture(page) ? page : nullptr;
    }

    // "Text chat" of the toolbar's chat menu, clicked as a user does: the chat window once it
    // shows, nullptr when it does not.
    QWidget *openTextChat(RemoteToolbar *toolbar)
    {
        QWidget *window = m_fx->window();
        auto *chat = toolbar->menuRow()->findChild<IconSubmenuButton *>(QStringLiteral("ChatMenu"));
        if (!chat)
            return nullptr;
        // The click opens the chat menu, whose entry is then looked up in the window's open menu.
        // The same steps close the chat window when it is already showing, so a caller that
        // expects a window back must start with it closed.
        clickWidget(chat);
        QWidget *text = openMenuItem(window, QStringLiteral("Text chat"));
        if (!text)
            return nullptr;
        QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
        QWidget *chatWindow = nullptr;
        // The result of the wait is not used: the condition is evaluated again in the return, so a
        // timeout yields nullptr there. Both parts matter, since a window that exists but is still
        // hidden does not count as open.
        lvtest::waitFor([&] {
            chatWindow = m_fx->page()->findChild<QWidget *>(QStringLiteral("ChatWindow"));
            return chatWindow && chatWindow->isVisible();
        });
        return chatWindow && chatWindow->isVisible() ? chatWindow : nullptr;
    }

private slots:
    void initTestCase() { m_fx = std::make_unique<RemotePageFixture>(); }

    void init()
    {
        // Several cases expect absolute numbers of recorded calls, such as one session_send_chat,
        // or wait until a list of calls is no longer empty. Calls left from an earlier case would
        // satisfy them at once. The reset comes before the configuration so that it cannot undo
        // it.
        sim().reset();
        QVERIFY(m_fx->configure(
            q("{'frames': {'quality_interval_ms': 0}, 'machine': {'use_texture_render': "
              "false}}")));
    }

    void cleanup()
    {
        // Runs after a failed case as well, because QtTest calls cleanup either way. The page
        // closes first and the core settles second; the other way round, the messages sent by the
        // closing itself would still be under way when the next case resets the core.
        QVERIFY(m_fx->closePage());
        // What the closing session still sent is answered before the next case (or the exit).
        QVERIFY(m_fx->sim().settle());
    }

    void cleanupTestCase() { m_fx.reset(); }

    // A page whose toolbar has read its switches and shows.
    RemoteToolbar *openToolbar(const QByteArray &config)
    {
        // Although it stands among the private slots, this is a helper and not a case: QtTest runs
        // slots that return void and take no parameters.
        RemotePage *page = openPeer(config);
        // The toolbar is drawn after its state has read the collapse and hide switches from the
        // session. Without this wait, checks on visible parts would race against those reads.
        if (!page || !lvtest::waitFor([&] { return page->toolbarState()->initialized().value(); }))
            return nullptr;
        // The toolbar's cases need no moving picture: a still one lets them wait for quiet.
        return m_fx->stillFrames(page) && lvtest::processPostedEvents() ? page->toolbar() : nullptr;
    }

    // ---- State ----

    void storedPin_data()
    {
        // The pin is true for a JSON object whose "pin" is the boolean true, and false for
        // everything else in the table. The last row shows that a value is not converted: the
        // string "yes" does not pin. Broken text must also leave the constructor working, as the
        // state is built from it directly.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("pinned");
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
        // The write has to be finished before the state is built, since the constructor reads the
        // option. Note that no init call follows: unlike collapse and hide, the pin belongs to no
        // session.
        lvtest::await(bind().setLocalVellumOption(QStringLiteral("remoteMenubarState"), stored));
        ToolbarState state(m_fx->context());
        QCOMPARE(state.pin(), pinned);
    }

    void pinIsStoredForLaterStates()
    {
        // Starts from an empty option, so both states below begin unpinned whatever an earlier
        // case stored.
        lvtest::await(bind().setLocalVellumOption(QStringLiteral("remoteMenubarState"), {}));
        ToolbarState first(m_fx->context());
        ToolbarState other(m_fx->context());
        // run brings the coroutine to its end before the next line, so the pin, and the stored
        // text checked after it, are already in place.
        run(first.switchPin());
        QVERIFY(first.pin());
        QCOMPARE(bind().getLocalVellumOption(QStringLiteral("remoteMenubarState")),
                 QStringLiteral("{\"pin\":true}"));
        // A state made before keeps its value; one made afterwards starts pinned.
        QVERIFY(!other.pin());
        QVERIFY(ToolbarState(m_fx->context()).pin());
        // Flips the same state back, true to false. This checks the way back for later states and
        // also leaves the application-wide option unpinned for the cases that follow.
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
        // Reads the switch from the core, not from the state under test. Settling first lets a
        // write that is still on its way arrive; without it, a "not stored" check could pass just
        // because the write was late.
        auto stored = [&] {
            sim().settle();
            return bind().sessionGetToggleOptionSync(sessionId, QStringLiteral("collapse_toolbar"));
        };
        // A second state for the same session, apart from the one the page's toolbar uses, so the
        // steps below are driven by hand and no timer of the toolbar collapses it in between.
        ToolbarState state(m_fx->context());
        // initialized stays false until init has read the switches. openToolbar relies on this
        // flag to know when the toolbar can be drawn.
        QVERIFY(!state.initialized().value());
        run(state.init(sessionId));
        QVERIFY(state.initialized().value());
        QVERIFY(!state.collapse().value());
        QVERIFY(!state.hide().value());

        state.autoCollapse();
        QVERIFY(state.collapse().value());
        QVERIFY(!stored());
        // Here the shown and the stored value differ: shown is collapsed, stored is false. The
        // switch must write the new shown value, false. Had it flipped the stored value instead,
        // false would have become true and the next session would start collapsed although the
        // user has just expanded it.
        run(state.switchCollapse(sessionId));
        QVERIFY(!state.collapse().value());
        QVERIFY(!stored());

        // Now both sides agree at false, so switching by hand gives true on both, and the next
        // switch brings both back to false.
        run(state.switchCollapse(sessionId));
        QVERIFY(state.collapse().value());
        QVERIFY(stored());
        run(state.switchCollapse(sessionId));
        QVERIFY(!stored());

        run(state.switchHide(sessionId));
        QVERIFY(state.hide().value());
        QVERIFY(sim().settle());
        // The hide switch is stored under "hide-toolbar" with hyphens, while the collapse switch
        // uses "collapse_toolbar" with an underscore. The keys must be kept as they are, or values
        // stored earlier are no longer found.
        QVERIFY(bind().sessionGetToggleOptionSync(sessionId, QStringLiteral("hide-toolbar")));

        // A fresh state of the session reads both once; a second init reads nothing again.
        run(state.switchCollapse(sessionId));
        // The new state below reads from the core, so the collapse written just before must have
        // arrived there first.
        QVERIFY(sim().settle());
        ToolbarState again(m_fx->context());
        run(again.init(sessionId));
        QVERIFY(again.collapse().value());
        QVERIFY(again.hide().value());
        // Counting the reads shows what the values cannot: a second init that asked the core again
        // would end with the same collapse and hide, but with a higher count.
        const int reads = int(sim().allCalls("session_get_toggle_option").size());
        run(again.init(sessionId));
        QCOMPARE(int(sim().allCalls("session_get_toggle_option").size()), reads);
        run(state.switchHide(sessionId));
    }

    // ---- Control entries ----

    void controlEntries_data()
    {
        // Each row gives a peer, the view-only flag and the full list of texts expected in order.
        // The peer's JSON names what differs from the simulated defaults, so a permission that is
        // not mentioned counts as granted.
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<QStringList>("labels");
        // The first group, ended by its divider, as the four rows below expect it that have a
        // desktop peer with keyboard permission. The Android row and the row without keyboard
        // spell out their own, because entries are missing from the middle of this group.
        const QStringList common{QStringLiteral("OS Password"),
                                 QStringLiteral("Send clipboard keystrokes"),
                                 QStringLiteral("Transfer file"),
                                 QStringLiteral("View camera"),
                                 QStringLiteral("Terminal (beta)"),
                                 QStringLiteral("TCP tunneling"),
                                 QStringLiteral("Note"),
                                 QStringLiteral("---")};
        // Without sas_enabled there is no "Insert Ctrl + Alt + Del", and "Request Elevation" comes
        // before the first group. Version 1.2.0 is enough for "Switch Sides", which the 1.1.9 peer
        // in the next row does not get.
        QTest::newRow("Windows, all granted")
            << q("{'platform': 'Windows', 'version': '1.2.0'}") << false
            << QStringList{QStringLiteral("Request Elevation")} + common +
                   QStringList{QStringLiteral("Restart remote device"),
                               QStringLiteral("Insert Lock"),
                               QStringLiteral("Block user input"),
                               QStringLiteral("Switch Sides"),
                               QStringLiteral("Refresh"),
                               QStringLiteral("Take screenshot")};
        // Two things change against the row before: the version and sas_enabled. The peer gains
        // "Insert Ctrl + Alt + Del" at the head of the second group and loses "Switch Sides" and
        // "Request Elevation".
        QTest::newRow("Windows with SAS, older version")
            << q("{'platform': 'Windows', 'version': '1.1.9', 'sas_enabled': true}") << false
            << common + QStringList{QStringLiteral("Insert Ctrl + Alt + Del"),
                                    QStringLiteral("Restart remote device"),
                                    QStringLiteral("Insert Lock"),
                                    QStringLiteral("Block user input"),
                                    QStringLiteral("Refresh"),
                                    QStringLiteral("Take screenshot")};
        // View only takes out "Insert Lock", which a Linux peer of the same version does offer
        // otherwise, as controlMenuOpensAndActs uses it. The first group stays whole, "OS
        // Password" and the clipboard entry included, and so does "Switch Sides".
        QTest::newRow("Linux, view only")
            << q("{'platform': 'Linux', 'version': '1.3.0'}") << true
            << common + QStringList{QStringLiteral("Restart remote device"),
                                    QStringLiteral("Switch Sides"), QStringLiteral("Refresh"),
                                    QStringLiteral("Take screenshot")};
        // The two refused permissions remove "Restart remote device" and "Block user input".
        // "Switch Sides" is not expected either, though the Linux peer of the same version gets
        // it; "Insert Lock" stays.
        QTest::newRow("Mac OS without restart and block")
            << q("{'platform': 'Mac OS', 'version': '1.3.0', 'permissions': {'restart': false, "
                 "'block_input': false}}")
            << false
            << common + QStringList{QStringLiteral("Insert Lock"), QStringLiteral("Refresh"),
                                    QStringLiteral("Take screenshot")};
        // An Android peer keeps "OS Password" but has no "Send clipboard keystrokes" and no
        // restart entry. The peer's 'screenshot': false drops "Take screenshot", which leaves
        // "Refresh" as the last entry.
        QTest::newRow("Android, no screenshot")
            << q("{'platform': 'Android', 'version': '1.3.0', 'screenshot': false}") << false
            << QStringList{QStringLiteral("OS Password"),   QStringLiteral("Transfer file"),
                           QStringLiteral("View camera"),   QStringLiteral("Terminal (beta)"),
                           QStringLiteral("TCP tunneling"), QStringLiteral("Note"),
                           QStringLiteral("---"),           QStringLiteral("Insert Lock"),
                           QStringLiteral("Refresh")};
        // Refusing the keyboard removes whatever acts through input: the password and clipboard
        // entries, "Insert Lock", "Block user input" and "Switch Sides". Restarting has a
        // permission of its own and stays, as do the entries that open other sessions.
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
        // Set on the model of the open session and before the entries are built, since the builder
        // looks at the model at the time of its call.
        if (viewOnly)
            ffi.ffiModel->setViewOnly(true);
        QCOMPARE(toolbarLabels(toolbarControls(page, page->id(), ffi), m_fx->context()), labels);
    }

    // "Note" is left out only when the core says accounts are disabled; a core that cannot say,
    // in each way its call can fail, leaves the entry in, as the account models take it.
    void noteEntryFollowsDisabledAccounts_data()
    {
        QTest::addColumn<QString>("failure"); // "" when the core answers
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("offered");
        QTest::newRow("accounts on") << QString() << false << true;
        QTest::newRow("accounts disabled") << QString() << true << false;
        // Covers an error, a closed connection, an answer of the wrong kind, an unsupported call
        // and no answer at all. In these rows the disabled column is not used, as the core gives
        // no answer to script.
        for (const char *form : {"error", "closed", "wrong_kind", "unsupported", "never_answer"})
            QTest::addRow("not known: %s", form) << QString::fromLatin1(form) << false << true;
    }
    void noteEntryFollowsDisabledAccounts()
    {
        QFETCH(QString, failure);
        QFETCH(bool, disabled);
        QFETCH(bool, offered);
        RemotePage *page = openPeer(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // Either the core's answer is scripted or its call is made to fail, never both, so that
        // each row tests one cause. An empty failure column selects the answer.
        if (failure.isEmpty())
            QCOMPARE(sim().scriptValue("is_disable_account", disabled), 0);
        else
            QVERIFY(m_fx->configure("{\"fail_operations\": {\"is_disable_account\": \"" +
                                    failure.toUtf8() + "\"}}"));
        // The texts are taken while the failure is in force, because building the entries is what
        // asks the core about accounts.
        const QStringList labels =
            toolbarLabels(toolbarControls(page, page->id(), ffi), m_fx->context());
        // Lifted before the checks below: a failed QCOMPARE or QVERIFY leaves the function at
        // once, and the failure would otherwise still be set while cleanup closes the page. A null
        // value removes the entry from the configuration.
        if (!failure.isEmpty())
            QVERIFY(m_fx->configure(q("{'fail_operations': {'is_disable_account': null}}")));
        QCOMPARE(labels.contains(QStringLiteral("Note")), offered);
        // The other entries are there either way.
        QVERIFY(labels.contains(QStringLiteral("TCP tunneling")));
        QVERIFY(labels.contains(QStringLiteral("Restart remote device")));
    }

    void cameraSessionOffersRefreshAndScreenshotOnly()
    {
        RemotePage *page = openPeer(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // Changes the kind of the running session in place instead of opening a camera session.
        // Windows at 1.3.0 would otherwise be offered a long list, so the two entries left over
        // come from the connection type alone.
        ffi.connType = ConnType::viewCamera;
        QCOMPARE(toolbarLabels(toolbarControls(page, page->id(), ffi), m_fx->context()),
                 (QStringList{QStringLiteral("Refresh"), QStringLiteral("Take screenshot")}));
        // Back to the kind the page was opened as, so that closing it in cleanup treats the
        // session as an ordinary one.
        ffi.connType = ConnType::defaultConn;
    }

    void entriesReachTheCore_data()
    {
        // The argument column holds what the core must receive after the session id. Where it is
        // empty, the case checks the operation and the session id alone.
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("argument");
        QTest::newRow("lock") << QStringLiteral("Insert Lock")
                              << QStringLiteral("session_lock_screen") << QString();
        QTest::newRow("ctrl alt del") << QStringLiteral("Insert Ctrl + Alt + Del")
                                      << QStringLiteral("session_ctrl_alt_del") << QString();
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
        // sas_enabled is needed for the "ctrl alt del" row: a Windows peer without it is not
        // offered that entry, and the lookup would find nothing.
        RemotePage *page =
            openPeer(q("{'platform': 'Windows', 'version': '1.3.0', 'sas_enabled': true}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        // The list must stay in this variable for the rest of the case, because entry points into
        // it.
        const QList<TTextMenu> entries = toolbarControls(page, page->id(), ffi);
        const TTextMenu *entry = toolbarEntry(entries, m_fx->context(), label);
        QVERIFY(entry);
        // An entry without an action is shown disabled, so an empty onPressed means the user could
        // not press it.
        QVERIFY(entry->onPressed);
        const QByteArray op = operation.toUtf8();
        // Counted before the press because an operation such as session_toggle_option may already
        // have been called for this session. Waiting for a higher count rather than for any call
        // ties the result to this press.
        const int before = int(sim().allCalls(op.constData()).size());
        entry->onPressed();
        QVERIFY(
            lvtest::waitFor([&] { return int(sim().allCalls(op.constData()).size()) > before; }));
        const QJsonArray call = sim().lastCall(op.constData());
        if (!argument.isEmpty())
            QCOMPARE(call.at(1).toString(), argument);
        // The calls recorded here carry the session id first, written without braces. This shows
        // that the press reached the session of this page.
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
        // The flag is kept in the registry under the page's id, apart from the entry itself. It
        // changes some time after the press, hence the wait.
        QVERIFY(lvtest::waitFor(
            [&] { return BlockInputState::find(context.registry(), page->id())->value(); }));
        // The same entry, not rebuilt, now gives the opposite text: its label is worked out from
        // the flag at each call. That is why an open menu can follow the change.
        QCOMPARE(block->child(context), QStringLiteral("Unblock user input"));

        const TTextMenu *shot = toolbarEntry(entries, context, QStringLiteral("Take screenshot"));
        QVERIFY(shot);
        shot->onPressed();
        QVERIFY(ffi.ffiModel->screenshotTimer());
        // Building the list again is needed here: the pending entry has another text and no
        // action, and the action is fixed when an entry is made. The assignment ends the life of
        // what block and shot point to, so neither may be used after it.
        entries = toolbarControls(page, page->id(), ffi);
        const TTextMenu *pending =
            toolbarEntry(entries, context, QStringLiteral("Taking screenshot ..."));
        QVERIFY(pending);
        // The missing action is what disables the entry and keeps a second request from being sent
        // while the first is running.
        QVERIFY(!pending->onPressed);
    }
    // ---- The toolbar ----

    // Drawn once its switches are read: the row and the show/hide bar at the top centre, taking
    // the pointer only where they are; the rest of the page stays the picture's.
    void toolbarMountsOverThePicture()
    {
        RemoteToolbar *toolbar = openToolbar(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(toolbar);
        RemotePage *page = m_fx->page();
        QVERIFY(toolbar->panel()->isVisible());
        QVERIFY(toolbar->showHideBar()->isVisible());
        QWidget *row = toolbar->menuRow();
        QVERIFY(row->findChild<QWidget *>(QStringLiteral("PinMenu"))->isVisible());
        QVERIFY(row->findChild<QWidget *>(QStringLiteral("ControlMenu"))->isVisible());
        QVERIFY(row->findChild<QWidget *>(QStringLiteral("RecordMenu"))->isVisible());
        QVERIFY(row->findChild<QWidget *>(QStringLiteral("CloseMenu"))->isVisible());
        // This slot exists for a Windows peer too and is merely hidden, so it can be looked up by
        // name and asked. The chat menu checked next is different: it is not created at all until
        // there is a chat.
        QVERIFY(!row->findChild<QWidget *>(QStringLiteral("MobileActionMenu"))->isVisible());
        // Nothing of a chat exists yet: no chat or voice-call menu.
        QVERIFY(!row->findChild<QWidget *>(QStringLiteral("ChatMenu")));

        const QRect panel = toolbar->panel()->geometry();
        QCOMPARE(panel.top(), 0);
        // QRect::center works in whole pixels and rounds down, so one pixel of difference is
        // allowed. Example: a panel 300 wide in a toolbar 800 wide runs from 250 to 549; its
        // centre is (250 + 549) / 2 = 399, against 800 / 2 = 400.
        QVERIFY(std::abs(panel.center().x() - toolbar->width() / 2) <= 1);
        // QRect::bottom is the last row inside the rectangle, not the one after it. A panel at 0
        // with a height of 44 has its bottom at 43, so the bar touching it starts at 44.
        QCOMPARE(toolbar->showHideBar()->y(), panel.bottom() + 1);
        QWidget *window = m_fx->window();
        const QPoint onPanel = toolbar->panel()->mapTo(window, toolbar->panel()->rect().center());
        // childAt goes by what would take the mouse at that point, passing over hidden widgets and
        // those transparent for the mouse, so it tests the delivery of the pointer and not just
        // the geometry.
        QVERIFY(toolbar->isAncestorOf(window->childAt(onPanel)));
        // The point lies within the toolbar's own rectangle but to the left of its centred row.
        // The widget found there must belong to the page, or the toolbar would keep the pointer
        // from the picture along the whole top edge.
        const QPoint beside = toolbar->mapTo(window, QPoint(10, 10));
        QWidget *under = window->childAt(beside);
        QVERIFY(under && !page->toolbarHost()->isAncestorOf(under) && under != page->toolbarHost());
    }

    // The automatic collapse comes five seconds after the last trigger, only while the pointer is
    // over the picture, nothing is dragged and the toolbar is not pinned; it is not stored.
    void autoCollapse_data()
    {
        // The first row meets every condition and collapses. Each of the others changes a single
        // one of them, so a row that fails names the condition that is no longer kept.
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("inImage");
        QTest::addColumn<bool>("dragging");
        QTest::addColumn<bool>("collapses");
        QTest::newRow("pointer in the picture") << false << true << false << true;
        QTest::newRow("pointer left the picture") << false << false << false << false;
        QTest::newRow("pinned") << true << true << false << false;
        QTest::newRow("dragging") << false << true << true << false;
    }
    void autoCollapse()
    {
        QFETCH(bool, pinned);
        QFETCH(bool, inImage);
        QFETCH(bool, dragging);
        QFETCH(bool, collapses);
        // Stored before the page opens, because the page's toolbar state takes the pin when it is
        // made and does not follow later writes to the option.
        lvtest::await(
            bind().setLocalVellumOption(QStringLiteral("remoteMenubarState"),
                                        pinned ? QStringLiteral("{\"pin\":true}") : QString()));
        RemoteToolbar *toolbar = openToolbar(q("{}"));
        QVERIFY(toolbar);
        RemotePage *page = m_fx->page();
        // Entering the picture is the trigger that starts the wait. It is needed in every row, as
        // the flush below has an effect only on a debouncer that is pending.
        page->enterView();
        QVERIFY(toolbar->hideDebouncer().isPending());
        QCOMPARE(toolbar->hideDebouncer().delay(), RemoteToolbar::kAutoHideWait);
        // Leaving the picture and starting a drag both happen after the wait has begun. The
        // toolbar must therefore take account of them up to the end of the wait; looking only at
        // the moment of the trigger would collapse it in these rows too.
        if (!inImage)
            page->leaveView(QPointF(1, 1));
        if (dragging)
            toolbar->showHideBar()->dragStart();
        // Ends the wait at once, so the case does not spend the real delay. The delay itself was
        // compared with kAutoHideWait above.
        toolbar->hideDebouncer().flush();
        QCOMPARE(page->toolbarState()->collapse().value(), collapses);
        QCOMPARE(toolbar->panel()->isVisible(), !collapses);
        // While it is dragged the bar itself may be out of sight, so its visibility is required
        // only in the rows without a drag.
        QVERIFY(toolbar->showHideBar()->isVisible() || dragging);
        QVERIFY(sim().settle());
        // Holds for the row that collapsed as well: the session's stored switch stays off, so the
        // automatic collapse does not carry over to the next session. The settle before it makes
        // sure a wrong write would have arrived.
        QVERIFY(!bind().sessionGetToggleOptionSync(page->ffi()->sessionId,
                                                   QStringLiteral("collapse_toolbar")));
        // Ends the drag where the bar stands now, so it is dropped without a distance and the
        // toolbar is not left in a drag when the page closes.
        if (dragging)
            toolbar->showHideBar()->dragEnd(toolbar->showHideBar()->mapToGlobal(QPointF()).x());
        // The pin is an application-wide option and would keep later cases' toolbars from
        // collapsing, so it is emptied again.
        lvtest::await(bind().setLocalVellumOption(QStringLiteral("remoteMenubarState"), {}));
    }

    // The bar's collapse toggle collapses (stored) and expands; hiding leaves nothing that takes
    // the pointer.
    void collapseToggleAndHide()
    {
        RemoteToolbar *toolbar = openToolbar(q("{}"));
        QVERIFY(toolbar);
        RemotePage *page = m_fx->page();
        const QUuid sessionId = page->ffi()->sessionId;
        // The same button object is used before and after the collapse; its tool tip changes with
        // the state, naming what the next click will do.
        QAbstractButton *collapse = toolbar->showHideBar()->collapseButton();
        QCOMPARE(lvtest::shownToolTip(collapse), QStringLiteral("Hide Toolbar"));
        clickWidget(collapse);
        QVERIFY(page->toolbarState()->collapse().value());
        QVERIFY(!toolbar->panel()->isVisible());
        // With the row gone the bar moves up to the top edge, from below the panel to 0.
        QCOMPARE(toolbar->showHideBar()->y(), 0);
        QCOMPARE(lvtest::shownToolTip(collapse), QStringLiteral("Show Toolbar"));
        QVERIFY(sim().settle());
        QVERIFY(bind().sessionGetToggleOptionSync(sessionId, QStringLiteral("collapse_toolbar")));
        clickWidget(collapse);
        QVERIFY(toolbar->panel()->isVisible());
        QVERIFY(sim().settle());
        QVERIFY(!bind().sessionGetToggleOptionSync(sessionId, QStringLiteral("collapse_toolbar")));

        run(page->toolbarState()->switchHide(sessionId));
        QVERIFY(!toolbar->panel()->isVisible());
        QVERIFY(!toolbar->showHideBar()->isVisible());
        // The host covers more than the visible parts. With nothing shown it must let the mouse
        // through as a whole, and the check after the second switch shows that this is undone when
        // the toolbar comes back.
        QVERIFY(page->toolbarHost()->testAttribute(Qt::WA_TransparentForMouseEvents));
        run(page->toolbarState()->switchHide(sessionId));
        QVERIFY(toolbar->showHideBar()->isVisible());
        QVERIFY(!page->toolbarHost()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // A drop moves the bar by the dragged distance as a share of the free width, held within the
    // stored limits, and stores the place for the peer.
    void dragStoresPosition_data()
    {
        // An empty stored column means that the place is worked out from the distance. The two far
        // rows go well beyond the window in either direction, so the result must be the limit
        // itself.
        QTest::addColumn<double>("dx");
        QTest::addColumn<QString>("stored");
        QTest::newRow("a little left") << -100.0 << QString();
        QTest::newRow("far left") << -5000.0 << QStringLiteral("0.1");
        QTest::newRow("far right") << 5000.0 << QStringLiteral("0.9");
    }
    void dragStoresPosition()
    {
        QFETCH(double, dx);
        QFETCH(QString, stored);
        // Both limits are written before the toolbar opens, since the bar reads them when it is
        // made. The next two checks confirm that it did.
        lvtest::await(bind().mainSetLocalOption(QStringLiteral("remote-menubar-drag-left"),
                                                QStringLiteral("0.1")));
        lvtest::await(bind().mainSetLocalOption(QStringLiteral("remote-menubar-drag-right"),
                                                QStringLiteral("0.9")));
        RemoteToolbar *toolbar = openToolbar(q("{}"));
        QVERIFY(toolbar);
        DraggableShowHide *bar = toolbar->showHideBar();
        QCOMPARE(bar->leftLimit(), 0.1);
        QCOMPARE(bar->rightLimit(), 0.9);
        const double start = bar->mapToGlobal(QPointF()).x();
        // The free width is what the bar can travel: the window less the bar itself. The position
        // is a share of this and not of the whole window.
        const double span = m_fx->window()->width() - bar->width();
        bar->dragStart();
        bar->dragEnd(start + dx);
        // The bar starts in the middle, 0.5. With a window of 1100 and a bar of 100 the span is
        // 1000, so -100 gives 0.5 - 0.1 = 0.4. For -5000 the sum would be -4.5, which is held at
        // the left limit 0.1. The first row stays clear of the limit as long as the span is over
        // 250.
        const double expected = stored.isEmpty() ? 0.5 + dx / span : stored.toDouble();
        QCOMPARE(toolbar->barPosition(), expected);
        QVERIFY(lvtest::waitFor([&] { return !sim().allCalls("session_peer_option").isEmpty(); }));
        const QJsonArray call = sim().lastCall("session_peer_option");
        QCOMPARE(call.at(1).toString(), QStringLiteral("remote-menubar-drag-x"));
        // Compared as a number, because the text of a computed share such as 0.4 may have many
        // digits. For the limits the exact text is checked below as well, as they must be stored
        // in the short form "0.1" or "0.9".
        QCOMPARE(call.at(2).toString().toDouble(), expected);
        if (!stored.isEmpty())
            QCOMPARE(call.at(2).toString(), stored);
    }

    // The bar's limits as stored: a limit the core answers without a value, or with one that is
    // not a number, is the default and stored as such; one the core cannot read is the default
    // this time, and the user's stored limit stays.
    void dragLimitsRead_data()
    {
        // leftLimit is what the bar uses this time, storedAfter what the option holds afterwards.
        // In the three rows where the read fails these differ on purpose: the bar uses 0.0 while
        // "0.1" stays stored. Writing the default there would lose the user's setting over a
        // passing failure.
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<double>("leftLimit");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("stored") << "0.1" << QString() << 0.1 << "0.1";
        QTest::newRow("none stored: the default is written") << "" << QString() << 0.0 << "0";
        QTest::newRow("not a number: the default is written") << "left" << QString() << 0.0 << "0";
        QTest::newRow("read refused: the stored limit stays") << "0.1"
                                                              << "error" << 0.0 << "0.1";
        QTest::newRow("read closed: the stored limit stays") << "0.1"
                                                             << "closed" << 0.0 << "0.1";
        QTest::newRow("read of another kind: the stored limit stays")
            << "0.1"
            << "wrong_kind" << 0.0 << "0.1";
    }
    void dragLimitsRead()
    {
        QFETCH(QString, left);
        QFETCH(QString, failure);
        QFETCH(double, leftLimit);
        QFETCH(QString, storedAfter);
        const QString key = QStringLiteral("remote-menubar-drag-left");
        lvtest::await(bind().mainSetLocalOption(key, left));
        // Set after the option has been written and before the toolbar opens, so that it meets the
        // bar's own read.
        if (!failure.isEmpty())
            QVERIFY(m_fx->configure("{\"fail_operations\": {\"main_get_local_option\": \"" +
                                    failure.toUtf8() + "\"}}"));
        RemoteToolbar *toolbar = openToolbar(q("{}"));
        QVERIFY(toolbar);
        QCOMPARE(toolbar->showHideBar()->leftLimit(), leftLimit);
        // A default that the bar writes must have arrived before the option is read back, or the
        // rows that expect "0" would still see the old text. The failure is then lifted, because
        // the reading below uses the very operation that was made to fail.
        QVERIFY(sim().settle());
        QVERIFY(m_fx->configure(q("{'fail_operations': {'main_get_local_option': null}}")));
        QCOMPARE(bind().mainGetLocalOption(key), storedAfter);
    }

    // The control menu asks for its entries when it opens; an entry re-sends the pointer position
    // and then acts.
    void controlMenuOpensAndActs()
    {
        RemoteToolbar *toolbar = openToolbar(q("{'platform': 'Linux', 'version': '1.3.0'}"));
        QVERIFY(toolbar);
        FFI &ffi = *m_fx->page()->ffi();
        auto *control =
            toolbar->menuRow()->findChild<IconSubmenuButton *>(QStringLiteral("ControlMenu"));
        QVERIFY(control);
        QCOMPARE(lvtest::shownToolTip(control), QStringLiteral("Control Actions"));
        // The click both opens the menu and has its entries made. They are compared with a list
        // built right afterwards from the same session, so the expected texts follow the peer and
        // are not written out here again.
        clickWidget(control);
        QVERIFY(control->openedMenu());
        QWidget *window = m_fx->window();
        QCOMPARE(openMenuTexts(window),
                 toolbarLabels(toolbarControls(control, m_fx->page()->id(), ffi), m_fx->context()));
        QWidget *lock = openMenuItem(window, QStringLiteral("Insert Lock"));
        QVERIFY(lock);
        // A hover over the entry is where the pointer is for the peer.
        QTest::mouseMove(lock, lock->rect().center());
        // The entry's centre is mapped to window coordinates, in which the input model keeps the
        // last position.
        const QPointF over = lock->mapTo(window, QPointF(lock->rect().center()));
        QCOMPARE(ffi.inputModel->lastMousePos(), std::optional<QPointF>(over));
        // Counted after the hover and before the click, so that the later growth comes from the
        // press on the entry and not from moving over it.
        const qsizetype moves = m_fx->mouseTexts(ffi).size();
        QTest::mouseClick(lock, Qt::LeftButton, {}, lock->rect().center());
        QVERIFY(lvtest::waitFor([&] { return !sim().allCalls("session_lock_screen").isEmpty(); }));
        QVERIFY(m_fx->mouseTexts(ffi).size() > moves);
        // Choosing an entry closes the menu as well; this happens a little after the press, so it
        // is waited for.
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(window); }));
    }

    // The close button closes the peer's tab through the window's tabs, asking nothing more
    // when no end-of-session note is due.
    void closeButtonClosesThePeersTab()
    {
        RemoteToolbar *toolbar = openToolbar(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(toolbar);
        auto *close = toolbar->menuRow()->findChild<IconMenuButton *>(QStringLiteral("CloseMenu"));
        QVERIFY(close);
        QCOMPARE(lvtest::shownToolTip(close), QStringLiteral("Close"));
        QCOMPARE(close->currentBackground(), QColor::fromRgba(ToolbarTheme::kRedAccent));
        // The button rests in the accent red and turns to the other red under the pointer. The
        // move must come before the second colour is read.
        QTest::mouseMove(close, close->rect().center());
        QCOMPARE(close->currentBackground(), QColor::fromRgba(ToolbarTheme::kRed));
        reactive::Registry &registry = m_fx->context().registry();
        // Stands in for the window's tabs: the close button looks up the TabCloser in the
        // registry. The cast below relies on put handing back the very object it was given, and
        // tabs keeps that object alive while recorder is in use.
        auto tabs = registry.put<TabCloser>(QString(), std::make_shared<RecordingTabCloser>());
        auto *recorder = static_cast<RecordingTabCloser *>(tabs.get());
        clickWidget(close);
        QVERIFY(lvtest::waitFor([&] { return !recorder->closed.isEmpty(); }));
        // Compares the whole list, so a second request for the same tab would fail the case as
        // well as a wrong id.
        QCOMPARE(recorder->closed, (QList<std::optional<QString>>{m_fx->page()->id()}));
        QVERIFY(sessionDialogManager(*m_fx->page()->ffi()).tags().isEmpty());
        // The registry belongs to the shared context, so the recorder is taken out again; a later
        // case would otherwise have its close requests swallowed by it.
        registry.remove<TabCloser>();
    }

    // The recording button shows while the peer allows recording, and while recording even
    // when it no longer does; the mobile-actions button only for Android peers.
    void buttonsFollowTheSession()
    {
        RemoteToolbar *toolbar = openToolbar(
            q("{'platform': 'Android', 'version': '1.3.0', 'permissions': {'recording': false}}"));
        QVERIFY(toolbar);
        FFI &ffi = *m_fx->page()->ffi();
        QWidget *row = toolbar->menuRow();
        QVERIFY(!row->findChild<QWidget *>(QStringLiteral("RecordMenu"))->isVisible());
        // The permission is still refused here, so the button shows because of the running
        // recording alone. It has to, or the user could not stop a recording after the peer
        // withdrew the permission.
        ffi.recordingModel->updateStatus(true);
        auto *record = row->findChild<QWidget *>(QStringLiteral("RecordMenu"));
        QVERIFY(record->isVisible());
        QCOMPARE(lvtest::shownToolTip(record->findChild<IconMenuButton *>()),
                 QStringLiteral("Stop session recording"));
        ffi.recordingModel->updateStatus(false);
        QVERIFY(!record->isVisible());

        auto *mobile = row->findChild<QWidget *>(QStringLiteral("MobileActionMenu"));
        QVERIFY(mobile->isVisible());
        OverlayDialogManager &dialogs = m_fx->page()->dialogManager();
        // The overlay may already be showing for an Android peer, so the case takes the present
        // state as its base and checks that each click flips it, instead of assuming a start
        // value.
        const bool before = dialogs.mobileActionsOverlayVisible().value();
        // Highlighted while the overlay shows, hovered or not.
        auto expected = [](const IconMenuButton *shown, bool visible) {
            // The accent wins over the hover colour. The hover part is asked of the button itself,
            // since clickWidget leaves the pointer on it and a button made anew may not know of
            // the pointer yet.
            if (visible)
                return QColor::fromRgba(ToolbarTheme::kAccent);
            return QColor::fromRgba(shown->isHovered() ? ToolbarTheme::kHoverInactive
                                                       : ToolbarTheme::kInactive);
        };
        auto *button = mobile->findChild<IconMenuButton *>();
        QCOMPARE(button->currentBackground(), expected(button, before));
        clickWidget(button);
        QCOMPARE(dialogs.mobileActionsOverlayVisible().value(), !before);
        QVERIFY(lvtest::processPostedEvents());
        // A change of the highlighted state may put a new button in the slot, with the old one
        // hidden until it is deleted. The old pointer is dropped, and the visible button is
        // searched for again.
        button = nullptr;
        for (auto *candidate : mobile->findChildren<IconMenuButton *>())
            if (candidate->isVisible())
                button = candidate;
        QVERIFY(button);
        QCOMPARE(button->currentBackground(), expected(button, !before));
        clickWidget(button);
        QCOMPARE(dialogs.mobileActionsOverlayVisible().value(), before);
    }

    // The session's model reports many changes (a permission, the canvas, the peer's state); a
    // button that shows the same must not be made anew between a press and its release, or the
    // user's click is lost.
    void clickSurvivesChangesBetweenPressAndRelease_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::newRow("record") << QStringLiteral("RecordMenu");
        QTest::newRow("mobile actions") << QStringLiteral("MobileActionMenu");
    }
    void clickSurvivesChangesBetweenPressAndRelease()
    {
        QFETCH(QString, slot);
        RemoteToolbar *toolbar = openToolbar(q("{'platform': 'Android', 'version': '1.3.0'}"));
        QVERIFY(toolbar);
        FFI &ffi = *m_fx->page()->ffi();
        auto *place = toolbar->menuRow()->findChild<QWidget *>(slot);
        QVERIFY(place && place->isVisible());
        // A QPointer turns null when the button is deleted, so the check after the changes can
        // tell a replaced button from one that is still there without touching freed memory.
        QPointer<IconMenuButton> button = place->findChild<IconMenuButton *>();
        QVERIFY(button);
        int clicks = 0;
        // Connected to this one button. If the slot put another in its place, the release would
        // not be counted here, just as the user's click would be lost.
        connect(button, &QAbstractButton::clicked, this, [&clicks] { ++clicks; });
        const QPoint centre = button->rect().center();
        QTest::mouseMove(button, centre);
        QTest::mousePress(button, Qt::LeftButton, {}, centre);
        // Sets the same permissions once more and then another canvas size. Neither changes what
        // the button shows, but both make the model report a change, which is the point at which a
        // careless rebuild would happen.
        const QMap<QString, bool> same = ffi.ffiModel->permissions();
        ffi.ffiModel->setPermissions(same);
        ffi.ffiModel->setRect(QRectF(0, 0, 640, 360));
        // Lets a rebuild that was merely queued take place while the button is still held down.
        // Without this it would come after the release and the case would miss it.
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY2(button && button->isVisible(), "the button was made anew under the press");
        QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
        QCOMPARE(clicks, 1);
    }

    // The pin button flips the application-wide pin and shows it.
    void pinButton()
    {
        lvtest::await(bind().setLocalVellumOption(QStringLiteral("remoteMenubarState"), {}));
        RemoteToolbar *toolbar = openToolbar(q("{}"));
        QVERIFY(toolbar);
        auto *pin = toolbar->menuRow()->findChild<QWidget *>(QStringLiteral("PinMenu"));
        // Looks up the visible button on each use, because the slot may hold another one after the
        // pin has flipped. A pointer kept from before the click could lead to a hidden or deleted
        // button.
        auto shown = [pin] {
            for (auto *button : pin->findChildren<IconMenuButton *>())
                if (button->isVisible())
                    return button;
            // The cast gives this return the same type as the one in the loop; a lambda without a
            // declared return type cannot be compiled when its returns differ, as nullptr alone
            // would.
            return static_cast<IconMenuButton *>(nullptr);
        };
        QVERIFY(shown());
        QCOMPARE(lvtest::shownToolTip(shown()), QStringLiteral("Pin Toolbar"));
        QCOMPARE(shown()->svg(), QStringLiteral("assets/unpinned.svg"));
        clickWidget(shown());
        // First the pin in the state, then the events that redraw the button, then further below
        // the stored text. The three follow each other and are not done within the click itself.
        QVERIFY(lvtest::waitFor([&] { return m_fx->page()->toolbarState()->pin(); }));
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(lvtest::shownToolTip(shown()), QStringLiteral("Unpin Toolbar"));
        QCOMPARE(shown()->svg(), QStringLiteral("assets/pinned.svg"));
        QVERIFY(lvtest::waitFor([&] {
            return bind().getLocalVellumOption(QStringLiteral("remoteMenubarState")) ==
                   QStringLiteral("{\"pin\":true}");
        }));
        // Emptied again, as the pin applies to every toolbar opened after this one.
        lvtest::await(bind().setLocalVellumOption(QStringLiteral("remoteMenubarState"), {}));
    }

    // Entries without an action are disabled and re-send nothing; a radio entry that keeps the
    // menu open changes the choice without closing it and without re-sending the pointer.
    void menuEntryKinds_data()
    {
        // acts tells whether the entry's callback ran, resends whether the pointer position went
        // to the peer again, and closes whether the menu went away. "radio-open" is the one kind
        // where these part: it acts, yet neither sends nor closes.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<bool>("acts");
        QTest::addColumn<bool>("resends");
        QTest::addColumn<bool>("closes");
        QTest::newRow("action") << "button" << true << true << true << true;
        QTest::newRow("action without one") << "button" << false << false << false << false;
        QTest::newRow("check box") << "checkbox" << true << true << true << true;
        QTest::newRow("check box without action") << "checkbox" << false << false << false << false;
        QTest::newRow("radio closing") << "radio" << true << true << true << true;
        QTest::newRow("radio staying open") << "radio-open" << true << true << false << false;
        QTest::newRow("radio without action") << "radio" << false << false << false << false;
    }
    void menuEntryKinds()
    {
        QFETCH(QString, kind);
        QFETCH(bool, withAction);
        QFETCH(bool, acts);
        QFETCH(bool, resends);
        QFETCH(bool, closes);
        RemoteToolbar *toolbar = openToolbar(q("{}"));
        QVERIFY(toolbar);
        FFI &ffi = *m_fx->page()->ffi();
        WindowContext &context = m_fx->context();
        int acted = 0;
        std::optional<bool> checked;
        const MenuLabel label = translatedLabel(QStringLiteral("Entry"));
        PopupMenuItem item;
        if (kind == QLatin1String("button")) {
            // Left empty when the row has no action. An empty function, not a function that does
            // nothing, is what marks the entry as disabled.
            std::function<void()> action;
            if (withAction)
                action = [&acted] {
                    ++acted;
                };
            item = toolbarMenuButton(context, &ffi, label, action);
        } else if (kind == QLatin1String("checkbox")) {
            // The box starts checked, so the click has to report false. That shows the callback
            // gets the new value and not the one the box had.
            TToggleMenu record{label, true, {}};
            if (withAction)
                record.onChanged = [&acted, &checked](std::optional<bool> v) {
                    ++acted;
                    checked = v;
                };
            item = toolbarMenuItem(context, &ffi, record);
        } else {
            // The entry stands for "b" while the group's choice is "a", so the click is a real
            // change. The callback counts only when it is given "b"; a wrong value would leave
            // acted at 0 and fail the row.
            TRadioMenu<QString> record{label, QStringLiteral("b"), QStringLiteral("a"), {}};
            if (withAction)
                record.onChanged = [&acted](std::optional<QString> v) {
                    acted += v == QStringLiteral("b");
                };
            // The last argument says whether choosing closes the menu: true for "radio" and false
            // for "radio-open".
            item = toolbarMenuItem(context, &ffi, record, kind == QLatin1String("radio"));
        }
        QWidget *window = m_fx->window();
        // The item is wrapped in the pointer tracker, as the toolbar's own menus are, because it
        // is the tracker that reports hovering to the input model. The route is opened at a fixed
        // rectangle, so no toolbar button is involved.
        auto *route = new PopupMenuRoute(window, {buildPointerTrackWidget(item, &ffi)},
                                         QRectF(100, 100, 10, 10), std::nullopt);
        // The route may delete itself once it is closed, so it is watched through a QPointer and
        // its state is asked only while the pointer is not null.
        QPointer<PopupMenuRoute> open(route);
        QVERIFY(lvtest::processPostedEvents());
        QWidget *entry = route->body()->itemWidget(0);
        QVERIFY(entry);
        QTest::mouseMove(entry, entry->rect().center());
        const QPointF over = entry->mapTo(window, QPointF(entry->rect().center()));
        QCOMPARE(ffi.inputModel->lastMousePos(), std::optional<QPointF>(over));
        // Sends what the hover left waiting, so that sent already includes it. Otherwise a delayed
        // move would be counted as a re-send by the click.
        m_fx->flush(ffi);
        const qsizetype sent = m_fx->mouseTexts(ffi).size();
        // The click lands on what the entry shows.
        QWidget *target = entry->findChild<QAbstractButton *>(QStringLiteral("StayOpenChoice"));
        // A radio entry that keeps the menu open has a button of its own inside, which takes the
        // click. The other kinds do not have it and are clicked on the entry itself.
        if (!target)
            target = entry->findChild<QWidget *>(QStringLiteral("ToolbarMenuEntry"));
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QVERIFY(lvtest::processPostedEvents());
        // Flushed again before counting, so that a re-send still waiting is seen in the rows that
        // expect one and caught in those that do not.
        m_fx->flush(ffi);
        QCOMPARE(acted > 0, acts);
        if (kind == QLatin1String("checkbox") && acts)
            QCOMPARE(checked, std::optional<bool>(false));
        QCOMPARE(m_fx->mouseTexts(ffi).size() > sent, resends);
        QCOMPARE(open.isNull() || !open->isOpen(), closes);
        // Rows whose entry does not close the menu leave it open; it is taken down here so that
        // cleanup closes a page without a menu over it.
        if (open && open->isOpen())
            open->pop();
        QVERIFY(lvtest::processPostedEvents());
    }

    void iconButtonContent()
    {
        RemoteToolbar *toolbar = openToolbar(q("{}"));
        QVERIFY(toolbar);
        IconMenuButton::Args args;
        args.svg = QStringLiteral("assets/close.svg");
        args.tooltip = QStringLiteral("Close");
        IconMenuButton plain(m_fx->context(), args);
        // Without onPressed the button is disabled, and without an icon function it draws the svg.
        // The second button below sets both and shows the opposite.
        QVERIFY(!plain.isEnabled());
        QVERIFY(!plain.showsGivenIcon());
        // The icon function receives the parent and must create its widget under it, which ties
        // the widget's life to the button.
        args.icon = [](QWidget *parent) {
            return new QLabel(QStringLiteral("x"), parent);
        };
        args.onPressed = [] {
        };
        IconMenuButton given(m_fx->context(), args);
        QVERIFY(given.isEnabled());
        QVERIFY(given.showsGivenIcon());
        QCOMPARE(given.sizeHint(), QSize(36, 44));
    }

    // A button's picture is drawn once for all toolbars: every session's toolbar shows the same
    // pictures, and a drawing per toolbar stayed in the pixmap cache after the session went.
    void buttonPicturesAreDrawnOnce()
    {
        const auto picture = [](const QWidget &button) {
            // A pixmap's cache key stays the same for copies that share their data and differs for
            // one drawn separately, so equal keys mean the same drawing and not just the same
            // look. No label, or a null pixmap, gives 0.
            const QLabel *label = button.findChild<QLabel *>();
            return label ? label->pixmap().cacheKey() : 0;
        };
        IconMenuButton::Args args;
        args.svg = QStringLiteral("assets/close.svg");
        IconMenuButton first(m_fx->context(), args);
        IconMenuButton second(m_fx->context(), args);
        // Without this check two buttons that show nothing would both give 0 and pass as sharing a
        // picture.
        QVERIFY(picture(first) != 0);
        QCOMPARE(picture(second), picture(first));
        args.svg = QStringLiteral("assets/pinned.svg");
        IconMenuButton other(m_fx->context(), args);
        QVERIFY(picture(other) != picture(first));
    }

    // A picture is drawn for the device pixel ratio of the screen it shows on: a window on a
    // screen of another ratio does not get (and blur) the picture drawn for the first one.
    void buttonPicturesFollowTheDevicePixelRatio_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1") << qreal(1);
        QTest::newRow("2") << qreal(2);
        QTest::newRow("1.5") << qreal(1.5);
    }

    void buttonPicturesFollowTheDevicePixelRatio()
    {
        QFETCH(qreal, ratio);
        const QString file = QStringLiteral("assets/close.svg");
        const QPixmap &picture = whiteToolbarIcon(file, ratio);
        QCOMPARE(picture.devicePixelRatio(), ratio);
        QCOMPARE(picture.deviceIndependentSize(), QSizeF(32, 32));
        // In device pixels the side is 32 times the ratio: 32 for 1, 64 for 2 and 48 for 1.5. The
        // size independent of the device stays 32 by 32, so the button's layout does not change
        // with the screen.
        QCOMPARE(picture.size(), QSize(qRound(32 * ratio), qRound(32 * ratio)));
        // Still drawn once for each ratio.
        QCOMPARE(whiteToolbarIcon(QStringLiteral("other/close.svg"), ratio).cacheKey(),
                 picture.cacheKey());
    }

    // The edit button of the OS-password entry opens the store-only dialog, and the entry's own
    // action that comes with the same press types nothing; with a stored password the entry
    // types it at once.
    void osPasswordEntry()
    {
        RemotePage *page = openPeer(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(page);
        const QUuid sessionId = page->ffi()->sessionId;
        QPointer<OverlayDialogManager> dialogs(&page->dialogManager());
        // The page may already have dialogs of its own, so the new one is recognised by a higher
        // count.
        const int dialogsBefore = int(dialogs->tags().size());
        // The order matters: a press on the pencil also triggers the entry behind it, so the edit
        // handler comes first and the action that follows has to recognise that it belongs to the
        // same press.
        handleOsPasswordEditIcon(sessionId, dialogs);
        run(handleOsPasswordAction(sessionId, dialogs));
        QVERIFY(lvtest::waitFor([&] { return dialogs->tags().size() > dialogsBefore; }));
        // A password typed by mistake would reach the core with a delay. Settling first makes the
        // empty list mean that nothing was sent, rather than nothing yet.
        QVERIFY(sim().settle());
        QVERIFY(sim().allCalls("session_input_os_password").isEmpty());
        // Clears the edit dialog, so that the check at the end shows the second action opened
        // none.
        dialogs->dismissAll();
        QVERIFY(lvtest::processPostedEvents());

        lvtest::await(bind().sessionPeerOption(sessionId, QStringLiteral("os-password"),
                                               QStringLiteral("secret")));
        // This time no edit came before, so the action is an ordinary press: it finds the stored
        // password and sends it without asking.
        run(handleOsPasswordAction(sessionId, dialogs));
        QVERIFY(lvtest::waitFor(
            [&] { return !sim().allCalls("session_input_os_password").isEmpty(); }));
        // The core's record of it leaves the password out.
        QCOMPARE(sim().lastCall("session_input_os_password").at(0).toString(),
                 sessionId.toString(QUuid::WithoutBraces));
        QVERIFY(dialogs->tags().isEmpty());
    }

    // A stored password the core cannot give, in each way the call can fail: the entry still
    // opens the dialog, which says the stored value could not be read, and types nothing.
    void osPasswordEntryWithAnUnreadablePassword_data()
    {
        QTest::addColumn<QString>("form");
        for (const char *form : {"error", "closed", "wrong_kind", "unsupported"})
            QTest::newRow(form) << QString::fromLatin1(form);
    }
    void osPasswordEntryWithAnUnreadablePassword()
    {
        QFETCH(QString, form);
        RemotePage *page = openPeer(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(page);
        const QUuid sessionId = page->ffi()->sessionId;
        QPointer<OverlayDialogManager> dialogs(&page->dialogManager());
        // A password is stored before reading it is made to fail. With nothing stored, the dialog
        // would open for that reason alone and the case would prove nothing about the failure.
        lvtest::await(bind().sessionPeerOption(sessionId, QStringLiteral("os-password"),
                                               QStringLiteral("secret")));
        QVERIFY(m_fx->configure("{\"fail_operations\": {\"session_get_option\": \"" +
                                form.toUtf8() + "\"}}"));
        // A failed check leaves the function early, so the guard lifts the failure on every way
        // out. It runs at the end of the scope, after the dialogs are dismissed.
        auto restore = qScopeGuard(
            [this] { m_fx->configure(q("{'fail_operations': {'session_get_option': null}}")); });
        const QStringList before = dialogs->tags();
        run(handleOsPasswordAction(sessionId, dialogs));
        QVERIFY(lvtest::waitFor([&] { return dialogs->tags().size() > before.size(); }));
        // Takes the newest dialog, the last of the tags, and reads the texts it shows. On failure
        // they are joined into the message, so the log tells what was there instead.
        const QStringList texts = lvtest::visibleTexts(dialogs->entryOf(dialogs->tags().last()));
        QVERIFY2(texts.contains(QStringLiteral("The stored value could not be read")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(sim().settle());
        QVERIFY(sim().allCalls("session_input_os_password").isEmpty());
        dialogs->dismissAll();
        QVERIFY(lvtest::processPostedEvents());
    }

    // The bar's chevron brings the collapsed row back on its click: press and release are both
    // the chevron's, through the window as the platform delivers them, and the row that comes
    // back takes neither, so no menu opens; one click on the display button then opens its menu.
    void expandingFromTheBarOpensNoMenu()
    {
        RemoteToolbar *toolbar = openToolbar(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(toolbar);
        QWidget *window = m_fx->window();
        // Events sent to the QWindow pass through Qt's own search for the widget under the pointer
        // and its mouse grab. Clicks sent straight to a widget would skip both, and with them what
        // this case is about: which widget gets the release.
        QWindow *handle = window->windowHandle();
        QVERIFY(handle);
        const auto state = m_fx->page()->toolbarState();
        // Collapsed through the state and not by a click, so no press or release is left over from
        // this step.
        run(state->switchCollapse(m_fx->page()->ffi()->sessionId));
        QVERIFY(state->collapse().value());
        QVERIFY(lvtest::processPostedEvents());
        QAbstractButton *chevron = toolbar->showHideBar()->collapseButton();
        // Taken while the toolbar is collapsed, when the bar is at the top edge. After expanding,
        // the row lies at this place, which is why a release delivered by position could reach one
        // of its buttons.
        const QPoint at = chevron->mapTo(window, chevron->rect().center());
        QTest::mouseMove(handle, at);
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        // Gives the toolbar a chance to react to the press alone, before the release is sent.
        QVERIFY(lvtest::processPostedEvents());
        // Nothing grows under the pointer while the button is down.
        QVERIFY(state->collapse().value());
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
        QVERIFY(lvtest::waitFor([&] { return !state->collapse().value(); }));
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(!PopupMenuRoute::openIn(window));

        auto *display =
            toolbar->menuRow()->findChild<IconSubmenuButton *>(QStringLiteral("DisplayMenu"));
        QVERIFY(display);
        const QPoint onDisplay = display->mapTo(window, display->rect().center());
        QTest::mouseMove(handle, onDisplay);
        QTest::mouseClick(handle, Qt::LeftButton, {}, onDisplay);
        // The row answers normally once the first click is over: a single click is enough, none is
        // used up by the expansion before it.
        QVERIFY(lvtest::waitFor([&] { return display->openedMenu() != nullptr; }));
        display->openedMenu()->pop();
        QVERIFY(lvtest::processPostedEvents());
    }

    // Captures of the toolbar expanded, collapsed and with the control and display menus open,
    // in the light and the dark theme; the row keeps its colours in both, the menu's pencil
    // follows the theme.
    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        RemoteToolbar *toolbar = openToolbar(q("{'platform': 'Windows', 'version': '1.3.0'}"));
        QVERIFY(toolbar);
        ThemeController &theme = ThemeController::of(m_fx->context());
        theme.changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light);
        QVERIFY(lvtest::processPostedEvents());
        const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        QWidget *window = m_fx->window();
        lvtest::writeScreenshot(window, QStringLiteral("toolbar_expanded") + suffix);
        const QImage expanded = window->grab().toImage();
        // A point inside the control button, given in window coordinates. A grab is in device
        // pixels, so the point is multiplied by the ratio: at 2, the point (100, 22) is read at
        // pixel (200, 44).
        const QPoint control = toolbar->menuRow()
                                   ->findChild<QWidget *>(QStringLiteral("ControlMenu"))
                                   ->mapTo(window, QPoint(16, 22));
        QCOMPARE(expanded.pixelColor(control * expanded.devicePixelRatio()).rgb(),
                 QColor::fromRgba(ToolbarTheme::kAccent).rgb());

        auto *menu =
            toolbar->menuRow()->findChild<IconSubmenuButton *>(QStringLiteral("ControlMenu"));
        menu->openMenu();
        QVERIFY(lvtest::processPostedEvents());
        lvtest::writeScreenshot(window, QStringLiteral("toolbar_menu") + suffix);
        // The toolbar's own menu look: corners of 5, not the popup's 8, the edge in the toolbar's
        // border colour, the entries 4 in from the sides and 12 from the top.
        PopupMenu *body = menu->openedMenu()->body();
        const QImage card = body->grab().toImage();
        const qreal ratio = card.devicePixelRatio();
        // At ratio 1, a corner of radius 5 has its centre at (5, 5); the far corner of pixel (2,
        // 2) is about 4.2 away, so the pixel is fully inside and opaque. With radius 8 that
        // distance is about 8.5, more than the radius, and the pixel would be partly see-through.
        // Pixel (0, 0) lies outside in both.
        QCOMPARE(card.pixelColor(QPoint(2, 2) * ratio).alpha(), 255);
        QVERIFY(card.pixelColor(QPoint(0, 0)).alpha() < 255);
        // The edge is drawn over the card: it differs from the card's inside.
        QCOMPARE(body->menuStyle().border, ToolbarTheme::borderColor(body));
        // Both samples are taken at half the width, away from the corners: one in the top row,
        // where the edge is, and one three pixels further in.
        const QColor edge = card.pixelColor(QPoint(card.width() / 2, 0));
        const QColor inside = card.pixelColor(QPoint(card.width() / 2, 3));
        QVERIFY2(edge != inside, qPrintable(edge.name(QColor::HexArgb)));
        QWidget *first = body->itemWidget(0);
        QVERIFY(first);
        QCOMPARE(first->mapTo(body, QPoint(0, 0)), QPoint(4, 12));
        // A point at x = width is just past the entry's last column, so the difference is the gap
        // on the right, which must equal the 4 on the left.
        QCOMPARE(body->width() - first->mapTo(body, QPoint(first->width(), 0)).x(), 4);
        // The OS-password entry's pencil is drawn in the theme's text colour.
        auto *edit = menu->openedMenu()->findChild<QToolButton *>(QStringLiteral("OsPasswordEdit"));
        QVERIFY(edit);
        const QImage pencil = edit->icon().pixmap(edit->iconSize()).toImage();
        // An invalid colour serves as the sign that nothing was found yet and ends both loops once
        // it is set. The search wants a fully opaque pixel, because the smoothed edges of the
        // drawing are partly transparent and do not carry the exact colour.
        QColor ink;
        for (int y = 0; y < pencil.height() && !ink.isValid(); ++y)
            for (int x = 0; x < pencil.width() && !ink.isValid(); ++x)
                if (pencil.pixelColor(x, y).alpha() == 255)
                    ink = pencil.pixelColor(x, y);
        QCOMPARE(ink.rgb(), MyTheme::of(edit).palette.color(QPalette::WindowText).rgb());
        menu->openedMenu()->pop();
        QVERIFY(lvtest::processPostedEvents());

        auto *display =
            toolbar->menuRow()->findChild<IconSubmenuButton *>(QStringLiteral("DisplayMenu"));
        display->openMenu();
        QVERIFY(lvtest::waitFor([&] { return display->openedMenu() != nullptr; }));
        QVERIFY(lvtest::processPostedEvents());
        lvtest::writeScreenshot(window, QStringLiteral("toolbar_display_menu") + suffix);
        // Every enabled entry's text, and every radio circle, stands out from the menu in either
        // theme: the radio and submenu rows too, which are built before they are placed.
        {
            // One picture of the whole window is used for all the checks in this block, so each
            // widget is looked up by its place in the window.
            const QImage shot = window->grab().toImage();
            int labels = 0;
            int radios = 0;
            const auto check = [&](QWidget *w) {
                const QRect area(w->mapTo(window, QPoint(0, 0)), w->size());
                const double contrast = lvtest::drawnContrast(shot, area);
                // A failed check is recorded by QtTest but returns from this lambda only, so the
                // remaining widgets are still looked at and the log names each one that fails,
                // with its text and contrast.
                QVERIFY2(contrast >= 3.0,
                         qPrintable(QStringLiteral("%1 %2: %3")
                                        .arg(w->objectName())
                                        .arg(qobject_cast<QLabel *>(w)
                                                 ? qobject_cast<QLabel *>(w)->text()
                                                 : QString())
                                        .arg(contrast)));
            };
            for (QLabel *label : display->openedMenu()->findChildren<QLabel *>(
                     QStringLiteral("ToolbarMenuLabel"))) {
                // Disabled entries are drawn faint on purpose, and an empty label has nothing to
                // measure, so neither is held to the contrast.
                if (!label->isVisible() || !label->isEnabled() || label->text().isEmpty())
                    continue;
                check(label);
                ++labels;
            }
            for (QWidget *radio :
                 display->openedMenu()->findChildren<QWidget *>(QStringLiteral("RadioIndicator"))) {
                // A chosen circle is in the accent, whatever the theme.
                if (!radio->isVisible() || !radio->isEnabled() ||
                    radio->property("checked").toBool())
                    continue;
                check(radio);
                ++radios;
            }
            // The loops above pass without a check if they find nothing, for instance after an
            // object name has changed. These lower bounds make sure that labels and circles were
            // really measured; the one on the arrows below does the same.
            QVERIFY(labels >= 5);
            QVERIFY(radios >= 2);
            // The check boxes and the submenu arrows too.
            QList<QWidget *> marks =
                display->openedMenu()->findChildren<QWidget *>(QStringLiteral("SubmenuArrow"));
            QVERIFY(marks.size() >= 3);
            marks << display->openedMenu()->findChildren<QWidget *>(
                QStringLiteral("CheckIndicator"));
            for (QWidget *box : marks) {
                // A ticked box is left out for the same reason as a chosen circle. The arrows
                // share this loop; they are kept as long as their "checked" property is not true.
                if (box->isVisible() && box->isEnabled() && !box->property("checked").toBool())
                    check(box);
            }
        }
        display->openedMenu()->pop();
        QVERIFY(lvtest::processPostedEvents());

        run(m_fx->page()->toolbarState()->switchCollapse(m_fx->page()->ffi()->sessionId));
        QVERIFY(lvtest::processPostedEvents());
        lvtest::writeScreenshot(window, QStringLiteral("toolbar_collapsed") + suffix);
        // Expands the toolbar again after the capture. Together with the return to the light theme
        // this leaves the shared context as the case found it.
        run(m_fx->page()->toolbarState()->switchCollapse(m_fx->page()->ffi()->sessionId));
        theme.changeDarkMode(ThemeMode::light);
        QVERIFY(lvtest::processPostedEvents());
    }

    // Once a chat is there: the chat menu's "Text chat" opens the chat under the button and
    // "Voice call" asks the peer; the voice-call button follows the call's state.
    void chatAndVoiceCall()
    {
        ToolbarSeams &seams = ToolbarSeams::of(m_fx->context());
        QList<std::optional<QPointF>> toggled;
        auto status = std::make_shared<reactive::Rx<VoiceCallStatus>>(VoiceCallStatus::notStarted);
        // The function holds a reference to a local list, while the seams live in the window
        // context and outlive this case. It must be taken out at the end, or a later chat press
        // would write to a list that is gone.
        seams.toggleChatOverlay = [&toggled](FFI &, std::optional<QPointF> at) {
            toggled << at;
        };
        seams.voiceCallStatus = [status](FFI &) {
            return status;
        };
        // Opened after the seams are set, so that the toolbar finds a chat when it builds its row.
        // Without one there is no chat menu, as toolbarMountsOverThePicture checks.
        RemoteToolbar *toolbar = openToolbar(q("{}"));
        QVERIFY(toolbar);
        QWidget *window = m_fx->window();
        auto *chat = toolbar->menuRow()->findChild<IconSubmenuButton *>(QStringLiteral("ChatMenu"));
        QVERIFY(chat);
        clickWidget(chat);
        QCOMPARE(openMenuTexts(window),
                 (QStringList{QStringLiteral("Text chat"), QStringLiteral("Voice call")}));
        QWidget *text = openMenuItem(window, QStringLiteral("Text chat"));
        QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
        QCOMPARE(toggled.size(), 1);
        // At the button's left, below the toolbar and its show/hide bar: the chat window covers
        // none of the toolbar's buttons.
        QVERIFY(toggled.first());
        QCOMPARE(toggled.first()->x(), double(chat->mapTo(window, QPoint(0, 0)).x()));
        // The input region covers the parts that take the pointer, the row and the bar below it.
        // Its bounding rectangle is moved into window coordinates, as the position handed to the
        // chat is in those.
        const QRect toolbarShown(
            toolbar->mapTo(window, toolbar->inputRegion().boundingRect().topLeft()),
            toolbar->inputRegion().boundingRect().size());
        // The last row of the toolbar is bottom, so + 1 is the first free row and 12 is the gap.
        // Example: parts from 0 to 59 give 59 + 1 + 12 = 72.
        QCOMPARE(toggled.first()->y(), double(toolbarShown.bottom() + 1 + 12));
        QVERIFY(toggled.first()->y() > toolbar->showHideBar()->mapTo(window, QPoint(0, 0)).y() +
                                           toolbar->showHideBar()->height());
        // The first menu must be gone before the button is clicked again; otherwise the next
        // lookup could find an entry of the menu that is still closing.
        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(window); }));
        clickWidget(chat);
        QWidget *call = openMenuItem(window, QStringLiteral("Voice call"));
        QTest::mouseClick(call, Qt::LeftButton, {}, call->rect().center());
        QVERIFY(lvtest::waitFor(
            [&] { return !sim().allCalls("session_request_voice_call").isEmpty(); }));

        auto *voice = toolbar->menuRow()->findChild<QWidget *>(QStringLiteral("VoiceCallMenu"));
        // Like the mobile-actions slot, the voice-call slot exists from the start and is hidden
        // while there is no call.
        QVERIFY(voice && !voice->isVisible());
        status->set(VoiceCallStatus::waitingForResponse);
        QVERIFY(voice->isVisible());
        // The button differs between waiting and connected, so the visible one is looked up each
        // time instead of keeping a pointer.
        auto shown = [voice] {
            for (auto *button : voice->findChildren<QAbstractButton *>())
                if (button->isVisible())
                    return button;
            return static_cast<QAbstractButton *>(nullptr);
        };
        QCOMPARE(lvtest::shownToolTip(shown()), QStringLiteral("Waiting"));
        // While waiting, a click on the button ends the request at once. After connecting the
        // button opens a menu instead, and "End call" there sends the same operation; hence the
        // counts 1 and then 2.
        clickWidget(shown());
        QVERIFY(lvtest::waitFor(
            [&] { return sim().allCalls("session_close_voice_call").size() == 1; }));
        status->set(VoiceCallStatus::connected);
        QVERIFY(lvtest::processPostedEvents());
        // The cast also checks the kind of button: a connected call must show one that has a menu.
        // The events processed before it let the slot exchange its button.
        auto *connected = qobject_cast<IconSubmenuButton *>(shown());
        QVERIFY(connected);
        QCOMPARE(lvtest::shownToolTip(connected), QStringLiteral("Voice call"));
        connected->openMenu();
        QVERIFY(lvtest::processPostedEvents());
        QWidget *end = openMenuItem(window, QStringLiteral("End call"));
        QVERIFY(end);
        QTest::mouseClick(end, Qt::LeftButton, {}, end->rect().center());
        QVERIFY(lvtest::waitFor(
            [&] { return sim().allCalls("session_close_voice_call").size() == 2; }));
        // The status is changed by hand here, because the seam stands in for the session: closing
        // the call in the core does not set it.
        status->set(VoiceCallStatus::notStarted);
        QVERIFY(!voice->isVisible());
        seams.toggleChatOverlay = nullptr;
        seams.voiceCallStatus = nullptr;
    }

    // With the session's chat: "Text chat" opens the chat window over the page, under the chat
    // button; what is typed there goes to the peer and the peer's answer shows; a press on the
    // page below leaves the window shown but inactive; "Text chat" again closes it. The peer
    // takes a requested call, and the voice-call button shows it.
    // A chat window opened when the session's window is already dark is dark throughout (its
    // frame, bar and list, not only its input), and its texts read.
    void chatOpenedInTheDarkIsDark()
    {
        installSessionChat(m_fx->context());
        RemoteToolbar *toolbar = openToolbar(q("{'chat_replies': ['hello from the peer']}"));
        QVERIFY(toolbar);
        ThemeController &theme = ThemeController::of(m_fx->context());
        // Switched before the chat window is made. Changing the theme with the window open is a
        // different path, which chatWindowFromTheToolbar captures; here each part has to start out
        // dark.
        theme.changeDarkMode(ThemeMode::dark);
        QVERIFY(lvtest::processPostedEvents());
        QWidget *window = m_fx->window();
        const QPointer<QWidget> chatWindow = openTextChat(toolbar);
        QVERIFY(chatWindow);
        QVERIFY(lvtest::processPostedEvents());
        lvtest::writeScreenshot(window, QStringLiteral("toolbar_chat_opened_dark"));
        const QImage shot = window->grab().toImage();
        // Finds the colour that covers the most pixels of a widget, which is its background, so
        // that text and icons do not affect the result. The alpha bits are set to full so that one
        // colour is not counted under several keys.
        const auto dominant = [&](QWidget *w) {
            const QRect area(w->mapTo(window, QPoint(0, 0)), w->size());
            const QImage part = shot.copy(area);
            QHash<QRgb, int> counts;
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x)
                    ++counts[part.pixel(x, y) | 0xFF000000u];
            // Zero cannot be a key, since each key has its alpha bits set, so counts.value(best)
            // is 0 at first and the first colour found takes its place.
            QRgb best = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (it.value() > counts.value(best))
                    best = it.key();
            return QColor(best);
        };
        for (const char *name : {"chatTitleBar", "ChatMessages"}) {
            QWidget *part = chatWindow->findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(part, name);
            QVERIFY2(dominant(part).lightnessF() < 0.3,
                     qPrintable(QString::fromLatin1(name) + ": " + dominant(part).name()));
        }
        // The window as a whole is measured too, which takes in its frame and the areas that
        // belong neither to the title bar nor to the list.
        QVERIFY2(dominant(chatWindow).lightnessF() < 0.3, qPrintable(dominant(chatWindow).name()));
        theme.changeDarkMode(ThemeMode::light);
        QVERIFY(lvtest::processPostedEvents());
    }

    void chatWindowFromTheToolbar()
    {
        installSessionChat(m_fx->context());
        RemoteToolbar *toolbar =
            openToolbar(q("{'chat_replies': ['hello from the peer'], 'voice_call': 'accept'}"));
        QVERIFY(toolbar);
        QWidget *window = m_fx->window();
        RemotePage *page = m_fx->page();
        ChatModel *model = page->ffi()->chatModel();
        const QPointer<QWidget> chatWindow = openTextChat(toolbar);
        QVERIFY(chatWindow);
        auto *chat = toolbar->menuRow()->findChild<IconSubmenuButton *>(QStringLiteral("ChatMenu"));
        // An open, active chat window blocks the page beneath it, so that presses meant for the
        // chat do not reach the peer.
        QVERIFY(page->overlayState()->middleBlocked().value());
        // The conversation is filed under the peer's id together with kClientModeID as the
        // connection, which marks this side as the controlling one. Messages under another key
        // would not show in this window.
        QCOMPARE(model->currentKey().peerId, page->id());
        QCOMPARE(model->currentKey().connId, ChatModel::kClientModeID);

        auto *input = chatWindow->findChild<QPlainTextEdit *>(QStringLiteral("ChatInput"));
        QVERIFY(input);
        QTest::keyClicks(input, QStringLiteral("hi there"));
        // Return sends the message and does not start a new line, which is why the input is
        // expected to be empty afterwards.
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(lvtest::waitFor([&] { return sim().allCalls("session_send_chat").size() == 1; }));
        QCOMPARE(sim().lastCall("session_send_chat").at(1).toString(), QStringLiteral("hi there"));
        QVERIFY(input->toPlainText().isEmpty());
        auto *list = chatWindow->findChild<QListView *>(QStringLiteral("ChatMessages"));
        QVERIFY(list);
        // Looks through the rows for an exact text, wherever it stands, so the case does not
        // depend on the order in which the own message and the answer arrive.
        const auto shows = [list](const QString &message) {
            for (int row = 0; row < list->model()->rowCount(); ++row)
                if (list->model()->index(row, 0).data().toString() == message)
                    return true;
            return false;
        };
        QVERIFY(lvtest::waitFor([&] { return shows(QStringLiteral("hello from the peer")); }));
        QVERIFY(shows(QStringLiteral("hi there")));
        QVERIFY(lvtest::processPostedEvents());
        lvtest::writeScreenshot(window, QStringLiteral("toolbar_chat_window"));
        ThemeController &theme = ThemeController::of(m_fx->context());
        theme.changeDarkMode(ThemeMode::dark);
        QVERIFY(lvtest::processPostedEvents());
        lvtest::writeScreenshot(window, QStringLiteral("toolbar_chat_window_dark"));
        theme.changeDarkMode(ThemeMode::light);

        // A press on the page goes to the blocking layer, not the peer.
        const int mouseCalls = int(sim().allCalls("session_send_mouse").size());
        QWidget *mask = page->overlay()->mask();
        // Twenty pixels in from the lower left corner, away from the toolbar at the top and the
        // chat window under its button.
        QTest::mouseClick(mask, Qt::LeftButton, {}, QPoint(20, mask->height() - 20));
        QVERIFY(!page->overlayState()->middleBlocked().value());
        QVERIFY(!model->chatWindowFocused()->value());
        QVERIFY(chatWindow && chatWindow->isVisible());
        // Settling first gives a mouse message sent by mistake time to arrive, so an unchanged
        // count really means that the peer got nothing.
        QVERIFY(sim().settle());
        QCOMPARE(int(sim().allCalls("session_send_mouse").size()), mouseCalls);
        // A click into the input makes the window active again and restores the blocking, the
        // reverse of the press on the mask.
        clickWidget(input);
        QVERIFY(model->chatWindowFocused()->value());
        QVERIFY(page->overlayState()->middleBlocked().value());

        clickWidget(chat);
        QWidget *call = openMenuItem(window, QStringLiteral("Voice call"));
        QVERIFY(call);
        QTest::mouseClick(call, Qt::LeftButton, {}, call->rect().center());
        // No status is set by hand in this case: the peer's 'voice_call': 'accept' answers the
        // request, and the session's own model carries the result to the toolbar's button.
        QVERIFY(lvtest::waitFor(
            [&] { return model->voiceCallStatus()->value() == VoiceCallStatus::connected; }));
        auto *voice = toolbar->menuRow()->findChild<QWidget *>(QStringLiteral("VoiceCallMenu"));
        QVERIFY(lvtest::waitFor([&] { return voice->isVisible(); }));

        QVERIFY(lvtest::waitFor([&] { return !PopupMenuRoute::openIn(window); }));
        clickWidget(chat);
        QWidget *text = openMenuItem(window, QStringLiteral("Text chat"));
        QVERIFY(text);
        QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
        // The QPointer turning null shows that the second "Text chat" destroys the window and does
        // not just hide it. The input and list pointers are invalid from here on.
        QVERIFY(lvtest::waitFor([&] { return !chatWindow; }));
        QVERIFY(!model->chatWindowShown());
        QVERIFY(!page->overlayState()->middleBlocked().value());

        // installSessionChat connects the chat through the shared context, so the hooks and the
        // chat page are taken out for the cases that follow.
        ToolbarSeams &seams = ToolbarSeams::of(m_fx->context());
        seams.toggleChatOverlay = nullptr;
        seams.voiceCallStatus = nullptr;
        ChatWindowSeams::of(m_fx->context()).chatPage = nullptr;
    }
};

// The moc include after it is needed because the class with Q_OBJECT is defined in this source
// file and not in a header.
LV_TEST_MAIN(TestRemoteToolbar)
#include "tst_remote_toolbar.moc"
