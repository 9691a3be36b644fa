// The note offered when a connection ends: when it is offered at all, what each button sends to
// the account server and stores, the reconnects of the relay hints, the note field's keys, and
// the toolbar's close falling back to the plain confirmation. The in-session note dialog: what
// it hands the core.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "generated_bridge.h"
#include "models/common/option_helpers.h"
#include "models/common/text_editing_controller.h"
#include "models/session/audit_guid_query.h"
#include "models/session/ffi.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/dialogs/conn_end_audit_dialog.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/peer_dialogs.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace lv;
using lvtest::HttpTestReply;
using lvtest::HttpTestRequest;
using lvtest::HttpTestServer;
using namespace std::chrono_literals;

namespace {

// The session of m_ffi, which most cases use. The core is expected to receive it in the form
// without braces, so the checks on recorded calls compare with toString(QUuid::WithoutBraces),
// giving 3c1d5e7f-9a2b-4c6d-8e0f-1a3b5c7d9e2f.
const QUuid kAuditSession =
    QUuid::fromString(QStringLiteral("{3c1d5e7f-9a2b-4c6d-8e0f-1a3b5c7d9e2f}"));
// A second session in the same context, for the case where one session closes while the note of
// another is still on its way. It has to differ from kAuditSession so that the two have separate
// dialogs.
const QUuid kOtherSession =
    QUuid::fromString(QStringLiteral("{5e2a7c90-1b3d-4f6e-8a0c-2d4f6b8e0a1c}"));

// The lookup the desktop hands over: the session (ffi) of a tab that has a page under the key.
std::function<FFI *(const QString &)> sessionOfTab(DesktopTabController &tabs, FFI *ffi)
{
    // The controller is captured by reference, so it must outlive the lookup and the coroutine
    // that holds it. A null ffi makes the lookup answer null for every key, which is how a page
    // without a session is simulated; an unknown key gives null whatever ffi is.
    return [&tabs, ffi](const QString &key) -> FFI * {
        return tabs.indexOf(key) >= 0 && tabs.widget(key) ? ffi : nullptr;
    };
}

} // namespace

// Each case scripts the simulated core's answers, opens a dialog for m_ffi's session, works it
// through its real widgets, and then reads what was recorded: calls in the simulator, requests at
// the local HTTP server, lines in the log. Since the note and the check box's choice are finished
// by a closing task after the dialog has answered, a case first waits for pendingClosing() to fall
// back to the count it took beforehand, then drains the simulator, and counts only after that.
// Dialogs that wait for a button are spawned, so the case can go on to press it.
class TestConnEndAuditDialog : public QObject
{
    Q_OBJECT

private:
    // Built once for all cases and holds the context, the window, the simulator and the tab list.
    // FFI objects are created from its context, so they have to be gone before it is reset.
    std::unique_ptr<lvtest::DialogHostFixture> m_host;
    // Made anew for every case and every data row, so no dialog or session state carries over from
    // one to the next.
    std::unique_ptr<FFI> m_ffi;
    // Stands in for the account server. It is shared by all cases and keeps its request list
    // throughout, which is why cases note the count first and look only at what came after it.
    std::unique_ptr<HttpTestServer> m_server;
    // What the server answers next. The handler copies it at each request, so a case can change
    // status, body or delay midway, and init() puts back a prompt 200 with an empty object.
    HttpTestReply m_reply;
    // Writes the fixture made itself before a case starts.
    int m_ownWrites = 0;

    // Wraps the answer as {"value": ...}, so true becomes {"value": true} and an empty string
    // stays a real, empty answer. A failing QCOMPARE in here marks the case as failed but returns
    // from this helper only; the calling case runs on.
    void script(const char *op, const QJsonValue &value)
    {
        QCOMPARE(m_host->sim().script(
                     op, QJsonDocument(QJsonObject{{"value", value}}).toJson().constData()),
                 0);
    }
    // Goes through the real bridge call and waits for its answer, so the option is in force when
    // this returns. The call is also recorded like one made by the code under test, which is why
    // m_ownWrites exists.
    void setLocal(const QString &key, const QString &value)
    {
        lvtest::await(m_host->context().platformFFI().ffiBind().mainSetLocalOption(key, value));
    }
    // Everything the note needs: the option on, an audit server, a GUID, no note yet.
    void allowNote()
    {
        setLocal(QStringLiteral("allow-ask-for-note"), QStringLiteral("Y"));
        script("session_get_audit_server_sync", QStringLiteral("https://audit.example"));
        script("session_get_audit_guid", QStringLiteral("g-1"));
        script("session_get_last_audit_note", QString());
        // Counts only for a close begun here; when the core ended the connection the note is
        // offered whatever this answers, as the first row of whenTheNoteIsAsked shows.
        script("will_session_close_close_session", true);
        // With the option fixed the dialog has no check box and writes no choice, so the cases
        // that look for askAgain depend on this being false.
        script("main_is_option_fixed", false);
    }
    // The dialog opened last for the case's own session, or null while there is none. Cases poll
    // it with QTRY_VERIFY, because a spawned dialog needs the event loop to run before it appears.
    CustomAlertDialog *shown() const { return shownFor(*m_ffi); }
    static CustomAlertDialog *shownFor(FFI &ffi)
    {
        // The last tag is the newest dialog: with another one already open, as in inSessionNote,
        // this still finds the note. The cast gives null when the newest entry is not a
        // CustomAlertDialog.
        const QStringList tags = sessionDialogManager(ffi).tags();
        return tags.isEmpty() ? nullptr
                              : qobject_cast<CustomAlertDialog *>(
                                    sessionDialogManager(ffi).entryOf(tags.last())->content());
    }
    // The labels in the order the buttons are laid out, so comparing the list also checks their
    // order. A dialog must be showing; shown() is used without a null check.
    QStringList buttonTexts() const
    {
        QStringList out;
        // The cast is unchecked and relies on every action of these dialogs being a push button.
        for (QWidget *action : shown()->actions())
            out << static_cast<QPushButton *>(action)->text();
        return out;
    }
    void press(const QString &text) { pressFor(*m_ffi, text); }
    // Clicks by exact label. A label that no button carries does nothing here, and the case then
    // fails later, when the answer it waits for does not come. A dialog must be showing for the
    // given session.
    static void pressFor(FFI &ffi, const QString &text)
    {
        for (QWidget *action : shownFor(ffi)->actions())
            if (static_cast<QPushButton *>(action)->text() == text)
                static_cast<QPushButton *>(action)->click();
    }
    // One array per recorded call, holding its arguments in order. For main_set_local_option that
    // is the key at 0 and the value at 1; for session_reconnect the relay flag is at 1. Only calls
    // since the simulator's last reset are expected here.
    QList<QJsonArray> calls(const char *op) const
    {
        QList<QJsonArray> out;
        for (const QJsonValue &call : m_host->sim().allCalls(op))
            out << call.toArray();
        return out;
    }
    // The writes of the check box's choice made since the case began. All writes of that key are
    // gathered first and the fixture's own are cut from the front: with one own write and two made
    // by dialogs, mid(1) leaves the two.
    QList<QJsonArray> askAgainWrites() const
    {
        QList<QJsonArray> out;
        for (const QJsonArray &call : calls("main_set_local_option"))
            if (call[0] == QLatin1String("allow-ask-for-note"))
                out << call;
        return out.mid(m_ownWrites);
    }

private slots:
    void initTestCase()
    {
        // The host comes first and the server second; cleanupTestCase() takes them down the other
        // way round.
        m_host = std::make_unique<lvtest::DialogHostFixture>();
        m_server =
            std::make_unique<HttpTestServer>([this](const HttpTestRequest &) { return m_reply; });
    }

