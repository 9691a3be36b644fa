#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: it records every request and answers each with
// what the test's handler returns, optionally after a delay. One request per connection.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace lvtest {

struct HttpTestRequest
{
    QByteArray method;
    QByteArray path;                      // with the query
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct HttpTestReply
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
};

// The certificate and key a server answers https with.
struct HttpTestTls
{
    QSslCertificate certificate;
    QSslKey key;
};

class HttpTestServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpTestReply(const HttpTestRequest &)>;

    explicit HttpTestServer(Handler handler, QObject *parent = nullptr);
    // An https server for the host name "localhost".
    HttpTestServer(Handler handler, const HttpTestTls &tls, QObject *parent = nullptr);
    ~HttpTestServer() override;

    // "http://127.0.0.1:<port>", or "https://localhost:<port>" with TLS
    QString baseUrl() const;
    quint16 port() const;
    QList<HttpTestRequest> requests() const { return m_requests; }

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);

    Handler m_handler;
    QTcpServer *m_server;
    bool m_tls = false;
    QMap<QTcpSocket *, QByteArray> m_pending;
    QList<HttpTestRequest> m_requests;
};

} // namespace lvtest
