#pragma once

// HTTP requests to the account server: through the core (which applies its proxy and network
// settings) or directly with Qt's client, with the same response record either way.

#include "reactive/coro_task.h"

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace lv {

class WindowContext;

enum class HttpMethod { get, post, put, delete_ };

// The method's name as the core takes it: "get", "post", "put", "delete".
QString httpMethodName(HttpMethod method);

using HttpHeaders = QMap<QString, QString>;

struct HttpResponse
{
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;
};

// A request that failed: the core reported no outcome, the outcome could not be read, or the
// direct client failed without an HTTP status.
class HttpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class HttpService
{
public:
    explicit HttpService(WindowContext &context);

    // Without headers the request carries exactly {"Content-Type": "application/json"}.
    QCoro::Task<HttpResponse> sendRequest(QUrl uri, HttpMethod method,
                                          std::optional<HttpHeaders> headers,
                                          std::optional<QString> body = std::nullopt);

private:
    QCoro::Task<HttpResponse> sendThroughCore(QUrl uri, HttpMethod method, HttpHeaders headers,
                                              std::optional<QString> body);
    QCoro::Task<HttpResponse> sendDirectly(QUrl uri, HttpMethod method, HttpHeaders headers,
                                           std::optional<QString> body);

    // The window may close while a request waits: every step after a wait checks it is still
    // there, and the request then fails with HttpError.
    QPointer<WindowContext> m_context;
};

QCoro::Task<HttpResponse> httpGet(WindowContext &context, QUrl uri,
                                  std::optional<HttpHeaders> headers = std::nullopt);
QCoro::Task<HttpResponse> httpPost(WindowContext &context, QUrl uri,
                                   std::optional<HttpHeaders> headers = std::nullopt,
                                   std::optional<QString> body = std::nullopt);
QCoro::Task<HttpResponse> httpPut(WindowContext &context, QUrl uri, QString body,
                                  HttpHeaders headers);

// {"Authorization": "Bearer " + the stored access token}.
HttpHeaders getHttpHeaders(WindowContext &context);

// The body as text, malformed UTF-8 replaced.
QString decodeHttpResponse(const HttpResponse &response);

// Parses the core's outcome text ({"status_code", "headers", "body"}); throws HttpError
// "Failed to parse response.\n" + the text when it cannot.
HttpResponse parseCoreHttpOutcome(const QString &outcome);

} // namespace lv
