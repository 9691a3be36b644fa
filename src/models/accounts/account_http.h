#pragma once

// The conventions every account-server request follows: the address from the core, the bearer
// header, posts without a body, the decoding of replies into records or error texts, and the
// paged pull of lists (100 records a page).

#include "models/common/http_service.h"
#include "reactive/coro_task.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <stdexcept>

namespace lv {

class WindowContext;

// An account request that failed; what() is the error value the caller logs and shows.
class AccountRequestError : public std::runtime_error
{
public:
    explicit AccountRequestError(const QString &error)
        : std::runtime_error(error.toStdString())
    {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The reply text as a JSON object (or list). Otherwise the error value is the text itself when it
// is not empty and shorter than 128 characters, else the decoding error; raised unchanged for
// status 200, else as "HTTP <status>, <value>".
QJsonObject jsonDecodeRespMap(const QString &text, int status);
QJsonArray jsonDecodeRespList(const QString &text, int status);
// The error text of an action reply; "" means success (status 200 and an empty body).
QString jsonDecodeActionResp(const HttpResponse &response);

// "Authorization" with "Bearer " + the stored token, as read now.
HttpHeaders accountAuthHeaders(WindowContext &context);
// The headers of a post without a body: the bearer header, "Content-Type" and "Content-Length" 0.
HttpHeaders emptyBodyHeaders(WindowContext &context);

// The account server's address followed by path ("/api/..."); the address is asked anew.
QCoro::Task<QString> accountServerUrl(WindowContext &context, QString path);

// A value from outside (an ID the server gave, ...) as one segment of a request path: every
// character but letters, digits and "-._~" is percent-encoded, so that the value can neither
// add segments nor start a query or a fragment. "." and ".." would still be read as steps within
// the path (addresses keep dots unencoded), so they raise AccountRequestError instead; so does
// an empty value, which would leave the segment out.
QString pathSegment(const QString &value);

struct PagedPull
{
    // The address of the list (query of its own dropped) and its method: POST sends an empty
    // body, GET only the bearer header.
    QUrl url;
    HttpMethod method = HttpMethod::post;
    // The endpoint's own query keys, after "current" and "pageSize".
    QList<QPair<QString, QString>> query;
    // Reads one record of "data" and merges it into the caller's list; throws to fail the pull.
    std::function<void(const QJsonObject &record)> take;
    // The status of every reply, as it comes.
    std::function<void(int status)> onStatus;
};

inline constexpr int kAccountPageSize = 100;

// Pulls every page; throws AccountRequestError, AccountTypeError or HttpError on failure. The
// records taken before a failure stay with the caller.
QCoro::Task<void> pullPages(WindowContext &context, PagedPull pull);
// Pulls every page of the account server's list at path ("/api/..."), as pullPages does; the
// server's address is asked anew and pull.url is set from it.
QCoro::Task<void> pullAccountList(WindowContext &context, QString path, PagedPull pull);

// A record replaces the collected one with the same key in place, else it is appended.
template <typename T, typename Key> void mergeRecord(QList<T> &list, const T &record, Key keyOf)
{
    for (T &old : list) {
        if (keyOf(old) == keyOf(record)) {
            old = record;
            return;
        }
    }
    list.append(record);
}

} // namespace lv
