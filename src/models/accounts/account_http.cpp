/*
 * Turns account-server replies into JSON records or error texts and builds the headers and
 * addresses for requests. For a paged list, pullAccountList asks the core for the server address
 * and hands over to pullPages, which requests one page after another, decodes each reply with
 * jsonDecodeRespMap and gives the records to the caller's take. Failures travel as exceptions,
 * except in jsonDecodeActionResp, which returns the error as text. Nothing is kept between calls,
 * and the headers are built again for each page.
 */
#include "models/accounts/account_http.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/accounts/kavs.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>

namespace lv {

namespace {

// The limit is exclusive: a body of 127 characters is quoted as the error, one of 128 gives way to
// the decoding reason, which keeps long error pages out of messages.
constexpr int kShortBody = 128;

// For example, status 404 with the body "Not Found" raises "HTTP 404, Not Found", and the same
// body with status 200 raises just "Not Found". It never returns, so the decoders go straight on
// to their success path after the call.
[[noreturn]] void raiseUndecodable(const QString &text, int status, const QString &why)
{
    const QString value = !text.isEmpty() && text.size() < kShortBody ? text : why;
    if (status == 200)
        throw AccountRequestError(value);
    throw AccountRequestError(QStringLiteral("HTTP %1, %2").arg(status).arg(value));
}

// On a parse error the returned document is null, so it is neither an object nor an array and the
// callers' shape check catches it. On success why stays untouched.
QJsonDocument decodeAccountJson(const QString &text, QString *why)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        *why = QStringLiteral("FormatException: ") + error.errorString();
    return document;
}

} // namespace

QJsonObject jsonDecodeRespMap(const QString &text, int status)
{
    QString why;
    const QJsonDocument document = decodeAccountJson(text, &why);
    if (!document.isObject()) {
        // An empty reason here means the text parsed but has the wrong shape, for example "[1]"
        // where an object is needed.
        if (why.isEmpty())
            why = QStringLiteral("not a JSON object");
        raiseUndecodable(text, status, why);
    }
    return document.object();
}

QJsonArray jsonDecodeRespList(const QString &text, int status)
{
    QString why;
    const QJsonDocument document = decodeAccountJson(text, &why);
    if (!document.isArray()) {
        if (why.isEmpty())
            why = QStringLiteral("not a JSON list");
        raiseUndecodable(text, status, why);
    }
    return document.array();
}

// An "error" value in the body wins over the status. Without one, status 500 with the body "busy"
// gives "HTTP 500, busy", status 404 with no body gives "HTTP 404", and status 200 with the body
// "ok" gives "ok", which callers must read as a failure.
QString jsonDecodeActionResp(const HttpResponse &response)
{
    const QString body = decodeHttpResponse(response);
    if (response.statusCode == 200 && body.isEmpty())
        return {};
    QString error;
    // A parse error needs no handling: the document is then not an object, and the raw body ends
    // up in the result below.
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    if (document.isObject())
        error = jsonValueText(document.object().value(QLatin1String("error")));
    if (!error.isEmpty())
        return error;
    QString result;
    if (response.statusCode != 200)
        result = QStringLiteral("HTTP %1").arg(response.statusCode);
    if (!body.isEmpty()) {
        if (!result.isEmpty())
            result += QStringLiteral(", ");
        result += body;
    }
    return result;
}

HttpHeaders accountAuthHeaders(WindowContext &context)
{
    return getHttpHeaders(context);
}

HttpHeaders emptyBodyHeaders(WindowContext &context)
{
    HttpHeaders headers = accountAuthHeaders(context);
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    headers.insert(QStringLiteral("Content-Length"), QStringLiteral("0"));
    return headers;
}

// The path is taken by value so that the coroutine frame owns it while the address is awaited.
QCoro::Task<QString> accountServerUrl(WindowContext &context, QString path)
{
    const QString address = co_await context.platformFFI().ffiBind().mainGetApiServer();
    co_return address + path;
}

QString pathSegment(const QString &value)
{
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String(".."))
        throw AccountRequestError(QStringLiteral("an ID that cannot be part of an address"));
    // "a/b?c" becomes "a%2Fb%3Fc". The encoded form is plain ASCII, so reading it as Latin-1 loses
    // nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QCoro::Task<void> pullPages(WindowContext &context, PagedPull pull)
{
    QPointer<WindowContext> guard(&context);
    int current = 0;
    int total = 0;
    for (;;) {
        // Counting up before the request makes the first page number 1.
        ++current;
        // Scheme, host, port and path of the address only: its own query is not sent. Every
        // value is percent-encoded, so that none can add a query key of its own.
        QByteArray encoded =
            pull.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                .toEncoded();
        // With the group lists' query, page 2 ends in
        // "?current=2&pageSize=100&accessible=&status=1".
        encoded += "?current=" + QByteArray::number(current) +
                   "&pageSize=" + QByteArray::number(kAccountPageSize);
        for (const auto &[key, value] : pull.query)
            encoded += '&' + QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        const QUrl url = QUrl::fromEncoded(encoded);
        if (!guard)
            throw HttpError("The window closed during the request");
        HttpResponse response;
        if (pull.method == HttpMethod::get) {
            response = co_await httpGet(*guard, url, accountAuthHeaders(*guard));
        } else {
            HttpService service(*guard);
            response = co_await service.sendRequest(url, pull.method, emptyBodyHeaders(*guard));
        }
        // Reported before decoding, so the caller learns of a 401 even when its body is unreadable
        // and the next step throws.
        if (pull.onStatus)
            pull.onStatus(response.statusCode);
        const QJsonObject reply =
            jsonDecodeRespMap(decodeHttpResponse(response), response.statusCode);
        // Checked before the status so that the server's own text is preferred to a bare "HTTP
        // 403". The key alone makes the pull fail, even with status 200 or an empty text.
        if (reply.contains(QLatin1String("error"))) {
            const QJsonValue error = reply.value(QLatin1String("error"));
            if (!error.isString())
                throw AccountTypeError("\"error\" is not a text");
            throw AccountRequestError(error.toString());
        }
        if (response.statusCode != 200)
            throw AccountRequestError(QStringLiteral("HTTP %1").arg(response.statusCode));
        if (reply.contains(QLatin1String("total"))) {
            // The first non-zero total stays in force; later pages cannot change it. Records are
            // read only from replies that carry "total".
            if (total == 0)
                total = kavs::integer(reply, "total", 0);
            const QJsonValue data = reply.value(QLatin1String("data"));
            if (data.isArray()) {
                for (const QJsonValue &element : data.toArray()) {
                    if (!element.isObject())
                        throw AccountTypeError("a record of \"data\" is not a JSON object");
                    pull.take(element.toObject());
                }
            }
        }
        // With a total of 250 the products are 100, 200 and 300, so page 3 is the last; with 200
        // it is page 2. A total of 0, or none at all, ends after one page. The 64-bit product
        // cannot overflow.
        if (qint64(current) * kAccountPageSize >= total)
            co_return;
    }
}

QCoro::Task<void> pullAccountList(WindowContext &context, QString path, PagedPull pull)
{
    const QString url = co_await accountServerUrl(context, std::move(path));
    pull.url = QUrl(url);
    co_await pullPages(context, std::move(pull));
}

} // namespace lv
