/*
 * Sends an HTTP request either through the core or with Qt's client and returns the same response
 * record for both. sendRequest picks the route from a local option and then the proxy status; the
 * core route starts the request, polls for its outcome text and parses it, while the direct route
 * awaits a network reply. Core requests queue per url in one process-wide table, and direct ones
 * share the network manager kept in the window's registry. The window can vanish during a wait, so
 * the context is checked again afterwards and its loss ends the request with HttpError.
 */
#include "models/common/http_service.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/log_redaction.h"
#include "models/common/option_helpers.h"
#include "reactive/completer.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"

#include <QCoro/QCoroNetworkReply>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>

#include <chrono>
#include <deque>
#include <memory>

namespace lv {

Q_LOGGING_CATEGORY(lcHttp, "lumivane.http")

namespace {

// The core names a running request only by its url, so two requests to one url in flight at
// once could receive each other's outcome. Requests through the core therefore take turns per
// url; the core is shared by every window, so the turns are too.
class UrlTurns
{
public:
    static UrlTurns &instance()
    {
        static UrlTurns turns;
        return turns;
    }

    // Takes the turn at once when the url is free, otherwise waits behind the earlier callers in
    // order of arrival. A finished acquire must be paired with one release, or later requests to
    // that url wait for ever.
    QCoro::Task<void> acquire(QString url)
    {
        if (!m_busy.contains(url)) {
            // An entry with an empty queue means one request is running and nobody waits; no entry
            // means the url is free.
            m_busy.insert(url, {});
            co_return;
        }
        reactive::Future<void> turn;
        m_busy[url].push_back(turn.state());
        co_await turn;
    }

