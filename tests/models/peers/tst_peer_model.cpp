// Peer records and their JSON forms, and peer lists fed by the core's global events through the
// window's real handler registry.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/peers/peer_list_model.h"
#include "models/peers/peer_model.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace lv;
using lvtest::run;

namespace {

// The literals in these tests use single quotes and pass through lvtest::q before parsing. Text
// that does not parse, or whose top level is not an object, yields an empty object and no error,
// so a typo in a literal behaves like the input "{}".
QJsonObject peerObj(const char *json)
{
    return QJsonDocument::fromJson(lvtest::q(json)).object();
}

// Keeps list order and duplicates, so a comparison with the result checks the order of the peers
// as well as which ones are there.
QStringList idsOf(const QList<Peer> &peers)
{
    QStringList ids;
    for (const Peer &peer : peers)
        ids << peer.id;
    return ids;
}

// States are matched by position and not by ID, which lets a list holding the same ID twice be
// checked row by row.
QList<bool> onlineOf(const QList<Peer> &peers)
{
    QList<bool> states;
    for (const Peer &peer : peers)
        states << peer.online;
    return states;
}

// A load event whose "peers" is the JSON text of the given list.
QJsonObject loadEvent(const QString &name, const char *peersJson)
{
    QJsonObject event{{QStringLiteral("name"), name}};
    // The list is a text inside the event, not a nested array. That is what lets a test put broken
    // JSON in it while the event around it stays well formed.
    event.insert(QStringLiteral("peers"), QString::fromUtf8(lvtest::q(peersJson)));
    return event;
}

// Both values are comma-separated IDs, such as "c,a". The event names no list, so a single one
// reaches the handlers of all live lists of the window.
QJsonObject onlinesEvent(const QString &onlines, const QString &offlines)
{
    return {{QStringLiteral("name"), QStringLiteral("callback_query_onlines")},
            {QStringLiteral("onlines"), onlines},
            {QStringLiteral("offlines"), offlines}};
}

} // namespace

// Runs Peer and PeerListModel directly, and Peers through the window: a test builds a list,
// delivers events, then compares IDs, online states and the count of changed signals. One window
// serves the whole run and keeps the handlers registered in it, so lists must not share names
// unless that is the point of the test.
class TestPeerModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    // Declared before m_window, which is built with it. Members are destroyed in reverse order, so
    // the window goes first, then the facility, then the simulated core.
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    // Counts up over the whole run and is not reset between tests or data rows, so a list name is
    // not used twice.
    int m_listCounter = 0;

    // Needs m_window, so it can be called only once initTestCase() has built the window.
    PlatformFFI &platform() { return m_window->platformFFI(); }
    void deliver(const QJsonObject &event) { run(platform().tryHandle(event)); }

    // A list under a name of its own, so each test gets the handlers.
    std::unique_ptr<Peers> freshList(Peers::Getter getter = {})
    {
        // Raised before use: the first list is "test peer 1" and listens to "load_test_peers_1".
        ++m_listCounter;
        // A second list under a used name would receive nothing, as
        // firstListOfANameKeepsTheEvents() shows, and its test would then see an empty list.
        return std::make_unique<Peers>(
            platform(), QStringLiteral("test peer %1").arg(m_listCounter),
            QStringLiteral("load_test_peers_%1").arg(m_listCounter), std::move(getter));
    }

