// The controlled side's models over the real bridge and stand-in core, in a connection-manager
// window: client records as the core sends them, connections the core's peers open and end, the
// poll that closes the window after its empty rounds, the chat with a client, and the host-side
// file-transfer log. On the controlling side, a session window's chat with its peer.

#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/cm/chat_model.h"
#include "models/cm/cm_file_model.h"
#include "models/cm/server_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "support/cm_arrivals.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace lv;
using lvtest::q;

namespace {

QJsonObject serverClientJson(const QByteArray &text)
{
    return QJsonDocument::fromJson(q(text.constData())).object();
}

const char *const kFullClient =
    "{'id': 3, 'authorized': false, 'is_file_transfer': false, 'is_view_camera': false, "
    "'port_forward': '', 'name': 'Ann', 'peer_id': '700', 'keyboard': true, 'clipboard': true, "
    "'audio': true, 'file': true, 'restart': true, 'recording': true, 'block_input': false, "
    "'disconnected': false, 'from_switch': false, 'in_voice_call': false, "
    "'incoming_voice_call': false}";

// The session's peer in the session-window chat cases, and the peer of another tab.
const QString kChatSessionPeer = QStringLiteral("700200100");
const QString kChatOtherPeer = QStringLiteral("700200200");

// The main window's side of the calls a session window makes to it: "method:argument".
QCoro::Task<QJsonValue> recordChatMainCall(QStringList *calls, QString method, QJsonValue argument)
{
    *calls << method + QLatin1Char(':') +
                  QString::fromUtf8(
                      QJsonDocument(argument.toObject()).toJson(QJsonDocument::Compact));
    co_return QJsonValue();
}

} // namespace

namespace {

// A client of the connection manager that the core never listed.
constexpr const char *kEveRecord =
    "{'id': 9, 'authorized': true, 'is_file_transfer': false, 'is_view_camera': false, "
    "'port_forward': '', 'name': 'Eve', 'peer_id': '709', 'keyboard': true, 'clipboard': true, "
    "'audio': true, 'file': true, 'restart': true, 'recording': true, 'block_input': false, "
    "'disconnected': false, 'from_switch': false, 'in_voice_call': false, "
    "'incoming_voice_call': false}";

QCoro::Task<void> reloadThenMark(ServerModel *server, bool *done)
{
    co_await server->updateClientState();
    *done = true;
}

} // namespace

class TestServerModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    lvtest::CmControl m_cm = nullptr;
    QTemporaryDir m_data;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    int m_closes = 0;
    int m_hides = 0;
    int m_ticksAtClose = 0;
    // Whatever shows the window: asked to show it, to bring it to the front, or to open the
    // chat beside the card (which widens and shows it).
    int m_shows = 0;

    ServerModel &server() { return *m_window->globalFFI().serverModel(); }
    ChatModel &chat() { return *m_window->globalFFI().chatModel(); }
    void cm(const QByteArray &command) { QCOMPARE(m_cm(q(command.constData()).constData()), 0); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        qputenv("LUMIVANE_DATA_DIR", m_data.path().toUtf8());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_cm = lvtest::cmControl(*m_core);
        QVERIFY(m_cm);
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
    }

    void init()
    {
        m_core->sim.reset();
        m_window = lvtest::startCmWindowContext(m_facility);
        FFI &global = m_window->globalFFI();
        global.ffiModel->updateEventListener(global.sessionId, QString());
        m_closes = 0;
        m_hides = 0;
        CmWindowHooks &hooks = server().cmWindowHooks;
        hooks.close = [this] {
            ++m_closes;
            m_ticksAtClose = server().emptyClientTicks;
        };
        hooks.hide = [this] {
            ++m_hides;
        };
        m_shows = 0;
        hooks.show = [this] {
            ++m_shows;
        };
        hooks.onTop = [this] {
            ++m_shows;
        };
        chat().viewHooks.setCmSidePage = [this](bool shown) {
            m_shows += shown ? 1 : 0;
        };
    }

    // The connection ids the core was asked to close, in order.
    QList<int> closedConnections() const
    {
        QList<int> ids;
        for (const QJsonValue &call : m_core->sim.allCalls("cm_close_connection"))
            ids << call.toArray().at(0).toInt();
        return ids;
    }

    void cleanup()
    {
        QVERIFY(m_core->sim.settle());
        m_window.reset();
        // Calls the core never answered learn that their window went, and what waited on them
        // ends.
        QVERIFY(lvtest::processPostedEvents());
    }

    void clientRecords_data()
    {
        QTest::addColumn<QByteArray>("patch"); // keys replaced or removed (null)
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("type");
        QTest::newRow("complete") << QByteArray("{}") << true << int(ClientType::remote);
        QTest::newRow("without is_terminal and avatar")
            << QByteArray("{'is_terminal': null, 'avatar': null}") << true
            << int(ClientType::remote);
        QTest::newRow("a name missing") << QByteArray("{'name': null}") << false << 0;
        QTest::newRow("an id as text") << QByteArray("{'id': '3'}") << false << 0;
        QTest::newRow("a flag as text") << QByteArray("{'keyboard': 'true'}") << false << 0;
        QTest::newRow("file before camera")
            << QByteArray("{'is_file_transfer': true, 'is_view_camera': true}") << true
            << int(ClientType::file);
        QTest::newRow("camera before terminal")
            << QByteArray("{'is_view_camera': true, 'is_terminal': true}") << true
            << int(ClientType::camera);
        QTest::newRow("port forward whatever else")
            << QByteArray("{'port_forward': '22:host:22'}") << true << int(ClientType::portForward);
    }

    void clientRecords()
    {
        QFETCH(QByteArray, patch);
        QFETCH(bool, decodes);
        QFETCH(int, type);
        QJsonObject json = serverClientJson(kFullClient);
        const QJsonObject changes = serverClientJson(patch);
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isNull())
                json.remove(it.key());
            else
                json.insert(it.key(), it.value());
        }
        try {
            const Client client = Client::fromJson(json);
            QVERIFY(decodes);
            QCOMPARE(int(client.type()), type);
            // Written back, the record reads the same.
            const Client again = Client::fromJson(client.toJson());
            QCOMPARE(again.toJson(), client.toJson());
            QCOMPARE(client.toJson().size(), 20);
        } catch (const ClientDecodeError &) {
            QVERIFY(!decodes);
        }
    }

    void connectionsComeAndGo()
    {
        reactive::spawn(server().updateClientState(), "load");
        cm("{'op': 'add', 'client': {'id': 1, 'name': 'Ann', 'peer_id': '700'}}");
        QTRY_COMPARE(server().clients().size(), 1);
        QVERIFY(!server().clients().first()->authorized);

        // A second request of the same connection is ignored; the core's acceptance marks it.
        cm("{'op': 'add', 'client': {'id': 1, 'name': 'Ann', 'peer_id': '700'}}");
        cm("{'op': 'authorize', 'id': 1}");
        QTRY_VERIFY(server().clients().first()->authorized);
        QCOMPARE(server().clients().size(), 1);

        // Ended without close: the card stays, disconnected.
        cm("{'op': 'remove', 'id': 1, 'close': false}");
        QTRY_VERIFY(server().clients().first()->disconnected);

        // The same peer connects again: its disconnected card goes, the new one stays.
        cm("{'op': 'add', 'client': {'id': 2, 'name': 'Ann', 'peer_id': '700', 'authorized': "
           "true}}");
        QTRY_VERIFY(server().clients().size() == 1 && server().clients().first()->id == 2);
        QCOMPARE(m_closes, 0);

        // A voice call offered and taken.
        cm("{'op': 'voice_call', 'id': 2}");
        QTRY_VERIFY(server().clients().first()->incomingVoiceCall);
        lvtest::await(m_window->platformFFI().ffiBind().cmHandleIncomingVoiceCall(2, true));
        QTRY_VERIFY(server().clients().first()->inVoiceCall);
        QVERIFY(!server().clients().first()->incomingVoiceCall);

        // Closed by the core: the last card gone closes the window.
        cm("{'op': 'remove', 'id': 2, 'close': true}");
        QTRY_VERIFY(server().clients().isEmpty());
        QCOMPARE(m_closes, 1);
    }

    // A client leaving while another is selected leaves that one selected, as a tab closed in
    // the background does: what the user types goes on to the client it was typed for. The
    // selected one leaving selects the one before it when it was the last, else the first.
    void aClientLeavingKeepsTheSelection_data()
    {
        QTest::addColumn<int>("clients"); // ids 1, 2, ... in their order
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("leaving");
        QTest::addColumn<bool>("close");
        QTest::addColumn<int>("selectedAfter"); // the id, 0 for none
        QTest::newRow("the selected one in the middle: the first") << 3 << 2 << 2 << true << 1;
        QTest::newRow("the selected last one: the one before") << 3 << 3 << 3 << true << 2;
        QTest::newRow("the selected first one: the next") << 3 << 1 << 1 << true << 2;
        QTest::newRow("one before the selected one") << 3 << 2 << 1 << true << 2;
        QTest::newRow("the last one, after the selected one") << 3 << 2 << 3 << true << 2;
        QTest::newRow("one after the selected one, not the last") << 4 << 2 << 3 << true << 2;
        QTest::newRow("the last one while the first is selected") << 3 << 1 << 3 << true << 1;
        QTest::newRow("the last one remaining") << 1 << 1 << 1 << true << 0;
        QTest::newRow("one disconnected, its card kept") << 3 << 2 << 3 << false << 2;
        QTest::newRow("one never listed") << 3 << 2 << 9 << true << 2;
    }

    void aClientLeavingKeepsTheSelection()
    {
        QFETCH(int, clients);
        QFETCH(int, selected);
        QFETCH(int, leaving);
        QFETCH(bool, close);
        QFETCH(int, selectedAfter);
        reactive::spawn(server().updateClientState(), "load");
        for (int id = 1; id <= clients; ++id)
            cm("{'op': 'add', 'client': {'id': " + QByteArray::number(id) +
               ", 'name': 'Client', 'peer_id': '70" + QByteArray::number(id) +
               "', 'authorized': false}}");
        QTRY_COMPARE(server().clients().size(), clients);
        QVERIFY(server().selectIndex(server().indexOfClient(selected)));
        QStringList told;
        server().onSelected = [&told](const QString &key) {
            told << key;
        };
        // The request withdrawn: the core drops its card.
        server().onClientRemove(
            QJsonObject{{"id", QString::number(leaving)}, {"close", close ? "true" : "false"}});
        const int index = server().selectedIndex();
        const int after = index >= 0 ? server().clients().at(index)->id : 0;
        server().onSelected = nullptr;
        QCOMPARE(after, selectedAfter);
        // A card gone tells the page which client is selected now, to which the chat turns.
        const bool gone = close && leaving <= clients;
        QCOMPARE(told, gone && selectedAfter ? QStringList{QString::number(selectedAfter)}
                                             : QStringList{});
        QCOMPARE(m_closes, selectedAfter ? 0 : 1);
    }

    // A reload from the core keeps the record (and so the card and its connected time) of every
    // client still there, brings in the ones the model missed and drops the ones gone; the list
    // is never seen empty on the way.
    void reloadKeepsTheClientsStillThere()
    {
        reactive::spawn(server().updateClientState(), "load");
        cm("{'op': 'add', 'client': {'id': 1, 'name': 'Ann', 'peer_id': '700', 'authorized': "
           "true}}");
        cm("{'op': 'add', 'client': {'id': 2, 'name': 'Bob', 'peer_id': '701', 'authorized': "
           "true}}");
        QTRY_COMPARE(server().clients().size(), 2);
        const std::shared_ptr<Client> ann = server().clientById(1);
        QVERIFY(ann);
        ann->unreadChatMessageCount = 4;
        // The model lost Bob and holds a client the core never had.
        server().onClientRemove(QJsonObject{{"id", "2"}, {"close", "true"}});
        server().addConnection(QJsonObject{{"client", QString::fromUtf8(q(kEveRecord))}});
        QCOMPARE(server().clients().size(), 2);

        QList<qsizetype> seen;
        QObject listener;
        connect(&server(), &ServerModel::clientsChanged, &listener,
                [&seen, this] { seen << server().clients().size(); });
        lvtest::run(server().updateClientState());
        QStringList ids;
        for (const auto &client : server().clients())
            ids << QString::number(client->id);
        QCOMPARE(ids, QStringList({"1", "2"}));
        QCOMPARE(server().clientById(1), ann);
        QCOMPARE(ann->unreadChatMessageCount, 4);
        QVERIFY(!seen.isEmpty());
        QVERIFY2(!seen.contains(0), "the list was shown empty during the reload");
    }

    // A reload whose list is as long as the model's still brings the core's records: a kept
    // record the core describes otherwise is rewritten in place and told by its id, the views
    // hear that the list changed, and a record that reads the same is told nothing.
    void reloadTellsTheChangedRecords_data()
    {
        QTest::addColumn<QByteArray>("stale"); // the model's record of Ann, where it differs
        QTest::addColumn<bool>("bobSwapped");  // the model lost Bob and holds Eve instead
        QTest::addColumn<QList<int>>("told");
        QTest::addColumn<bool>("listChanged");
        QTest::newRow("renamed") << QByteArray("{'name': 'Ann Old'}") << false << QList<int>{1}
                                 << true;
        QTest::newRow("a right withdrawn")
            << QByteArray("{'keyboard': false}") << false << QList<int>{1} << true;
        QTest::newRow("a voice call ended")
            << QByteArray("{'in_voice_call': true}") << false << QList<int>{1} << true;
        QTest::newRow("another client in one's place")
            << QByteArray("{}") << true << QList<int>{} << true;
        QTest::newRow("nothing changed") << QByteArray("{}") << false << QList<int>{} << false;
    }

    void reloadTellsTheChangedRecords()
    {
        QFETCH(QByteArray, stale);
        QFETCH(bool, bobSwapped);
        QFETCH(QList<int>, told);
        QFETCH(bool, listChanged);
        reactive::spawn(server().updateClientState(), "load");
        cm("{'op': 'add', 'client': {'id': 1, 'name': 'Ann', 'peer_id': '700', 'authorized': "
           "true}}");
        cm("{'op': 'add', 'client': {'id': 2, 'name': 'Bob', 'peer_id': '701', 'authorized': "
           "true}}");
        QTRY_COMPARE(server().clients().size(), 2);
        QVERIFY(m_core->sim.settle());
        QVERIFY(lvtest::processPostedEvents());
        const std::shared_ptr<Client> ann = server().clientById(1);
        QVERIFY(ann);
        const QJsonObject core = ann->toJson();
        QJsonObject older = core;
        const QJsonObject changes = serverClientJson(stale);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            older.insert(it.key(), it.value());
        *ann = Client::fromJson(older);
        ann->unreadChatMessageCount = 2;
        if (bobSwapped) {
            server().onClientRemove(QJsonObject{{"id", "2"}, {"close", "true"}});
            server().addConnection(QJsonObject{{"client", QString::fromUtf8(q(kEveRecord))}});
        }
        QCOMPARE(server().clients().size(), 2);

        QList<int> heard;
        int changedHeard = 0;
        QObject listener;
        connect(&server(), &ServerModel::clientChanged, &listener,
                [&heard](int id) { heard << id; });
        connect(&server(), &ServerModel::changed, &listener, [&changedHeard] { ++changedHeard; });
        lvtest::run(server().updateClientState());
        QCOMPARE(server().clients().size(), 2);
        QCOMPARE(server().clientById(1), ann);
        QCOMPARE(ann->toJson(), core);
        QCOMPARE(ann->unreadChatMessageCount, 2);
        QCOMPARE(heard, told);
        QCOMPARE(changedHeard > 0, listChanged);
    }

    // A reload asks the core for its list while notices keep coming: an answer made before a
    // notice that came meanwhile is older than the list, and a closed card would come back.
    void reloadOlderThanANoticeIsDropped()
    {
        reactive::spawn(server().updateClientState(), "load");
        cm("{'op': 'add', 'client': {'id': 1, 'name': 'Ann', 'peer_id': '700', 'authorized': "
           "true}}");
        QTRY_COMPARE(server().clients().size(), 1);
        bool done = false;
        reactive::spawn(reloadThenMark(&server(), &done), "reload");
        QVERIFY2(!done, "the core answered the reload at once");
        // The core answered with the client listed, then closes it: its notice is handled here
        // before the answer (the core's own comes later, for a client already gone).
        cm("{'op': 'remove', 'id': 1, 'close': true}");
        server().onClientRemove(QJsonObject{{"id", "1"}, {"close", "true"}});
        QTRY_VERIFY(done);
        QVERIFY(server().clients().isEmpty());
        // Without notices in between, a reload brings the core's list: a client the core does
        // not have goes.
        QVERIFY(m_core->sim.settle());
        server().addConnection(QJsonObject{{"client", QString::fromUtf8(q(kEveRecord))}});
        QCOMPARE(server().clients().size(), 1);
        lvtest::run(server().updateClientState());
        QVERIFY(server().clients().isEmpty());
    }

    // A reload from the core moves the selection as the clients that came and went would have
    // moved it one by one: the selected client stays selected while it is listed, one that
    // leaves moves it as a tab closed does, and a new one takes it as each arrival does. The
    // page is told whenever another client is selected, so its chat and title follow.
    void reloadMovesTheSelectionAsTabsDo_data()
    {
        // Clients 1.. coreBefore come from the core, then (eve) Eve, a client the core never
        // had, then coreBefore + 1 .. coreAfter from the core; dropped is a client of the core
        // the model was told had gone (0 for none).
        QTest::addColumn<int>("coreBefore");
        QTest::addColumn<bool>("eve");
        QTest::addColumn<int>("coreAfter");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("selectedAfter");
        QTest::newRow("the first of three stays") << 3 << false << 3 << 0 << 1 << 1;
        QTest::newRow("one in the middle stays") << 3 << false << 3 << 0 << 2 << 2;
        QTest::newRow("stays after one before it went") << 1 << true << 3 << 0 << 2 << 2;
        QTest::newRow("gone from the middle: the first") << 1 << true << 2 << 0 << 9 << 1;
        QTest::newRow("gone as the last: the one before") << 2 << true << 2 << 0 << 9 << 2;
        QTest::newRow("a missed one comes: it is selected") << 2 << false << 2 << 2 << 1 << 2;
    }

    void reloadMovesTheSelectionAsTabsDo()
    {
        QFETCH(int, coreBefore);
        QFETCH(bool, eve);
        QFETCH(int, coreAfter);
        QFETCH(int, dropped);
        QFETCH(int, selected);
        QFETCH(int, selectedAfter);
        // The model's own poll agrees with whatever it has: only the test reloads.
        QCOMPARE(m_core->sim.scriptValue("cm_check_clients_length", QJsonValue()), 0);
        reactive::spawn(server().updateClientState(), "load");
        const auto addFromCore = [this](int from, int to) {
            for (int id = from; id <= to; ++id)
                cm("{'op': 'add', 'client': {'id': " + QByteArray::number(id) +
                   ", 'name': 'Client', 'peer_id': '70" + QByteArray::number(id) +
                   "', 'authorized': false}}");
            QTRY_VERIFY(server().clientById(to));
            QVERIFY(m_core->sim.settle());
            QVERIFY(lvtest::processPostedEvents());
        };
        addFromCore(1, coreBefore);
        if (eve)
            server().addConnection(QJsonObject{{"client", QString::fromUtf8(q(kEveRecord))}});
        if (coreAfter > coreBefore)
            addFromCore(coreBefore + 1, coreAfter);
        if (dropped)
            server().onClientRemove(
                QJsonObject{{"id", QString::number(dropped)}, {"close", "true"}});
        QVERIFY(server().selectIndex(server().indexOfClient(selected)));

        QStringList told;
        server().onSelected = [&told](const QString &key) {
            told << key;
        };
        QSignalSpy selections(&server(), &ServerModel::selectionChanged);
        lvtest::run(server().updateClientState());
        server().onSelected = nullptr;
        QCOMPARE(server().clients().size(), coreAfter);
        const int index = server().selectedIndex();
        QVERIFY(index >= 0 && index < server().clients().size());
        QCOMPARE(server().clients().at(index)->id, selectedAfter);
        // The last word to the page is the selection the model keeps.
        QVERIFY(!selections.isEmpty());
        QCOMPARE(selections.last().at(0).toInt(), index);
        QCOMPARE(told, selectedAfter == selected ? QStringList()
                                                 : QStringList{QString::number(selectedAfter)});
    }

    // Once the window's close has begun (its connections closing, which a slow core may take
    // seconds to do), a chat message, an offered call or a new client leaves it hidden, and the
    // new client's connection is closed as well; before the close each of them shows it.
    void windowStaysHiddenOnceItsCloseBegan_data() { lvtest::addCmArrivalRows(); }

    void windowStaysHiddenOnceItsCloseBegan()
    {
        QFETCH(QByteArray, arrival);
        QFETCH(bool, closing);
        reactive::spawn(server().updateClientState(), "load");
        cm("{'op': 'add', 'client': {'id': 3, 'name': 'Ann', 'peer_id': '703', 'authorized': "
           "true}}");
        QTRY_COMPARE(server().clients().size(), 1);
        chat().isConnManager = true;
        QVERIFY(m_core->sim.settle());
        QVERIFY(lvtest::processPostedEvents());
        m_shows = 0;
        if (closing) {
            // The core takes the closes and never answers them.
            QCOMPARE(
                m_hooks->configure(
                    q("{'fail_operations': {'cm_close_connection': 'never_answer'}}").constData()),
                0);
            reactive::spawn(server().closeAll(), "close all");
            QVERIFY(server().isClosing());
        }

        cm(arrival);
        // Each arrival is taken in all the same: the message kept, the call marked.
        if (arrival.contains("'chat'"))
            QTRY_VERIFY(chat().conversation(MessageKey{"703", 3}));
        else if (arrival.contains("'voice_call'"))
            QTRY_VERIFY(server().clientById(3)->incomingVoiceCall);
        else if (closing)
            QTRY_VERIFY(closedConnections().contains(5));
        else
            QTRY_VERIFY(server().clientById(5));
        QVERIFY(m_core->sim.settle());
        QVERIFY(lvtest::processPostedEvents());
        if (!closing) {
            QVERIFY(m_shows > 0);
            QVERIFY(closedConnections().isEmpty());
            return;
        }
        QCOMPARE(m_shows, 0);
        QVERIFY(!server().clientById(5));
        QList<int> expected{3};
        if (arrival.contains("'add'"))
            expected << 5;
        QCOMPARE(closedConnections(), expected);
        // The core's list, read again while the closes wait, shows nothing either, and asks
        // for no second close.
        lvtest::run(server().updateClientState());
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(m_shows, 0);
        QCOMPARE(closedConnections(), expected);
    }

    void thirteenEmptyPollsCloseTheWindow()
    {
        // The model's own 500 ms poll: the window hides on each empty round and closes on the
        // thirteenth in a row.
        QTRY_COMPARE_WITH_TIMEOUT(m_closes, 1, 20000);
        QCOMPARE(m_ticksAtClose, ServerModel::kEmptyTicksToClose);
        QVERIFY(m_hides >= ServerModel::kEmptyTicksToClose);
    }

    void chatWithAClient()
    {
        reactive::spawn(server().updateClientState(), "load");
        cm("{'op': 'add', 'client': {'id': 3, 'name': 'Ann', 'peer_id': '700', 'authorized': "
           "true}}");
        QTRY_COMPARE(server().clients().size(), 1);
        chat().isConnManager = true;
        // Keys of one peer are equal whatever their connection, unless one is the controlling
        // side's.
        QVERIFY((MessageKey{"700", 3} == MessageKey{"700", 7}));
        QVERIFY(!(MessageKey{"700", -1} == MessageKey{"700", 3}));

        cm("{'op': 'chat', 'id': 3, 'text': 'hello'}");
        QTRY_VERIFY(chat().conversation(MessageKey{"700", 3}) != nullptr);
        QCOMPARE(chat().conversation(MessageKey{"700", 3})->messages.first().text,
                 QStringLiteral("hello"));
        QCOMPARE(chat().currentKey().connId, 3);

        // Blanks send nothing; a text goes to the client's connection.
        chat().send(QStringLiteral("   "));
        chat().send(QStringLiteral("  hi  "));
        QVERIFY(m_core->sim.settle());
        const QJsonArray sent = m_core->sim.allCalls("cm_send_chat");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toArray().at(1).toString(), QStringLiteral("hi"));

        // The peer reconnects under a new id: the conversation follows it.
        cm("{'op': 'add', 'client': {'id': 9, 'name': 'Ann', 'peer_id': '700', 'authorized': "
           "true}}");
        QTRY_COMPARE(chat().currentKey().connId, 9);
        QCOMPARE(chat().conversation(MessageKey{"700", 9})->messages.size(), 2);
    }

    // The floating chat window of a session goes into the overlay the session page hands over:
    // it blocks the page below while active, opens where asked (else where it was last moved
    // to), and a press on the page leaves it shown but no longer active.
    void chatWindowInTheSessionOverlay()
    {
        reactive::Rx<bool> middleBlocked(false);
        QList<QPointF> insertedAt;
        int removed = 0;
        bool haveOverlay = true;
        QObject windows;
        ChatOverlay overlay;
        overlay.middleBlocked = &middleBlocked;
        overlay.insertChatWindow = [&](QPointF at) -> QObject * {
            if (!haveOverlay)
                return nullptr;
            insertedAt << at;
            return new QObject(&windows);
        };
        overlay.removeChatWindow = [&](QObject *window) {
            ++removed;
            delete window;
        };
        ChatModel &model = chat();
        model.setOverlayState(overlay);

        model.toggleChatOverlay(QPointF(100, 50));
        QCOMPARE(insertedAt, (QList<QPointF>{QPointF(100, 50)}));
        QVERIFY(model.chatWindowShown());
        QVERIFY(middleBlocked.value());
        QVERIFY(model.chatWindowFocused()->value());
        // A second show changes nothing.
        model.showChatWindowOverlay(QPointF(1, 1));
        QCOMPARE(insertedAt.size(), 1);

        // A press on the page unblocks it: the window stays, inactive, until pressed itself.
        middleBlocked.set(false);
        QVERIFY(model.chatWindowShown());
        QVERIFY(!model.chatWindowFocused()->value());
        model.chatWindowPressed();
        QVERIFY(model.chatWindowFocused()->value());
        QVERIFY(middleBlocked.value());

        // Pressed again, "Text chat" closes it and frees the page.
        model.toggleChatOverlay(QPointF(100, 50));
        QVERIFY(!model.chatWindowShown());
        QCOMPARE(removed, 1);
        QVERIFY(!middleBlocked.value());

        // Without a position it opens where it was last moved to.
        model.setChatWindowPosition(QPointF(30, 40));
        model.toggleChatOverlay();
        QCOMPARE(insertedAt.last(), QPointF(30, 40));
        model.close();
        QVERIFY(!model.chatWindowShown());
        QCOMPARE(removed, 2);

        // A message from the controlled peer opens the window.
        model.receive(ChatModel::kClientModeID, QStringLiteral("are you there?"));
        QVERIFY(model.chatWindowShown());
        QCOMPARE(model.currentKey().connId, ChatModel::kClientModeID);
        model.hideChatWindowOverlay();

        // A page without an overlay to draw into shows nothing.
        haveOverlay = false;
        model.toggleChatOverlay(QPointF(5, 5));
        QVERIFY(!model.chatWindowShown());
        QCOMPARE(insertedAt.size(), 3);
    }

    void peerMessageInASessionWindow_data()
    {
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<int>("unread");
        const QString peer = kChatSessionPeer;
        const QString other = kChatOtherPeer;
        QTest::newRow("on the peer's tab") << QStringList{other, peer} << 1 << false << 1 << 0;
        QTest::newRow("on another tab") << QStringList{peer, other} << 1 << false << 1 << 2;
        QTest::newRow("minimised on the peer's tab")
            << QStringList{peer, other} << 0 << true << 0 << 0;
        QTest::newRow("minimised on another tab")
            << QStringList{other, peer} << 0 << true << 1 << 0;
        QTest::newRow("the peer has no tab here") << QStringList{other} << 0 << false << 0 << 0;
    }

    // Two messages from the peer of a session window. A minimised window comes back (the main
    // window is asked to show it) with the peer's tab selected, so the second message counts
    // nothing; while the window is in use on another tab, the peer's tab counts both.
    void peerMessageInASessionWindow()
    {
        QFETCH(QStringList, tabs);
        QFETCH(int, selected);
        QFETCH(bool, minimised);
        QFETCH(int, selectedAfter);
        QFETCH(int, unread);

        platform::MultiWindow facility;
        WindowContext main(facility, 0, {});
        QStringList mainCalls;
        facility.setMethodHandler(0, [&mainCalls](QString method, QJsonValue argument, int) {
            return recordChatMainCall(&mainCalls, std::move(method), std::move(argument));
        });
        WindowContext session(facility, 1, {});
        session.currentDesktopType = DesktopType::remote;
        lvtest::run(session.platformFFI().init(QStringLiteral("remote")));
        auto tabController = std::make_shared<lvtest::FakeTabs>();
        tabController->keys = tabs;
        tabController->selectedIndex = selected;
        session.registry().put<TabCloser>(QString(), tabController);
        initSharedStates(session.registry(), kChatSessionPeer);
        QWidget window;
        session.attachWindow(&window);
        window.show();
        if (minimised) {
            window.showMinimized();
            QTRY_VERIFY(window.isMinimized());
        }
        FFI ffi(session);
        ffi.id = kChatSessionPeer;
        ChatModel &model = *ffi.chatModel();

        model.receive(ChatModel::kClientModeID, QStringLiteral("are you there?"));
        QTRY_VERIFY(!window.isMinimized());
        model.receive(ChatModel::kClientModeID, QStringLiteral("hello?"));
        QCOMPARE(tabController->selectedIndex, selectedAfter);
        QCOMPARE(UnreadChatCountState::find(session.registry(), kChatSessionPeer)->value(), unread);
        const QStringList shown = minimised ? QStringList{"show:{\"id\":1}"} : QStringList();
        QTRY_COMPARE(mainCalls, shown);
        QCoreApplication::processEvents();
        QCOMPARE(mainCalls, shown);
        const MessageBody *body = model.conversation(MessageKey{kChatSessionPeer, -1});
        QVERIFY(body);
        QCOMPARE(body->messages.size(), 2);
        QCOMPARE(body->messages.first().text, QStringLiteral("hello?"));
        QCOMPARE(model.currentKey().connId, ChatModel::kClientModeID);
    }

    void fileTransferLog()
    {
        CmFileModel &files = *m_window->globalFFI().cmFileModel();
        qint64 now = 0;
        files.elapsedMs = [&now] {
            return now;
        };
        auto log = [&files](const char *kind, const QByteArray &record) {
            files.onFileTransferLog(
                QJsonObject{{QLatin1String(kind), QString::fromUtf8(q(record.constData()))}});
        };
        // Without a selected connection there is no table: dropped.
        log("create_dir", "{'connId': 4, 'path': '/x'}");
        QVERIFY(!files.table(4));
        files.updateCurrentClientId(4);
        QTRY_COMPARE(files.currentConnId(), 4);

        now = 1500;
        log("transfer", "{'connId': 4, 'id': '7', 'dataSource': 'a.txt', 'totalSize': 100, "
                        "'finishedSize': 40, 'transferred': 40}");
        QCOMPARE(files.currentTable().size(), 1);
        QCOMPARE(files.currentTable().first().state, JobState::inProgress);
        QCOMPARE(files.currentTable().first().speed, 40.0);
        // Half a second later: no new speed sample.
        now = 2000;
        log("transfer", "{'connId': 4, 'id': 7, 'totalSize': 100, 'finishedSize': 140, "
                        "'transferred': 100}");
        QCOMPARE(files.currentTable().first().finishedSize, 100);
        QCOMPARE(files.currentTable().first().state, JobState::done);
        QCOMPARE(files.currentTable().first().speed, 40.0);
        log("transfer", "{'connId': 4, 'id': 8, 'cancel': true}");
        QCOMPARE(files.currentTable().last().display(), QStringLiteral("Skipped"));

        // A folder's removal folds the earlier removals under it, not those of a look-alike.
        log("remove", "{'connId': 4, 'id': 1, 'path': 'D/child'}");
        log("remove", "{'connId': 4, 'id': 2, 'path': 'D\\\\other'}");
        log("remove", "{'connId': 4, 'id': 3, 'path': 'D2'}");
        log("remove", "{'connId': 4, 'id': 4, 'path': 'D', 'dir': true}");
        QStringList removed;
        for (const CmFileLog &row : files.currentTable()) {
            if (row.action == CmFileAction::remove)
                removed << row.fileName;
        }
        QCOMPARE(removed, (QStringList{"D2", "D"}));
        log("rename", "{'connId': 4, 'path': 'a', 'newName': 'b'}");
        QCOMPARE(files.currentTable().last().fileName, QStringLiteral("a -> b"));
    }

    // Each record tells the selected connection's view which rows it added, changed or removed,
    // and nothing when it changed nothing shown; only a new selection replaces the whole table.
    void fileLogTellsWhichRows_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("a new job")
            << QByteArray("transfer") << QByteArray("{'connId': 4, 'id': 20, 'totalSize': 9}")
            << QStringList{"added 3"};
        QTest::newRow("progress of a known job")
            << QByteArray("transfer")
            << QByteArray("{'connId': 4, 'id': 7, 'totalSize': 100, 'finishedSize': 60}")
            << QStringList{"changed 0"};
        QTest::newRow("the same record again")
            << QByteArray("transfer")
            << QByteArray("{'connId': 4, 'id': 7, 'totalSize': 100, 'finishedSize': 30}")
            << QStringList();
        QTest::newRow("a transfer of a removal's id updates that row")
            << QByteArray("transfer") << QByteArray("{'connId': 4, 'id': 2, 'done': true}")
            << QStringList{"changed 1"};
        QTest::newRow("a list of jobs")
            << QByteArray("transfer")
            << QByteArray("[{'connId': 4, 'id': 21}, {'connId': 4, 'id': 7, 'done': true}]")
            << QStringList{"added 3", "changed 0"};
        QTest::newRow("a new folder")
            << QByteArray("create_dir") << QByteArray("{'connId': 4, 'id': 22, 'path': '/n'}")
            << QStringList{"added 3"};
        QTest::newRow("a rename") << QByteArray("rename")
                                  << QByteArray("{'connId': 4, 'path': 'a', 'newName': 'b'}")
                                  << QStringList{"added 3"};
        QTest::newRow("a folder's removal")
            << QByteArray("remove")
            << QByteArray("{'connId': 4, 'id': 23, 'path': 'D', 'dir': true}")
            << QStringList{"removed 2", "removed 1", "added 1"};
        QTest::newRow("another connection's job")
            << QByteArray("transfer") << QByteArray("{'connId': 5, 'id': 7}") << QStringList();
        QTest::newRow("a connection without a table")
            << QByteArray("transfer") << QByteArray("{'connId': 6, 'id': 7}") << QStringList();
        QTest::newRow("a record that fails to decode")
            << QByteArray("transfer") << QByteArray("{'connId': 4, 'id': 7, 'done': 'yes'}")
            << QStringList();
    }
    void fileLogTellsWhichRows()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, record);
        QFETCH(QStringList, told);
        CmFileModel &files = *m_window->globalFFI().cmFileModel();
        const auto log = [&files](const QByteArray &kind, const QByteArray &record) {
            files.onFileTransferLog(
                QJsonObject{{QString::fromUtf8(kind), QString::fromUtf8(q(record.constData()))}});
        };
        files.updateCurrentClientId(5);
        QTRY_COMPARE(files.currentConnId(), 5);
        // The connections end with the test.
        QObject scope;
        QStringList heard;
        connect(&files, &CmFileModel::currentTableReset, &scope, [&heard] { heard << "reset"; });
        files.updateCurrentClientId(4);
        QTRY_COMPARE(files.currentConnId(), 4);
        QCOMPARE(heard, QStringList{"reset"});
        log("transfer", "{'connId': 4, 'id': 7, 'totalSize': 100, 'finishedSize': 30}");
        log("remove", "{'connId': 4, 'id': 2, 'path': 'D/a'}");
        log("remove", "{'connId': 4, 'id': 3, 'path': 'D/b'}");
        heard.clear();
        connect(&files, &CmFileModel::currentRowAdded, &scope,
                [&heard](int row) { heard << QStringLiteral("added %1").arg(row); });
        connect(&files, &CmFileModel::currentRowChanged, &scope,
                [&heard](int row) { heard << QStringLiteral("changed %1").arg(row); });
        connect(&files, &CmFileModel::currentRowRemoved, &scope,
                [&heard](int row) { heard << QStringLiteral("removed %1").arg(row); });

        log(kind, record);
        QCOMPARE(heard, told);
        // The same connection selected again keeps its rows as they are.
        files.updateCurrentClientId(4);
        bool later = false;
        QTimer::singleShot(0, this, [&later] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(heard, told);
    }
};

LV_TEST_MAIN(TestServerModel)
#include "tst_server_model.moc"
