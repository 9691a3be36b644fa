#pragma once

// An account server on loopback for tests: accounts signed in with a user name and password,
// some of which then ask for a code sent by e-mail or made by an authenticator; bearer tokens it
// hands out and accepts; identity providers; paged lists; address books (a personal book and
// shared ones on a profile-based server, or the single document of a legacy server) with their
// tags and peer updates; and failures forced per path.

#include "support/http_test_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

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
    // Runs for every request to path as it arrives, before it is answered: the world goes on
    // while a request is on its way (a window hides).
    void onRequestTo(const QByteArray &path, std::function<void()> hook) { m_hooks[path] = hook; }
    // Requests to path fail (as failPath) from the nth one on (1: the first).
    void failPathFrom(const QByteArray &path, int nth, int status, const QByteArray &body);

    // ---- address books ----
    struct Book
    {
        QJsonObject profile; // "guid", "name", "owner", "rule" (a shared book's)
        QJsonArray peers;    // the records "/api/ab/peers" pages through
        QJsonArray tags;     // {"name", "color"}
    };
    // A profile-based server: the personal book has this guid. Without one the server is legacy
    // ("/api/ab/personal" answers 404) and keeps one document.
    void setPersonalBook(const QString &guid, Book book);
    void addSharedBook(Book book);
    void setMaxPeersPerBook(int max) { m_maxPeersPerBook = max; }
    // The book of a guid as the server holds it now (updates applied).
    Book book(const QString &guid) const { return m_books.value(guid); }
    // The legacy document: the "data" text of "/api/ab", or nothing (answered "null").
    void setLegacyDocument(const std::optional<QByteArray> &data) { m_legacyData = data; }
    std::optional<QByteArray> legacyDocument() const { return m_legacyData; }

private:
    HttpTestReply answer(const HttpTestRequest &request);
    HttpTestReply login(const QJsonObject &body);
    HttpTestReply currentUser(const HttpTestRequest &request);
    HttpTestReply page(const HttpTestRequest &request, const QByteArray &path);
    HttpTestReply pageOf(const HttpTestRequest &request, const QJsonArray &all) const;
    HttpTestReply addressBooks(const HttpTestRequest &request, const QByteArray &path);
    QString issueToken(const QString &name);

    std::unique_ptr<HttpTestServer> m_http;
    QMap<QString, Account> m_accounts;
    QMap<QString, QString> m_tokens;  // token -> account
    QMap<QString, QString> m_secrets; // secret of a pending second step -> account
    QStringList m_issued;
    QJsonArray m_loginOptions;
    QMap<QByteArray, QJsonArray> m_lists;
    QMap<QByteArray, HttpTestReply> m_failures;
    QMap<QByteArray, QPair<int, HttpTestReply>> m_laterFailures; // from the nth request
    QMap<QByteArray, int> m_counts;
    QMap<QByteArray, std::function<void()>> m_hooks;
    QString m_personalGuid;
    QMap<QString, Book> m_books; // by guid
    QStringList m_sharedOrder;   // guids of the shared books, in order
    int m_maxPeersPerBook = 0;
    std::optional<QByteArray> m_legacyData;
    int m_counter = 0;
};

} // namespace lvtest
