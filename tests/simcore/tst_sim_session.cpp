// Sessions of the stand-in core through the real bridge: the connect sequence, sign-in, session
// counts, reconnecting, closing, a tab handed to another window, and injected events.

#include "support/session_harness.h"
#include "support/test_registry.h"

#include "bridge/core_call_exception.h"
#include "bridge/wire_abi.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lvtest;

namespace {

constexpr const char *kSessionsPeer = "123456789";

// Malformed text, or JSON that is not an object, gives an empty object here, so a bad payload
// shows up as a failed comparison on its values and not as a crash.
QJsonObject parse(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

// Qt Test calls initTestCase once, then init and cleanup around each test function and each data
// row. Rows therefore share the loaded library but start from a reset core.
class TestSimSession : public QObject
{
    Q_OBJECT

private:
    // Declared before m_hooks, which is built from this bridge's library. Members are destroyed in
    // reverse order, so the hooks go before the bridge does.
    std::unique_ptr<SimBridge> m_window;
    std::unique_ptr<SessionHooks> m_hooks;
    // The directory is deleted when this object is destroyed, so it has to be a member and not a
    // local of initTestCase: the stores placed in it are used by all later tests.
    QTemporaryDir m_data;

    // The hook returns 0 when it accepts the JSON. A failing QCOMPARE records the failure but
    // returns from this helper alone, so the calling test still runs its next steps.
    void configure(const QByteArray &json) { QCOMPARE(m_hooks->configure(json.constData()), 0); }
    // Starts a session that should already have been added and returns the recorder attached to
    // its stream. The caller must keep the recorder alive while it waits, since the wait
    // conditions read its lists.
    std::unique_ptr<StreamRecorder> start(SimBridge &window, const QUuid &id,
                                          const QString &peer = QString::fromLatin1(kSessionsPeer))
    {
        auto rec = std::make_unique<StreamRecorder>(window, *m_hooks, id);
        rec->listen(window->sessionStart(id, peer));
        return rec;
    }
    // Runs the event loop until the condition holds or 10 seconds pass. A timeout gives false and
    // does not fail the test by itself, so callers wrap the result in QVERIFY.
    static bool waitFor(const std::function<bool()> &cond) { return QTest::qWaitFor(cond, 10000); }

private slots:
    void initTestCase()
    {
        m_window = std::make_unique<SimBridge>();
        m_hooks = std::make_unique<SessionHooks>(m_window->lib);
        QVERIFY(m_data.isValid());
        m_hooks->useFreshStores(m_data.path());
    }
    void init()
    {
        // This runs before the test body, so a configure call inside a test comes later and can
        // turn the reports back on, as qualityIsReportedPeriodically does.
        m_window->sim.reset();
        // No periodic reports unless a test asks: they would interleave with the sequences.
        configure(q("{'frames': {'quality_interval_ms': 0}}"));
    }
    void cleanup() { m_window->sim.reset(); }

    void defaultPeerPlaysTheConnectSequence()
    {
        const QUuid id = addSession(*m_window, QString::fromLatin1(kSessionsPeer));
        auto rec = start(*m_window, id);
        // The first frame is the last entry of the expected sequence, so once it is here the
        // events before it can be checked without further waiting.
        QVERIFY(waitFor([&] { return rec->frames.size() >= 1; }));

        const QStringList expected = {"permission",  "peer_info", "msgbox", "connection_ready",
                                      "cursor_data", "cursor_id", "rgba:0"};
        // Only the first seven entries are compared, because more frames may have arrived by now.
        // If fewer were recorded, mid returns the shorter list and the comparison fails cleanly.
        QCOMPARE(rec->order.mid(0, expected.size()), expected);

        const QJsonObject info = rec->named("peer_info").first();
        QCOMPARE(info.value("platform").toString(), QString("Windows"));
        // Values in this event are strings even where they hold a number, so the display index is
        // compared with "0" and not with 0.
        QCOMPARE(info.value("current_display").toString(), QString("0"));
        QVERIFY(!info.value("version").toString().isEmpty());
        QVERIFY(!info.value("username").toString().isEmpty());
        QVERIFY(!info.value("hostname").toString().isEmpty());
        // The display list is JSON text inside a string value, so it needs a second parse. The
        // features and platform_additions values below are nested in the same way.
        const QJsonArray displays =
            QJsonDocument::fromJson(info.value("displays").toString().toUtf8()).array();
        // The size check also guards the indexing below, since a failed QCOMPARE returns from the
        // test before displays[0] is read.
        QCOMPARE(displays.size(), 1);
        QCOMPARE(displays[0].toObject().value("width").toInt(), 1920);
        QCOMPARE(displays[0].toObject().value("height").toInt(), 1080);
        QVERIFY(QJsonDocument::fromJson(info.value("features").toString().toUtf8()).isObject());
        QVERIFY(QJsonDocument::fromJson(info.value("platform_additions").toString().toUtf8())
                    .isObject());
        // Two levels deep: the string parses to an object, and the array sits in that object under
        // the same key, "resolutions".
        const QJsonArray resolutions =
            parse(info.value("resolutions").toString()).value("resolutions").toArray();
        QVERIFY(!resolutions.isEmpty());

        const QJsonObject box = rec->named("msgbox").first();
        QCOMPARE(box.value("type").toString(), QString("success"));
        QCOMPARE(box.value("text").toString(), QString("Connected, waiting for image..."));
        const QJsonObject perm = rec->named("permission").first();
        QCOMPARE(perm.value("keyboard").toString(), QString("true"));
        const QJsonObject ready = rec->named("connection_ready").first();
        QCOMPARE(ready.value("secure").toString(), QString("true"));
        const QJsonObject cursor = rec->named("cursor_data").first();
        QCOMPARE(cursor.value("colors").toArray().size(), 16 * 16 * 4);
        // The cursor_id event selects a cursor by id, so it has to name the one that cursor_data
        // has just delivered.
        QCOMPARE(rec->named("cursor_id").first().value("id").toString(),
                 cursor.value("id").toString());

        // The peer became the most recent one.
        QCOMPARE(await((*m_window)->mainGetLastRemoteId()), QString::fromLatin1(kSessionsPeer));
    }

    // None of these sessions is started, which shows that the counts cover sessions from the
    // moment they are added. Two default sessions and one file transfer give 2 and 1; closing the
    // first default one leaves 1, and closing the rest leaves 0.
    void sessionCountsByPeerAndKind()
    {
        const QString peer = QString::fromLatin1(kSessionsPeer);
        const QUuid a = addSession(*m_window, peer);
        const QUuid b = addSession(*m_window, peer);
        // Added by a direct call because the first flag after the peer must be true: that makes
        // the session count as a file transfer and not as a default one.
        const QUuid files = QUuid::createUuid();
        (*m_window)->sessionAddSync(files, peer, true, false, false, false, false, QString(), false,
                                    QString(), false, std::nullopt);
        QCOMPARE((*m_window)->peerGetSessionsCount(peer, LV_CONN_DEFAULT), 2);
        QCOMPARE((*m_window)->peerGetSessionsCount(peer, LV_CONN_FILE_TRANSFER), 1);
        QCOMPARE((*m_window)->peerGetSessionsCount(peer, LV_CONN_VIEW_CAMERA), 0);
        // An unknown peer is not an error for this call; it counts as zero sessions.
        QCOMPARE((*m_window)->peerGetSessionsCount(QStringLiteral("999"), LV_CONN_DEFAULT), 0);
        await((*m_window)->sessionClose(a));
        QCOMPARE((*m_window)->peerGetSessionsCount(peer, LV_CONN_DEFAULT), 1);
        await((*m_window)->sessionClose(b));
        await((*m_window)->sessionClose(files));
        QCOMPARE((*m_window)->peerGetSessionsCount(peer, LV_CONN_DEFAULT), 0);
    }

    void addingTwiceOrWithoutPeerFails_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("sameIdTwice");
        QTest::newRow("empty peer id") << QString() << false;
        QTest::newRow("spaces only") << QStringLiteral("   ") << false;
        QTest::newRow("session id already added") << QString::fromLatin1(kSessionsPeer) << true;
    }
    // Covers two refusals: a peer id that is empty or blank, and a session id already in use. Both
    // must surface as a CoreCallException from the bridge.
    void addingTwiceOrWithoutPeerFails()
    {
        QFETCH(QString, peer);
        QFETCH(bool, sameIdTwice);
        const QUuid id = QUuid::createUuid();
        auto add = [&] {
            (*m_window)->sessionAddSync(id, peer, false, false, false, false, false, QString(),
                                        false, QString(), false, std::nullopt);
        };
        // The first add stands outside the try block on purpose: if it threw, that must not be
        // mistaken for the refusal expected from the second add with the same id.
        if (sameIdTwice)
            (*m_window)->sessionAddSync(id, peer, false, false, false, false, false, QString(),
                                        false, QString(), false, std::nullopt);
        bool refused = false;
        try {
            add();
        } catch (const lv::bridge::CoreCallException &) {
            refused = true;
        }
        QVERIFY(refused);
    }

    // The id is never added. The call itself does not throw; the failure arrives through the
    // stream, which ends with an error text and without a single event.
    void startingAnUnknownSessionFailsTheStream()
    {
        auto rec = start(*m_window, QUuid::createUuid());
        QVERIFY(waitFor([&] { return rec->done; }));
        QVERIFY(rec->error.contains("No session"));
        QVERIFY(rec->events.isEmpty());
    }

    // Each row: the peer's sign-in needs, the password given when adding, then the answers and
    // the message box expected after each ("" means connected: peer information arrives).
    void signIn_data()
    {
        QTest::addColumn<QByteArray>("peerConf");
        QTest::addColumn<QString>("addPassword");
        QTest::addColumn<QString>("firstBox");
        // A JSON array of steps. A login step is the kind, the system user, the system password,
        // the peer password and the expected box; a 2fa step is the kind, the code and the
        // expected box.
        QTest::addColumn<QByteArray>("answers");

        QTest::newRow("password asked, wrong then right")
            << q("{'password': 'opensesame'}") << QString() << "input-password"
            << q("[['login', '', '', 'wrong', 're-input-password'],"
                 " ['login', '', '', 'opensesame', '']]");
        QTest::newRow("wrong password given when adding")
            << q("{'password': 'opensesame'}") << "guess"
            << "re-input-password" << q("[['login', '', '', 'opensesame', '']]");
        // An empty first box and an empty answer list make signIn skip both the first wait and the
        // loop, so the test goes straight to waiting for a frame.
        QTest::newRow("right password given when adding asks nothing")
            << q("{'password': 'opensesame'}") << "opensesame"
            << "" << q("[]");
        QTest::newRow("second factor, wrong then right")
            << q("{'second_factor_code': '246810'}") << QString() << "input-2fa"
            << q("[['2fa', '111111', 'input-2fa'], ['2fa', '246810', '']]");
        // With both secrets set, the password is asked first, and a correct password leads to the
        // code prompt and not yet to a connection.
        QTest::newRow("password then second factor")
            << q("{'password': 'pw1', 'second_factor_code': '135790'}") << QString()
            << "input-password"
            << q("[['login', '', '', 'pw1', 'input-2fa'], ['2fa', '135790', '']]");
        QTest::newRow("operating-system login")
            << q("{'os_login': {'username': 'admin', 'password': 'hunter2'}}") << QString()
            << "session-login"
            << q("[['login', 'admin', 'nope', '', 'session-re-login'],"
                 " ['login', 'admin', 'hunter2', '', '']]");
    }
    // Plays one row: checks the first prompt, sends each answer and checks the prompt that
    // follows, then requires one completed connection and looks for leaked secrets in the recorded
    // calls.
    void signIn()
    {
        QFETCH(QByteArray, peerConf);
        QFETCH(QString, addPassword);
        QFETCH(QString, firstBox);
        QFETCH(QByteArray, answers);
        // The row supplies a complete JSON object, which is spliced in as the value for this peer
        // id. The id must match the one used to add and start the session below.
        configure("{\"peers\": {\"555000111\": " + peerConf + "}}");
        const QString peer = QStringLiteral("555000111");
        const QUuid id = addSession(*m_window, peer, addPassword);
        auto rec = start(*m_window, id, peer);

        // Waits for a number of boxes and not for a type, because the same type can come twice
        // running. In the wrong-code row "input-2fa" appears first and again after 111111, so only
        // the count of 2 shows that the answer was processed.
        auto waitBox = [&](int count) {
            return waitFor([&] { return rec->named("msgbox").size() >= count; });
        };
        int boxes = 0;
        if (!firstBox.isEmpty()) {
            QVERIFY(waitBox(++boxes));
            QCOMPARE(rec->named("msgbox").last().value("type").toString(), firstBox);
            // While a prompt is open, no peer information may have arrived; otherwise the peer
            // would have let the session in before sign-in was finished.
            QVERIFY(rec->named("peer_info").isEmpty());
        }
        for (const auto &a : QJsonDocument::fromJson(answers).array()) {
            const QJsonArray step = a.toArray();
            // The expectation is read from the end because the step kinds differ in length: five
            // entries for login, three for 2fa.
            const QString expect = step.last().toString();
            if (step[0].toString() == "login")
                (*m_window)->sessionLogin(id, step[1].toString(), step[2].toString(),
                                          step[3].toString(), false);
            else
                (*m_window)->sessionSend2Fa(id, step[1].toString(), false);
            // An empty expectation means this answer completes the sign-in, so there is no further
            // prompt to count and the wait for a frame below takes over.
            if (expect.isEmpty())
                break;
            QVERIFY(waitBox(++boxes));
            QCOMPARE(rec->named("msgbox").last().value("type").toString(), expect);
            QVERIFY(rec->named("peer_info").isEmpty());
        }
        QVERIFY(waitFor([&] { return rec->frames.size() >= 1; }));
        // Wrong attempts must not leave extra connect sequences behind, so exactly one is expected
        // however many answers were sent.
        QCOMPARE(rec->named("peer_info").size(), 1);

        // No secret stays in the core's record of calls.
        const QByteArray record =
            QJsonDocument(m_window->sim.allCalls("session_login")).toJson() +
            QJsonDocument(m_window->sim.allCalls("session_send2fa")).toJson() +
            QJsonDocument(m_window->sim.allCalls("session_add_sync")).toJson();
        // The whole list is checked in every row, whichever secrets that row used, and a failure
        // message names the string that was found.
        for (const char *secret : {"opensesame", "hunter2", "246810", "135790", "pw1", "guess"})
            QVERIFY2(!record.contains(secret), secret);
    }

    // Being offline produces an error box but leaves the stream open. That is why the reconnect
    // further down can deliver its events to the same recorder without a new start.
    void offlinePeerGetsTheConnectionError()
    {
        configure(q("{'peers': {'777': {'offline': true}}}"));
        const QUuid id = addSession(*m_window, QStringLiteral("777"));
        auto rec = start(*m_window, id, QStringLiteral("777"));
        QVERIFY(waitFor([&] { return !rec->named("msgbox").isEmpty(); }));
        const QJsonObject box = rec->named("msgbox").first();
        QCOMPARE(box.value("type").toString(), QString("error"));
        QCOMPARE(box.value("title").toString(), QString("Connection Error"));
        QCOMPARE(box.value("text").toString(), QString("Remote desktop is offline"));

        // Back online: a reconnect on the same stream completes the connection.
        configure(q("{'peers': {'777': {'offline': false}}}"));
        (*m_window)->sessionReconnect(id, false);
        QVERIFY(waitFor([&] { return rec->frames.size() >= 1; }));
        // The failed attempt sent no peer information, so the count is 1 after the reconnect and
        // not 2.
        QCOMPARE(rec->named("peer_info").size(), 1);
        QVERIFY(!rec->done);
    }

    // Signs in once with the final flag of both answers set to true, closes, and then expects a
    // new session to the same peer to connect without any prompt.
    void rememberedPasswordAndTrustedDevice()
    {
        configure(q("{'peers': {'42': {'password': 'pw', 'second_factor_code': '123456'}}}"));
        const QString peer = QStringLiteral("42");
        const QUuid first = addSession(*m_window, peer);
        // Taken before signing in, so that the true read after it can be put down to the login
        // call. An absent answer is treated as false.
        QCOMPARE(await((*m_window)->sessionGetRemember(first)).value_or(false), false);
        QVERIFY((*m_window)->sessionGetEnableTrustedDevices(first));
        auto rec = start(*m_window, first, peer);
        QVERIFY(waitFor([&] { return rec->named("msgbox").size() == 1; }));
        (*m_window)->sessionLogin(first, QString(), QString(), QStringLiteral("pw"), true);
        QVERIFY(waitFor([&] { return rec->named("msgbox").size() == 2; }));
        (*m_window)->sessionSend2Fa(first, QStringLiteral("123456"), true);
        QVERIFY(waitFor([&] { return !rec->named("peer_info").isEmpty(); }));
        QCOMPARE(await((*m_window)->sessionGetRemember(first)).value_or(false), true);
        // The first session is closed before the second is added, so the second has to connect on
        // what was stored and cannot lean on a live connection.
        await((*m_window)->sessionClose(first));

        // The next session to the peer signs in with what was remembered and trusted.
        const QUuid second = addSession(*m_window, peer);
        auto again = start(*m_window, second, peer);
        QVERIFY(waitFor([&] { return !again->named("peer_info").isEmpty(); }));
        // A prompt would have been recorded ahead of the connect sequence, so "permission" in
        // first place proves that none was shown.
        QCOMPARE(again->order.first(), QString("permission"));
    }

    // A reconnect repeats the connect sequence on the existing stream under a new connection id.
    // The recorder is never replaced, so its counts go from 1 to 2.
    void reconnectKeepsTheStream()
    {
        const QUuid id = addSession(*m_window, QString::fromLatin1(kSessionsPeer));
        auto rec = start(*m_window, id);
        QVERIFY(waitFor([&] { return rec->frames.size() >= 1; }));
        const QString before = (*m_window)->sessionGetConnSessionId(id);
        QVERIFY(!before.isEmpty());
        (*m_window)->sessionReconnect(id, true);
        QVERIFY(waitFor([&] { return rec->named("peer_info").size() == 2; }));
        // Needs its own wait, since connection_ready comes after peer_info in the sequence and may
        // not be there yet when the second peer_info is.
        QVERIFY(waitFor([&] { return rec->named("connection_ready").size() == 2; }));
        // The reconnect was called with true as its last argument, and the new connection must
        // then report itself as not direct.
        QCOMPARE(rec->named("connection_ready").last().value("direct").toString(),
                 QString("false"));
        QVERIFY((*m_window)->sessionGetConnSessionId(id) != before);
        QVERIFY(!rec->done);
    }

    void closeSendsCloseThenEndsTheStream()
    {
        const QUuid id = addSession(*m_window, QString::fromLatin1(kSessionsPeer));
        auto rec = start(*m_window, id);
        QVERIFY(waitFor([&] { return rec->frames.size() >= 1; }));
        QVERIFY((*m_window)->willSessionCloseCloseSession(id));
        await((*m_window)->sessionClose(id));
        QVERIFY(waitFor([&] { return rec->done; }));
        // "close" has to be the very last event: nothing may follow it before the stream ends, and
        // the end must carry no error.
        QCOMPARE(rec->events.last(), QString("close"));
        QVERIFY(rec->error.isEmpty());
        // Closing again is harmless; the session is gone.
        await((*m_window)->sessionClose(id));
        // A closed session answers with size 0 and does not throw, so a late query for a frame
        // stays harmless.
        QCOMPARE((*m_window)->sessionGetRgbaSize(id, 0), 0);
        QCOMPARE(m_hooks->violations(), 0);
    }

    // The moved tab gets a session id of its own but joins the connection that is already running.
    // Matching connection ids, and the absence of sign-in and peer information, show that nothing
    // reconnected.
    void tabMovesToAnotherWindowWithoutReconnecting()
    {
        const QString peer = QString::fromLatin1(kSessionsPeer);
        const QUuid first = addSession(*m_window, peer);
        auto rec = start(*m_window, first);
        QVERIFY(waitFor([&] { return rec->frames.size() >= 1; }));
        const QString conn = (*m_window)->sessionGetConnSessionId(first);

        // Declared before the recorder that uses it, so at the end of the test the recorder is
        // destroyed first.
        SimBridge other; // the second window, with a bridge of its own
        const QUuid moved = QUuid::createUuid();
        // This call reports failure as text and not as an exception; an empty string means the
        // session was added.
        QCOMPARE(other->sessionAddExistedSync(peer, moved, {0}, false), QString());
        StreamRecorder there(other, *m_hooks, moved);
        there.listen(other->sessionStartWithDisplays(moved, peer, {0}));
        // The wait comes before the checks for missing events: without a frame in hand, empty
        // lists could just mean that nothing had arrived yet.
        QVERIFY(waitFor([&] { return there.frames.size() >= 1; }));
        // Same connection: no sign-in, no new peer information, the same connection id.
        QVERIFY(there.named("peer_info").isEmpty());
        QVERIFY(there.named("msgbox").isEmpty());
        QCOMPARE(other->sessionGetConnSessionId(moved), conn);
        QVERIFY(other->sessionIsMultiUiSession(moved));

        // The moved tab asks for the display's initial messages again.
        await(other->sessionRequestNewDisplayInitMsgs(moved, 0));
        QVERIFY(waitFor([&] { return !there.named("cursor_id").isEmpty(); }));
        QCOMPARE(there.named("switch_display").first().value("display").toString(), QString("0"));

        // Input from either window reaches the same peer, in order.
        await((*m_window)->sessionInputString(first, QStringLiteral("from one")));
        await(other->sessionInputString(moved, QStringLiteral("from two")));
        // The log is fetched by the moved id yet holds the input sent from the first window too.
        // Each send was awaited before the next, which fixes the order.
        const QJsonArray log = m_hooks->input(moved);
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].toObject().value("value").toString(), QString("from one"));
        QCOMPARE(log[1].toObject().value("value").toString(), QString("from two"));

