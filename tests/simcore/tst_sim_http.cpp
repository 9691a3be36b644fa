// HTTP through the stand-in core against a loopback server this test runs: status, headers and
// body of the envelope, " " while running, null on failure and time-out, and two requests to one
// URL answered in the order they were made.

#include "support/sim_test_support.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace lv::bridge;
using lvtest::await;
using lvtest::q;

namespace {

// Answers canned HTTP/1.1 responses on 127.0.0.1: "/hang" never answers, "/slow" answers after
// 300 ms, anything else at once; each body names the request's number, method and path.
class LoopbackServer : public QObject
{
public:
    // Each accepted socket gets its own readyRead handler that passes the socket to onData, so
    // requests on separate connections are collected apart.
    LoopbackServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // drained; taking just one could leave a client without a reader.
            while (QTcpSocket *s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
        });
        // With no port given, the system picks a free one, so servers in different tests do not
        // clash. A failed listen throws, because url() would otherwise hand out port 0.
        if (!m_server.listen(QHostAddress::LocalHost))
            throw std::runtime_error("cannot listen on loopback");
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    QList<QByteArray> requests; // raw request texts, in arrival order

private:
    void onData(QTcpSocket *s)
    {
        // A request may arrive in several pieces. The entry is a reference into the hash, created
        // empty on first use, so text from earlier calls is still there when more comes in.
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        // The blank line that ends the headers has not arrived yet; the next readyRead tries again
        // with more text.
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        int length = 0;
        // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. "Content-Length:
        // 7\r" loses its first 15 characters and becomes 7. Without such a header the length stays
        // 0, as for a plain GET.
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        // The 4 is the blank-line separator itself. A POST whose headers have come but whose body
        // has not waits here for the rest.
        if (buffer.size() < end + 4 + length)
            return;
        // Recorded before the path is looked at, so a "/hang" request counts as arrived although
        // it gets no answer.
        requests << buffer.left(end + 4 + length);
        const QList<QByteArray> first = head.left(head.indexOf('\r')).split(' ');
        // value() gives an empty text instead of failing when the request line has fewer than two
        // words.
        const QByteArray path = first.value(1);
        // The number is taken after the append, so the first request is 1, as in "1 GET /a?x=1".
        // It is fixed here, so a delayed answer keeps its own number even if more requests arrive
        // meanwhile.
        const QByteArray body =
            QByteArray::number(requests.size()) + " " + first.value(0) + " " + path;
        buffer.clear();
        if (path == "/hang")
            return;
        // The socket may be deleted during the 300 ms delay; the QPointer then turns null and the
        // answer is dropped.
        QPointer<QTcpSocket> socket(s);
        auto answer = [socket, body] {
            if (!socket)
                return;
            socket->write("HTTP/1.1 201 Created\r\nX-Sim-Test: yes\r\nContent-Type: text/plain\r\n"
                          "Connection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes only after the bytes written above have gone out.
            socket->disconnectFromHost();
        };
        // Passing this as the context cancels the delayed answer when the server is destroyed
        // first.
        if (path == "/slow")
            QTimer::singleShot(300, this, answer);
        else
            answer();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace

// One bridge serves all the tests, while each test that needs a server builds its own, so request
// numbers start at 1 again.
class TestSimHttp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SimExtras> m_extras;
    // Borrowed from m_core, which owns the bridge; it must not be deleted here.
    LumivaneImpl *m_bridge = nullptr;

    // Polls like the HTTP service does until the outcome is not " "; counts the running answers.
    std::optional<QString> outcome(const QString &url, int *runningAnswers = nullptr)
    {
        std::optional<QString> status;
        const bool finished = lvtest::waitFor(
            [&] {
                // Each poll takes a fresh answer, and the last one taken is the result. Null also
                // differs from " ", so a failed request ends the loop just as an envelope does.
                status = await(m_bridge->mainGetHttpStatus(url));
                if (status != QStringLiteral(" "))
                    return true;
                if (runningAnswers)
                    ++*runningAnswers;
                return false;
            },
            10000);
        // Throws instead of returning null, because null is a real outcome, a failed request, and
        // a poll that ran out of its 10 seconds must not pass for one.
        if (!finished)
            throw std::runtime_error("the request never finished");
        return status;
    }

    static QJsonObject envelope(const std::optional<QString> &text)
    {
        // Null becomes an empty object, so a failed request reads as status 0 and fails the
        // comparison with 201 instead of crashing.
        return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_extras = std::make_unique<lvtest::SimExtras>(m_core->lib);
        m_bridge = m_core->bridge.get();
    }

    void init() { m_core->sim.reset(); }

    // Runs once after the last test, so a failure here does not say which test caused it.
    void cleanupTestCase() { QCOMPARE(m_core->sim.outstandingSync(), int64_t(0)); }

    void envelopeCarriesStatusHeadersAndBody_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("requestLine");
        // This row checks the whole request line. The other rows end in a space after the path,
        // which still proves that the path stops there.
        QTest::newRow("get") << "get" << QString() << QByteArray("GET /a?x=1 HTTP/1.1");
        QTest::newRow("post with body") << "post"
                                        << "{\"k\":1}" << QByteArray("POST /a?x=1 ");
        QTest::newRow("put") << "put"
                             << "data" << QByteArray("PUT /a?x=1 ");
        QTest::newRow("delete") << "delete" << QString() << QByteArray("DELETE /a?x=1 ");
    }
    void envelopeCarriesStatusHeadersAndBody()
    {
        QFETCH(QString, method);
        QFETCH(QString, body);
        QFETCH(QByteArray, requestLine);
        LoopbackServer server;
        const QString url = server.url(QStringLiteral("/a?x=1"));
        // A null body in the row means no body is passed at all, which is different from passing
        // an empty one.
        await(m_bridge->mainHttpRequest(
            url, method, body.isNull() ? std::nullopt : std::optional<QString>(body),
            QStringLiteral("{\"Content-Type\":\"application/json\",\"X-Extra\":\"v\"}")));
        const QJsonObject env = envelope(outcome(url));
        QCOMPARE(env.value(QStringLiteral("status_code")).toInt(), 201);
        QCOMPARE(env.value(QStringLiteral("headers")).toObject().value("X-Sim-Test").toString(),
                 QStringLiteral("yes"));
        // The space after the 1 keeps a number such as 10 from matching.
        QVERIFY(env.value(QStringLiteral("body")).toString().startsWith(QStringLiteral("1 ")));

        QCOMPARE(server.requests.size(), 1);
        const QByteArray request = server.requests.first();
        QVERIFY2(request.startsWith(requestLine), request.constData());
        // The line breaks on both sides prove that the header stands as a complete line of its
        // own.
        QVERIFY(request.contains("\r\nX-Extra: v\r\n"));
        if (!body.isEmpty())
            QVERIFY(request.endsWith("\r\n\r\n" + body.toUtf8()));
        // The outcome is handed out once.
        QCOMPARE(await(m_bridge->mainGetHttpStatus(url)), std::nullopt);
    }

    void runningThenEnvelope()
    {
        // The 300 ms delay of "/slow" gives the polling time to see the running state. How many
        // polls fit depends on timing, so the test asks for at least one.
        LoopbackServer server;
        const QString url = server.url(QStringLiteral("/slow"));
        await(m_bridge->mainHttpRequest(url, QStringLiteral("get"), std::nullopt,
                                        QStringLiteral("{}")));
        int running = 0;
        const QJsonObject env = envelope(outcome(url, &running));
        QVERIFY(running >= 1);
        QCOMPARE(env.value(QStringLiteral("status_code")).toInt(), 201);
    }

    void twoRequestsToOneUrlAnswerInOrder()
    {
        LoopbackServer server;
        const QString url = server.url(QStringLiteral("/slow"));
        await(m_bridge->mainHttpRequest(url, QStringLiteral("post"), QStringLiteral("first"),
                                        QStringLiteral("{}")));
        // Waiting for the arrival fixes which request gets number 1, and it also runs the event
        // loop that the server in this thread needs.
        QTRY_COMPARE(server.requests.size(), 1);
        await(m_bridge->mainHttpRequest(url, QStringLiteral("get"), std::nullopt,
                                        QStringLiteral("{}")));
        QTRY_COMPARE(server.requests.size(), 2);
        // Both requests share one URL, so a result stored by URL alone would let the second
        // replace the first. The numbers and methods in the bodies show which answer belongs to
        // which request.
        QCOMPARE(envelope(outcome(url)).value(QStringLiteral("body")).toString(),
                 QStringLiteral("1 POST /slow"));
        QCOMPARE(envelope(outcome(url)).value(QStringLiteral("body")).toString(),
                 QStringLiteral("2 GET /slow"));
    }

    void failuresAnswerNull_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("header");
        QTest::newRow("unknown method") << "/a"
                                        << "patch"
                                        << "{}";
        QTest::newRow("header not JSON") << "/a"
                                         << "get"
                                         << "{Authorization";
        QTest::newRow("header not an object") << "/a"
                                              << "get"
                                              << "[\"a\"]";
        QTest::newRow("header value not text") << "/a"
                                               << "get"
                                               << "{\"X\": 1}";
        // The doubled backslashes reach the JSON parser as escapes, so the decoded value holds a
        // real line break that would start a second header.
        QTest::newRow("line break in a header") << "/a"
                                                << "get"
                                                << "{\"X\": \"v\\r\\nHost: elsewhere\"}";
    }
    void failuresAnswerNull()
    {
        QFETCH(QString, path);
        QFETCH(QString, method);
        QFETCH(QString, header);
        LoopbackServer server;
        const QString url = server.url(path);
        await(m_bridge->mainHttpRequest(url, method, std::nullopt, header));
        QCOMPARE(outcome(url), std::nullopt);
        // Null alone could also come from a failed connection; the empty list shows that the
        // request was refused before it was sent.
        QCOMPARE(server.requests.size(), 0);
    }

