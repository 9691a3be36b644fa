/*
 * Collects the bytes of each connection in m_pending until the headers and the announced body are
 * complete, then records the request, asks the handler and sends its reply from a timer.
 * Everything runs from the event loop of the server's thread, so a test has to keep that loop
 * turning while its client waits. The plain and the TLS constructor differ only in how connections
 * are set up; both feed onConnection().
 */
#include "http_test_server.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace lvtest {

namespace {

// As long as a test may run (CTest's limit).
constexpr int kHandshakeDeadlineMs = 300000;

// The number is sent as given; only the text falls back, so 503 goes out as "503 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 401:
        return "Unauthorized";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

HttpTestServer::HttpTestServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, which baseUrl() and port() report, so servers can
    // run side by side.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &HttpTestServer::onConnection);
}

HttpTestServer::HttpTestServer(Handler handler, const HttpTestTls &tls, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_tls(true)
{
    auto *server = new QSslServer(this);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(tls.certificate);
    ssl.setPrivateKey(tls.key);
    // No certificate is asked of the client.
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(ssl);
    // A web host waits for a slow client's handshake; the server's own default deadline (5 s)
    // aborted the web engine's handshake on a loaded machine, whose page then failed with
    // ERR_SOCKET_NOT_CONNECTED. The test's own waits bound how long a client may take.
    server->setHandshakeTimeout(kHandshakeDeadlineMs);
    m_server = server;
    m_server->listen(QHostAddress::LocalHost, 0);
    // A TLS connection is handed over only once its handshake is done.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpTestServer::onConnection);
}

HttpTestServer::~HttpTestServer() = default;

QString HttpTestServer::baseUrl() const
{
    if (m_tls)
        return QStringLiteral("https://localhost:%1").arg(m_server->serverPort());
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
}

quint16 HttpTestServer::port() const
{
    return m_server->serverPort();
}

void HttpTestServer::onConnection()
{
    // One signal can stand for several waiting connections, so take them until none is left.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpTestServer::onReadable(QTcpSocket *socket)
{
    // A request may arrive in pieces, so bytes add up here and parsing starts over from the first
    // line each time.
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    HttpTestRequest request;
    // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. value() gives an
    // empty array where a part is missing, so a short request line yields an empty path.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        // Only the first colon separates: "X-Time: 10:30" becomes "x-time" with "10:30". A
        // repeated name keeps its last value.
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const int length = request.headers.value("content-length", "0").toInt();
    // The 4 is the blank line's "\r\n\r\n": with headerEnd 60 and a length of 10, parsing waits
    // for 74 bytes. Without a Content-Length the body counts as empty.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // Ends the life of the buffer reference, so the body is copied out first.
    m_pending.remove(socket);
    m_requests << request;

    const HttpTestReply reply = m_handler ? m_handler(request) : HttpTestReply{};
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    // The client may leave during the delay, and its socket is then deleted; the guard turns null
    // and the reply is dropped. Even a delay of 0 goes through the event loop.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(reply.delayMs, this, [guard, out] {
        if (!guard)
            return;
        guard->write(out);
        // Closes only after the written bytes have gone out.
        guard->disconnectFromHost();
    });
}

} // namespace lvtest