        // Closing the moved tab ends only its stream.
        rec->cancel();
        await(other->sessionClose(moved));
        QVERIFY(waitFor([&] { return there.done; }));
        QCOMPARE(there.events.last(), QString("close"));
        QCOMPARE(m_hooks->violations(), 0);
    }

    // Unlike the moved tab above, the second window starts the very same session id. The stream
    // then passes to the new window, and the old one ends without "close" because the session
    // itself lives on.
    void secondStartOfTheSameSessionRebinds()
    {
        const QString peer = QString::fromLatin1(kSessionsPeer);
        const QUuid id = addSession(*m_window, peer);
        auto rec = start(*m_window, id);
        QVERIFY(waitFor([&] { return rec->frames.size() >= 1; }));

        SimBridge other;
        StreamRecorder there(other, *m_hooks, id);
        there.listen(other->sessionStart(id, peer));
        // The old window's stream ends without "close"; the new one gets frames, no sign-in.
        QVERIFY(waitFor([&] { return rec->done; }));
        QVERIFY(!rec->events.contains("close"));
        QVERIFY(waitFor([&] { return there.frames.size() >= 1; }));
        QVERIFY(there.named("peer_info").isEmpty());
        // Closing through the new window ends the session, which in turn ends the stream that took
        // over.
        await(other->sessionClose(id));
        QVERIFY(waitFor([&] { return there.done; }));
    }

    void addExistedWithoutARunningSessionFails_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("camera");
        QTest::newRow("unknown peer") << QStringLiteral("31337") << false;
        QTest::newRow("no camera session for the peer")
            << QString::fromLatin1(kSessionsPeer) << true;
    }
    void addExistedWithoutARunningSessionFails()
    {
        QFETCH(QString, peer);
        QFETCH(bool, camera);
        // Adds a default session in both rows, so the camera row has a known peer and must fail on
        // the kind of session alone.
        addSession(*m_window, QString::fromLatin1(kSessionsPeer));
        QVERIFY(
            !(*m_window)->sessionAddExistedSync(peer, QUuid::createUuid(), {0}, camera).isEmpty());
    }

    // Event text must pass through unparsed: broken JSON, a bare null, a normal event and an empty
    // string all have to arrive unchanged and in order. The hook returns 1 for a delivered event,
    // 0 for an unknown session and -1 for a null argument.
    void injectedEventsArriveAsGiven()
    {
        const QUuid id = addSession(*m_window, QString::fromLatin1(kSessionsPeer));
        auto rec = start(*m_window, id);
        QVERIFY(waitFor([&] { return rec->frames.size() >= 1; }));
        // Kept in a named variable because constData points into it and the pointer is handed to
        // several calls below.
        const QByteArray sid = SessionHooks::text(id);
        const QStringList texts = {"not json {", "null", R"({"name":"toast","text":"hi"})", ""};
        for (const auto &t : texts)
            QCOMPARE(m_hooks->event(sid.constData(), t.toUtf8().constData()), 1);
        // The connect sequence has six events besides the frame, so with the four texts the wait
        // is for 10.
        QVERIFY(waitFor([&] { return rec->events.size() >= 6 + texts.size(); }));
        // Comparing the tail works because init turned the periodic quality reports off; one
        // landing among the injected events would shift the list.
        QCOMPARE(rec->events.mid(rec->events.size() - texts.size()), texts);

        // Bad arguments are refused, not crashed on.
        QCOMPARE(m_hooks->event(nullptr, "x"), -1);
        QCOMPARE(m_hooks->event(sid.constData(), nullptr), -1);
        QCOMPARE(m_hooks->event("no-such-session", "x"), 0);
        QVERIFY(!m_hooks->state("no-such-session"));
        QVERIFY(!m_hooks->inputLog(nullptr));
    }

    void qualityIsReportedPeriodically()
    {
        configure(q("{'frames': {'quality_interval_ms': 50}}"));
        const QUuid id = addSession(*m_window, QString::fromLatin1(kSessionsPeer));
        auto rec = start(*m_window, id);
        // Waiting for two reports shows that they repeat; one alone could be a single report sent
        // on connecting.
        QVERIFY(waitFor([&] { return rec->named("update_quality_status").size() >= 2; }));
        const QJsonObject q1 = rec->named("update_quality_status").last();
        for (const char *key :
             {"speed", "fps", "delay", "target_bitrate", "codec_format", "chroma"})
            QVERIFY2(q1.value(key).isString(), key);
        // The fps value is a string that itself holds a JSON object, so it is not a plain number
        // like its name suggests.
        QVERIFY(QJsonDocument::fromJson(q1.value("fps").toString().toUtf8()).isObject());
        // Reports come only once connected.
        QVERIFY(rec->order.indexOf("update_quality_status") > rec->order.indexOf("peer_info"));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code is included below, where the class is already complete.
LV_TEST_GUILESS_MAIN(TestSimSession)
#include "tst_sim_session.moc"
