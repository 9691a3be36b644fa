// The signed-in user against a loopback account server, over both HTTP routes (Qt's client and
// the core's): refresh, sign-out on 401 and 400, sign-in replies and failures, the identity
// providers and the paged pulls of lists.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/accounts/account_http.h"
#include "models/accounts/kavs.h"
#include "models/accounts/user_model.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "support/account_test_server.h"
#include "support/coro_test.h"
#include "support/recording_prompts.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace lv;

namespace {

// Runs the user model, its sign-in and the paged list pulls against a loopback account server and
// checks both the resulting state and the requests that arrived. One window and one simulated core
// serve the whole class, while init() gives each test a new server and puts the options, the
// counters and the user back to a signed-out start. The address books and groups are replaced by
// counters, so a test sees how often they would be pulled or reset without running them. Tests
// with a viaCore column repeat each case on both HTTP routes, which this option switches.
const QString kViaCoreOption = QStringLiteral("enable-vellum-http-on-core");

// The records are r0 to r(count - 1), so with 250 of them the last one is r249. Distinct values
// keep mergeRecord() from folding two into one.
QJsonArray numberedRecords(const char *key, int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(QJsonObject{{QLatin1String(key), QStringLiteral("r%1").arg(i)}});
    return out;
}

} // namespace

