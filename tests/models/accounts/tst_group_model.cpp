// The device groups, users and peers the signed-in user reaches, against a loopback account
// server: ordering, kept online flags, refusals and what they leave, 401, and the cache kept
// through the core (stamped with a digest of the token) read back after a restart.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/accounts/ab_model.h"
#include "models/accounts/group_model.h"
#include "models/accounts/kavs.h"
#include "models/accounts/user_model.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "support/account_test_server.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace lv;

namespace {

// Drives a group model inside a whole window, with a simulated core below it and a loopback HTTP
// server as the account server. init() signs in by storing this token and setting the account
// name; a test then fills the server, awaits a pull or a cache read and compares the model's
// lists. The window and the server are new for each test, while the core is shared and reset, so
// options and scripted answers are set again each time. Sign-out and saving may end after a pull
// has returned, which is why some checks retry.
const QString kGroupsToken = QStringLiteral("tok-groups");

QJsonObject groupUser(const QString &name)
{
    return QJsonObject{{"name", name}, {"display_name", name.toUpper()}, {"status", 1}};
}

// The login and the name inside "info" differ on purpose: id "2" with login "cy" gives the user
// name "u2" and the device name "host2", so a mix-up of the two fields shows in a comparison.
QJsonObject groupPeer(const QString &id, const QString &login)
{
    return QJsonObject{{"id", id},
                       {"user_name", login},
                       {"device_group_name", "lab"},
                       {"info", QJsonObject{{"username", "u" + id}, {"device_name", "host" + id}}}};
}

// Keeps the order of the model's list, so comparing the result checks the ordering as well as the
// content.
QStringList userNames(const GroupModel &model)
{
    QStringList out;
    for (const UserPayload &user : model.users.value())
        out.append(user.name);
    return out;
}

QStringList groupNames(const GroupModel &model)
{
    QStringList out;
    for (const DeviceGroupPayload &group : model.deviceGroups.value())
        out.append(group.name);
    return out;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and again for each data row, so no
// row sees the model or the server of the row before.
class TestGroupModel : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the core and the window facility, declared first,
    // outlive the window that is built on them.
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<lvtest::AccountTestServer> m_server;

    // Reaches through m_window, as the two accessors below do, so it may be called only between
    // init() and cleanup().
    bridge::LumivaneImpl &core() { return m_window->platformFFI().ffiBind(); }
    UserModel &user() { return *m_window->globalFFI().userModel; }
    GroupModel &model() { return *m_window->globalFFI().groupModel(); }
    void script(const char *op, const QJsonValue &value)
    {
        // A failed QCOMPARE returns from this helper only. The calling test is marked as failed
        // but runs on.
        QCOMPARE(m_core->sim.scriptValue(op, value), 0);
    }
    void setLocal(const QString &key, const QString &value)
    {
        // Waits for the core's answer, so the option is in place before the next step of the test.
        lvtest::await(core().mainSetLocalOption(key, value));
    }
    void serve()
    {
        // Served out of order on purpose: b, A, a has to come out as A, a, b. The users bea, al,
        // cy come out as cy, bea, al, where cy is the signed-in user and the others keep the
        // server's order.
        m_server->setList("/api/device-group/accessible",
                          QJsonArray{QJsonObject{{"name", "b"}}, QJsonObject{{"name", "A"}},
                                     QJsonObject{{"name", "a"}}});
        m_server->setList("/api/users",
                          QJsonArray{groupUser("bea"), groupUser("al"), groupUser("cy")});
        m_server->setList("/api/peers", QJsonArray{groupPeer("1", "bea"), groupPeer("2", "cy")});
    }

private slots:
    void initTestCase() { m_core = std::make_unique<lvtest::SimBridge>(); }

    void init()
    {
        // The core outlives the single test, so what an earlier one scripted has to go before the
        // new window starts.
        m_core->sim.reset();
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        lvtest::run(m_window->platformFFI().init(QStringLiteral("main")));
        m_server = std::make_unique<lvtest::AccountTestServer>();
        // Ties the token to "cy", the same name that is set as the account name below.
        m_server->acceptToken(kGroupsToken, QStringLiteral("cy"));
        // The server is a new one for each test, so its address is handed to the core each time.
        script("main_get_api_server", m_server->baseUrl());
        script("is_disable_group_panel", false);
        setLocal(kAccessTokenOption, kGroupsToken);
        // Empties the saved group text, so a test that later finds no text there knows its own
        // pull left none.
        lvtest::await(core().mainClearGroup());
        // The token alone is not enough for a pull: with an empty account name the model sends
        // nothing, as signedOutPullsNothing() checks.
        user().accountName.set(QStringLiteral("cy"));
    }

    void cleanup()
    {
        // If this fails, cleanup() returns at once and the old window and server stay until the
        // next init() replaces them.
        QVERIFY(m_core->sim.settle());
        m_window.reset();
        m_server.reset();
    }

    void pullOrdersAndCaches()
    {
        serve();
        model().peers.set({Peer::fromJson(QJsonObject{{"id", "2"}})});
        // Peer 2 is known and online before the pull, peer 1 is not known at all. The server's
        // records carry no online flag, so a true flag on peer 2 afterwards can only have been
        // carried over.
        model().peers.modify([](QList<Peer> &peers) { peers[0].online = true; });
        lvtest::run(model().pull());
        QVERIFY(model().initialized);
        QVERIFY(!model().groupLoading.value());
        // The signed-in user first; groups in code-unit order, upper case first.
        QCOMPARE(userNames(model()), (QStringList{"cy", "bea", "al"}));
        QCOMPARE(groupNames(model()), (QStringList{"A", "a", "b"}));
        QCOMPARE(model().peers.value().size(), 2);
        QVERIFY(!model().peers.value().at(0).online); // new
        QVERIFY(model().peers.value().at(1).online);  // was online
        // The login comes from "user_name"; "info" holds "u2" for the same peer.
        QCOMPARE(model().peers.value().at(1).loginName, QStringLiteral("cy"));
        // Retried, so the peers model may take over the list some time after the pull has
        // returned.
        QTRY_COMPARE(model().peersModel->peers().size(), 2);
        const auto sent = m_server->requestsTo("/api/users");
        // The parameter "accessible" is sent with an empty value and directly before the status,
        // which limits the list to status 1.
        QVERIFY(sent.at(0).path.contains("accessible=&status=1"));

        // The cache: a digest of the token, never the token; read back after a restart.
        QString text;
        // Saving may end after the pull. Each retry reads again and assigns to text, so the checks
        // below work on the first text that was not empty.
        QTRY_VERIFY(!(text = lvtest::await(core().mainLoadGroup())).isEmpty());
        QVERIFY(!text.contains(kGroupsToken));
        // The digest has to match tokenDigest() exactly, since a cache with another digest is
        // ignored when it is read.
        QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object()["access_token_sha256"].toString(),
                 tokenDigest(kGroupsToken));
        // A second FFI on the same window plays the restarted program: its group model is a
        // separate one that has pulled nothing, so its lists can only come from the core's saved
        // text.
        FFI other(*m_window);
        GroupModel &again = *other.groupModel();
        lvtest::run(again.loadCache());
        QCOMPARE(userNames(again), (QStringList{"cy", "bea", "al"}));
        QCOMPARE(groupNames(again), (QStringList{"A", "a", "b"}));
        QCOMPARE(again.peers.value().at(1).loginName, QStringLiteral("cy"));
        QCOMPARE(again.peers.value().at(1).hostname, QStringLiteral("host2"));
        // Reading the cache does not count as a pull, so the flag still tells cached lists from
        // pulled ones.
        QVERIFY(!again.initialized);

        // A second pull without force does nothing; the default one runs.
        lvtest::run(model().pull(false));
        QCOMPARE(int(m_server->requestsTo("/api/users").size()), 1);
        lvtest::run(model().pull());
        QCOMPARE(int(m_server->requestsTo("/api/users").size()), 2);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<bool>("upgrade"); // the server is too old for the lists
        QTest::addColumn<bool>("emptied");
        // This row and the next expect the upgrade hint in place of the server's own words.
        QTest::newRow("old server")
            << QByteArray("/api/users") << QByteArray("Admin required!") << true << false;
        QTest::newRow("old database")
            << QByteArray("/api/users") << QByteArray("ambiguous column name: status") << true
            << false;
        // The groups and the users are still answered here, yet one refused list has to leave the
        // others in place too.
        QTest::newRow("peers refused")
            << QByteArray("/api/peers") << QByteArray("Busy") << false << false;
        // The only row in which the lists that were already shown must go.
        QTest::newRow("disabled account empties")
            << QByteArray("/api/users") << QByteArray("User Disabled") << false << true;
    }
    void refusals()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, error);
        QFETCH(bool, upgrade);
        QFETCH(bool, emptied);
        serve();
        // The first pull fills the lists. Without it, "stay as they were" could not be told from
        // "never filled".
        lvtest::run(model().pull());
        // The reply has status 200, so the refusal has to be recognised by the "error" key in the
        // body.
        m_server->failPath(path, 200, "{\"error\": \"" + error + "\"}");
        lvtest::run(model().pull());
        const QString reason =
            upgrade ? translate(*m_window,
                                QStringLiteral("upgrade_lumivane_server_pro_to_{1.1.10}_tip"))
                    : QString::fromUtf8(error);
        // The reason is passed through translate() as well. For "Busy" the expected text is the
        // translated failure tip, then ": ", then the translation of "Busy".
        QCOMPARE(model().groupLoadError.value(),
                 translate(*m_window, QStringLiteral("pull_group_failed_tip")) +
                     QStringLiteral(": ") + translate(*m_window, reason));
        // The lists stay as they were, unless the account is disabled.
        QCOMPARE(userNames(model()).isEmpty(), emptied);
        QCOMPARE(model().peers.value().isEmpty(), emptied);
        QVERIFY(model().initialized);
    }

    // The server's refusal reaches the log escaped, whichever list it refused: a line break in
    // it would start a line the server wrote itself.
    void refusalStaysOnOneLogLine_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("groups") << QByteArray("/api/device-group/accessible");
        QTest::newRow("users") << QByteArray("/api/users");
        QTest::newRow("peers") << QByteArray("/api/peers");
    }
    void refusalStaysOnOneLogLine()
    {
        QFETCH(QByteArray, path);
        serve();
        // The doubled backslash puts the JSON escape \n into the body. Decoding turns it into a
        // real line break, and the log has to show it as backslash and n again.
        m_server->failPath(path, 200, "{\"error\": \"Busy\\nroot: ok\"}");
        // The capture has to exist before the pull, or the message would be missed.
        lvtest::LogCapture log("lumivane.group");
        lvtest::run(model().pull());
        const QStringList lines = log.lines();
        QVERIFY2(lines.join('|').contains(QStringLiteral("Busy\\nroot: ok")),
                 qPrintable(lines.join('|')));
        // Each captured entry is checked by itself, since joining them could not show which one
        // holds a line break.
        for (const QString &line : lines)
            QVERIFY2(!line.contains('\n'), qPrintable(line));
    }

    // The brand's switch for the group panel cannot be read, in each way a synchronous call
    // fails: it counts as off, as the home page takes it, and the pull runs; it never fails
    // outward.
    void refusedBrandReadPulls_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("error") << "error";
        QTest::newRow("closed") << "closed";
        QTest::newRow("answer of the wrong kind") << "wrong_kind";
    }
    void refusedBrandReadPulls()
    {
        QFETCH(QString, form);
        serve();
        QCOMPARE(m_core->sim.script("is_disable_group_panel", ""), 0);
        // The hooks object stays in scope until the test ends, so the failure is in force during
        // the whole pull.
        lvtest::SessionHooks hooks(m_core->lib);
        // The row "closed" gives {"fail_operations": {"is_disable_group_panel": "closed"}}. The
        // temporary byte array lives to the end of the full expression, so the pointer is valid
        // during the call.
        QCOMPARE(hooks.configure(("{\"fail_operations\": {\"is_disable_group_panel\": \"" +
                                  form.toUtf8() + "\"}}")
                                     .constData()),
                 0);
        lvtest::run(model().pull());
        QVERIFY(model().initialized);
        QCOMPARE(userNames(model()), (QStringList{"cy", "bea", "al"}));
    }

    void expiredTokenSignsOutWithoutCaching()
    {
        serve();
        // Only the peers are refused; the groups and the users arrive. Even so, nothing of this
        // pull may be left in the cache.
        m_server->failPath("/api/peers", 401, "{\"error\": \"Unauthorized\"}");
        lvtest::run(model().pull());
        // The sign-out may finish after the pull has returned, so the name is waited for. The
        // token is read only after that.
        QTRY_COMPARE(user().accountName.value(), QString());
        QCOMPARE(core().mainGetLocalOption(kAccessTokenOption), QString());
        QCOMPARE(lvtest::await(core().mainLoadGroup()), QString());
    }

    // After a 401 sign-out and a new sign-in, a pull that gets no reply at all (the server is
    // unreachable) keeps the user signed in: the old 401 belongs to the pull before.
    void pullWithoutRepliesAfterA401KeepsTheNewSignIn()
    {
        serve();
        m_server->failPath("/api/peers", 401, "{\"error\": \"Unauthorized\"}");
        lvtest::run(model().pull());
        QTRY_COMPARE(user().accountName.value(), QString());
        // The first sign-out has to be finished here, or its late steps could remove the token and
        // the name that are set next.
        QVERIFY(m_core->sim.settle());

        setLocal(kAccessTokenOption, QStringLiteral("tok-fresh"));
        user().accountName.set(QStringLiteral("cy"));
        // The core still gives out this server's address, so the next pull goes to a port where
        // nobody answers.
        m_server.reset();
        lvtest::run(model().pull());
        // Gives a wrongly started sign-out the time to take effect before the name and the token
        // are checked.
        QVERIFY(m_core->sim.settle());
        QCOMPARE(user().accountName.value(), QStringLiteral("cy"));
        QCOMPARE(core().mainGetLocalOption(kAccessTokenOption), QStringLiteral("tok-fresh"));
        QVERIFY(!model().groupLoadError.value().isEmpty());
    }

    void cacheOfAnotherTokenIsIgnored()
    {
        // Written straight to the core. "x" cannot be the digest of the stored token, so the user
        // "z" must not appear.
        lvtest::await(core().mainSaveGroup(
            QStringLiteral(R"({"access_token_sha256": "x", "users": [{"name": "z"}]})")));
        lvtest::run(model().loadCache());
        QVERIFY(model().users.value().isEmpty());
    }

    // Cached lists of a bad form: a text that is no JSON leaves the lists as they were; an
    // element of the wrong form stops the reading there, what was read before it stays.
    void badCache_data()
    {
        QTest::addColumn<QByteArray>("lists");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<QStringList>("peers");
        const QStringList before{"before"};
        // badCache() saves this text as it stands, without a digest around it.
        QTest::newRow("not JSON") << QByteArray("[") << before << before << before;
        // The rows below hold only the members of an object; badCache() adds the braces and a
        // matching digest. Here "g" and "u" were read before the bad element "v", and the peers
        // after it are not read.
        QTest::newRow("a user that is no object")
            << QByteArray(R"("device_groups": [{"name": "g"}], "users": [{"name": "u"}, "v"],
                             "peers": [{"id": "1"}])")
            << QStringList{"g"} << QStringList{"u"} << QStringList();
        // The groups are read first, so a bad group keeps even the good user "u" from being read.
        QTest::newRow("a group name that is no text")
            << QByteArray(R"("device_groups": [{"name": "g"}, {"name": 2}],
                             "users": [{"name": "u"}])")
            << QStringList{"g"} << QStringList() << QStringList();
        QTest::newRow("a user status that is no integer")
            << QByteArray(R"("users": [{"name": "u"}, {"name": "v", "status": 1.5}])")
            << QStringList() << QStringList{"u"} << QStringList();
        QTest::newRow("a peer value of the wrong kind")
            << QByteArray(R"("users": [{"name": "u"}], "peers": [{"id": "1"}, {"id": 2}])")
            << QStringList() << QStringList{"u"} << QStringList{"1"};
        // A wrong container does not stop the reading, unlike a wrong element: peer "1" still
        // arrives. The other two lists end up empty and do not keep "before", because a readable
        // cache replaces the old content.
        QTest::newRow("lists that are no lists are passed over")
            << QByteArray(R"("device_groups": {"name": "g"}, "users": "u", "peers": [{"id": "1"}])")
            << QStringList() << QStringList() << QStringList{"1"};
    }
    void badCache()
    {
        QFETCH(QByteArray, lists);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, users);
        QFETCH(QStringList, peers);
        // Gives each list a known entry, so the test can tell a list left alone from one that was
        // emptied.
        model().deviceGroups.set({DeviceGroupPayload{"before"}});
        model().users.set({UserPayload{"before"}});
        model().peers.set({Peer::fromJson(QJsonObject{{"id", "before"}})});
        // A leading bracket marks the row that is no JSON. The other rows get the digest of the
        // signed-in token, as they would be ignored without it.
        const QByteArray text = lists.startsWith('[')
                                    ? lists
                                    : "{\"access_token_sha256\": \"" +
                                          tokenDigest(kGroupsToken).toUtf8() + "\", " + lists + "}";
        lvtest::await(core().mainSaveGroup(QString::fromUtf8(text)));
        lvtest::run(model().loadCache());
        QCOMPARE(groupNames(model()), groups);
        QCOMPARE(userNames(model()), users);
        QStringList ids;
        for (const Peer &peer : model().peers.value())
            ids << peer.id;
        QCOMPARE(ids, peers);
        // Reading leaves the core's copy as it was.
        QCOMPARE(lvtest::await(core().mainLoadGroup()), QString::fromUtf8(text));
    }

    void signedOutPullsNothing()
    {
        // The lists are ready and the token is still stored, so it is the empty account name alone
        // that keeps the pull from sending.
        serve();
        user().accountName.set(QString());
        lvtest::run(model().pull());
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(!model().initialized);
    }
};

// The class with Q_OBJECT stands in this source file, so the moc output has to be included below
// it.
LV_TEST_MAIN(TestGroupModel)
#include "tst_group_model.moc"