    void refusedConnectionAnswersNull()
    {
        QString url;
        {
            // The inner block destroys the server, so the URL names a port that was just in use
            // but no longer has a listener.
            LoopbackServer closed;
            url = closed.url(QStringLiteral("/gone"));
        }
        await(m_bridge->mainHttpRequest(url, QStringLiteral("get"), std::nullopt, QString()));
        QCOMPARE(outcome(url), std::nullopt);
    }

    void onlyWebSchemes()
    {
        // A file URL makes no connection that could be counted, so the null outcome is all there
        // is to check.
        const QString url = QStringLiteral("file:///etc/hostname");
        await(m_bridge->mainHttpRequest(url, QStringLiteral("get"), std::nullopt, QString()));
        QCOMPARE(outcome(url), std::nullopt);
    }

    void timeOutAnswersNull()
    {
        // Far shorter than the 10 seconds outcome() waits, so the core's own time-out ends the
        // request first.
        m_extras->configureOrFail(q("{'http_timeout_ms': 300}"));
        LoopbackServer server;
        const QString url = server.url(QStringLiteral("/hang"));
        await(m_bridge->mainHttpRequest(url, QStringLiteral("get"), std::nullopt, QString()));
        QCOMPARE(outcome(url), std::nullopt);
        // The request did arrive, so the null came from waiting and not from a refused header or
        // connection.
        QCOMPARE(server.requests.size(), 1);
    }