// The window is built once in initTestCase(), so state of the user model lasts from test to test
// unless init() clears it.
class TestUserModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<lvtest::AccountTestServer> m_server;
    // Shared with the window's FFI, which is given the same object, so the tests can read the
    // calls it recorded.
    std::shared_ptr<lvtest::RecordingPrompts> m_prompts;
    // Counts the books and the groups together, so one refresh that pulls both adds 2.
    int m_pulls = 0;
    // Counts the resets of the books and the groups in the same way: clearing both gives 2.
    int m_resets = 0;

    bridge::LumivaneImpl &core() { return m_window->platformFFI().ffiBind(); }
    UserModel &user() { return *m_window->globalFFI().userModel; }
    void script(const char *op, const QJsonValue &value)
    {
        // The answer is wrapped in an object: false becomes {"value": false}. A failed comparison
        // leaves only this helper, not the calling test.
        QCOMPARE(m_core->sim.script(
                     op, QJsonDocument(QJsonObject{{"value", value}}).toJson().constData()),
                 0);
    }
    void setLocal(const QString &key, const QString &value)
    {
        // Waited for, so the next read or request already finds the new value.
        lvtest::await(core().mainSetLocalOption(key, value));
    }
    QString local(const QString &key) { return core().mainGetLocalOption(key); }
    // Has to be called before the other columns are added, because the rows give the route as
    // their first value.
    void addRoute() { QTest::addColumn<bool>("viaCore"); }
    void useRoute()
    {
        QFETCH(bool, viaCore);
        // "Y" sends requests through the core. An empty value leaves them with Qt's client.
        setLocal(kViaCoreOption, viaCore ? QStringLiteral("Y") : QString());
    }

    // A static coroutine with a plain pointer keeps nothing of the calling lambda in its frame, so
    // it does not depend on how long that lambda lives.
    static QCoro::Task<void> countPull(int *counter)
    {
        ++*counter;
        co_return;
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        lvtest::run(m_window->platformFFI().init(QStringLiteral("main")));
        // The recorder is installed before any test runs, so toasts of a sign-in end up in its
        // list.
        m_prompts = std::make_shared<lvtest::RecordingPrompts>();
        m_window->globalFFI().setPrompts(m_prompts);
        // These callbacks take the place of the real books and groups for the whole class; init()
        // only sets their counters back.
        UserModel::AccountLinkedModels &linked = user().linkedModels();
        linked.pullAddressBooks = [this] {
            return countPull(&m_pulls);
        };
        linked.pullGroups = [this] {
            return countPull(&m_pulls);
        };
        linked.resetAddressBooks = [this] {
            return countPull(&m_resets);
        };
        linked.resetGroups = [this] {
            return countPull(&m_resets);
        };
    }

    void init()
    {
        // Drops what the test before had scripted, such as a broken server address; the answers
        // needed are scripted again below.
        m_core->sim.reset();
        m_server = std::make_unique<lvtest::AccountTestServer>();
        // The user record has more than a sign-in needs, so the tests can check the display name,
        // the avatar and the admin flag after a refresh.
        m_server->addAccount(QStringLiteral("ann"), {QStringLiteral("pw-ann"),
                                                     QJsonObject{{"name", "ann"},
                                                                 {"display_name", "Ann A."},
                                                                 {"avatar", "ann.png"},
                                                                 {"is_admin", true}},
                                                     lvtest::AccountTestServer::SecondStep::none,
                                                     {}});
        // Lets a test start as signed in by storing this token, without going through the sign-in.
        m_server->acceptToken(QStringLiteral("tok-valid"), QStringLiteral("ann"));
        script("is_disable_account", false);
        script("main_get_api_server", m_server->baseUrl());
        // The token and the stored user go together: a user left from the test before could
        // otherwise be shown for a new token.
        setLocal(kAccessTokenOption, QString());
        setLocal(kUserInfoOption, QString());
        m_prompts->calls.clear();
        m_pulls = 0;
        m_resets = 0;
        // With false the linked books and groups are left alone. The counters are already at 0
        // here, and the rows that expect no reset would fail if this call added to them.
        lvtest::run(user().reset(false));
        // Set by hand, so the flag cannot carry over from a test that showed ann, who is an admin.
        user().accountIsAdmin.set(false);
    }

    void cleanupTestCase()
    {
        // The window goes here and not with the object; the core, a member declared before it, is
        // still alive at that point.
        m_server.reset();
        m_window.reset();
    }

    void refresh_data()
    {
        addRoute();
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("forcedStatus"); // 0: the server answers by the token
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("keepsToken");
        QTest::addColumn<int>("resets");
        // Each case is added twice, with the route in its name, so a failure shows which client
        // was in use.
        for (const bool viaCore : {false, true}) {
            const char *route = viaCore ? " (through the core)" : "";
            // Without a token no request goes out, but refresh() still expects both linked pulls.
            QTest::addRow("signed out sends nothing%s", route)
                << viaCore << "" << 0 << 0 << "" << true << 0;
            QTest::addRow("a valid token shows the server's user%s", route)
                << viaCore << "tok-valid" << 0 << 1 << "ann" << true << 0;
            // The server does not know this token and refuses it with 401 by itself, so nothing is
            // forced.
            QTest::addRow("401 signs out and clears the books%s", route)
                << viaCore << "tok-expired" << 0 << 1 << "" << false << 2;
            // Both 400 and 401 remove the token. They differ in the last column: only 401 resets
            // the books and the groups.
            QTest::addRow("400 signs out and keeps the books%s", route)
                << viaCore << "tok-valid" << 400 << 1 << "" << false << 0;
            // The "error" key in a 200 reply does not sign out; the user stored before the refresh
            // is shown instead.
            QTest::addRow("an error reply keeps the stored user%s", route)
                << viaCore << "tok-valid" << 200 << 1 << "stored" << true << 0;
        }
    }
    void refresh()
    {
        useRoute();
        QFETCH(QString, token);
        QFETCH(int, forcedStatus);
        QFETCH(int, requests);
        QFETCH(QString, name);
        QFETCH(bool, keepsToken);
        QFETCH(int, resets);
        setLocal(kAccessTokenOption, token);
        // A stored user exists only along with a token, so the signed-out row must end with an
        // empty name.
        if (!token.isEmpty())
            setLocal(kUserInfoOption, QStringLiteral(R"({"name":"stored","display_name":"S"})"));
        // Status 200 stands for a reply whose body reports an error. The other forced status is
        // answered with an empty object.
        if (forcedStatus)
            m_server->failPath("/api/currentUser", forcedStatus,
                               forcedStatus == 200 ? "{\"error\": \"busy\"}" : "{}");

        lvtest::run(user().refreshCurrentUser());
        // A sign-out runs on its own after the reply.
        QTRY_COMPARE(user().accountName.value(), name);
        QTRY_COMPARE(m_resets, resets);
        QCOMPARE(int(m_server->requestsTo("/api/currentUser").size()), requests);
        QCOMPARE(m_pulls, 2); // the books and the groups, once each
        // The token may be empty for two reasons. Signed out, it was empty from the start; after
        // 401 or 400 it was removed. For "tok-valid" without a forced 400 both parts are false, so
        // it must still be there.
        QCOMPARE(local(kAccessTokenOption).isEmpty(), !keepsToken || token.isEmpty());
        // The stored user has to go with the token, or a later start could show a user who is
        // signed out.
        if (!keepsToken)
            QCOMPARE(local(kUserInfoOption), QString());
        if (name == QLatin1String("ann")) {
            QCOMPARE(user().accountDisplayName.value(), QStringLiteral("Ann A."));
            QCOMPARE(user().accountAvatar.value(), QStringLiteral("ann.png"));
            QVERIFY(user().accountIsAdmin.value());
            // The saved form leaves the admin flag out. It is waited for, as saving may end after
            // the refresh.
            QTRY_COMPARE(
                local(kUserInfoOption),
                QStringLiteral(
                    R"({"name":"ann","display_name":"Ann A.","avatar":"ann.png","status":1})"));
            const lvtest::HttpTestRequest sent = m_server->requestsTo("/api/currentUser").first();
            QCOMPARE(sent.headers.value("authorization"), QByteArray("Bearer tok-valid"));
            QCOMPARE(sent.headers.value("content-type"), QByteArray("application/json"));
            const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
            // keys() comes back sorted, and the full comparison also shows that nothing else is
            // sent.
            QCOMPARE(body.keys(), (QStringList{"id", "uuid"}));
        }
        // Refusals by the server are not request errors: the text stays empty even after 401, 400
        // and an error reply.
        QVERIFY(user().requestError.value().isEmpty());
    }

    // The brand's switch for accounts cannot be read, in each way a synchronous call fails: it
    // counts as off, as the home page takes it, and the signed-in user is refreshed.
    void refusedBrandReadRefreshes_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("error") << "error";
        QTest::newRow("closed") << "closed";
        QTest::newRow("answer of the wrong kind") << "wrong_kind";
    }
    void refusedBrandReadRefreshes()
    {
        QFETCH(QString, form);
        setLocal(kAccessTokenOption, QStringLiteral("tok-valid"));
        QCOMPARE(m_core->sim.script("is_disable_account", ""), 0);
        // Lives until the test ends, so the read fails during the whole refresh.
        lvtest::SessionHooks hooks(m_core->lib);
        // Each row names one form, for example {"fail_operations": {"is_disable_account":
        // "error"}}.
        QCOMPARE(hooks.configure(
                     ("{\"fail_operations\": {\"is_disable_account\": \"" + form.toUtf8() + "\"}}")
                         .constData()),
                 0);
        lvtest::run(user().refreshCurrentUser());
        QCOMPARE(user().accountName.value(), QStringLiteral("ann"));
        // The request is proof that the unreadable switch did not stop the refresh.
        QCOMPARE(int(m_server->requestsTo("/api/currentUser").size()), 1);
    }

    void refreshTransportFailure()
    {
        // Nothing is expected to listen on port 1 of the loopback address, so the request fails
        // without any reply.
        script("main_get_api_server", QStringLiteral("http://127.0.0.1:1"));
        setLocal(kAccessTokenOption, QStringLiteral("tok-valid"));
        lvtest::run(user().refreshCurrentUser(), 20000);
        QVERIFY(!user().requestError.value().isEmpty());
        // The books and the groups are pulled even though the user could not be refreshed.
        QCOMPARE(m_pulls, 2);
        // Only a reply can sign the user out; a failed connection leaves the token in place.
        QCOMPARE(local(kAccessTokenOption), QStringLiteral("tok-valid"));
        // The next refresh clears the error first.
        script("main_get_api_server", m_server->baseUrl());
        lvtest::run(user().refreshCurrentUser());
        QVERIFY(user().requestError.value().isEmpty());
        QCOMPARE(user().accountName.value(), QStringLiteral("ann"));
    }

    void twoRefreshesSendOne()
    {
        setLocal(kAccessTokenOption, QStringLiteral("tok-valid"));
        auto first = user().refreshCurrentUser();
        // Called before the first refresh has been awaited, so it meets one that is still under
        // way.
        auto second = user().refreshCurrentUser();
        // Both tasks are run to their end, so the counts below are final. They are moved in
        // because a task cannot be copied.
        lvtest::run(std::move(first));
        lvtest::run(std::move(second));
        QCOMPARE(int(m_server->requestsTo("/api/currentUser").size()), 1);
        // Only the refresh that sent pulls the other models.
        QCOMPARE(m_pulls, 2);
    }

    void login_data()
    {
        addRoute();
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");      // forced, 0 none
        QTest::addColumn<QByteArray>("body"); // forced
        QTest::addColumn<int>("refusedWith"); // -1 accepted, -2 undecodable, else the status
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("toast");
        for (const bool viaCore : {false, true}) {
            const char *route = viaCore ? " (through the core)" : "";
            QTest::addRow("right password%s", route)
                << viaCore << "pw-ann" << 0 << QByteArray() << -1 << ""
                << "";
            // The server answers this one itself; the status and the text of its refusal both have
            // to reach the caller.
            QTest::addRow("wrong password%s", route)
                << viaCore << "nope" << 0 << QByteArray() << 401 << "Wrong credentials"
                << "";
            // The HTTP status was fine, so the exception carries 0 and not 200.
            QTest::addRow("error in a 200 reply%s", route)
                << viaCore << "pw-ann" << 200 << QByteArray("{\"error\": \"Locked\"}") << 0
                << "Locked"
                << "";
            // A reply that does not decode throws the other exception type. The toast gives the
            // status, here 502, and not the body.
            QTest::addRow("not JSON with 502%s", route)
                << viaCore << "pw-ann" << 502 << QByteArray("gateway") << -2 << ""
                << "HTTP 502";
            // The exception is the same as above, but 200 says nothing about the failure, so no
            // toast appears.
            QTest::addRow("not JSON with 200%s", route)
                << viaCore << "pw-ann" << 200 << QByteArray("gateway") << -2 << ""
                << "";
        }
    }
    void login()
    {
        useRoute();
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, refusedWith);
        QFETCH(QString, error);
        QFETCH(QString, toast);
        // A forced reply hides the account; without one the server checks the password against
        // pw-ann.
        if (status)
            m_server->failPath("/api/login", status, body);
        LoginRequest request;
        request.username = QStringLiteral("ann");
        request.password = password;
        request.id = QStringLiteral("111");
        request.uuid = QStringLiteral("uu");
        request.type = QStringLiteral("account");
        try {
            const LoginResponse reply = lvtest::run(user().login(request));
            // A sign-in that returns although the row expects a refusal fails here; the two
            // handlers below check the same column for their own kind.
            QCOMPARE(refusedWith, -1);
            QCOMPARE(reply.type, std::optional<QString>("access_token"));
            // The token must be the one the server issued last, not one that was accepted from the
            // start.
            QCOMPARE(reply.accessToken, std::optional<QString>(m_server->issuedTokens().last()));
            // The user is shown; the token is the dialogs' to store.
            QCOMPARE(user().accountName.value(), QStringLiteral("ann"));
            QCOMPARE(local(kAccessTokenOption), QString());
        } catch (const RequestException &e) {
            QCOMPARE(e.statusCode(), refusedWith);
            QCOMPARE(e.error(), error);
        } catch (const AccountRequestError &) {
            QCOMPARE(refusedWith, -2);
        }
        // Other prompts may be recorded too, so only the toasts are picked out. An empty column
        // means that none may appear.
        QStringList toasts;
        for (const auto &call : m_prompts->calls)
            if (call.kind == QLatin1String("toast"))
                toasts << call.text;
        QCOMPARE(toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
        const lvtest::HttpTestRequest sent = m_server->requestsTo("/api/login").first();
        // An absent header reads as an empty value: signing in must not send a token.
        QCOMPARE(sent.headers.value("authorization"), QByteArray());
        // The request above holds no device info, so login() has to add it, and as an object.
        QVERIFY(QJsonDocument::fromJson(sent.body).object().value("deviceInfo").isObject());
    }

    void providers_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QStringList>("names");
        // The entries "oidc/a" and "oidc/b" stand on both sides of the common list, and neither
        // appears in the result.
        QTest::newRow("common list wins wherever it stands")
            << ""
            << QJsonDocument(QJsonArray{"oidc/a",
                                        R"(common-oidc/[{"name":"Okta","icon":"<svg/>"}])",
                                        "oidc/b"})
                   .toJson()
            << QStringList{"Okta"};
        // The part after "oidc/" is the provider's name. "account" has no such prefix and is
        // dropped.
        QTest::newRow("oidc entries in order, others skipped")
            << "" << QByteArray(R"(["oidc/github", "account", "oidc/gitlab"])")
            << QStringList{"github", "gitlab"};
        // Valid JSON of another shape gives an empty result, not an exception.
        QTest::newRow("not a list gives none") << "" << QByteArray(R"({"a": 1})") << QStringList();
        QTest::newRow("white space address asks nothing")
            << "   " << QByteArray(R"(["oidc/github"])") << QStringList();
    }
    void providers()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, options);
        QFETCH(QStringList, names);
        // Although named for failures, the call serves any fixed reply, here with status 200.
        m_server->failPath("/api/login-options", 200, options);
        // An empty column keeps the loopback address that init() has scripted.
        if (!address.isEmpty())
            script("main_get_api_server", address);
        const QList<QJsonObject> got = lvtest::run(UserModel::queryOidcLoginOptions(*m_window));
        QStringList gotNames;
        for (const QJsonObject &p : got)
            gotNames << p.value("name").toString();
        QCOMPARE(gotNames, names);
        // A request must have arrived exactly when the row gave no address of its own; for white
        // space none may be sent.
        QCOMPARE(m_server->requestsTo("/api/login-options").isEmpty(), !address.isEmpty());
    }

    void paging_data()
    {
        addRoute();
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("requests");
        for (const bool viaCore : {false, true}) {
            const char *route = viaCore ? " (through the core)" : "";
            // Pages hold 100 records, so 250 come as 100, 100 and 50.
            QTest::addRow("250 peers in three pages%s", route)
                << viaCore << QByteArray("/api/peers") << int(HttpMethod::get) << 250 << 3;
            // An exact multiple: after two full pages the total is reached, and no empty third
            // page may be asked for.
            QTest::addRow("200 users in two pages%s", route)
                << viaCore << QByteArray("/api/users") << int(HttpMethod::get) << 200 << 2;
            // 120 records take two pages, this time with POST.
            QTest::addRow("posted book list%s", route)
                << viaCore << QByteArray("/api/ab/shared/profiles") << int(HttpMethod::post) << 120
                << 2;
        }
    }
    void paging()
    {
        useRoute();
        QFETCH(QByteArray, path);
        QFETCH(int, method);
        QFETCH(int, total);
        QFETCH(int, requests);
        m_server->setList(path, numberedRecords("name", total));
        setLocal(kAccessTokenOption, QStringLiteral("tok-valid"));
        QList<DeviceGroupPayload> records;
        QList<int> statuses;
        PagedPull pull;
        // The query already in the address has to be replaced: the paths checked below no longer
        // contain "ignored=1".
        pull.url = QUrl(m_server->baseUrl() + QString::fromUtf8(path) + "?ignored=1");
        pull.method = HttpMethod(method);
        // These parameters go after the page number and the page size, in the order given here.
        pull.query = {{"accessible", ""}, {"status", "1"}};
        // Both callbacks hold references to local variables, which works because the pull is
        // awaited before the function returns.
        pull.take = [&](const QJsonObject &record) {
            mergeRecord(records, DeviceGroupPayload::fromJson(record),
                        [](const DeviceGroupPayload &g) { return g.name; });
        };
        pull.onStatus = [&](int status) {
            statuses << status;
        };
        lvtest::run(pullPages(*m_window, pull));
        // Records merge by name, so the count matches only if every record arrived; a page fetched
        // twice in place of another would leave it short.
        QCOMPARE(int(records.size()), total);
        QCOMPARE(records.last().name, QStringLiteral("r%1").arg(total - 1));
        const auto sent = m_server->requestsTo(path);
        QCOMPARE(int(sent.size()), requests);
        // The callback runs once for each page, so three pages give 200 three times.
        QCOMPARE(statuses, QList<int>(requests, 200));
        QCOMPARE(sent.first().path, path + "?current=1&pageSize=100&accessible=&status=1");
        // The last page has the number of requests made, 3 for 250 records, with the same size and
        // parameters as the first.
        QCOMPARE(sent.last().path, path + "?current=" + QByteArray::number(requests) +
                                       "&pageSize=100&accessible=&status=1");
        QCOMPARE(sent.first().method,
                 method == int(HttpMethod::get) ? QByteArray("GET") : QByteArray("POST"));
        QCOMPARE(sent.first().headers.value("authorization"), QByteArray("Bearer tok-valid"));
        // The parameters stay in the address even for POST, so the body is empty and its length is
        // sent as 0.
        if (method == int(HttpMethod::post))
            QCOMPARE(sent.first().headers.value("content-length"), QByteArray("0"));
    }

    void pagingFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: success without records
        // Without a total and data the pull ends quietly, as if the list were empty.
        QTest::newRow("{} ends after page one") << 200 << QByteArray("{}") << "";
        QTest::newRow("error key") << 200 << QByteArray(R"({"error": "No right"})") << "No right";
        // With no error text in the body, the status alone has to make the pull fail.
        QTest::newRow("status without error") << 403 << QByteArray("{}") << "HTTP 403";
        QTest::newRow("short body with 502")
            << 502 << QByteArray("Bad gateway") << "HTTP 502, Bad gateway";
        // The total is fine but the element is a number; it must be refused before it reaches
        // take.
        QTest::newRow("record that is no object")
            << 200 << QByteArray(R"({"total": 1, "data": [1]})") << "a record";
        // A total given as text is not converted. The message starts with the quoted key.
        QTest::newRow("total as text")
            << 200 << QByteArray(R"({"total": "1", "data": []})") << "\"total\"";
    }
    void pagingFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        m_server->failPath("/api/device-group/accessible", status, body);
        PagedPull pull;
        pull.url = QUrl(m_server->baseUrl() + "/api/device-group/accessible");
        pull.method = HttpMethod::get;
        int taken = 0;
        pull.take = [&](const QJsonObject &) {
            ++taken;
        };
        try {
            lvtest::run(pullPages(*m_window, pull));
            QVERIFY2(error.isEmpty(), "the pull succeeded");
        } catch (const std::exception &e) {
            QVERIFY2(!error.isEmpty(), e.what());
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(error), e.what());
        }
        // Holds for each row: no record is handed over, whether the pull failed or the list was
        // empty.
        QCOMPARE(taken, 0);
        // A failed page is neither repeated nor followed by the next one.
        QCOMPARE(int(m_server->requestsTo("/api/device-group/accessible").size()), 1);
    }
};

LV_TEST_MAIN(TestUserModel)
#include "tst_user_model.moc"
