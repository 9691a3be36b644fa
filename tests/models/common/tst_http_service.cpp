// HTTP requests through the core and directly, against a loopback server started by the test.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/common/http_service.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

using namespace lv;
using lvtest::run;

namespace {

// Runs fn and hands back the what() text of a std::exception it throws. An empty result means fn
// returned normally, so callers can tell success from failure by the text alone. Exceptions that
// do not derive from std::exception pass through to the caller.
template <typename Fn> QString failureOf(Fn &&fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Wraps a value as the compact JSON object the scripts take: "N" gives {"value":"N"}, and a null
// QJsonValue gives {"value":null}. A string that itself holds JSON has its quotes escaped and
// stays a string. Callers pass constData() of the returned temporary, which is valid only until
// the end of that statement.
QByteArray valueScript(const QJsonValue &value)
{
    return QJsonDocument(QJsonObject{{"value", value}}).toJson(QJsonDocument::Compact);
}

} // namespace

// One simulated core, one window and one loopback server serve the whole run. Each test first
// scripts the core's answers to choose a route, then sends real requests and checks the outcome,
// the calls the core recorded or the requests the server received.
class TestHttpService : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration: the server goes first, then the
    // window, then the facility it was constructed with, and the core last. Keep that order when
    // adding members.
    std::unique_ptr<lvtest::SimBridge> m_core;
    // Points into m_core and owns nothing, so it is usable only once initTestCase() has created
    // the bridge.
    lvtest::SimControl *m_sim = nullptr;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<lvtest::HttpTestServer> m_server;

    // viaOption true scripts an empty option, which sends requests through the core. False scripts
    // "N", and then the proxy status decides: (false, false) goes directly, while (false, true)
    // still goes through the core.
    void routeThroughCore(bool viaOption, bool proxy)
    {
        m_sim->script("main_get_local_option", valueScript(viaOption ? "" : "N").constData());
        m_sim->script("main_get_proxy_status", valueScript(proxy).constData());
    }

