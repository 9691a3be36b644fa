#include "support/account_test_server.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace lvtest {

namespace {

HttpTestReply jsonReply(int status, const QJsonValue &value)
{
    QByteArray body;
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return HttpTestReply{status, {{"Content-Type", "application/json"}}, body};
}

HttpTestReply errorReply(int status, const QString &error)
{
    return jsonReply(status, QJsonObject{{"error", error}});
}

QByteArray pathOf(const HttpTestRequest &request)
{
    const qsizetype query = request.path.indexOf('?');
    return query < 0 ? request.path : request.path.left(query);
}

} // namespace

AccountTestServer::AccountTestServer()
    : m_http(std::make_unique<HttpTestServer>(
          [this](const HttpTestRequest &request) { return answer(request); }))
{}

QList<HttpTestRequest> AccountTestServer::requestsTo(const QByteArray &path) const
{
    QList<HttpTestRequest> out;
    for (const HttpTestRequest &request : m_http->requests())
        if (pathOf(request) == path)
            out.append(request);
    return out;
}

void AccountTestServer::addAccount(const QString &name, Account account)
{
    if (!account.user.contains("name"))
        account.user.insert("name", name);
    m_accounts.insert(name, std::move(account));
}

void AccountTestServer::acceptToken(const QString &token, const QString &name)
{
    m_tokens.insert(token, name);
}

void AccountTestServer::failPath(const QByteArray &path, int status, const QByteArray &body)
{
    m_failures.insert(path, HttpTestReply{status, {}, body});
}

QString AccountTestServer::issueToken(const QString &name)
{
    const QString token = QStringLiteral("tok-%1-%2").arg(name).arg(++m_counter);
    m_tokens.insert(token, name);
    m_issued.append(token);
    return token;
}

HttpTestReply AccountTestServer::answer(const HttpTestRequest &request)
{
    const QByteArray path = pathOf(request);
    if (m_failures.contains(path))
        return m_failures.value(path);
    if (path == "/api/login" && request.method == "POST") {
        const QJsonDocument body = QJsonDocument::fromJson(request.body);
        if (!body.isObject())
            return errorReply(400, "Bad request");
        return login(body.object());
    }
    if (path == "/api/login-options" && request.method == "GET")
        return jsonReply(200, m_loginOptions);
    if (path == "/api/currentUser" && request.method == "POST")
        return currentUser(request);
    if (m_lists.contains(path)) {
        // Lists belong to a signed-in user.
        const QByteArray auth = request.headers.value("authorization");
        if (!auth.startsWith("Bearer ") || !m_tokens.contains(QString::fromUtf8(auth.mid(7))))
            return errorReply(401, "Unauthorized");
        return page(request, path);
    }
    return errorReply(404, "Not found");
}

HttpTestReply AccountTestServer::login(const QJsonObject &body)
{
    const QString type = body.value("type").toString();
    if (type == QLatin1String("account")) {
        const QString name = body.value("username").toString();
        const auto it = m_accounts.constFind(name);
        if (it == m_accounts.cend() || it->password != body.value("password").toString())
            return errorReply(401, "Wrong credentials");
        if (it->secondStep == SecondStep::none)
            return jsonReply(200, QJsonObject{{"type", "access_token"},
                                              {"access_token", issueToken(name)},
                                              {"user", it->user}});
        const QString secret = QStringLiteral("sec-%1").arg(++m_counter);
        m_secrets.insert(secret, name);
        QJsonObject reply{{"type", "email_check"}, {"secret", secret}, {"user", it->user}};
        if (it->secondStep == SecondStep::authenticator)
            reply.insert("tfa_type", "tfa_check");
        else if (it->secondStep == SecondStep::emailCodeWithType)
            reply.insert("tfa_type", "email_check");
        return jsonReply(200, reply);
    }
    if (type == QLatin1String("email_code")) {
        const QString name = m_secrets.value(body.value("secret").toString());
        const auto it = m_accounts.constFind(name);
        if (name.isEmpty() || it == m_accounts.cend())
            return errorReply(401, "Verification expired");
        const bool authenticator = it->secondStep == SecondStep::authenticator;
        const QString given = authenticator ? body.value("tfaCode").toString()
                                            : body.value("verificationCode").toString();
        if (given != it->code || body.value("username").toString() != name)
            return jsonReply(200, QJsonObject{{"error", "Wrong code"}});
        m_secrets.remove(body.value("secret").toString());
        return jsonReply(200, QJsonObject{{"type", "access_token"},
                                          {"access_token", issueToken(name)},
                                          {"user", it->user}});
    }
    return errorReply(400, "Unknown sign-in type");
}

HttpTestReply AccountTestServer::currentUser(const HttpTestRequest &request)
{
    const QByteArray auth = request.headers.value("authorization");
    if (!auth.startsWith("Bearer "))
        return errorReply(400, "No token");
    const QString token = QString::fromUtf8(auth.mid(7));
    const QString name = m_tokens.value(token);
    if (name.isEmpty())
        return errorReply(401, "Invalid token");
    const QJsonDocument body = QJsonDocument::fromJson(request.body);
    if (!body.isObject() || !body.object().value("id").isString() ||
        !body.object().value("uuid").isString())
        return errorReply(400, "Missing device");
    return jsonReply(200, m_accounts.value(name).user);
}

HttpTestReply AccountTestServer::page(const HttpTestRequest &request, const QByteArray &path)
{
    const qsizetype at = request.path.indexOf('?');
    const QUrlQuery query(at < 0 ? QString() : QString::fromUtf8(request.path.mid(at + 1)));
    const int current = query.queryItemValue("current").toInt();
    const int size = query.queryItemValue("pageSize").toInt();
    if (current < 1 || size < 1)
        return errorReply(400, "Bad page");
    const QJsonArray all = m_lists.value(path);
    QJsonArray data;
    for (qsizetype i = qsizetype(current - 1) * size; i < all.size() && data.size() < size; ++i)
        data.append(all.at(i));
    return jsonReply(200, QJsonObject{{"total", int(all.size())}, {"data", data}});
}

} // namespace lvtest