private slots:
    // The order matters: the simulated core comes first, then the window, then the platform's
    // init, which is reached through the window.
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_window->currentDesktopType = DesktopType::main;
        run(platform().init(QStringLiteral("main")));
    }

    // The fields hold values that differ from one another, so two keys read into each other's
    // field would show up.
    void fromJsonReadsEveryField()
    {
        const Peer peer = Peer::fromJson(peerObj(
            "{'id': '123456789', 'hash': 'h', 'password': 'p', 'username': 'u', 'hostname': 'host',"
            " 'platform': 'Linux', 'alias': 'office', 'tags': ['a', 1], 'forceAlwaysRelay': 'true',"
            " 'rdpPort': '3389', 'rdpUsername': 'admin', 'loginName': 'ann',"
            " 'device_group_name': 'lab', 'note': 'n', 'same_server': true, 'online': true}"));
        QCOMPARE(peer.id, QStringLiteral("123456789"));
        QCOMPARE(peer.hash, QStringLiteral("h"));
        QCOMPARE(peer.password, QStringLiteral("p"));
        QCOMPARE(peer.username, QStringLiteral("u"));
        QCOMPARE(peer.hostname, QStringLiteral("host"));
        QCOMPARE(peer.platform, QStringLiteral("Linux"));
        QCOMPARE(peer.alias, QStringLiteral("office"));
        // The tags array is kept as it came: the number 1 stays a number beside the text "a".
        QCOMPARE(peer.tags, (QJsonArray{QStringLiteral("a"), 1}));
        // The flag is stored as the text 'true'. A JSON boolean does not set it, as the last row
        // of fromJsonDefaults_data() shows.
        QVERIFY(peer.forceAlwaysRelay);
        QCOMPARE(peer.rdpPort, QStringLiteral("3389"));
        QCOMPARE(peer.rdpUsername, QStringLiteral("admin"));
        QCOMPARE(peer.loginName, QStringLiteral("ann"));
        QCOMPARE(peer.deviceGroup, QStringLiteral("lab"));
        QCOMPARE(peer.note, QStringLiteral("n"));
        // An optional, because a missing or null same_server must stay apart from an explicit
        // false.
        QCOMPARE(peer.onSameServer, std::optional<bool>(true));
        // The input does carry 'online': true, so the false found here proves that the key is
        // ignored and not just absent.
        QVERIFY2(!peer.online, "online is never read from JSON");
    }

    // Each row must give a peer equal to a default-built one, so null counts the same as a missing
    // key.
    void fromJsonDefaults_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("empty map") << "{}";
        QTest::newRow("nulls") << "{'id': null, 'hash': null, 'tags': null, 'same_server': null,"
                                  " 'note': null, 'forceAlwaysRelay': null}";
        // These two fields tolerate a wrong type and fall back to their default, unlike the keys
        // in fromJsonRejectsWrongTypes_data(), which raise an error.
        QTest::newRow("note of another type, relay as JSON boolean")
            << "{'note': 5, 'forceAlwaysRelay': true}";
    }

    void fromJsonDefaults()
    {
        QFETCH(QString, json);
        const Peer peer = Peer::fromJson(peerObj(json.toUtf8().constData()));
        // Comparing whole peers checks the fields together, without a list of them that would have
        // to grow with the type.
        QCOMPARE(peer, Peer());
    }

    // Null is accepted for a key, but a value of another type is not. The second column is the key
    // that the error text has to mention.
    void fromJsonRejectsWrongTypes_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("key");
        QTest::newRow("numeric id") << "{'id': 123}"
                                    << "id";
        QTest::newRow("password as list") << "{'password': ['x']}"
                                          << "password";
        QTest::newRow("group as bool") << "{'device_group_name': true}"
                                       << "device_group_name";
        QTest::newRow("tags as text") << "{'tags': 'a,b'}"
                                      << "tags";
        QTest::newRow("same_server as text") << "{'same_server': 'true'}"
                                             << "same_server";
    }

    void fromJsonRejectsWrongTypes()
    {
        QFETCH(QString, json);
        QFETCH(QString, key);
        // QFAIL returns from the test, so a parse that wrongly succeeds is reported. An exception
        // of another type is not caught here and fails the test too.
        try {
            Peer::fromJson(peerObj(json.toUtf8().constData()));
            QFAIL("no error");
        } catch (const PeerJsonError &e) {
            // Looks only for the key name, which leaves the rest of the message free to change.
            QVERIFY2(QString::fromUtf8(e.what()).contains(key), e.what());
        }
    }

    // The form column picks the writer: 0 is toJson(), 1 and 2 are toCustomJson() without and with
    // the hash, 3 is toGroupCacheJson().
    void writtenForms_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("expected");
        // Keys the input lacks are still written: rdpPort, rdpUsername and note as empty texts,
        // same_server as null.
        QTest::newRow("full, relay as text, same_server null")
            << 0
            << "{'id':'1','hash':'h','password':'p','username':'u','hostname':'n','platform':'"
               "Linux',"
               "'alias':'a','tags':['t'],'forceAlwaysRelay':'false','rdpPort':'','rdpUsername':'',"
               "'loginName':'l','device_group_name':'g','note':'','same_server':null}";
        // Password, login name and relay settings are left out of this form, as is the hash.
        QTest::newRow("address book without hash") << 1
                                                   << "{'id':'1','username':'u','hostname':'n','"
                                                      "platform':'Linux','alias':'a','tags':['t']}";
        // The hash comes after the tags here, while the full form has it second. The comparison is
        // on text, so this position counts.
        QTest::newRow("address book with hash last")
            << 2
            << "{'id':'1','username':'u','hostname':'n','platform':'Linux','alias':'a','tags':['t']"
               ","
               "'hash':'h'}";
        // Carries the login name and device group, and has no alias, tags or credentials.
        QTest::newRow("group cache")
            << 3
            << "{'id':'1','username':'u','hostname':'n','platform':'Linux','loginName':'l',"
               "'device_group_name':'g'}";
    }

    void writtenForms()
    {
        QFETCH(int, form);
        QFETCH(QString, expected);
        // A JSON boolean for the relay flag is not the stored form: it is written back as "false".
        const Peer peer = Peer::fromJson(
            peerObj("{'id': '1', 'hash': 'h', 'password': 'p', 'username': 'u', 'hostname': 'n',"
                    " 'platform': 'Linux', 'alias': 'a', 'tags': ['t'], 'forceAlwaysRelay': true,"
                    " 'loginName': 'l', 'device_group_name': 'g'}"));
        // Any form other than 0, 1 or 2 ends in the group cache branch, so a new form needs its
        // own condition before it.
        const OrderedJson json = form == 0   ? peer.toJson()
                                 : form == 1 ? peer.toCustomJson(false)
                                 : form == 2 ? peer.toCustomJson(true)
                                             : peer.toGroupCacheJson();
        // Compared as text because key order is part of the result. Comparing QJsonObject values
        // would hide it, since their equality does not depend on the order in which keys were
        // written.
        QCOMPARE(QString::fromUtf8(orderedJsonText(json)),
                 QString::fromUtf8(lvtest::q(expected.toUtf8())));
    }

    // Sets fields to values other than their defaults, so one lost in writing or reading breaks
    // the equality. The online flag stays unset because the written form has no such key.
    void fullFormReadsBack()
    {
        Peer peer;
        peer.id = QStringLiteral("42");
        peer.password = QStringLiteral("secret");
        peer.tags = QJsonArray{QStringLiteral("home")};
        // Must be written as the text "true" to come back, since the reader ignores a JSON boolean
        // here.
        peer.forceAlwaysRelay = true;
        // An explicit false is the hard case: it has to return as false and not as an empty
        // optional.
        peer.onSameServer = false;
        peer.note = QStringLiteral("n");
        QCOMPARE(Peer::fromJson(toJsonObject(peer.toJson())), peer);
        // The first 8 bytes cover the list's bracket, the object's brace and the start of the ID,
        // so this checks the list overload and that "id" is the first key.
        QCOMPARE(orderedJsonText(QList<OrderedJson>{peer.toGroupCacheJson()}).left(8),
                 QByteArray("[{\"id\":\""));
    }

    void loadReplacesListAndKeepsOnlineStates()
    {
        auto list = freshList();
        // The spy lives through the whole test, and the final count of 3 is one signal each for
        // the load, the online event and the reload.
        QSignalSpy spy(list.get(), &Peers::changed);
        deliver(loadEvent(list->loadEventName, "[{'id': 'a'}, {'id': 'b'}]"));
        QCOMPARE(idsOf(list->peers()), (QStringList{"a", "b"}));
        QCOMPARE(spy.count(), 1);
        // The first event has no "ids" field, which leaves this list empty even though two peers
        // were loaded.
        QCOMPARE(list->loadedIds(), QStringList());

        deliver(onlinesEvent(QStringLiteral("a"), QString()));
        QCOMPARE(list->lastUpdate(), UpdateEvent::online);

        // The reload drops b, adds c and moves a to second place. The state follows the ID and not
        // the row: c starts offline and a is still online, hence {false, true}.
        QJsonObject reload = loadEvent(list->loadEventName, "[{'id': 'c'}, {'id': 'a'}]");
        // An optional comma-separated text, which the list splits into loadedIds().
        reload.insert(QStringLiteral("ids"), QStringLiteral("c,a"));
        deliver(reload);
        QCOMPARE(idsOf(list->peers()), (QStringList{"c", "a"}));
        QCOMPARE(onlineOf(list->peers()), (QList<bool>{false, true}));
        QCOMPARE(list->loadedIds(), (QStringList{"c", "a"}));
        QCOMPARE(list->lastUpdate(), UpdateEvent::load);
        QCOMPARE(spy.count(), 3);
    }

    // An empty text is a valid way to say "no peers". It differs from a missing "peers" field,
    // which leaves the list as it was.
    void emptyPeersTextClears()
    {
        auto list = freshList();
        deliver(loadEvent(list->loadEventName, "[{'id': 'a'}]"));
        // Created after the first load, so the expected count of 1 belongs to the clearing event
        // alone.
        QSignalSpy spy(list.get(), &Peers::changed);
        QJsonObject event{{QStringLiteral("name"), list->loadEventName},
                          {QStringLiteral("peers"), QString()}};
        deliver(event);
        QVERIFY(list->peers().isEmpty());
        QCOMPARE(spy.count(), 1);
    }

    // Each text holds the password "hunter2", which lets the test search the log for a leak
    // whatever the reason of the failure.
    void badPeersText_data()
    {
        QTest::addColumn<QString>("peersText");
        QTest::newRow("not JSON") << "[{'id': 'a', 'password': 'hunter2'";
        QTest::newRow("a map, not a list") << "{'id': 'a', 'password': 'hunter2'}";
        // The first element is valid, yet the list must end up empty: one bad element discards the
        // whole text.
        QTest::newRow("element not a map") << "[{'id': 'a', 'password': 'hunter2'}, 5]";
        QTest::newRow("element of wrong type") << "[{'id': 7, 'password': 'hunter2'}]";
    }

    // A load whose list text does not decode empties the list (and says why) without ever
    // writing the text, which carries passwords.
    void badPeersText()
    {
        QFETCH(QString, peersText);
        auto list = freshList();
        // Starts from a filled list, so that finding it empty later proves it was cleared.
        deliver(loadEvent(list->loadEventName, "[{'id': 'old'}]"));
        QSignalSpy spy(list.get(), &Peers::changed);
        // Installed after the good load, so it holds only what the bad text causes.
        lvtest::LogCapture log("lumivane.peers");
        // The bytes behind constData() last until the end of this statement, and loadEvent() has
        // copied them by then.
        deliver(loadEvent(list->loadEventName, peersText.toUtf8().constData()));
        QVERIFY(list->peers().isEmpty());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(log.linesStartingWith(QStringLiteral("peers(): ")).size(), 1);
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(QLatin1String("hunter2")));
    }

    // Here the event itself has the wrong shape, while in badPeersText_data() only the text inside
    // is bad. These rows keep the old list and send no signal.
    void malformedLoadEventKeepsList_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("no peers") << "{}";
        QTest::newRow("peers not a text") << "{'peers': [{'id': 'x'}]}";
        // The empty "peers" text alone would clear the list. The bad "ids" must therefore stop the
        // event before the list is replaced.
        QTest::newRow("ids not a text") << "{'peers': '', 'ids': 5}";
    }

    void malformedLoadEventKeepsList()
    {
        QFETCH(QString, json);
        auto list = freshList();
        deliver(loadEvent(list->loadEventName, "[{'id': 'old'}]"));
        QSignalSpy spy(list.get(), &Peers::changed);
        QJsonObject event = peerObj(json.toUtf8().constData());
        // Added last because the rows cannot know the name, which differs for each list.
        event.insert(QStringLiteral("name"), list->loadEventName);
        deliver(event);
        QCOMPARE(idsOf(list->peers()), QStringList{"old"});
        QCOMPARE(spy.count(), 0);
    }

    void onlineStates_data()
    {
        QTest::addColumn<QString>("onlines");
        QTest::addColumn<QString>("offlines");
        QTest::addColumn<QList<bool>>("expected");
        QTest::addColumn<int>("notifications");
        // The list is a (online), b, b, c.
        QTest::newRow("already online: no notification")
            << "a"
            << "" << QList<bool>{true, false, false, false} << 0;
        // Both rows with ID b switch, but the event is still announced once.
        QTest::newRow("duplicate ID switches both")
            << "b"
            << "" << QList<bool>{true, true, true, false} << 1;
        // The offline IDs are applied after the online ones, so c goes on and off again. Since a
        // also goes offline, there is one notification.
        QTest::newRow("in both lists ends offline")
            << "c"
            << "c,a" << QList<bool>{false, false, false, false} << 1;
        // Splitting ",zz" gives an empty ID and "zz". Neither matches a peer, so nothing is
        // announced.
        QTest::newRow("unknown and empty IDs change nothing")
            << ",zz"
            << "yy," << QList<bool>{true, false, false, false} << 0;
    }

    void onlineStates()
    {
        QFETCH(QString, onlines);
        QFETCH(QString, offlines);
        QFETCH(QList<bool>, expected);
        QFETCH(int, notifications);
        auto list = freshList();
        deliver(
            loadEvent(list->loadEventName, "[{'id': 'a'}, {'id': 'b'}, {'id': 'b'}, {'id': 'c'}]"));
        // Brings a online before the spy exists, giving the rows their common start {true, false,
        // false, false}.
        deliver(onlinesEvent(QStringLiteral("a"), QString()));
        QSignalSpy spy(list.get(), &Peers::changed);
        deliver(onlinesEvent(onlines, offlines));
        QCOMPARE(onlineOf(list->peers()), expected);
        QCOMPARE(spy.count(), notifications);
    }

    void onlineEventWithoutOfflinesKeepsEarlierChangesSilently()
    {
        auto list = freshList();
        deliver(loadEvent(list->loadEventName, "[{'id': 'a'}]"));
        QSignalSpy spy(list.get(), &Peers::changed);
        // Written by hand, since onlinesEvent() fills in both fields. The online IDs take effect
        // before the missing "offlines" ends the handling, and the signal is sent only after both.
        deliver({{QStringLiteral("name"), QStringLiteral("callback_query_onlines")},
                 {QStringLiteral("onlines"), QStringLiteral("a")}});
        QCOMPARE(onlineOf(list->peers()), QList<bool>{true});
        QCOMPARE(spy.count(), 0);
    }

    // The second list with the same name and load event does not replace the handlers of the
    // first, so only the first is filled. This rule is why freshList() numbers its names.
    void firstListOfANameKeepsTheEvents()
    {
        Peers first(platform(), QStringLiteral("shared name"), QStringLiteral("load_shared_peers"));
        Peers second(platform(), QStringLiteral("shared name"),
                     QStringLiteral("load_shared_peers"));
        deliver(loadEvent(QStringLiteral("load_shared_peers"), "[{'id': 'a'}]"));
        QCOMPARE(idsOf(first.peers()), QStringList{"a"});
        QVERIFY(second.peers().isEmpty());
    }

    // The window keeps the handlers of a gone list: they neither touch it (ASan sees that) nor
    // log, and the handlers of the lists after it still run.
    void eventsAfterTheListIsGoneAreIgnored()
    {
        auto list = freshList();
        // Copied before reset(), because the name is still needed to send events to the list that
        // is gone.
        const QString name = list->loadEventName;
        list.reset();
        auto later = freshList();
        deliver(loadEvent(later->loadEventName, "[{'id': 'a'}]"));
        QSignalSpy laterChanged(later.get(), &Peers::changed);
        lvtest::LogCapture log("lumivane.peers");
        deliver(loadEvent(name, "[{'id': 'a'}, {'id': 'b'}]"));
        // With a live list, such a text would log a "peers(): " line. The empty log shows that the
        // handler stops before it decodes anything.
        deliver(loadEvent(name, "not a list"));
        deliver(onlinesEvent(QStringLiteral("a"), QString()));
        QCOMPARE(log.lines(), QStringList());
        QCOMPARE(idsOf(later->peers()), QStringList{"a"});
        QCOMPARE(onlineOf(later->peers()), QList<bool>{true});
        // The one signal comes from the online event; the two loads carry the old list's event
        // name and do not reach this list.
        QCOMPARE(laterChanged.count(), 1);
    }

    void getterSuppliesTheList()
    {
        // Declared before the list, as is answerNull: the getter holds references to both and they
        // have to outlive it.
        QList<Peer> source{Peer::fromJson(peerObj("{'id': 'g1'}"))};
        bool answerNull = false;
        auto list = freshList([&]() -> std::optional<QList<Peer>> {
            if (answerNull)
                return std::nullopt;
            return source;
        });
        // No event has been delivered yet, so the list asks the getter already when it is built.
        QCOMPARE(idsOf(list->peers()), QStringList{"g1"});
        deliver(onlinesEvent(QStringLiteral("g1"), QString()));

        // The peers in source stay offline themselves, so the online state of g1 after the next
        // load is carried over by the list.
        source.append(Peer::fromJson(peerObj("{'id': 'g2'}")));
        // The event's own list is not read when a getter supplies it.
        deliver({{QStringLiteral("name"), list->loadEventName}});
        QCOMPARE(idsOf(list->peers()), (QStringList{"g1", "g2"}));
        QCOMPARE(onlineOf(list->peers()), (QList<bool>{true, false}));

        // A getter that answers with no list empties the peers instead of keeping the last ones.
        answerNull = true;
        deliver({{QStringLiteral("name"), list->loadEventName}});
        QVERIFY(list->peers().isEmpty());
    }

    // A list's tooltip shows the ID as written: a shared book's owner writes the IDs, and markup
    // in one must not format the tooltip or load a picture.
    void listToolTipShowsTheIdAsWritten_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("digits") << "123456789";
        QTest::newRow("formatting") << "<b>boss</b>";
        QTest::newRow("local picture") << "<img src=\"/usr/share/pixmaps/debian-logo.png\">";
        // Must appear as the characters "R&amp;D". Showing "R&D" would mean the tooltip had been
        // read as markup.
        QTest::newRow("entity") << "R&amp;D";
        // Rich text folds runs of spaces into one, so an ID placed in a tooltip as markup has to
        // protect them.
        QTest::newRow("spaces kept") << "a   b";
    }

    void listToolTipShowsTheIdAsWritten()
    {
        QFETCH(QString, id);
        Peer peer;
        peer.id = id;
        PeerListModel list;
        list.setPeers({peer});
        const QString tip = list.index(0).data(Qt::ToolTipRole).toString();
        // The tip itself may hold escaping, so the comparison is on what a user would see. IdRole
        // below has to return the ID unescaped.
        QCOMPARE(lvtest::shownToolTip(tip), id);
        QCOMPARE(list.index(0).data(PeerListModel::IdRole).toString(), id);
    }

    // Online states change the rows whose state changed, without a reset that would drop the
    // view's selection and scroll position.
    void listOnlineStatesChangeTheirRowsOnly()
    {
        QList<Peer> peers;
        for (const char *id : {"a", "b", "c", "d"}) {
            Peer peer;
            peer.id = QLatin1String(id);
            peers << peer;
        }
        PeerListModel list;
        // Attached before the first setPeers(), so the tester also checks the signals that the
        // model sends while it is being filled.
        QAbstractItemModelTester tester(&list);
        list.setPeers(peers);
        // Both spies start after the list is filled, which keeps the reset of the first fill out
        // of the counts.
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
        const auto online = [&list] {
            QList<bool> states;
            for (int row = 0; row < list.rowCount(); ++row)
                states << list.index(row).data(PeerListModel::OnlineRole).toBool();
            return states;
        };

        // Rows 1 and 2 are neighbours and change together, so one dataChanged covers them. The ID
        // x is in no row and is ignored.
        list.setOnlineIds({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("x")});
        QCOMPARE(online(), (QList<bool>{false, true, true, false}));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changes.first().at(1).toModelIndex().row(), 2);
        // Naming just the online role tells views that the other data of the rows is unchanged.
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{PeerListModel::OnlineRole});

        // The same state again tells nobody.
        list.setOnlineIds({QStringLiteral("c"), QStringLiteral("b")});
        QCOMPARE(changes.count(), 1);
        // An empty set means that no peer is online: b and c switch off, again as one range.
        list.setOnlineIds({});
        QCOMPARE(online(), (QList<bool>{false, false, false, false}));
        QCOMPARE(changes.count(), 2);
        QCOMPARE(resets.count(), 0);
    }

    // The online IDs of several lists: each list knows the state of the peers it held when the
    // report came, so an ID online in any of them is online.
    void onlineIdsOfSeveralLists()
    {
        // First ends with a online and b offline, as the last report reaches both lists. Second,
        // loaded after the first report, gets c online and b offline. The union is a and c.
        auto first = freshList();
        auto second = freshList();
        deliver(loadEvent(first->loadEventName, "[{'id': 'a'}, {'id': 'b'}]"));
        deliver(onlinesEvent(QStringLiteral("a,b"), QString()));
        deliver(loadEvent(second->loadEventName, "[{'id': 'b'}, {'id': 'c'}]"));
        deliver(onlinesEvent(QStringLiteral("c"), QStringLiteral("b")));
        // A null entry in the list is skipped, so a caller can pass a list that does not exist.
        QCOMPARE(onlineIds({first.get(), nullptr, second.get()}),
                 (QSet<QString>{QStringLiteral("a"), QStringLiteral("c")}));
        QVERIFY(onlineIds({}).isEmpty());
    }
};

// The class is declared with Q_OBJECT in a .cpp, so its moc output has to be included at the end
// of the same file.
LV_TEST_MAIN(TestPeerModel)
#include "tst_peer_model.moc"