    void tokenStaysOutOfTheCallRecord()
    {
        LoopbackServer server;
        const QString url = server.url(QStringLiteral("/api/login"));
        await(m_bridge->mainHttpRequest(url, QStringLiteral("post"),
                                        QStringLiteral("{\"username\":\"u\",\"password\":\"pw1\"}"),
                                        QStringLiteral("{\"Authorization\":\"Bearer tok1\"}")));
        // The result is not needed, but the wait is: the server's list is read below and must hold
        // the request by then.
        outcome(url);
        // The whole record is searched as text, so a secret is found wherever in the arguments it
        // sits.
        const QByteArray recorded =
            QJsonDocument(m_core->sim.allCalls("main_http_request")).toJson();
        QVERIFY(!recorded.contains("tok1"));
        QVERIFY(!recorded.contains("pw1"));
        // ... while the server got both.
        QVERIFY(server.requests.first().contains("Bearer tok1"));
        QVERIFY(server.requests.first().contains("pw1"));
    }

    void accountServerAndProxyFromConfiguration()
    {
        QCOMPARE(await(m_bridge->mainGetApiServer()), QString());
        QVERIFY(!await(m_bridge->mainGetProxyStatus()));
        // The address is only read back and no request is sent, so nothing has to listen there.
        m_extras->configureOrFail(q("{'api_server': 'http://127.0.0.1:1', 'proxy': true}"));
        QCOMPARE(await(m_bridge->mainGetApiServer()), QStringLiteral("http://127.0.0.1:1"));
        QVERIFY(await(m_bridge->mainGetProxyStatus()));
    }
};

LV_TEST_GUILESS_MAIN(TestSimHttp)
#include "tst_sim_http.moc"
