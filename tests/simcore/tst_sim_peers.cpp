// Peers and sign-in through the stand-in core: the peer-list events with their fields, peer
// records without passwords, recent and newly stored peers, relay markers, the cached address
// book and groups, and the identity-provider sign-in states.

#include "bridge/core_call_exception.h"
#include "support/sim_test_support.h"
#include "support/test_registry.h"

#include <QTest>

using namespace lv::bridge;
using lvtest::await;
using lvtest::q;

namespace {

// A simulated peer whose password is a fixture secret that must never come back out.
const char kScenario[] =
    "{'peers': {'111222333': {'hostname': 'office-pc', 'username': 'anna', 'platform': 'Linux',"
    " 'online': true, 'password': 'fixture-secret', 'alias': 'Office',"
    " 'port_forwards': [[8080, 'localhost', 80]]},"
    " '444555666': {'hostname': 'laptop', 'online': false}},"
    " 'favorites': ['444555666'],"
    " 'lan_peers': [{'id': '777888999', 'hostname': 'nas'}, 'not an object', {'hostname': 'no "
    "id'}]}";

// The "peers" field holds JSON as a string inside the event, so it has to be parsed a second time.
// A missing field or malformed text gives an empty array, so a failure shows up in the caller's
// comparisons and not here.
QJsonArray decodedPeers(const QJsonObject &event)
{
    return QJsonDocument::fromJson(event.value(QStringLiteral("peers")).toString().toUtf8())
        .array();
}

} // namespace