    // Runs before each data row as well as before each plain case, so every row starts from a note
    // that is allowed, a prompt server and no recorded calls.
    void init()
    {
        m_host->sim().reset();
        m_reply = HttpTestReply{200, {}, "{}", 0};
        // The closed list belongs to the shared host, so without this a tab closed in an earlier
        // row would be counted again by the cases that check for exactly one.
        m_host->tabs().closed.clear();
        // Undoes the shorter waits that other cases set, as this setting is not tied to the
        // session and would stay in force for the next one.
        setAuditNoteWaitForTesting(6s);
        // The server request is expected to carry this token, see the authorization header checked
        // in updateNote.
        setLocal(QStringLiteral("access_token"), QStringLiteral("tok-9"));
        script("main_get_api_server", m_server->baseUrl());
        // The answers are scripted before the session is made, so whatever it asks while being
        // built finds them.
        m_ffi = std::make_unique<FFI>(m_host->context(), kAuditSession);
        allowNote();
        // Drops the calls recorded while the session was set up. The answers are then scripted a
        // second time, so that the case starts with both an empty record and a full set of
        // answers.
        m_host->sim().reset();
        allowNote();
        script("main_get_api_server", m_server->baseUrl());
        // Has to be zero before the count below, because askAgainWrites() subtracts it. With a 1
        // left from the row before, the single write of allowNote() would be cut away, the count
        // would come out as 0, and the case would take the fixture's write for one of the
        // dialog's.
        m_ownWrites = 0;
        m_ownWrites = int(askAgainWrites().size());
    }

    // Also runs after a case that failed halfway, so a dialog left open is dismissed here, before
    // the FFI that its manager is reached through goes away. The test for null covers an init()
    // that did not get as far as making the session.
    void cleanup()
    {
        if (m_ffi)
            sessionDialogManager(*m_ffi).dismissAll();
        m_ffi.reset();
    }

    void cleanupTestCase()
    {
        // The server's handler reads m_reply through this object, so it is stopped while the test
        // object and the host are both still whole.
        m_server.reset();
        m_host.reset();
        // A call the core never answered fails its awaiter as its window goes.
        reactive::finishPendingWork();
    }