    QUrl url(const QString &path) const { return QUrl(m_server->baseUrl() + path); }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_window->currentDesktopType = DesktopType::main;
        // The lambda is a coroutine that reaches the window through its captured this. The closure
        // is a temporary that lives until the full statement ends, so it outlasts the coroutine
        // only because run() finishes the task before returning.
        run([this]() -> QCoro::Task<bool> {
            co_await m_window->platformFFI().init(QStringLiteral("main"));
            co_return true;
        }());
        m_server = std::make_unique<lvtest::HttpTestServer>([](const lvtest::HttpTestRequest &r) {
            lvtest::HttpTestReply reply;
            if (r.path.startsWith("/missing"))
                reply.status = 404;
            // Echoing the method lets a test see from the response alone that a POST arrived as a
            // POST.
            reply.headers << qMakePair(QByteArray("X-Echo-Method"), r.method);
            // The reply names the request, so a test can tell whose answer it got.
            reply.body = "{\"got\":\"" + r.body + "\"}";
            // The body "slow" holds the reply back for 300 ms, which leaves time to start a second
            // request or close a window while the first is still unanswered.
            reply.delayMs = r.body == "slow" ? 300 : 0;
            return reply;
        });
    }

    // Qt Test calls this before each test function and each data row. routes() compares absolute
    // call counts, so it depends on the core's record starting empty every time.
    void init() { m_sim->reset(); }

    void routes_data()
    {
        // In these rows throughCore equals viaOption || proxy, and askedProxy equals !viaOption:
        // the proxy status matters only once the option is "N".
        QTest::addColumn<bool>("viaOption");
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<bool>("throughCore");
        QTest::addColumn<bool>("askedProxy");
        QTest::newRow("option unset: core, proxy not asked") << true << false << true << false;
        QTest::newRow("option N, no proxy: direct") << false << false << false << true;
        QTest::newRow("option N, proxy: core") << false << true << true << true;
    }

    void routes()
    {
        QFETCH(bool, viaOption);
        QFETCH(bool, proxy);
        QFETCH(bool, throughCore);
        QFETCH(bool, askedProxy);
        routeThroughCore(viaOption, proxy);
        // The server lives through all tests and init() does not touch its request list, so only
        // the growth since this point can be checked.
        const int before = m_server->requests().size();
        const HttpResponse response =
            run(httpPost(*m_window, url("/api/login"), std::nullopt, QStringLiteral("hello")));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(decodeHttpResponse(response), QStringLiteral("{\"got\":\"hello\"}"));
        // The header name may come back in lower case or as sent. The mixed-case lookup is the
        // default value used when the lower-case key is absent.
        QCOMPARE(response.headers.value(QStringLiteral("x-echo-method"),
                                        response.headers.value(QStringLiteral("X-Echo-Method"))),
                 QStringLiteral("POST"));
        QCOMPARE(m_sim->allCalls("main_http_request").size(), throughCore ? 1 : 0);
        QCOMPARE(m_sim->allCalls("main_get_proxy_status").size(), askedProxy ? 1 : 0);
        // Holds on both routes: the simulated core also sends the request on to the server, and
        // exactly once.
        QCOMPARE(m_server->requests().size(), before + 1);
        // Without headers the request carries exactly one: the JSON content type.
        if (throughCore)
            QCOMPARE(m_sim->lastCall("main_http_request").at(3).toString(),
                     QStringLiteral("{\"Content-Type\":\"application/json\"}"));
        QCOMPARE(m_server->requests().last().headers.value("content-type"),
                 QByteArray("application/json"));
    }

    // A query value reaches the server as it was given, whichever way the request goes.
    void queryValuesArriveIntact_data()
    {
        QTest::addColumn<bool>("viaCore");
        QTest::addColumn<QString>("value");
        QTest::newRow("space, through the core") << true << "a b";
        QTest::newRow("space, directly") << false << "a b";
        // Catches a lost or doubled decoding step: if the percent sign were not kept escaped, the
        // server would read "50 off".
        QTest::newRow("encoded percent, through the core") << true << "50%20off";
        // An unescaped ampersand would split this into v=x and a second item y=1+2.
        QTest::newRow("ampersand and plus, through the core") << true << "x&y=1+2";
    }
    void queryValuesArriveIntact()
    {
        QFETCH(bool, viaCore);
        QFETCH(QString, value);
        routeThroughCore(viaCore, false);
        QUrl target = url("/api/q");
        QUrlQuery query;
        // The percent sign has to be replaced first. Done last, it would escape the escapes as
        // well, turning a space into %20 and then %2520. In this order "50%20off" becomes
        // "50%2520off", which decodes once to the original.
        query.addQueryItem(QStringLiteral("v"), QString(value)
                                                    .replace('%', "%25")
                                                    .replace('&', "%26")
                                                    .replace('+', "%2B")
                                                    .replace(' ', "%20"));
        target.setQuery(query);
        const int before = m_server->requests().size();
        QCOMPARE(run(httpGet(*m_window, target)).statusCode, 200);
        QCOMPARE(m_server->requests().size(), before + 1);
        const QByteArray path = m_server->requests().last().path;
        QVERIFY2(!path.contains(' '), path.constData());
        // The server records only path and query, so a dummy host makes it a full URL. The query
        // stays encoded here and is decoded once, in the comparison below. QUrlQuery does not read
        // a plus as a space, so a space sent as "+" would fail the test.
        const QUrlQuery received(QUrl::fromEncoded("http://h" + path).query(QUrl::FullyEncoded));
        QCOMPARE(received.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded), value);
    }

    // A 404 has to come back as an ordinary response on both routes. If it were thrown instead,
    // run() would not return a status to compare.
    void errorStatusIsAResponse()
    {
        routeThroughCore(false, false);
        QCOMPARE(run(httpGet(*m_window, url("/missing"))).statusCode, 404);
        routeThroughCore(true, false);
        QCOMPARE(run(httpGet(*m_window, url("/missing"))).statusCode, 404);
    }

    // Unlike a 404, a refused connection yields no response at all, so it has to surface as an
    // exception with a message.
    void directFailure()
    {
        routeThroughCore(false, false);
        // Nothing listens on port 9 of the loopback address.
        QVERIFY(
            !failureOf([&] { run(httpGet(*m_window, QUrl("http://127.0.0.1:9/"))); }).isEmpty());
    }

    void coreOutcomes_data()
    {
        // A null outcome gives the fixed failure text. A string that cannot be read as a response
        // gives the parse failure followed by that string unchanged, line breaks included.
        QTest::addColumn<QJsonValue>("outcome");
        QTest::addColumn<QString>("failure");
        QTest::newRow("failed") << QJsonValue() << "The HTTP request failed";
        QTest::newRow("no status code")
            << QJsonValue("{\"headers\":{},\"body\":\"x\"}")
            << "Failed to parse response.\n{\"headers\":{},\"body\":\"x\"}";
        QTest::newRow("not JSON") << QJsonValue("<html>") << "Failed to parse response.\n<html>";
        QTest::newRow("not JSON, over lines") << QJsonValue("<html>\r\n<b>root: ok")
                                              << "Failed to parse response.\n<html>\r\n<b>root: ok";
        // The status must be a JSON number: "200" in quotes is rejected although its digits are
        // valid.
        QTest::newRow("status not an integer")
            << QJsonValue("{\"status_code\":\"200\",\"headers\":{},\"body\":\"\"}")
            << "Failed to parse response.\n{\"status_code\":\"200\",\"headers\":{},\"body\":\"\"}";
    }

    void coreOutcomes()
    {
        QFETCH(QJsonValue, outcome);
        QFETCH(QString, failure);
        routeThroughCore(true, false);
        m_sim->script("main_get_http_status", valueScript(outcome).constData());
        // Has to exist before the request runs, so that the lines logged during it are captured.
        lvtest::LogCapture log("lumivane.http");
        QCOMPARE(failureOf([&] { run(httpGet(*m_window, url("/x"))); }), failure);
        // The log says the same on one line: the server chose what the body holds.
        QCOMPARE(log.lines().isEmpty(), !failure.startsWith(QLatin1String("Failed to parse")));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains('\n') && !line.contains('\r'), qPrintable(line));
    }

    void pollingStopsAtTheFirstAnswer()
    {
        routeThroughCore(true, false);
        // The 201 differs from the 200 the server gives for this path, so the checks below show
        // that the scripted answer was the one used. A single status call shows that polling ended
        // with it.
        m_sim->script("main_get_http_status",
                      valueScript("{\"status_code\":201,\"headers\":{\"a\":\"b\"},\"body\":\"ok\"}")
                          .constData());
        const HttpResponse r = run(httpGet(*m_window, url("/x")));
        QCOMPARE(r.statusCode, 201);
        QCOMPARE(r.headers.value("a"), QStringLiteral("b"));
        QCOMPARE(m_sim->allCalls("main_get_http_status").size(), 1);
    }

    void twoRequestsToOneUrlThroughTheCore()
    {
        routeThroughCore(true, false);
        // Both requests are started before either result is collected, and they differ only in
        // their body. If answers were matched by URL alone, the quick reply could end up with the
        // slow request.
        auto slow = httpPost(*m_window, url("/api/same"), std::nullopt, QStringLiteral("slow"));
        auto fast = httpPost(*m_window, url("/api/same"), std::nullopt, QStringLiteral("fast"));
        QCOMPARE(decodeHttpResponse(run(std::move(slow))), QStringLiteral("{\"got\":\"slow\"}"));
        QCOMPARE(decodeHttpResponse(run(std::move(fast))), QStringLiteral("{\"got\":\"fast\"}"));
    }

    // The window a request was made from closes while the request waits (for its turn, the
    // core's answer or the server): the request fails cleanly instead of using what went away.
    void aWindowClosedDuringARequest_data()
    {
        QTest::addColumn<bool>("throughCore");
        QTest::newRow("through the core") << true;
        QTest::newRow("directly") << false;
    }
    void aWindowClosedDuringARequest()
    {
        QFETCH(bool, throughCore);
        routeThroughCore(throughCore, false);
        // Uses a window of its own, because the tests that follow still need m_window.
        auto window = std::make_unique<WindowContext>(m_facility, 5, QStringList());
        window->currentDesktopType = DesktopType::main;
        run([&]() -> QCoro::Task<bool> {
            co_await window->platformFFI().init(QStringLiteral("main"));
            co_return true;
        }());
        const int before = int(m_server->requests().size());
        auto request = httpPost(*window, url("/api/closing"), std::nullopt, QStringLiteral("slow"));
        // Once the server has the request, its 300 ms delay keeps the reply outstanding, so the
        // window is destroyed while the request is truly in flight.
        QVERIFY(lvtest::waitFor([&] { return m_server->requests().size() > before; }));
        window.reset();
        // Closed between two steps, or while the core's answer was on its way: either way a
        // clear failure, never a wait for ever or a use of the window's freed bridge.
        const QString failure = failureOf([&] { run(std::move(request)); });
        // The second message is accepted only through the core, since a direct request has no core
        // answer to wait for.
        QVERIFY2(failure == QLatin1String("The window closed during the request") ||
                     (throughCore && failure.contains("was closed before the core answered")),
                 qPrintable(failure));
    }

    void bearerHeader()
    {
        // With an empty token the header is still present and its value ends after "Bearer ",
        // trailing space included.
        m_sim->script("main_get_local_option", valueScript("").constData());
        QCOMPARE(getHttpHeaders(*m_window),
                 (HttpHeaders{{QStringLiteral("Authorization"), QStringLiteral("Bearer ")}}));
        QCOMPARE(m_sim->lastCall("main_get_local_option"), QJsonArray{"access_token"});
    }
};

LV_TEST_MAIN(TestHttpService)
#include "tst_http_service.moc"