class TestSimPeers : public QObject
{
    Q_OBJECT

private:
    // Declared in the order they depend on each other. Destruction runs backwards, so the
    // directory and the extras are gone before the core whose library they use.
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SimExtras> m_extras;
    std::unique_ptr<lvtest::FreshDataDir> m_data;
    LumivaneImpl *m_bridge = nullptr;

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_extras = std::make_unique<lvtest::SimExtras>(m_core->lib);
        m_bridge = m_core->bridge.get();
    }

    // The scenario has to be configured last, because a reset drops what was configured before.
    // Each test thus starts with the same peers and an empty data directory.
    void init()
    {
        m_core->sim.reset();
        m_data = std::make_unique<lvtest::FreshDataDir>(*m_extras);
        m_extras->configureOrFail(q(kScenario));
    }

    void cleanupTestCase() { QCOMPARE(m_core->sim.outstandingSync(), int64_t(0)); }

    void peerListEventsCarryTheirFields()
    {
        lvtest::WindowEvents main(*m_bridge, QStringLiteral("main"));
        // Draining before the first event makes sure that the window's stream is registered, so
        // that nothing raised below is missed.
        m_core->sim.drain();
        // The peer connected last comes first in the recent list, so connecting 444555666 and then
        // 111222333 gives the IDs in the opposite order.
        m_extras->peerConnected("444555666", nullptr);
        m_extras->peerConnected("111222333", q("{'hostname': 'office-pc-2', 'username': 'anna'}"));
        m_bridge->mainLoadRecentPeers();
        // The online states are waited for because they come last. Once they are here the three
        // lists have arrived too, and the checks below can read them without waiting.
        QTRY_COMPARE(main.named(QStringLiteral("callback_query_onlines")).size(), 1);

        const QJsonObject recent = main.named(QStringLiteral("load_recent_peers")).first();
        QCOMPARE(recent.value(QStringLiteral("ids")).toString(),
                 QStringLiteral("111222333,444555666"));
        const QJsonArray peers = decodedPeers(recent);
        QCOMPARE(peers.size(), 2);
        const QJsonObject first = peers.first().toObject();
        // The number of fields is fixed here, so a field added to or removed from a peer entry
        // needs a change in this test.
        QCOMPARE(first.keys().size(), 15);
        // The host name reported on connection replaces the scenario's "office-pc", while the
        // alias and the platform, which the connection did not mention, still come from the
        // scenario.
        QCOMPARE(first.value(QStringLiteral("hostname")).toString(), "office-pc-2");
        QCOMPARE(first.value(QStringLiteral("alias")).toString(), "Office");
        QCOMPARE(first.value(QStringLiteral("platform")).toString(), "Linux");
        // The flag travels as the text "false", not as a JSON boolean.
        QCOMPARE(first.value(QStringLiteral("forceAlwaysRelay")).toString(), "false");
        QVERIFY(first.value(QStringLiteral("tags")).isArray());
        // isNull() is false for a missing key, so this also proves that the field is present with
        // an explicit null.
        QVERIFY(first.value(QStringLiteral("same_server")).isNull());

        const QJsonObject fav = main.named(QStringLiteral("load_fav_peers")).first();
        QCOMPARE(fav.value(QStringLiteral("ids")).toString(), QStringLiteral("444555666"));
        const QJsonObject lan = main.named(QStringLiteral("load_lan_peers")).first();
        // Of the three configured entries one is not an object and one has no ID. Both are
        // skipped, which leaves a single ID.
        QCOMPARE(lan.value(QStringLiteral("ids")).toString(), QStringLiteral("777888999"));
        QCOMPARE(decodedPeers(lan).first().toObject().value("hostname").toString(), "nas");

        const QJsonObject onlines = main.named(QStringLiteral("callback_query_onlines")).first();
        QCOMPARE(onlines.value(QStringLiteral("onlines")).toString(), QStringLiteral("111222333"));
        // 444555666 is configured as offline. 777888999 has no online field at all and counts as
        // offline too.
        QCOMPARE(onlines.value(QStringLiteral("offlines")).toString(),
                 QStringLiteral("444555666,777888999"));

        for (const QJsonObject &event : main.events())
            QVERIFY(!QJsonDocument(event).toJson().contains("fixture-secret"));
    }

    void peerRecord()
    {
        const QJsonObject record =
            QJsonDocument::fromJson(m_bridge->mainGetPeerSync(QStringLiteral("111222333")).toUtf8())
                .object();
        QCOMPARE(record.value(QStringLiteral("info")).toObject().value("hostname").toString(),
                 QStringLiteral("office-pc"));
        // The port forwards sit at the top level of the record and keep their mixed types, while
        // the host name is nested under "info".
        QCOMPARE(record.value(QStringLiteral("port_forwards")).toArray(),
                 QJsonArray({QJsonArray({8080, "localhost", 80})}));
        QVERIFY(!m_bridge->mainGetPeerSync(QStringLiteral("111222333")).contains("fixture-secret"));
        QCOMPARE(m_bridge->mainGetPeerOptionSync(QStringLiteral("111222333"), "alias"), "Office");
        // Asking for the password by name gives the same empty answer as an option that does not
        // exist.
        QCOMPARE(m_bridge->mainGetPeerOptionSync(QStringLiteral("111222333"), "password"),
                 QString());
        QCOMPARE(m_bridge->mainGetPeerOptionSync(QStringLiteral("unknown"), "alias"), QString());
        QCOMPARE(m_bridge->mainGetPeerSync(QStringLiteral("unknown")), QStringLiteral("{}"));
    }

    void recentAndNewlyStoredPeers()
    {
        QCOMPARE(await(m_bridge->mainGetLastRemoteId()), QString());
        m_extras->peerConnected("111222333", nullptr);
        // Connection details that are not JSON do not keep the peer from being stored.
        m_extras->peerConnected("444555666", "not json");
        m_extras->peerConnected("111222333", nullptr); // seen before: not new again
        QCOMPARE(await(m_bridge->mainGetNewStoredPeers()),
                 QStringLiteral("[\"111222333\",\"444555666\"]"));
        // Reading the newly stored peers empties the list, so a second call gets nothing. The
        // recent peers are kept separately and are not affected.
        QCOMPARE(await(m_bridge->mainGetNewStoredPeers()), QStringLiteral("[]"));
        // The last remote ID follows every connection, so it names 111222333 again although that
        // peer was no longer new.
        QCOMPARE(await(m_bridge->mainGetLastRemoteId()), QStringLiteral("111222333"));

        const QJsonArray all =
            QJsonDocument::fromJson(
                await(m_bridge->mainLoadRecentPeersForAb(QStringLiteral("[]"))).toUtf8())
                .array();
        // An empty list of IDs means no filter, so both peers come back.
        QCOMPARE(all.size(), 2);
        // The list limits the answer to the IDs it names. The number 5 is not an ID text and is
        // ignored instead of making the call fail.
        const QJsonArray filtered =
            QJsonDocument::fromJson(
                await(m_bridge->mainLoadRecentPeersForAb(QStringLiteral("[\"444555666\", 5]")))
                    .toUtf8())
                .array();
        QCOMPARE(filtered.size(), 1);
        QCOMPARE(filtered.first().toObject().value("id").toString(), "444555666");
        // Text that does not parse is an error of the call itself and reaches the caller as an
        // exception from await().
        QVERIFY_THROWS_EXCEPTION(CoreCallException,
                                 await(m_bridge->mainLoadRecentPeersForAb(QStringLiteral("{x"))));

        // Recent peers and the last remote ID are kept across restarts.
        m_extras->reload();
        QCOMPARE(await(m_bridge->mainGetLastRemoteId()), QStringLiteral("111222333"));
        QCOMPARE(QJsonDocument::fromJson(
                     await(m_bridge->mainLoadRecentPeersForAb(QStringLiteral("[]"))).toUtf8())
                     .array()
                     .size(),
                 2);
    }

    // The marker is removed just when it ends the text and something stands before it. That is why
    // "/r" alone and "12/r34" come back as typed.
    void relayMarker_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain ID unchanged") << "123456789"
                                            << "123456789";
        QTest::newRow("relay marker stripped") << "123456789/r"
                                               << "123456789";
        QTest::newRow("marker alone kept") << "/r"
                                           << "/r";
        QTest::newRow("marker inside kept") << "12/r34"
                                            << "12/r34";
        QTest::newRow("empty") << ""
                               << "";
    }
    void relayMarker()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(await(m_bridge->mainHandleRelayId(typed)), expected);
    }

    void cachesAreKeptVerbatim()
    {
        // The odd spacing in "[ 1 ,2]" would be lost if the core parsed the text and wrote it out
        // again, and the group text could not be parsed at all.
        const QString ab = QStringLiteral("{\"access_token\":\"tok\",\"ab_entries\":[ 1 ,2]}");
        const QString group = QStringLiteral("not even JSON");
        QCOMPARE(await(m_bridge->mainLoadAb()), QString());
        // Neither save is awaited, so the loads below also depend on the calls being carried out
        // in the order they were made.
        m_bridge->mainSaveAb(ab);
        m_bridge->mainSaveGroup(group);
        QCOMPARE(await(m_bridge->mainLoadAb()), ab);
        QCOMPARE(await(m_bridge->mainLoadGroup()), group);
        m_extras->reload();
        QCOMPARE(await(m_bridge->mainLoadAb()), ab);
        QVERIFY(!QJsonDocument(m_core->sim.allCalls("main_save_ab")).toJson().contains("tok"));

        await(m_bridge->mainClearAb());
        QCOMPARE(await(m_bridge->mainLoadAb()), QString());
        // Clearing the address book must leave the cached group alone, since the two are separate
        // entries.
        QCOMPARE(await(m_bridge->mainLoadGroup()), group);
        await(m_bridge->mainClearGroup());
        QCOMPARE(await(m_bridge->mainLoadGroup()), QString());
    }

    void signInStates()
    {
        m_extras->configureOrFail(
            q("{'sign_in': {'oidc/github': [{'state_msg': 'Requesting'},"
              " {'state_msg': 'Waiting', 'url': 'http://127.0.0.1:1/auth', 'url_launched': false},"
              " {'state_msg': 'Done', 'auth_body': {'access_token': 'fixture-token'}}]}}"));
        QCOMPARE(await(m_bridge->mainAccountAuthResult()), QString());
        await(m_bridge->mainAccountAuth(QStringLiteral("oidc/github"), true));

        QStringList messages;
        QJsonObject last;
        // Four polls for three configured states: each poll moves on by one, and the last state is
        // repeated once there is nothing after it.
        for (int i = 0; i < 4; ++i) {
            last =
                QJsonDocument::fromJson(await(m_bridge->mainAccountAuthResult()).toUtf8()).object();
            messages << last.value(QStringLiteral("state_msg")).toString();
            // Every answer has all five fields, even those the configured state leaves out.
            // QJsonObject returns its keys sorted, so the expected list is alphabetical.
            QCOMPARE(last.keys(),
                     (QStringList{"auth_body", "failed_msg", "state_msg", "url", "url_launched"}));
        }
        QCOMPARE(messages, (QStringList{"Requesting", "Waiting", "Done", "Done"}));
        QCOMPARE(last.value(QStringLiteral("auth_body")).toObject().value("access_token"),
                 QStringLiteral("fixture-token"));

        // A hook adds states to the running attempt; cancelling ends it.
        QCOMPARE(m_extras->authPush(q("{'failed_msg': 'Denied'}").constData()), 0);
        QCOMPARE(QJsonDocument::fromJson(await(m_bridge->mainAccountAuthResult()).toUtf8())
                     .object()
                     .value(QStringLiteral("failed_msg"))
                     .toString(),
                 QStringLiteral("Denied"));
        // A state has to be an object, so this list is refused while the attempt is still running.
        // The "{}" at the end is refused for another reason: after the cancel there is no attempt
        // to add it to.
        QCOMPARE(m_extras->authPush("[]"), -1);
        await(m_bridge->mainAccountAuthCancel());
        QCOMPARE(await(m_bridge->mainAccountAuthResult()), QString());
        QCOMPARE(m_extras->authPush("{}"), -1);
    }

    void unknownProviderFails()
    {
        // Starting with a provider the scenario does not have does not throw. The failure arrives
        // like any other state, through the next poll.
        await(m_bridge->mainAccountAuth(QStringLiteral("nobody"), true));
        const QJsonObject state =
            QJsonDocument::fromJson(await(m_bridge->mainAccountAuthResult()).toUtf8()).object();
        QVERIFY(!state.value(QStringLiteral("failed_msg")).toString().isEmpty());
        QVERIFY(state.value(QStringLiteral("auth_body")).isNull());
    }

    void deviceInfoIsAnObject()
    {
        QVERIFY(QJsonDocument::fromJson(m_bridge->mainGetLoginDeviceInfo().toUtf8()).isObject());
        m_extras->configureOrFail(q("{'device_info': {'os': 'test-os'}}"));
        // The answer is compared as text, so it must be compact JSON without blanks and hold
        // nothing beyond the configured object.
        QCOMPARE(m_bridge->mainGetLoginDeviceInfo(), QStringLiteral("{\"os\":\"test-os\"}"));
    }
};

LV_TEST_GUILESS_MAIN(TestSimPeers)
#include "tst_sim_peers.moc"