    // The first row allows the note and the rows from the option on down each take away one
    // condition, so a failing row names the condition that is no longer respected. Rows two and
    // three differ only in closesSession.
    void whenTheNoteIsAsked_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("lastNote");
        QTest::addColumn<bool>("closedLocally");
        QTest::addColumn<bool>("closesSession");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("everything there, ended by the core") << "Y"
                                                             << "https://a"
                                                             << "g"
                                                             << "" << false << false << true;
        QTest::newRow("closed here, ends the session") << "Y"
                                                       << "https://a"
                                                       << "g"
                                                       << "" << true << true << true;
        // Another view still uses the session, so closing this one is not its end. With
        // closedLocally false the same answer would not stand in the way.
        QTest::newRow("closed here, session lives on elsewhere") << "Y"
                                                                 << "https://a"
                                                                 << "g"
                                                                 << "" << true << false << false;
        QTest::newRow("option off") << ""
                                    << "https://a"
                                    << "g"
                                    << "" << false << true << false;
        QTest::newRow("option not exactly Y") << "yes"
                                              << "https://a"
                                              << "g"
                                              << "" << false << true << false;
        QTest::newRow("no audit server") << "Y"
                                         << ""
                                         << "g"
                                         << "" << false << true << false;
        QTest::newRow("no GUID") << "Y"
                                 << "https://a"
                                 << ""
                                 << "" << false << true << false;
        QTest::newRow("note already sent") << "Y"
                                           << "https://a"
                                           << "g"
                                           << "sent before" << false << true << false;
    }
    void whenTheNoteIsAsked()
    {
        QFETCH(QString, option);
        QFETCH(QString, server);
        QFETCH(QString, guid);
        QFETCH(QString, lastNote);
        QFETCH(bool, closedLocally);
        QFETCH(bool, closesSession);
        QFETCH(bool, allowed);
        // Replaces all five answers of allowNote() with the row's own; main_is_option_fixed keeps
        // the value from init().
        setLocal(QStringLiteral("allow-ask-for-note"), option);
        script("session_get_audit_server_sync", server);
        script("session_get_audit_guid", guid);
        script("session_get_last_audit_note", lastNote);
        script("will_session_close_close_session", closesSession);
        QCOMPARE(allowAskForNoteAtEndOfConnection(m_ffi.get(), closedLocally), allowed);
        // Only looked at when the option is exactly Y, since with any other value the server need
        // not have been asked at all, and constLast() must not be called on an empty list.
        if (option == QLatin1String("Y"))
            QCOMPARE(calls("session_get_audit_server_sync").constLast(),
                     QJsonArray({kAuditSession.toString(QUuid::WithoutBraces), "conn"}));
        // Without a session there is nothing to file a note under, so even a row with every
        // condition met has to be refused.
        QVERIFY(!allowAskForNoteAtEndOfConnection(nullptr, closedLocally));
        // Not allowed: no dialog, and the close goes on.
        if (!allowed) {
            // An empty connection type means the close was begun here, any other that the core
            // ended the connection. False means the close was not cancelled. The call is run to
            // its end directly, which works only because no dialog waits for a button.
            QCOMPARE(lvtest::run(showConnEndAuditDialogCloseCanceled(
                         *m_ffi, closedLocally ? std::nullopt : std::optional<QString>("error"))),
                     false);
            QVERIFY(sessionDialogManager(*m_ffi).tags().isEmpty());
        }
    }

    // Each row: the ending box's type ("" when closed here), what is typed, the button pressed,
    // the buttons shown, the answer, whether the note goes to the server, the reconnect sent.
    void buttons_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("reconnect"); // "", "direct" or "relay"
        // The buttons when the close was begun here. When the core ended the connection there is
        // no Cancel button, and the relay hints add their reconnect buttons after OK.
        const QStringList local{"OK", "Cancel"};
        QTest::newRow("closed here, OK with a note")
            << ""
            << " note with spaces \n"
            << "OK" << local << false << true << true << "";
        QTest::newRow("closed here, OK without a note sends nothing but saves the box")
            << ""
            << ""
            << "OK" << local << false << false << true << "";
        QTest::newRow("closed here, Cancel sends and saves nothing")
            << ""
            << "typed"
            << "Cancel" << local << true << false << false << "";
        QTest::newRow("closed here, Escape is Cancel")
            << ""
            << "typed"
            << "Escape" << local << true << false << false << "";
        QTest::newRow("closed here, Enter outside the field is OK")
            << ""
            << "typed"
            << "Enter" << local << false << true << true << "";
        QTest::newRow("connection error, OK")
            << "error"
            << "n"
            << "OK" << QStringList{"OK"} << false << true << true << "";
        QTest::newRow("connection error, Escape still cancels")
            << "error"
            << "n"
            << "Escape" << QStringList{"OK"} << true << false << false << "";
        // A reconnect button gives two results at once: the note is sent and the choice saved as
        // with OK, yet the answer is "cancelled", so the caller keeps the session that is being
        // reconnected instead of closing it.
        QTest::newRow("relay hint, Retry reconnects directly")
            << "relay-hint"
            << "n"
            << "Retry" << QStringList{"OK", "Retry"} << true << true << true << "direct";
        // Without text the reconnect still happens and the choice is still saved; only the request
        // to the server is left out.
        QTest::newRow("relay hint 2, through the relay")
            << "relay-hint2"
            << ""
            << "Connect via relay" << QStringList{"OK", "Retry", "Connect via relay"} << true
            << false << true << "relay";
    }
    void buttons()
    {
        QFETCH(QString, type);
        QFETCH(QString, note);
        QFETCH(QString, press);
        QFETCH(QStringList, buttons);
        QFETCH(bool, cancelled);
        QFETCH(bool, sent);
        QFETCH(bool, saved);
        QFETCH(QString, reconnect);
        // Both counts are taken before the dialog opens. The server's list grows over all rows,
        // and the task count is compared with its starting value, not with zero, so unrelated
        // closing work does not disturb the case.
        const int before = m_server->requests().size();
        const int closing = reactive::pendingClosing();
        std::optional<bool> answer;
        // Everything the coroutine uses is a parameter, not a capture: parameters are kept in its
        // frame across co_await, while captures would live in the lambda object. It writes through
        // a pointer to a local of this case, so the case must not finish normally before the
        // answer is there.
        const auto run = [](FFI &ffi, QString type, std::optional<bool> *out) -> QCoro::Task<void> {
            std::optional<QString> connType;
            if (!type.isEmpty())
                connType = type;
            *out = co_await showConnEndAuditDialogCloseCanceled(
                ffi, connType, QStringLiteral("Connection Error"), QStringLiteral("Reset by peer"));
        };
        reactive::spawn(run(*m_ffi, type, &answer), "note dialog");
        QTRY_VERIFY(shown());
        QCOMPARE(buttonTexts(), buttons);
        auto *field = shown()->findChild<NoteTextField *>();
        QVERIFY(field);
        field->setPlainText(note);
        auto *box = shown()->findChild<QCheckBox *>(QStringLiteral("askAgain"));
        // The box starts ticked. It is unticked in every row so that a saved choice is a change:
        // OK must write something other than Y, while Cancel and Escape must leave the option
        // alone.
        QVERIFY(box && box->isChecked());
        box->setChecked(false);
        if (press == QLatin1String("Escape") || press == QLatin1String("Enter")) {
            // The key is sent to the dialog itself. In the note field Return would break the line
            // instead of submitting, and Escape would go through the field's own signal, which
            // noteFieldKeys covers.
            shown()->setFocus();
            QTest::keyClick(shown(),
                            press == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Return);
        } else {
            // The fetched label hides the method of the same name, so the method needs this->.
            this->press(press);
        }
        // Longer than the macro's default of five seconds; the same limit is used below, where the
        // closing task may take up to the note's wait of 6 s.
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 15000);
        QCOMPARE(*answer, cancelled);
        // The note and the box's choice go on out of sight, after the dialog.
        QTRY_COMPARE_WITH_TIMEOUT(reactive::pendingClosing(), closing, 15000);
        // The counts below include zeros. They mean something only once the closing task has ended
        // and the simulator's calls are worked off, because a late request or write would
        // otherwise slip past.
        m_host->sim().drain();
        const QList<HttpTestRequest> requests = m_server->requests().mid(before);
        // Exactly one request, or none: an empty note is not sent at all, so it cannot overwrite a
        // note on the server.
        QCOMPARE(requests.size(), sent ? 1 : 0);
        if (sent) {
            // The note goes as typed, untrimmed.
            QCOMPARE(QJsonDocument::fromJson(requests[0].body).object(),
                     QJsonObject({{"guid", "g-1"}, {"note", note}}));
        }
        const QList<QJsonArray> writes = askAgainWrites();
        QCOMPARE(writes.size(), saved ? 1 : 0);
        if (saved)
            QVERIFY2(writes[0][1].toString() != QLatin1String("Y"),
                     "the unticked box turns the note off");
        const QList<QJsonArray> reconnects = calls("session_reconnect");
        QCOMPARE(reconnects.size(), reconnect.isEmpty() ? 0 : 1);
        // The second argument chooses the way: true forces the relay, false is the direct attempt
        // of Retry.
        if (!reconnect.isEmpty())
            QCOMPARE(reconnects[0][1].toBool(), reconnect == QLatin1String("relay"));
    }

    void fixedOptionIsNeitherShownNorWritten()
    {
        // Set after init(), so the note itself is still offered; a fixed option takes away the box
        // and not the dialog.
        script("main_is_option_fixed", true);
        std::optional<bool> answer;
        const auto run = [](FFI &ffi, std::optional<bool> *out) -> QCoro::Task<void> {
            *out = co_await showConnEndAuditDialogCloseCanceled(ffi);
        };
        reactive::spawn(run(*m_ffi, &answer), "note dialog");
        QTRY_VERIFY(shown());
        QVERIFY(!shown()->findChild<QCheckBox *>(QStringLiteral("askAgain")));
        press(QStringLiteral("OK"));
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, false);
        // The absence of a write is checked only after the closing task is done, since the choice
        // would be written by that task, after the answer.
        QTRY_COMPARE(reactive::pendingClosing(), 0);
        m_host->sim().drain();
        QVERIFY(askAgainWrites().isEmpty());
    }

    // The confirmed note goes to the server out of sight: the dialog ends, and the close goes
    // on, while the server has not answered yet (the note and the box's choice still on their
    // way as a closing task, which the program's end waits for only so long); a second
    // confirmation does nothing. Each row: how long the server takes, how long the note waits
    // for it and what the log says once it is done.
    void confirmedNoteGoesOutOfSight_data()
    {
        QTest::addColumn<int>("serverDelayMs");
        QTest::addColumn<int>("noteWaitMs");
        QTest::addColumn<QString>("logged");
        // The delay of 2000 ms lies within the wait of 6000 ms, so the success line appears, but
        // well after the dialog has answered.
        QTest::newRow("the server answers late")
            << 2000 << 6000 << "Successfully updated audit note for GUID: g-1";
        // Here the wait of 1000 ms runs out before the reply at 4000 ms. The expected line still
        // says 6s, as its text does not follow the wait set for the test.
        QTest::newRow("the server answers too late")
            << 4000 << 1000 << "updateAuditNoteByGuid timeout after 6s";
    }
    void confirmedNoteGoesOutOfSight()
    {
        QFETCH(int, serverDelayMs);
        QFETCH(int, noteWaitMs);
        QFETCH(QString, logged);
        // Must be set before the dialog is confirmed, as the closing task started by OK is what it
        // limits.
        setAuditNoteWaitForTesting(std::chrono::milliseconds(noteWaitMs));
        m_reply.delayMs = serverDelayMs;
        const int before = m_server->requests().size();
        const int closing = reactive::pendingClosing();
        lvtest::LogCapture log("lumivane.session");
        std::optional<bool> answer;
        const auto run = [](FFI &ffi, std::optional<bool> *out) -> QCoro::Task<void> {
            *out = co_await showConnEndAuditDialogCloseCanceled(ffi);
        };
        reactive::spawn(run(*m_ffi, &answer), "note dialog");
        QTRY_VERIFY(shown());
        shown()->findChild<NoteTextField *>()->setPlainText(QStringLiteral("late"));
        // The first click may already destroy the dialog and its buttons. The guarded pointer then
        // turns null and the second click is skipped; if the button still exists, the second click
        // must have no effect.
        QPointer<QPushButton> ok;
        for (QWidget *action : shown()->actions()) {
            if (static_cast<QPushButton *>(action)->text() == QLatin1String("OK"))
                ok = static_cast<QPushButton *>(action);
        }
        QVERIFY(ok);
        ok->click();
        if (ok)
            ok->click();
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, false);
        // The answer alone would not show that the dialog is gone, so the manager is asked too.
        QVERIFY(sessionDialogManager(*m_ffi).tags().isEmpty());
        // Answered while the note is still on its way.
        QCOMPARE(reactive::pendingClosing(), closing + 1);
        // Together with the count one above the start this shows the order: answer first, outcome
        // of the note later. Without it a dialog that waited for the server would pass as well.
        QVERIFY2(!log.lines().contains(logged), qPrintable(log.lines().join('\n')));

        QTRY_COMPARE_WITH_TIMEOUT(reactive::pendingClosing(), closing, 15000);
        QVERIFY2(log.lines().contains(logged), qPrintable(log.lines().join('\n')));
        m_host->sim().drain();
        // One request and one write after two clicks prove that the second confirmation was
        // ignored. The request is counted in the timeout row too, as it reached the server, which
        // only answered too late.
        QCOMPARE(m_server->requests().size() - before, 1);
        QCOMPARE(askAgainWrites().size(), 1);
    }

    // The check box's choice is in force as soon as the note is answered, while the note is still
    // on its way to a slow account server: the close of another session meanwhile asks, or does
    // not, by that choice, and the later answer is the one that stays. Each row: the first note's
    // box as left, and the second note's (asked only when the first stayed ticked).
    void answeredChoiceHoldsAtOnce_data()
    {
        QTest::addColumn<bool>("firstTicked");
        QTest::addColumn<bool>("secondTicked");
        QTest::newRow("unticked: the next close does not ask") << false << false;
        QTest::newRow("left ticked, then unticked: the later answer stays") << true << false;
        QTest::newRow("left ticked twice") << true << true;
    }
    void answeredChoiceHoldsAtOnce()
    {
        QFETCH(bool, firstTicked);
        QFETCH(bool, secondTicked);
        const int before = m_server->requests().size();
        const int closing = reactive::pendingClosing();
        // Shares the context, and so the stored option, with m_ffi, but has its own session and
        // dialogs. That is what lets the choice made in one session's note be seen by the close of
        // the other.
        FFI other(m_host->context(), kOtherSession);
        // Declared after the session, so it runs before the session is destroyed. It also covers
        // the early return of a failed check, which would otherwise leave the second dialog open
        // over a session that no longer exists.
        const auto cleanOther = qScopeGuard([&other] { sessionDialogManager(other).dismissAll(); });
        const auto ask = [](FFI &ffi, std::optional<bool> *out) -> QCoro::Task<void> {
            *out = co_await showConnEndAuditDialogCloseCanceled(ffi);
        };

        // Holds the first note at the server long enough for the second close to happen meanwhile.
        // It applies to requests handled from now on and is taken back once the first has arrived.
        m_reply.delayMs = 2000;
        std::optional<bool> first;
        reactive::spawn(ask(*m_ffi, &first), "first note");
        QTRY_VERIFY(shown());
        shown()->findChild<NoteTextField *>()->setPlainText(QStringLiteral("slow to file"));
        auto *box = shown()->findChild<QCheckBox *>(QStringLiteral("askAgain"));
        QVERIFY(box && box->isChecked());
        box->setChecked(firstTicked);
        press(QStringLiteral("OK"));
        QTRY_VERIFY(first.has_value());
        QCOMPARE(*first, false);
        // The note has reached the server, which has not answered; the choice is stored already.
        QTRY_COMPARE(m_server->requests().size(), before + 1);
        // Only the first note is meant to be slow. This has to wait until that request has been
        // seen, or the first note could be answered at once and the overlap under test would be
        // lost.
        m_reply.delayMs = 0;
        // Read while the first note is still unanswered: the write must be there already and not
        // come only after the server's reply.
        const QList<QJsonArray> stored = askAgainWrites();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0][1].toString() == QLatin1String("Y"), firstTicked);

        std::optional<bool> second;
        reactive::spawn(ask(other, &second), "second note");
        // With the first box unticked no dialog may open, so nothing is pressed and the second
        // answer has to come by itself. If a dialog did open, the wait for that answer would run
        // out.
        if (firstTicked) {
            QTRY_VERIFY(shownFor(other));
            box = shownFor(other)->findChild<QCheckBox *>(QStringLiteral("askAgain"));
            QVERIFY(box && box->isChecked());
            box->setChecked(secondTicked);
            pressFor(other, QStringLiteral("OK"));
        }
        QTRY_VERIFY(second.has_value());
        QCOMPARE(*second, false);
        QVERIFY(sessionDialogManager(other).tags().isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(reactive::pendingClosing(), closing, 15000);
        m_host->sim().drain();
        // Each note that was shown writes its choice once: two writes when the first box stayed
        // ticked, otherwise one.
        QCOMPARE(askAgainWrites().size(), firstTicked ? 2 : 1);
        // Read back through the normal option lookup after both tasks are done, so a first task
        // that wrote its older choice again at the end would be caught. Ticked then unticked gives
        // true && false, so the option must end up off.
        QCOMPARE(
            mainGetLocalBoolOptionSync(m_host->context(), QStringLiteral("allow-ask-for-note")),
            firstTicked && secondTicked);
    }

    // Each row: the server's status, the API address, whether a request goes and the log line.
    void updateNote_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withApi");
        QTest::addColumn<QString>("logged");
        QTest::newRow("accepted") << 200 << true << "Successfully updated audit note for GUID: g-5";
        QTest::newRow("refused") << 403 << true
                                 << "Failed to update audit note. Status: 403, Body: denied";
        QTest::newRow("no API server")
            << 200 << false << "API server is empty, cannot update audit note";
    }
    // Calls the sender directly, without a dialog, so status handling and the exact form of the
    // request can be checked on their own. It runs to its end before anything is counted, and a
    // refusal shows in the log, not as an exception to the caller.
    void updateNote()
    {
        QFETCH(int, status);
        QFETCH(bool, withApi);
        QFETCH(QString, logged);
        m_reply = HttpTestReply{status, {}, status == 200 ? "{}" : "denied", 0};
        // The address is emptied after init() had set it; the sender must then give up before
        // making any request.
        if (!withApi)
            script("main_get_api_server", QString());
        const int before = m_server->requests().size();
        lvtest::LogCapture log("lumivane.session");
        lvtest::run(updateAuditNoteByGuid(m_host->context(), QStringLiteral("g-5"),
                                          QStringLiteral("a \"quoted\" note")));
        QVERIFY2(log.lines().contains(logged), qPrintable(log.lines().join('\n')));
        const QList<HttpTestRequest> requests = m_server->requests().mid(before);
        QCOMPARE(requests.size(), withApi ? 1 : 0);
        if (!withApi)
            return;
        QCOMPARE(requests[0].method, QByteArray("PUT"));
        QCOMPARE(requests[0].path, QByteArray("/api/audit"));
        QCOMPARE(requests[0].headers.value("authorization"), QByteArray("Bearer tok-9"));
        QCOMPARE(requests[0].headers.value("content-type"), QByteArray("application/json"));
        // Compared byte for byte, so the body has to be compact JSON with guid before note and the
        // quotation marks escaped. The note's own quotation marks are there to show that the text
        // is encoded and not pasted in.
        QCOMPARE(requests[0].body,
                 QByteArray("{\"guid\":\"g-5\",\"note\":\"a \\\"quoted\\\" note\"}"));
    }

    // Each row: the key pressed in the field, the text after it, whether Escape's callback ran
    // and whether the key reached the dialog (which submits).
    void noteFieldKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("escaped");
        QTest::addColumn<bool>("submitted");
        // The cursor is put between b and c, so a key that edits shows its effect in the middle:
        // Return turns abcd into ab, a line break and cd, and X gives abxcd.
        QTest::newRow("Return breaks the line")
            << int(Qt::Key_Return) << 0 << "ab\ncd" << false << false;
        QTest::newRow("Escape calls back") << int(Qt::Key_Escape) << 0 << "abcd" << true << false;
        // Return and the keypad's Enter are different keys to Qt. The field keeps the first for
        // itself and lets the second travel up to the dialog, which submits.
        QTest::newRow("keypad Enter passes on")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "abcd" << false << true;
        QTest::newRow("a letter is typed") << int(Qt::Key_X) << 0 << "abxcd" << false << false;
    }
    void noteFieldKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, escaped);
        QFETCH(bool, submitted);
        // Declared before the dialog that holds the field, so it is destroyed after it and the
        // field never has a controller that is already gone.
        TextEditingController controller;
        controller.setText(QStringLiteral("abcd"));
        bool submittedNow = false;
        auto *field = buildNoteTextField(m_host->context(), controller);
        QSignalSpy escapes(field, &NoteTextField::escapePressed);
        // A real dialog around the field is needed to see which keys the field lets through:
        // onSubmit runs only when the key got past it. The dialog is a local with the host window
        // as parent and leaves that parent when it is destroyed at the end of the row.
        CustomAlertDialog dialog({.content = field,
                                  .onSubmit = [&] { submittedNow = true; },
                                  .onCancel =
                                      [] {
                                      }},
                                 m_host->window());
        dialog.show();
        // textCursor() returns a copy, so the new position takes effect only once the copy is set
        // back on the field.
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(2);
        field->setTextCursor(cursor);
        field->setFocus();
        QTest::keyClick(field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(field->toPlainText(), text);
        // The controller has to follow the field after each key, as it is the other end through
        // which the text can be read.
        QCOMPARE(controller.text(), text);
        QCOMPARE(escapes.count(), escaped ? 1 : 0);
        QCOMPARE(submittedNow, submitted);
        // Two characters and the break stand before the cursor, hence 3: typing goes on at the
        // start of the new line.
        if (key == Qt::Key_Return)
            QCOMPARE(field->textCursor().position(), 3);
    }

    void noteFieldKeepsAtMost256Characters()
    {
        TextEditingController controller;
        // No dialog takes this field, so the case owns it; being declared after the controller, it
        // is destroyed first.
        std::unique_ptr<NoteTextField> field(buildNoteTextField(m_host->context(), controller));
        // 300 characters arrive in a single insertion, as with a paste, so the limit has to cut
        // the text and not just refuse further keys. Field and controller must both end at
        // kMaxLength.
        field->insertPlainText(QString(300, QLatin1Char('n')));
        QCOMPARE(field->toPlainText().size(), NoteTextField::kMaxLength);
        QCOMPARE(controller.text().size(), NoteTextField::kMaxLength);
    }

    // Each row: the note allowed, the button, whether the tab is closed.
    void clientCloseFlow_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("closes");
        QTest::newRow("note, OK closes") << true << "OK" << true;
        QTest::newRow("note, Cancel keeps the session") << true << "Cancel" << false;
        QTest::newRow("plain box, OK closes") << false << "OK" << true;
        QTest::newRow("plain box, Cancel keeps the session") << false << "Cancel" << false;
    }
    void clientCloseFlow()
    {
        QFETCH(bool, allowed);
        QFETCH(QString, press);
        QFETCH(bool, closes);
        // One missing condition is enough to have the note refused, and an empty GUID is the one
        // used here. clientClose() then asks with the plain confirmation.
        if (!allowed)
            script("session_get_audit_guid", QString());
        reactive::spawn(clientClose(kAuditSession, *m_ffi), "client close");
        QTRY_VERIFY(shown());
        // The tag is built from the box's type, title and text, so it tells the plain confirmation
        // from the note, and a change to the wording has to be made here too.
        const QString plainTag =
            msgBoxTag(kAuditSession, "info", "Close", "Are you sure to close the connection?", "");
        QCOMPARE(sessionDialogManager(*m_ffi).tags().contains(plainTag), !allowed);
        this->press(press);
        // The dialog ends first and the tab is closed after it, so the tab list is polled once the
        // manager is empty.
        QTRY_VERIFY(sessionDialogManager(*m_ffi).tags().isEmpty());
        QTRY_COMPARE(m_host->tabs().closed.size(), closes ? 1 : 0);
    }

    // The in-session note, shown beside a dialog already open: it starts with the note last
    // sent; OK hands the core what the field holds, as typed; Cancel and Escape send nothing.
    void inSessionNote_data()
    {
        QTest::addColumn<QString>("lastNote");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("press"); // a button, "Escape", or "field Escape"
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("note");
        const QString longNote(300, QLatin1Char('n'));
        // What must remain of 300 characters. The limit applies to text that is typed as well as
        // to a last note that is already too long when the dialog opens.
        const QString cut(NoteTextField::kMaxLength, QLatin1Char('n'));
        QTest::newRow("the last note, unchanged") << "sent before" << false << ""
                                                  << "OK" << true << "sent before";
        QTest::newRow("typed, sent untrimmed") << "" << true << "  two\nlines \n"
                                               << "OK" << true << "  two\nlines \n";
        // Unlike the note at the end of a connection, the in-session note is sent even when empty,
        // because that is how a user clears one sent before.
        QTest::newRow("emptied: the empty note is sent") << "sent before" << true << ""
                                                         << "OK" << true << "";
        QTest::newRow("blanks only, sent as they are") << "" << true << "   "
                                                       << "OK" << true << "   ";
        QTest::newRow("typed past the limit: cut") << "" << true << longNote << "OK" << true << cut;
        QTest::newRow("a longer last note: cut") << longNote << false << ""
                                                 << "OK" << true << cut;
        QTest::newRow("Cancel sends nothing") << "sent before" << true << "changed"
                                              << "Cancel" << false << "";
        QTest::newRow("Escape sends nothing") << "sent before" << true << "changed"
                                              << "Escape" << false << "";
        QTest::newRow("Escape in the field sends nothing") << "" << true << "changed"
                                                           << "field Escape" << false << "";
    }
    void inSessionNote()
    {
        QFETCH(QString, lastNote);
        QFETCH(bool, edit);
        QFETCH(QString, typed);
        QFETCH(QString, press);
        QFETCH(bool, sent);
        QFETCH(QString, note);
        script("session_get_last_audit_note", lastNote);
        OverlayDialogManager &dialogs = sessionDialogManager(*m_ffi);
        // An unrelated dialog is opened first and must survive: the note may neither replace it
        // nor close it along with itself.
        auto earlier =
            dialogs.show<bool>([](const DialogSetState &, const DialogClose<bool> &,
                                  QWidget *) { return new QLabel(QStringLiteral("earlier")); },
                               {.tag = QStringLiteral("earlier")});
        // Returns once the dialog is up and not when it is answered, so the checks can follow at
        // once without polling.
        lvtest::run(showAuditDialog(*m_ffi));
        QVERIFY(shown());
        QVERIFY(dialogs.existing(QStringLiteral("earlier")));
        QCOMPARE(dialogs.tags().size(), 2);
        auto *title = qobject_cast<QLabel *>(shown()->title());
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Note"));
        // The order here is Cancel before OK, the reverse of the note offered when a connection
        // ends.
        QCOMPARE(buttonTexts(), (QStringList{"Cancel", "OK"}));
        auto *field = shown()->findChild<NoteTextField *>();
        QVERIFY(field);
        QCOMPARE(field->size(), QSize(250, 120));
        // A last note of 300 characters shows only its first kMaxLength ones, and OK without any
        // edit then sends this shortened text.
        QCOMPARE(field->toPlainText(), lastNote.left(NoteTextField::kMaxLength));
        // The label belongs to the case where reading the last note failed. An empty last note
        // that was read properly must not bring it up.
        QVERIFY(!shown()->findChild<QLabel *>(QStringLiteral("unreadValue")));
        if (edit)
            field->setPlainText(typed);
        // Escape takes two routes: on the dialog it is the dialog's own cancel key, in the field
        // it first meets the field's handling. Both have to end the note without sending.
        if (press == QLatin1String("Escape")) {
            shown()->setFocus();
            QTest::keyClick(shown(), Qt::Key_Escape);
        } else if (press == QLatin1String("field Escape")) {
            QTest::keyClick(field, Qt::Key_Escape);
        } else {
            this->press(press);
        }
        // Comparing the whole list says two things at once, that the note is gone and that the
        // earlier dialog is still there.
        QTRY_COMPARE(dialogs.tags(), QStringList{QStringLiteral("earlier")});
        m_host->sim().drain();
        const QList<QJsonArray> notes = calls("session_send_note");
        QCOMPARE(notes.size(), sent ? 1 : 0);
        if (sent)
            QCOMPARE(notes[0], QJsonArray({kAuditSession.toString(QUuid::WithoutBraces), note}));
        // A dialog can leave the list or stay in it independently of its result, so the earlier
        // one's task is checked as well: it must still be waiting for an answer.
        QVERIFY(!earlier.isFinished());
    }

    // The last note cannot be read, in each way the call can fail: the dialog opens all the same,
    // empty, and says so; OK sends a note the user wrote, and nothing when the field was left
    // empty, which would replace the note kept for the session.
    void inSessionNoteWhenTheLastNoteCannotBeRead_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("typed");
        // Five ways to fail, each with the field left alone and with text written, ten rows in
        // all. The trailing blank in the written note shows that it is sent untrimmed here too.
        for (const char *form : {"error", "closed", "wrong_kind", "unsupported", "never_answer"}) {
            QTest::addRow("%s, left empty", form) << QString::fromLatin1(form) << QString();
            QTest::addRow("%s, written", form) << QString::fromLatin1(form) << "a new note ";
        }
    }
    void inSessionNoteWhenTheLastNoteCannotBeRead()
    {
        QFETCH(QString, form);
        QFETCH(QString, typed);
        QCOMPARE(m_host->sim().script("session_get_last_audit_note", ""), 0);
        QVERIFY(m_host->configure("{\"fail_operations\": {\"session_get_last_audit_note\": \"" +
                                  form.toUtf8() + "\"}}"));
        // Has to return in every form, including never_answer, so the read must give up by itself
        // and may not keep the dialog from opening.
        lvtest::run(showAuditDialog(*m_ffi));
        // Only the read made while opening is meant to fail. The failure is lifted straight after
        // it, so it cannot affect later steps or the cases that follow.
        QVERIFY(
            m_host->configure("{\"fail_operations\": {\"session_get_last_audit_note\": null}}"));
        QVERIFY(shown());
        auto *unread = shown()->findChild<QLabel *>(QStringLiteral("unreadValue"));
        // The label is what tells the user that the empty field does not mean there was no note.
        QVERIFY(unread);
        QCOMPARE(unread->text(), QStringLiteral("The last note could not be read"));
        auto *field = shown()->findChild<NoteTextField *>();
        QVERIFY(field);
        QCOMPARE(field->size(), QSize(250, 120));
        QCOMPARE(field->toPlainText(), QString());
        if (!typed.isEmpty())
            field->setPlainText(typed);
        press(QStringLiteral("OK"));
        QTRY_VERIFY(sessionDialogManager(*m_ffi).tags().isEmpty());
        QVERIFY(m_host->sim().settle());
        const QList<QJsonArray> notes = calls("session_send_note");
        // Empty means two different things: after a successful read it clears the note, see
        // inSessionNote, but after a failed one the user has not seen what would be lost, so
        // nothing may be sent.
        QCOMPARE(notes.size(), typed.isEmpty() ? 0 : 1);
        if (!typed.isEmpty())
            QCOMPARE(notes[0], QJsonArray({kAuditSession.toString(QUuid::WithoutBraces), typed}));
    }

    // The core refusing, or never answering, what the save step asks of it (the GUID to file the
    // note under, the check box's option) does not hold the dialog: it ends at once and the close
    // goes on, what the core owes given up within the note's wait; a note that could not be sent
    // stays in the log.
    void noteEndsWhateverTheCoreAnswers_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failure");
        QTest::newRow("GUID refused")
            << QStringLiteral("session_get_audit_guid") << QStringLiteral("error");
        QTest::newRow("GUID of the wrong kind")
            << QStringLiteral("session_get_audit_guid") << QStringLiteral("wrong_kind");
        QTest::newRow("option write refused")
            << QStringLiteral("main_set_local_option") << QStringLiteral("error");
        QTest::newRow("option write closed unanswered")
            << QStringLiteral("main_set_local_option") << QStringLiteral("closed");
        QTest::newRow("option write answered in an unknown kind")
            << QStringLiteral("main_set_local_option") << QStringLiteral("unsupported");
        QTest::newRow("option write never answered")
            << QStringLiteral("main_set_local_option") << QStringLiteral("never_answer");
    }
    void noteEndsWhateverTheCoreAnswers()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failure);
        // Short enough for the row that is never answered to give up well within the five seconds
        // the polling macros allow by default.
        setAuditNoteWaitForTesting(200ms);
        const int before = m_server->requests().size();
        lvtest::LogCapture log("lumivane.session");
        reactive::spawn(clientClose(kAuditSession, *m_ffi), "client close");
        QTRY_VERIFY(shown());
        // An unusual text, so that finding it in the log below can only come from this note.
        const QString note = QStringLiteral("note kept 7");
        shown()->findChild<NoteTextField *>()->setPlainText(note);
        // The GUID was read to offer the note; from now on the core fails it.
        QCOMPARE(m_host->sim().script(operation.toUtf8().constData(), ""), 0);
        QVERIFY(m_host->configure("{\"fail_operations\": {\"" + operation.toUtf8() + "\": \"" +
                                  failure.toUtf8() + "\"}}"));

        // Taken after the dialog has opened and before OK, so the comparison below covers just the
        // task that OK starts.
        const int closing = reactive::pendingClosing();
        press(QStringLiteral("OK"));
        // Gone at once: what the core owes is left to finish out of sight.
        QVERIFY(sessionDialogManager(*m_ffi).tags().isEmpty());
        QTRY_COMPARE(m_host->tabs().closed.size(), 1);
        QTRY_COMPARE(reactive::pendingClosing(), closing);
        // Without a GUID there is nothing to file the note under, so no request goes out. A failed
        // write of the option must not hold the note back, and its rows expect the one request.
        const bool guidFailed = operation == QLatin1String("session_get_audit_guid");
        m_host->sim().drain();
        QCOMPARE(m_server->requests().size() - before, guidFailed ? 0 : 1);
        // The text is searched for in all captured lines, whichever operation failed, without
        // fixing the wording around it.
        bool logged = false;
        for (const QString &line : log.lines())
            logged = logged || line.contains(note);
        QVERIFY2(logged, qPrintable(log.lines().join('\n')));
    }

    void tabNoteFailuresGoOnClosing_data()
    {
        QTest::addColumn<bool>("withTab");
        QTest::addColumn<QString>("logged");
        // Both rows expect the same line, because the lookup answers null in both: once since the
        // key is unknown, once since the page exists but sessionOfTab was given no session.
        QTest::newRow("no such tab")
            << false << "Failed to show audit dialog: no tab with a session for 42";
        QTest::newRow("tab page without a session")
            << true << "Failed to show audit dialog: no tab with a session for 42";
    }
    void tabNoteFailuresGoOnClosing()
    {
        QFETCH(bool, withTab);
        QFETCH(QString, logged);
        DesktopTabController tabs(DesktopTabType::remoteScreen);
        if (withTab)
            tabs.add(TabInfo{
                .key = QStringLiteral("42"), .label = QStringLiteral("42"), .page = new QWidget});
        lvtest::LogCapture log("lumivane.session");
        // A failure to find the session must not keep the tab open, so the answer is "not
        // cancelled" and the reason goes to the log. No dialog opens, which is why the call can be
        // run to its end directly.
        QCOMPARE(lvtest::run(desktopTryShowTabAuditDialogCloseCancelled(
                     QStringLiteral("42"), sessionOfTab(tabs, nullptr))),
                 false);
        QVERIFY2(log.lines().contains(logged), qPrintable(log.lines().join('\n')));
    }

    void tabNoteShownForTheTabsSession()
    {
        // The lookup built for the coroutine refers to this controller, so it has to stay alive
        // until the answer has come; the wait near the end of the case sees to that.
        DesktopTabController tabs(DesktopTabType::remoteScreen);
        auto *page = new QWidget;
        tabs.add(TabInfo{.key = QStringLiteral("42"), .label = QStringLiteral("42"), .page = page});
        FFI *ffi = m_ffi.get();
        std::optional<bool> answer;
        const auto run = [](DesktopTabController &tabs, FFI *ffi,
                            std::optional<bool> *out) -> QCoro::Task<void> {
            *out = co_await desktopTryShowTabAuditDialogCloseCancelled(QStringLiteral("42"),
                                                                       sessionOfTab(tabs, ffi));
        };
        reactive::spawn(run(tabs, ffi, &answer), "tab note");
        // The dialog turns up in the manager of m_ffi, which shows that the session was found by
        // the tab's key and that the note belongs to it.
        QTRY_VERIFY(shown());
        press(QStringLiteral("Cancel"));
        QTRY_VERIFY(answer.has_value());
        // True means the close was cancelled. Only a dialog that was shown and refused gives it
        // here, as the failures in the case before answer false.
        QCOMPARE(*answer, true);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so moc's output is
// included at the very end, where the full class is already known.
LV_TEST_MAIN(TestConnEndAuditDialog)
#include "tst_conn_end_audit_dialog.moc"
