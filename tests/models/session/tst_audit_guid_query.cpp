// The audit GUID query against a loopback account server: when it asks at all, retries on empty
// answers and transport failures, stops on a refusal or a changed connection, and encodes the
// query values so that none can add a field of its own.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/session/audit_guid_query.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

using namespace lv;
using namespace std::chrono_literals;

namespace {

const QUuid kSession = QUuid::fromString(QStringLiteral("{1b7c2a10-5d3e-4f61-8a9b-0c1d2e3f4a5b}"));

// Quick waits: the order of the attempts matters here, not their spacing.
AuditGuidQueryOptions quickWaits()
{
    // fill changes the values and leaves the number of waits as the options define it.
    AuditGuidQueryOptions options;
    options.waits.fill(10ms);
    return options;
}

} // namespace

// The tests share one simulated bridge and one window, and init() puts both back to a state in
// which the query does ask. A test then changes what it needs, scripts the address of its own
// loopback server as the audit server, runs the query, and checks the requests the server saw and
// the GUIDs that guidsSet() finds recorded in the bridge.
class TestAuditGuidQuery : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;

    // Wraps the value in an object, so script("is_disable_account", true) hands over {"value":
    // true}. A failing QCOMPARE marks the test as failed but returns only from this helper, so the
    // calling test runs on.
    void script(const char *op, const QJsonValue &value)
    {
        QCOMPARE(m_core->sim.script(
                     op, QJsonDocument(QJsonObject{{"value", value}}).toJson().constData()),
                 0);
    }
    void setLocal(const QString &key, const QString &value)
    {
        lvtest::await(m_window->platformFFI().ffiBind().mainSetLocalOption(key, value));
    }
    // Picks element 1, the GUID, out of each recorded call and keeps the call order. Tests compare
    // the whole list, so a GUID handed over twice fails as well as a missing one.
    QStringList guidsSet() const
    {
        QStringList out;
        for (const QJsonValue &call : m_core->sim.allCalls("session_set_audit_guid"))
            out << call.toArray()[1].toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_window = std::make_unique<WindowContext>(m_facility, 1, QStringList());
        lvtest::run(m_window->platformFFI().init(QStringLiteral("remote")));
    }

    // Qt Test runs this before each test function and each data row, so an option or script
    // changed by one row does not reach the next. The reset comes first because the lines after it
    // build the new state. The audit server address is left to the tests, as it is known only once
    // their server exists.
    void init()
    {
        m_core->sim.reset();
        script("is_disable_account", false);
        script("session_get_audit_guid", QString());
        script("session_get_conn_session_id", QStringLiteral("777"));
        setLocal(QStringLiteral("allow-ask-for-note"), QStringLiteral("Y"));
        setLocal(QStringLiteral("access_token"), QStringLiteral("tok-123"));
    }

    void cleanupTestCase() { m_window.reset(); }

    // The mapping is not one to one: port forward and rdp share 2, and a missing session gives 0,
    // the same as remote desktop.
    void connTypeNumbers_data()
    {
        QTest::addColumn<int>("kind"); // -1: no session object
        QTest::addColumn<int>("number");
        QTest::newRow("remote desktop") << int(ConnType::defaultConn) << 0;
        QTest::newRow("file transfer") << int(ConnType::fileTransfer) << 1;
        QTest::newRow("port forward") << int(ConnType::portForward) << 2;
        QTest::newRow("rdp") << int(ConnType::rdp) << 2;
        QTest::newRow("camera view") << int(ConnType::viewCamera) << 3;
        QTest::newRow("terminal") << int(ConnType::terminal) << 4;
        QTest::newRow("no session object") << -1 << 0;
    }
    void connTypeNumbers()
    {
        QFETCH(int, kind);
        QFETCH(int, number);
        QCOMPARE(
            auditConnTypeNumber(kind < 0 ? std::nullopt : std::optional<ConnType>(ConnType(kind))),
            number);
    }

    // Each row: the server's answers in order, what the query then asks and hands to the core.
    void answers_data()
    {
        QTest::addColumn<QList<QByteArray>>("bodies");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("guids");
        QTest::newRow("null three times, then a GUID")
            << QList<QByteArray>{"null", "null", "null", "\"g-42\""}
            << QList<int>{200, 200, 200, 200} << 4 << QStringList{"g-42"};
        QTest::newRow("404 ends it at once")
            << QList<QByteArray>{"missing"} << QList<int>{404} << 1 << QStringList();
        // Not JSON, an object and an empty string, each with status 200: only a non-empty JSON
        // string ends the retries with a GUID, here on the fourth request.
        QTest::newRow("bodies that are not a GUID are retried")
            << QList<QByteArray>{"not json", "{\"guid\": \"x\"}", "\"\"", "\"g-7\""}
            << QList<int>{200, 200, 200, 200} << 4 << QStringList{"g-7"};
        // A seventh request would be answered too, so the count of 6 shows that the query itself
        // stops.
        QTest::newRow("six empty answers give up")
            << QList<QByteArray>(6, "null") << QList<int>(6, 200) << 6 << QStringList();
    }
    void answers()
    {
        QFETCH(QList<QByteArray>, bodies);
        QFETCH(QList<int>, statuses);
        QFETCH(int, requests);
        QFETCH(QStringList, guids);
        int served = 0;
        lvtest::HttpTestServer server([&](const lvtest::HttpTestRequest &) {
            // Requests beyond the list get the last answer again instead of an index out of range.
            // In the 404 row a second request would give min(1, 0) = 0, another 404, and show up
            // as a wrong count.
            const int i = std::min<int>(served++, int(bodies.size()) - 1);
            return lvtest::HttpTestReply{statuses[i], {}, bodies[i]};
        });
        script("session_get_audit_server_sync", server.baseUrl() + "/api/audit/conn/active");
        lvtest::run(queryAuditGuid(*m_window, kSession, QStringLiteral("123456789"),
                                   ConnType::terminal, quickWaits()),
                    20000);
        // Each row expects at least one request and QCOMPARE returns on a mismatch, so first()
        // below is not reached with an empty list.
        QCOMPARE(int(server.requests().size()), requests);
        QCOMPARE(guidsSet(), guids);
        const lvtest::HttpTestRequest first = server.requests().first();
        QCOMPARE(first.method, QByteArray("GET"));
        // 777 comes from init(), and 4 is the number for ConnType::terminal.
        QCOMPARE(first.path,
                 QByteArray("/api/audit/conn/active?id=123456789&session_id=777&conn_type=4"));
        QCOMPARE(first.headers.value("authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(first.headers.value("content-type"), QByteArray("application/json"));
    }

    void queryValuesAreEncoded()
    {
        lvtest::HttpTestServer server([](const lvtest::HttpTestRequest &) {
            return lvtest::HttpTestReply{200, {}, "\"g\""};
        });
        script("session_get_audit_server_sync", server.baseUrl() + "/a");
        // Unencoded, this value would add a second conn_type field, and the id below would add y=1
        // and cut the query off at the '#'.
        script("session_get_conn_session_id", QStringLiteral("5&conn_type=9"));
        lvtest::run(queryAuditGuid(*m_window, kSession, QStringLiteral("id&y=1#z?"),
                                   ConnType::viewCamera, quickWaits()));
        QCOMPARE(server.requests().size(), 1);
        const QByteArray path = server.requests().first().path;
        // The host is a placeholder that turns the bare path into a URL. The query stays encoded
        // until it has been split into fields; decoding first would turn an encoded '&' back into
        // a separator and hide the difference under test.
        const QUrlQuery query(QUrl::fromEncoded("http://h" + path).query(QUrl::FullyEncoded));
        QCOMPARE(query.queryItems(QUrl::FullyDecoded),
                 (QList<QPair<QString, QString>>{
                     {"id", "id&y=1#z?"}, {"session_id", "5&conn_type=9"}, {"conn_type", "3"}}));
    }

    // The session's peer information starts the query for the session's own connection kind.
    void peerInfoStartsTheQuery()
    {
        lvtest::HttpTestServer server([](const lvtest::HttpTestRequest &) {
            return lvtest::HttpTestReply{200, {}, "\"g-9\""};
        });
        script("session_get_audit_server_sync", server.baseUrl() + "/a");
        FFI ffi(*m_window, kSession);
        // Set before the peer information is handled, since the expected request carries both:
        // this id, and conn_type=1 for a file transfer.
        ffi.id = QStringLiteral("123456789");
        ffi.connType = ConnType::fileTransfer;
        const QJsonObject evt{
            {"name", "peer_info"},    {"version", "1.3.0"},        {"username", "u"},
            {"hostname", "h"},        {"platform", "Linux"},       {"sas_enabled", "false"},
            {"current_display", "0"}, {"displays", "[]"},          {"features", "{}"},
            {"resolutions", "{}"},    {"platform_additions", "{}"}};
        lvtest::run(ffi.ffiModel->handlePeerInfo(evt, ffi.id, false));
        // The query may still be running when handlePeerInfo finishes, so this polls for the GUID.
        // The request is checked afterwards, when it must have arrived.
        QTRY_COMPARE_WITH_TIMEOUT(guidsSet(), QStringList{"g-9"}, 20000);
        QCOMPARE(server.requests().first().path,
                 QByteArray("/a?id=123456789&session_id=777&conn_type=1"));
    }

    void aChangedConnectionStopsBeforeTheNextAttempt()
    {
        lvtest::HttpTestServer server([this](const lvtest::HttpTestRequest &) {
            // The connection is replaced while the first answer is on its way.
            script("session_get_conn_session_id", QStringLiteral("778"));
            // A null answer alone would lead to another attempt, so a single request shows that
            // the change from 777 to 778 ended the query.
            return lvtest::HttpTestReply{200, {}, "null"};
        });
        script("session_get_audit_server_sync", server.baseUrl() + "/a");
        lvtest::LogCapture log("lumivane.audit");
        lvtest::run(queryAuditGuid(*m_window, kSession, QStringLiteral("1"), ConnType::defaultConn,
                                   quickWaits()));
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(log.lines().contains("connSessionId changed, stopping audit GUID query"));
        QVERIFY(guidsSet().isEmpty());
    }

    void nothingIsAsked_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("accounts disabled") << "disabled";
        QTest::newRow("no audit server") << "no server";
        QTest::newRow("note not asked for") << "note off";
        QTest::newRow("GUID already held") << "cached";
    }
    // The server would answer with a usable GUID, so a query that wrongly went ahead would show in
    // both the request list and guidsSet().
    void nothingIsAsked()
    {
        QFETCH(QString, why);
        lvtest::HttpTestServer server([](const lvtest::HttpTestRequest &) {
            return lvtest::HttpTestReply{200, {}, "\"g\""};
        });
        // Only the "no server" row gets an empty address. The others have a working one, which
        // leaves their own condition as the sole reason not to ask.
        script("session_get_audit_server_sync",
               why == "no server" ? QString() : server.baseUrl() + "/a");
        if (why == "disabled")
            script("is_disable_account", true);
        if (why == "note off")
            setLocal(QStringLiteral("allow-ask-for-note"), QStringLiteral("N"));
        if (why == "cached")
            script("session_get_audit_guid", QStringLiteral("held"));
        lvtest::LogCapture log("lumivane.audit");
        lvtest::run(
            queryAuditGuid(*m_window, kSession, QStringLiteral("1"), std::nullopt, quickWaits()));
        QVERIFY(server.requests().isEmpty());
        QVERIFY(guidsSet().isEmpty());
        // Checks both directions: the cached row must log the line and the other rows must not.
        // The check above also shows that a held GUID is not set again.
        QCOMPARE(log.lines().contains("Get cached audit GUID"), why == "cached");
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
LV_TEST_MAIN(TestAuditGuidQuery)
#include "tst_audit_guid_query.moc"
