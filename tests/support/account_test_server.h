#pragma once

// An account server on loopback for tests: accounts signed in with a user name and password,
// some of which then ask for a code sent by e-mail or made by an authenticator; bearer tokens it
// hands out and accepts; identity providers; paged lists; and failures forced per path.

#include "support/http_test_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace lvtest {

class AccountTestServer
{
public:
    enum class SecondStep { none, emailCode, emailCodeWithType, authenticator };

    struct Account
    {
        QString password;
        QJsonObject user; // the record the server gives ("name", "email", ...)
        SecondStep secondStep = SecondStep::none;
        QString code; // of the second step
    };

    AccountTestServer();

    QString baseUrl() const { return m_http->baseUrl(); }
    QList<HttpTestRequest> requests() const { return m_http->requests(); }
    // The requests to a path (without the query).
    QList<HttpTestRequest> requestsTo(const QByteArray &path) const;

    void addAccount(const QString &name, Account account);
    // A token the server accepts for an account, as if it had signed in before.
    void acceptToken(const QString &token, const QString &name);
    // The tokens handed out by sign-ins, in order.
    QStringList issuedTokens() const { return m_issued; }
    void setLoginOptions(const QJsonArray &options) { m_loginOptions = options; }
    // The records of a paged list ("/api/peers", ...).
    void setList(const QByteArray &path, const QJsonArray &records) { m_lists[path] = records; }
    // Every request to path is answered with this status and body from now on.
    void failPath(const QByteArray &path, int status, const QByteArray &body);

private:
    HttpTestReply answer(const HttpTestRequest &request);
    HttpTestReply login(const QJsonObject &body);
    HttpTestReply currentUser(const HttpTestRequest &request);
    HttpTestReply page(const HttpTestRequest &request, const QByteArray &path);
    QString issueToken(const QString &name);

    std::unique_ptr<HttpTestServer> m_http;
    QMap<QString, Account> m_accounts;
    QMap<QString, QString> m_tokens;  // token -> account
    QMap<QString, QString> m_secrets; // secret of a pending second step -> account
    QStringList m_issued;
    QJsonArray m_loginOptions;
    QMap<QByteArray, QJsonArray> m_lists;
    QMap<QByteArray, HttpTestReply> m_failures;
    int m_counter = 0;
};

} // namespace lvtest