    void release(const QString &url)
    {
        auto it = m_busy.find(url);
        if (it == m_busy.end())
            return;
        if (it->empty()) {
            m_busy.erase(it);
            return;
        }
        // The entry stays in the table while the turn passes on, so a request arriving before the
        // waiter resumes still queues. With A running and B, C waiting, A's release takes B off
        // the queue and wakes it, leaving C. Popping comes before resolving so that the queue is
        // up to date should the waiter run at once.
        auto next = it->front();
        it->pop_front();
        next->resolve({});
    }

private:
    QHash<QString, std::deque<std::shared_ptr<reactive::Future<void>::State>>> m_busy;
};

// Creates the window's manager on first use. The returned reference relies on the registry keeping
// the manager alive.
QNetworkAccessManager &networkAccess(WindowContext &context)
{
    auto &registry = context.registry();
    auto manager = registry.tryFind<QNetworkAccessManager>();
    if (!manager)
        manager = registry.putPermanent(QString(), std::make_shared<QNetworkAccessManager>());
    return *manager;
}

} // namespace

QString httpMethodName(HttpMethod method)
{
    switch (method) {
    case HttpMethod::get:
        return QStringLiteral("get");
    case HttpMethod::post:
        return QStringLiteral("post");
    case HttpMethod::put:
        return QStringLiteral("put");
    case HttpMethod::delete_:
        return QStringLiteral("delete");
    }
    return {};
}

HttpService::HttpService(WindowContext &context)
    : m_context(&context)
{}

namespace {

// QPointer becomes null by itself when the context is destroyed, so a coroutine resumed too late
// throws here instead of using a dead object.
WindowContext &stillOpen(const QPointer<WindowContext> &context)
{
    if (!context)
        throw HttpError("The window closed during the request");
    return *context;
}

} // namespace

// The arguments are taken by value so that they live in the coroutine frame across its waits. The
// service itself must outlive the task too, because m_context is read again after them.
QCoro::Task<HttpResponse> HttpService::sendRequest(QUrl uri, HttpMethod method,
                                                   std::optional<HttpHeaders> headers,
                                                   std::optional<QString> body)
{
    // Headers from the caller replace the default as a whole: a map holding just Authorization
    // adds no Content-Type here.
    HttpHeaders sent =
        headers ? *headers
                : HttpHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    bool throughCore = mainGetLocalBoolOptionSync(stillOpen(m_context),
                                                  QStringLiteral("enable-vellum-http-on-core"));
    // The proxy status is asked for only when the option is off, which spares the wait otherwise.
    if (!throughCore)
        throughCore = co_await stillOpen(m_context).platformFFI().ffiBind().mainGetProxyStatus();
    if (throughCore)
        co_return co_await sendThroughCore(uri, method, std::move(sent), std::move(body));
    co_return co_await sendDirectly(uri, method, std::move(sent), std::move(body));
}

QCoro::Task<HttpResponse> HttpService::sendThroughCore(QUrl uri, HttpMethod method,
                                                       HttpHeaders headers,
                                                       std::optional<QString> body)
{
    QJsonObject headerJson;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        headerJson.insert(it.key(), it.value());
    const QString header =
        QString::fromUtf8(QJsonDocument(headerJson).toJson(QJsonDocument::Compact));
    // Fully encoded: the core would read a decoded "%20" as a space and cut the address there.
    const QString url = uri.toString(QUrl::FullyEncoded);

    UrlTurns &turns = UrlTurns::instance();
    co_await turns.acquire(url);
    // Outcome and failure are kept outside the try block, so that success and exception both pass
    // the one release below before anything is thrown or parsed. Leaving without it would block
    // the url for later requests.
    std::optional<QString> outcome;
    std::exception_ptr failure;
    try {
        // The bridge goes with the window: it is looked up again after every wait.
        const auto core = [this]() -> bridge::LumivaneImpl & {
            return stillOpen(m_context).platformFFI().ffiBind();
        };
        co_await core().mainHttpRequest(url, httpMethodName(method), body, header);
        outcome = QStringLiteral(" ");
        for (;;) {
            outcome = co_await core().mainGetHttpStatus(url);
            // A single space means the request is still running. An absent value also ends the
            // loop and becomes an HttpError below; other text goes to the parser.
            if (!outcome || *outcome != QLatin1String(" "))
                break;
            co_await reactive::delay(std::chrono::milliseconds(100), m_context.data());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    turns.release(url);
    if (failure)
        std::rethrow_exception(failure);
    if (!outcome)
        throw HttpError("The HTTP request failed");
    co_return parseCoreHttpOutcome(*outcome);
}

// Whatever goes wrong inside the try block ends in the one handler, which logs it and throws
// HttpError. For example, {"status_code":200,"headers":{"a":"b"},"body":"ok"} gives status 200,
// one header and a two-byte body.
HttpResponse parseCoreHttpOutcome(const QString &outcome)
{
    try {
        QString why;
        const std::optional<QJsonObject> decoded = objectFromText(outcome, &why);
        if (!decoded)
            throw std::runtime_error(why.toStdString());
        const QJsonObject &o = *decoded;
        const std::optional<QString> body = textField(o, "body");
        const std::optional<QJsonObject> headers = objectField(o, "headers");
        if (!body)
            throw std::runtime_error("\"body\" is not a text");
        if (!headers)
            throw std::runtime_error("\"headers\" is not a map");
        const std::optional<int> statusCode =
            exactInteger<int>(o.value(QLatin1String("status_code")));
        if (!statusCode)
            throw std::runtime_error("\"status_code\" is not an integer");
        HttpResponse response;
        response.statusCode = *statusCode;
        response.body = body->toUtf8();
        for (auto it = headers->constBegin(); it != headers->constEnd(); ++it) {
            // One header value that is not a text rejects the whole response.
            if (!it.value().isString())
                throw std::runtime_error("a header is not a text");
            response.headers.insert(it.key(), it.value().toString());
        }
        return response;
    } catch (const std::exception &e) {
        // The outcome holds the body, which may carry a token (a sign-in's answer).
        const QString shown = redactedText(outcome);
        // One line: the server chose what the body holds.
        qCWarning(lcHttp).noquote() << QStringLiteral("Failed to parse response: %1, error: %2")
                                           .arg(peerTextForLog(shown), peerTextForLog(e.what()));
        throw HttpError(QStringLiteral("Failed to parse response.\n%1").arg(shown).toStdString());
    }
}

QCoro::Task<HttpResponse> HttpService::sendDirectly(QUrl uri, HttpMethod method,
                                                    HttpHeaders headers,
                                                    std::optional<QString> body)
{
    QNetworkRequest request(uri);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    // A missing body and an empty one both send an empty payload; a GET does not use it.
    const QByteArray payload = body ? body->toUtf8() : QByteArray();
    QNetworkAccessManager &nam = networkAccess(stillOpen(m_context));
    QNetworkReply *reply = nullptr;
    switch (method) {
    case HttpMethod::get:
        reply = nam.get(request);
        break;
    case HttpMethod::post:
        reply = nam.post(request, payload);
        break;
    case HttpMethod::put:
        reply = nam.put(request, payload);
        break;
    case HttpMethod::delete_:
        // Sent as a custom verb because Qt's deleteResource has no parameter for a payload.
        reply = nam.sendCustomRequest(request, "DELETE", payload);
        break;
    }
    if (!reply)
        throw HttpError("Unsupported HTTP method");
    // The window's network access goes with the window, and its replies with it.
    const QPointer<QNetworkReply> guard(reply);
    // Runs on every way out, including the throws below. Deletion is deferred because this
    // coroutine may have been resumed from inside a signal of the same reply.
    const auto release = qScopeGuard([guard] {
        if (guard)
            guard->deleteLater();
    });
    // Awaiting the reply alone would wait for ever when it is deleted with its window's network
    // access before it finished.
    reactive::Completer<void> done;
    // The lambdas hold their own copies of the completer: destroyed also fires after the deferred
    // deletion, when this coroutine's locals may be gone.
    QObject::connect(reply, &QNetworkReply::finished, [done]() mutable { done.complete(); });
    QObject::connect(reply, &QObject::destroyed, [done]() mutable { done.complete(); });
    co_await done.future();
    // The guard is tested before reply is touched, since the raw pointer dangles once the reply
    // has been deleted.
    if (!guard || !m_context)
        throw HttpError("The window closed during the request");
    // A status such as 404 is returned as a normal response, although Qt reports it as an error.
    // Without a status, as after a refused connection, there is nothing to return and Qt's error
    // text is thrown.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw HttpError(reply->errorString().toStdString());
    HttpResponse response;
    response.statusCode = status.toInt();
    // Names are lowered because HTTP header names ignore case while the map does not. If two pairs
    // share a name, the later one replaces the earlier.
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.insert(QString::fromUtf8(pair.first).toLower(),
                                QString::fromUtf8(pair.second));
    response.body = reply->readAll();
    co_return response;
}

// Awaiting here, rather than handing back the inner task, keeps the local service alive until
// sendRequest has finished with it.
QCoro::Task<HttpResponse> httpGet(WindowContext &context, QUrl uri,
                                  std::optional<HttpHeaders> headers)
{
    HttpService service(context);
    co_return co_await service.sendRequest(uri, HttpMethod::get, std::move(headers));
}

QCoro::Task<HttpResponse> httpPost(WindowContext &context, QUrl uri,
                                   std::optional<HttpHeaders> headers, std::optional<QString> body)
{
    HttpService service(context);
    co_return co_await service.sendRequest(uri, HttpMethod::post, std::move(headers),
                                           std::move(body));
}

// The headers are not optional here, so the default Content-Type never applies; an empty map adds
// none.
QCoro::Task<HttpResponse> httpPut(WindowContext &context, QUrl uri, QString body,
                                  HttpHeaders headers)
{
    HttpService service(context);
    co_return co_await service.sendRequest(uri, HttpMethod::put, std::move(headers),
                                           std::move(body));
}

// A request given this map unchanged goes without the default Content-Type, so callers that need
// it must add it. An empty token yields "Bearer " with nothing after it.
HttpHeaders getHttpHeaders(WindowContext &context)
{
    const QString token =
        context.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("access_token"));
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
}

QString decodeHttpResponse(const HttpResponse &response)
{
    // Qt's decoder replaces malformed sequences and cannot fail.
    return QString::fromUtf8(response.body);
}

} // namespace lv
