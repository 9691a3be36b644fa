/*
 * Answers HTTP requests from in-memory maps that a test fills beforehand. Each request goes
 * through answer(), which counts it, runs the path's hook, applies forced failures and only then
 * routes it; encodedFor() compresses the result last. Signing in adds tokens to the map that the
 * current-user, list and address book routes check, so a test must sign in or register a token
 * before using them. Whether a personal guid is set decides which of two address book protocols is
 * served, and peer updates change the stored books, so later reads see them.
 */
#include "support/account_test_server.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <zlib.h>

namespace lvtest {

namespace {

// A value that is neither an object nor an array leaves the body empty, so a literal JSON null
// cannot be sent through here.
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

// The guid one percent-encoded path segment names; a segment that is more than one names none.
QString bookOfSegment(const QByteArray &segment)
{
    // Checked before decoding, so an escaped slash stays part of the guid: "a%2Fb" names "a/b",
    // while "a/b" gives an empty guid.
    if (segment.contains('/'))
        return {};
    return QUrl::fromPercentEncoding(segment);
}

QByteArray pathOf(const HttpTestRequest &request)
{
    const qsizetype query = request.path.indexOf('?');
    return query < 0 ? request.path : request.path.left(query);
}

// Whether the request's Accept-Encoding offers gzip (not refused with q=0).
bool acceptsGzip(const HttpTestRequest &request)
{
    // A missing header splits into one empty item, which matches nothing, so the reply stays
    // uncompressed. The first item named gzip decides.
    for (const QByteArray &item : request.headers.value("accept-encoding").split(',')) {
        const QList<QByteArray> parts = item.split(';');
        if (parts.at(0).trimmed().toLower() != "gzip")
            continue;
        // "gzip;q=0" and "gzip;q=0.0" are refusals, "gzip;q=0.5" is an offer. A weight that is not
        // a number also converts to 0 and counts as a refusal.
        const bool refused = parts.size() > 1 && parts.at(1).trimmed().startsWith("q=") &&
                             parts.at(1).trimmed().mid(2).toDouble() == 0;
        return !refused;
    }
    return false;
}

QByteArray gzipped(const QByteArray &data)
{
    // Zeroed so that the allocator pointers are null, which makes zlib use its own.
    z_stream stream{};
    // 15 window bits plus 16: a gzip wrapper rather than a zlib one.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        qFatal("deflateInit2 failed");
    // deflateBound() gives the largest possible result for this stream, so one deflate() call with
    // Z_FINISH can complete and no output loop is needed. It must come after deflateInit2(), as
    // the bound depends on the chosen settings and wrapper.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    // The cast is for the zlib signature only; deflate() does not write to its input.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        qFatal("deflate failed");
    return out;
}

// A body the client said it can take compressed goes gzipped, as servers behind a compressing
// proxy send it.
HttpTestReply encodedFor(const HttpTestRequest &request, HttpTestReply reply)
{
    // An empty body stays empty: gzipping it would produce a header and trailer, and the reply
    // would no longer be without content.
    if (reply.body.isEmpty() || !acceptsGzip(request))
        return reply;
    reply.body = gzipped(reply.body);
    reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    return reply;
}

} // namespace

// The handler holds this, so the object must stay at its address while m_http lives. Encoding
// wraps whatever answer() returns, so bodies of forced failures are compressed as well.
AccountTestServer::AccountTestServer()
    : m_http(std::make_unique<HttpTestServer>(
          [this](const HttpTestRequest &request) { return encodedFor(request, answer(request)); }))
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
    // Filled in only when absent, so a test can give an account a displayed name that differs from
    // the one it signs in with.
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

void AccountTestServer::failPathFrom(const QByteArray &path, int nth, int status,
                                     const QByteArray &body)
{
    // nth counts from the first request the server ever received for the path, not from this call.
    // With three requests already seen, nth = 2 makes the very next one fail.
    m_laterFailures.insert(path, qMakePair(nth, HttpTestReply{status, {}, body}));
}

void AccountTestServer::setPersonalBook(const QString &guid, Book book)
{
    m_personalGuid = guid;
    // The argument wins over a guid already in the profile, so the map key and the record cannot
    // disagree. A non-empty guid also switches the server away from the legacy protocol.
    book.profile.insert("guid", guid);
    m_books.insert(guid, std::move(book));
}

void AccountTestServer::addSharedBook(Book book)
{
    // The guid is read from the profile, so it must be set there. Adding the same one again
    // replaces the book and moves it to the end of the order.
    const QString guid = book.profile.value("guid").toString();
    m_sharedOrder.removeAll(guid);
    m_sharedOrder.append(guid);
    m_books.insert(guid, std::move(book));
}

QString AccountTestServer::issueToken(const QString &name)
{
    // The counter also numbers second-step secrets, so numbers are not consecutive per kind: an
    // account "ann" that needs a code gets "sec-1" and then "tok-ann-2".
    const QString token = QStringLiteral("tok-%1-%2").arg(name).arg(++m_counter);
    m_tokens.insert(token, name);
    m_issued.append(token);
    return token;
}

HttpTestReply AccountTestServer::answer(const HttpTestRequest &request)
{
    const QByteArray path = pathOf(request);
    // Counted before anything can return, so requests answered with a forced failure count too.
    const int count = ++m_counts[path];
    // The hook runs on a copy, so it may replace itself. It comes before the failure checks, so a
    // failPath() made inside it already applies to this request.
    if (const auto hook = m_hooks.value(path))
        hook();
    if (m_failures.contains(path))
        return m_failures.value(path);
    // With nth = 2 the first request passes and the second and all later ones fail. A failure set
    // by failPath() has been returned before this point and takes precedence.
    if (const auto later = m_laterFailures.constFind(path);
        later != m_laterFailures.cend() && count >= later->first)
        return later->second;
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
    // Lists answer whatever the request method is.
    if (m_lists.contains(path)) {
        // Lists belong to a signed-in user.
        const QByteArray auth = request.headers.value("authorization");
        if (!auth.startsWith("Bearer ") || !m_tokens.contains(QString::fromUtf8(auth.mid(7))))
            return errorReply(401, "Unauthorized");
        return page(request, path);
    }
    // A list set for a path of the books answers in their place.
    if (path.startsWith("/api/ab")) {
        // Authorization is checked before the path is examined, so an unknown path under this
        // prefix gives 401 without a valid token and 404 with one.
        const QByteArray auth = request.headers.value("authorization");
        if (!auth.startsWith("Bearer ") || !m_tokens.contains(QString::fromUtf8(auth.mid(7))))
            return errorReply(401, "Unauthorized");
        return addressBooks(request, path);
    }
    return errorReply(404, "Not found");
}

HttpTestReply AccountTestServer::login(const QJsonObject &body)
{
    const QString type = body.value("type").toString();
    if (type == QLatin1String("account")) {
        const QString name = body.value("username").toString();
        const auto it = m_accounts.constFind(name);
        // An unknown name and a wrong password get the same answer.
        if (it == m_accounts.cend() || it->password != body.value("password").toString())
            return errorReply(401, "Wrong credentials");
        if (it->secondStep == SecondStep::none)
            return jsonReply(200, QJsonObject{{"type", "access_token"},
                                              {"access_token", issueToken(name)},
                                              {"user", it->user}});
        // No token is issued yet. The secret remembers which account passed the password step
        // until the code arrives.
        const QString secret = QStringLiteral("sec-%1").arg(++m_counter);
        m_secrets.insert(secret, name);
        // The type is "email_check" for the authenticator as well; "tfa_type" tells the kinds
        // apart, and plain emailCode leaves it out.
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
        // A wrong code is reported with status 200 and an error field, and the secret is kept, so
        // the client can try again with it.
        if (given != it->code || body.value("username").toString() != name)
            return jsonReply(200, QJsonObject{{"error", "Wrong code"}});
        // Removed only on success, which makes the secret single-use: sending it again ends in
        // "Verification expired".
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
    // A missing token is a bad request (400), while one the server does not know is unauthorized
    // (401).
    if (!auth.startsWith("Bearer "))
        return errorReply(400, "No token");
    const QString token = QString::fromUtf8(auth.mid(7));
    const QString name = m_tokens.value(token);
    if (name.isEmpty())
        return errorReply(401, "Invalid token");
    const QJsonDocument body = QJsonDocument::fromJson(request.body);
    // The device fields must be present as strings, but their contents are not compared with
    // anything.
    if (!body.isObject() || !body.object().value("id").isString() ||
        !body.object().value("uuid").isString())
        return errorReply(400, "Missing device");
    return jsonReply(200, m_accounts.value(name).user);
}

HttpTestReply AccountTestServer::addressBooks(const HttpTestRequest &request,
                                              const QByteArray &path)
{
    // Only the personal guid decides this. Shared books added without one stay unreachable, since
    // the profile paths then answer 404.
    const bool legacy = m_personalGuid.isEmpty();
    if (path == "/api/ab") {
        if (!legacy)
            return errorReply(404, "Not found");
        if (request.method == "GET") {
            if (!m_legacyData)
                return HttpTestReply{200, {{"Content-Type", "application/json"}}, "null"};
            return jsonReply(200, QJsonObject{{"data", QString::fromUtf8(*m_legacyData)}});
        }
        // Any method other than GET is taken as a write that replaces the whole document.
        const QJsonDocument body = QJsonDocument::fromJson(request.body);
        if (!body.isObject() || !body.object().value("data").isString())
            return errorReply(400, "Bad address book");
        m_legacyData = body.object().value("data").toString().toUtf8();
        return HttpTestReply{200, {}, {}};
    }
    if (legacy)
        return errorReply(404, "Not found");
    if (path == "/api/ab/personal" && request.method == "POST")
        return jsonReply(200, QJsonObject{{"guid", m_personalGuid}});
    if (path == "/api/ab/settings" && request.method == "POST")
        return jsonReply(200, QJsonObject{{"max_peer_one_ab", m_maxPeersPerBook}});
    if (path == "/api/ab/shared/profiles" && request.method == "POST") {
        QJsonArray profiles;
        for (const QString &guid : m_sharedOrder)
            profiles.append(m_books.value(guid).profile);
        return pageOf(request, profiles);
    }
    if (path == "/api/ab/peers" && request.method == "POST") {
        const qsizetype at = request.path.indexOf('?');
        const QUrlQuery query(at < 0 ? QString() : QString::fromUtf8(request.path.mid(at + 1)));
        const QString guid = query.queryItemValue("ab", QUrl::FullyDecoded);
        if (!m_books.contains(guid))
            return errorReply(404, "No such address book");
        return pageOf(request, m_books.value(guid).peers);
    }
    static const QByteArray kTags = "/api/ab/tags/";
    if (path.startsWith(kTags) && request.method == "POST") {
        const QString guid = bookOfSegment(path.mid(kTags.size()));
        if (!m_books.contains(guid))
            return errorReply(404, "No such address book");
        return jsonReply(200, m_books.value(guid).tags);
    }
    static const QByteArray kUpdate = "/api/ab/peer/update/";
    if (path.startsWith(kUpdate) && request.method == "PUT") {
        const QString guid = bookOfSegment(path.mid(kUpdate.size()));
        // A mutable iterator, so the change below lands in the stored book and book() shows it
        // afterwards.
        const auto book = m_books.find(guid);
        const QJsonDocument body = QJsonDocument::fromJson(request.body);
        if (book == m_books.end() || !body.isObject())
            return errorReply(400, "Bad update");
        const QJsonObject update = body.object();
        // A profile without a rule counts as 3 for the personal book and 1 for a shared one, so a
        // shared book must state at least 2 to be writable. The personal book is never refused,
        // whatever its rule says.
        const int rule = book->profile.value("rule").toInt(guid == m_personalGuid ? 3 : 1);
        if (guid != m_personalGuid && rule < 2)
            return jsonReply(200, QJsonObject{{"error", "No write permission"}});
        for (qsizetype i = 0; i < book->peers.size(); ++i) {
            QJsonObject peer = book->peers.at(i).toObject();
            if (peer.value("id") != update.value("id"))
                continue;
            // Merges rather than replaces: fields missing from the update keep their old values.
            for (auto it = update.begin(); it != update.end(); ++it)
                peer.insert(it.key(), it.value());
            // at() returned a copy, so the merged record has to be put back.
            book->peers.replace(i, peer);
            return HttpTestReply{200, {}, {}};
        }
        return jsonReply(200, QJsonObject{{"error", "Peer not found"}});
    }
    return errorReply(404, "Not found");
}

HttpTestReply AccountTestServer::page(const HttpTestRequest &request, const QByteArray &path)
{
    return pageOf(request, m_lists.value(path));
}

HttpTestReply AccountTestServer::pageOf(const HttpTestRequest &request, const QJsonArray &all) const
{
    const qsizetype at = request.path.indexOf('?');
    const QUrlQuery query(at < 0 ? QString() : QString::fromUtf8(request.path.mid(at + 1)));
    const int current = query.queryItemValue("current").toInt();
    const int size = query.queryItemValue("pageSize").toInt();
    // Pages count from 1. A missing or unreadable parameter converts to 0 and is rejected here as
    // well.
    if (current < 1 || size < 1)
        return errorReply(400, "Bad page");
    QJsonArray data;
    // Widened before multiplying, so large page numbers do not overflow int. With 7 records and
    // size 3, page 2 starts at index 3, page 3 holds only index 6, and page 4 starts at 9 and
    // comes back empty.
    for (qsizetype i = qsizetype(current - 1) * size; i < all.size() && data.size() < size; ++i)
        data.append(all.at(i));
    // The total is the length of the full list, not of this page, so a client can tell when it has
    // everything.
    return jsonReply(200, QJsonObject{{"total", int(all.size())}, {"data", data}});
}

} // namespace lvtest
