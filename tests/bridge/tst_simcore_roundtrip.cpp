// Round trips through the real core library: every argument type reaches the stand-in core as
// it was passed, and every result type comes back decoded.

#include "bridge/core_call_exception.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lv::bridge;
using lvtest::await;
using lvtest::q;

namespace {

// Sent as the text of an event and expected back unchanged, so it is never parsed on the way.
const char kPeerInfo[] = "{\"name\":\"peer_info\"}";

// Turns expected arguments into an array for comparing with a recorded call. Text that is
// malformed or not a list gives an empty array, so a typing error in an expectation appears as a
// mismatch and not as a parser error.
QJsonArray json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).array();
}

} // namespace

// The usual course of a test is to script an answer for an operation by its wire name, make the
// call through the bridge, then compare the recorded arguments or the decoded result. Asynchronous
// calls are awaited, synchronous ones give their result directly.
class TestSimcoreRoundtrip : public QObject
{
    Q_OBJECT

private:
    // Owns the core and the bridge; the two raw pointers below point into it and are valid only
    // while it lives.
    std::unique_ptr<lvtest::SimBridge> m_core;
    lvtest::SimControl *m_sim = nullptr;
    LumivaneImpl *m_bridge = nullptr;

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
        m_bridge = m_core->bridge.get();
    }

    // Drops what the previous test scripted, so that an answer left over from one test cannot be
    // taken for the result of another.
    void init() { m_sim->reset(); }

    // Runs after the last test: synchronous answers still held at this point would mean that some
    // call did not give its buffer back.
    void cleanupTestCase() { QCOMPARE(m_sim->outstandingSync(), int64_t(0)); }

    // Tells an absent text from an empty one: std::nullopt has to arrive as null, while a null
    // QString arrives as ''. The non-ASCII letter checks that the text survives its encoding.
    void textArguments()
    {
        // Scripted, so the core starts no real request: only the arguments are under test here.
        QCOMPARE(m_sim->script("main_http_request", q("{'value': null}").constData()), 0);
        await(m_bridge->mainHttpRequest(QStringLiteral("https://example.invalid/a?b=ü"),
                                        QStringLiteral("post"), std::nullopt, QString()));
        QCOMPARE(m_sim->lastCall("main_http_request"),
                 json(q("['https://example.invalid/a?b=\u00fc', 'post', null, '']")));
        // The third argument is the optional one: given as an empty text, it must stay '' and not
        // turn into null.
        await(m_bridge->mainHttpRequest(QString(), QString(), QString(), QStringLiteral("h")));
        QCOMPARE(m_sim->lastCall("main_http_request"), json(q("['', '', '', 'h']")));
    }

    void uuidBytesIntegersAndBooleans()
    {
        // QUuid prints braces by default, but the core is expected to receive the 36 characters
        // without them.
        const QUuid id(QStringLiteral("{8a4d1c2e-0000-4abc-9def-0123456789ab}"));
        await(m_bridge->sessionSwitchDisplay(true, id, {0, 2, -1}));
        QCOMPARE(m_sim->lastCall("session_switch_display"),
                 json(q("[true, '8a4d1c2e-0000-4abc-9def-0123456789ab', [0, 2, -1]]")));

        // The length is given because the first byte is zero: without it the array would end
        // before that byte and be empty. The bytes arrive as the unsigned numbers 0 and 255, not 0
        // and -1.
        await(m_bridge->pluginEvent(QStringLiteral("plug"), QString(), QByteArray("\x00\xff", 2)));
        QCOMPARE(m_sim->lastCall("plugin_event"), json(q("['plug', '', [0, 255]]")));

        await(m_bridge->cmSwitchPermission(-7, QStringLiteral("keyboard"), false));
        QCOMPARE(m_sim->lastCall("cm_switch_permission"), json(q("[-7, 'keyboard', false]")));

        // A synchronous call, so there is nothing to await before reading the recorded arguments.
        m_bridge->mainClipCursor(-10, 0, 1920, 1080, true);
        QCOMPARE(m_sim->lastCall("main_clip_cursor"), json("[-10, 0, 1920, 1080, true]"));
    }

    void unsignedArguments()
    {
        // The id is random, so the expected arguments are built from it and not parsed from a
        // fixed text.
        const QUuid id = QUuid::createUuid();
        await(m_bridge->sessionSetSize(id, 1, 3840, 2160));
        QCOMPARE(m_sim->lastCall("session_set_size"),
                 (QJsonArray{id.toString(QUuid::WithoutBraces), 1, 3840, 2160}));
        await(m_bridge->sessionOpenTerminal(id, 3, 24, 80));
        QCOMPARE(m_sim->lastCall("session_open_terminal"),
                 (QJsonArray{id.toString(QUuid::WithoutBraces), 3, 24, 80}));
        // Nothing is scripted for this one, so the count is the default, 0.
        QCOMPARE(m_bridge->peerGetSessionsCount(QStringLiteral("123"), 2), qint64(0));
    }

    // Goes through the result types one by one; for optional results both null and a value are
    // scripted, since each takes its own branch in the decoder.
    void asyncResults()
    {
        // QCOMPARE returns from the lambda only: a refused script marks the test as failed, but
        // the statements after the call still run.
        auto script = [&](const char *op, const QByteArray &text) {
            QCOMPARE(m_sim->script(op, text.constData()), 0);
        };

        // The caller takes no result here, so a value in the answer must do no harm.
        script("main_set_option", q("{'value': 42}"));
        await(m_bridge->mainSetOption(QStringLiteral("k"), QStringLiteral("v")));

        script("main_get_option", q("{'value': '\u041f\u0440\u0438\u0432\u0435\u0442'}"));
        QCOMPARE(await(m_bridge->mainGetOption(QStringLiteral("k"))), QStringLiteral("Привет"));

        script("main_get_http_status", q("{'value': null}"));
        QCOMPARE(await(m_bridge->mainGetHttpStatus(QStringLiteral("u"))), std::nullopt);
        script("main_get_http_status", q("{'value': 'status 200'}"));
        QCOMPARE(await(m_bridge->mainGetHttpStatus(QStringLiteral("u"))),
                 std::optional<QString>(QStringLiteral("status 200")));

        script("option_synced", q("{'value': true}"));
        QCOMPARE(await(m_bridge->optionSynced()), true);

        // An optional boolean has three states, and null must not be read as false.
        script("session_get_remember", q("{'value': null}"));
        QCOMPARE(await(m_bridge->sessionGetRemember(QUuid::createUuid())), std::nullopt);
        script("session_get_remember", q("{'value': true}"));
        QCOMPARE(await(m_bridge->sessionGetRemember(QUuid::createUuid())),
                 std::optional<bool>(true));

        script("session_get_trackpad_speed", q("{'value': 150}"));
        QCOMPARE(await(m_bridge->sessionGetTrackpadSpeed(QUuid::createUuid())),
                 std::optional<qint32>(150));

        script("cm_get_clients_length", q("{'value': 3}"));
        QCOMPARE(await(m_bridge->cmGetClientsLength()), qint64(3));

        // Far above the 32-bit range, so the time has to travel as a double.
        script("cm_get_click_time", q("{'value': 1718000000000.25}"));
        QCOMPARE(await(m_bridge->cmGetClickTime()), 1718000000000.25);

        script("main_get_sound_inputs", q("{'value': ['Mic', 'Line in']}"));
        QCOMPARE(await(m_bridge->mainGetSoundInputs()), (QStringList{"Mic", "Line in"}));

        script("session_get_custom_image_quality", q("{'value': [50, 30]}"));
        QCOMPARE(await(m_bridge->sessionGetCustomImageQuality(QUuid::createUuid())),
                 std::optional<QList<qint32>>(QList<qint32>{50, 30}));
        script("session_get_custom_image_quality", q("{'value': null}"));
        QCOMPARE(await(m_bridge->sessionGetCustomImageQuality(QUuid::createUuid())), std::nullopt);

        // Defaults when nothing is scripted.
        m_sim->reset();
        // An unscripted text comes back empty and an unscripted optional comes back as no value.
        QCOMPARE(await(m_bridge->mainGetOption(QStringLiteral("k"))), QString());
        QCOMPARE(await(m_bridge->sessionGetRemember(QUuid::createUuid())), std::nullopt);
    }

    // The same decoding for calls that return directly, without a future.
    void syncResults()
    {
        m_sim->script("get_double_click_time", q("{'value': 500}").constData());
        QCOMPARE(m_bridge->getDoubleClickTime(), 500);
        // 5000000000 is more than 2^32 = 4294967296, so a step through a 32-bit integer would cut
        // it short.
        m_sim->script("version_to_number", q("{'value': 5000000000}").constData());
        QCOMPARE(m_bridge->versionToNumber(QStringLiteral("1.4.6")), qint64(5000000000));
        m_sim->script("main_is_installed", q("{'value': true}").constData());
        QCOMPARE(m_bridge->mainIsInstalled(), true);
        m_sim->script("plugin_get_shared_option", q("{'value': null}").constData());
        QCOMPARE(m_bridge->pluginGetSharedOption(QStringLiteral("p"), QStringLiteral("k")),
                 std::nullopt);
        m_sim->script("session_get_rgba_size", q("{'value': 8294400}").constData());
        QCOMPARE(m_bridge->sessionGetRgbaSize(QUuid::createUuid(), 0), qint64(8294400));
        // A call without a result still has an answer to release, so it is made before the count
        // of outstanding answers is taken.
        m_bridge->mainInitInputSource();
        QCOMPARE(m_sim->outstandingSync(), int64_t(0));
    }

    // Covers four ways to fail: an error with a code, an error without one, and a malformed raw
    // answer to a synchronous and to an asynchronous call. In each block QFAIL is reached only if
    // the call returns normally.
    void failures()
    {
        m_sim->script("main_get_option",
                      q("{'error': {'code': 'E1', 'message': 'no such key'}}").constData());
        try {
            await(m_bridge->mainGetOption(QStringLiteral("k")));
            QFAIL("no exception");
        } catch (const CoreCallException &e) {
            QCOMPARE(e.code(), QStringLiteral("E1"));
            QCOMPARE(e.message(), QStringLiteral("no such key"));
        }

        // This error has no code of its own, so the synchronous path fills in EXECUTE_SYNC and
        // keeps the message.
        m_sim->script("main_get_local_option",
                      q("{'error': {'message': 'store locked'}}").constData());
        try {
            m_bridge->mainGetLocalOption(QStringLiteral("k"));
            QFAIL("no exception");
        } catch (const CoreCallException &e) {
            QCOMPARE(e.code(), QStringLiteral("EXECUTE_SYNC"));
            QCOMPARE(e.message(), QStringLiteral("store locked"));
        }

        // 7 is not an action the decoder accepts, so the call is reported under a different code
        // from that of an error sent by the core.
        m_sim->script("main_get_local_option", q("{'raw': [7, true]}").constData());
        try {
            m_bridge->mainGetLocalOption(QStringLiteral("k"));
            QFAIL("no exception");
        } catch (const CoreCallException &e) {
            QCOMPARE(e.code(), QStringLiteral("EXECUTE_SYNC_ABORT"));
        }
        // Answers must be released on the failing paths too, although an exception leaves the call
        // early.
        QCOMPARE(m_sim->outstandingSync(), int64_t(0));

        // The asynchronous counterpart: the text names the unknown action and quotes the whole raw
        // message.
        m_sim->script("main_get_my_id", q("{'raw': [3]}").constData());
        try {
            await(m_bridge->mainGetMyId());
            QFAIL("no exception");
        } catch (const BridgeException &e) {
            QCOMPARE(e.text(), QStringLiteral("Unsupported message, action=3 raw=[3]"));
        }
    }

    // The core answers while the call is still running, before the caller holds the future. The
    // future must nevertheless be unfinished on return and get its value only once events are
    // processed.
    void answerFromInsideTheCall()
    {
        m_sim->script("main_get_uuid", q("{'value': 'abc', 'inline': true}").constData());
        auto f = m_bridge->mainGetUuid();
        QVERIFY(!f.isFinished());
        QCOMPARE(await(f), QStringLiteral("abc"));
    }

    void sessionStream()
    {
        // Each item is a list that starts with the number of its kind: 0 carries an event text, 1
        // one number for rgba, 2 a number and a flag for texture. With close set, the stream ends
        // after the items.
        const QJsonObject script{{"items", QJsonArray{QJsonArray{0, QString::fromUtf8(kPeerInfo)},
                                                      QJsonArray{1, 0}, QJsonArray{2, 1, false}}},
                                 {"close", true}};
        m_sim->script("session_start", QJsonDocument(script).toJson().constData());
        QList<EventToUI> items;
        bool done = false;
        auto sub = m_bridge->sessionStart(QUuid::createUuid(), QStringLiteral("42"))
                       .listen([&](EventToUI e) { items << e; }, {}, [&] { done = true; });
        // Waits for the end of the stream and not for a number of items, so that the comparison
        // below sees everything that was delivered, in order.
        QTRY_VERIFY(done);
        const QList<EventToUI> expected{EventToUI::event(QString::fromUtf8(kPeerInfo)),
                                        EventToUI::rgba(0), EventToUI::texture(1, false)};
        QCOMPARE(items, expected);
        QVERIFY(!sub.isActive());
    }

    // Here the items are not scripted beforehand: the test opens the stream, then posts to it and
    // closes it by hand.
    void globalStreamFedByTheCore()
    {
        QStringList items;
        bool done = false;
        auto sub = m_bridge->startGlobalEventStream(QStringLiteral("main"))
                       .listen([&](QString s) { items << s; }, {}, [&] { done = true; });
        // QJsonDocument holds only a list or an object at the top, so the text is wrapped in a
        // list and the brackets are cut off: ["x"] becomes "x". Compact output matters, as with
        // line breaks the first and last characters would not be the whole wrapping.
        const QByteArray item = QJsonDocument(QJsonArray{QStringLiteral("{\"name\":\"theme\"}")})
                                    .toJson(QJsonDocument::Compact)
                                    .mid(1)
                                    .chopped(1);
        QCOMPARE(m_sim->streamPost("start_global_event_stream", item.constData()), 1);
        // The item is awaited before the close, so its delivery does not depend on the stream
        // ending.
        QTRY_COMPARE(items, QStringList{"{\"name\":\"theme\"}"});
        QCOMPARE(m_sim->streamClose("start_global_event_stream"), 1);
        QTRY_VERIFY(done);
        QVERIFY(!sub.isActive());
    }
};

LV_TEST_GUILESS_MAIN(TestSimcoreRoundtrip)
#include "tst_simcore_roundtrip.moc"
