/*
 * Polls the audit server for the GUID of a session's connection and stores it in the session
 * through the bridge; the note prompt at the end of a connection later depends on that stored
 * GUID. The query first checks that it is wanted and not already answered, then asks a limited
 * number of times with waits between. The window may close during any wait, so it is held through
 * a QPointer and tested again after each suspension.
 */
#include "models/session/audit_guid_query.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/http_service.h"
#include "models/common/log_redaction.h"
#include "models/common/option_helpers.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QPointer>

namespace lv {

namespace {

Q_LOGGING_CATEGORY(lcAudit, "lumivane.audit")

const QString kActiveConn = QStringLiteral("conn/active");

} // namespace

int auditConnTypeNumber(std::optional<ConnType> connType)
{
    // No type gives 0, the same number as defaultConn.
    if (!connType)
        return 0;
    switch (*connType) {
    case ConnType::defaultConn:
        return 0;
    case ConnType::fileTransfer:
        return 1;
    case ConnType::portForward:
    case ConnType::rdp:
        return 2;
    case ConnType::viewCamera:
        return 3;
    case ConnType::terminal:
        return 4;
    }
    return 0;
}

QUrl auditGuidQueryUrl(const QString &endpoint, const QString &peerId, const QString &connSessionId,
                       int connType)
{
    // Both ids are percent-encoded, so an id like "a&b" becomes "a%26b" and cannot split the
    // query; fromEncoded then takes the text as already encoded. The endpoint must not carry a
    // query of its own, because "?" is always added.
    const QByteArray query = "?id=" + QUrl::toPercentEncoding(peerId) +
                             "&session_id=" + QUrl::toPercentEncoding(connSessionId) +
                             "&conn_type=" + QByteArray::number(connType);
    return QUrl::fromEncoded(endpoint.toUtf8() + query);
}

QCoro::Task<void> queryAuditGuid(WindowContext &contextRef, QUuid sessionId, QString peerId,
                                 std::optional<ConnType> connType, AuditGuidQueryOptions options)
{
    // The other parameters are copied into the coroutine, but contextRef is a bare reference that
    // may dangle after a suspension. Use only this pointer from here on.
    const QPointer<WindowContext> context(&contextRef);
    try {
        auto &bridge = context->platformFFI().ffiBind();
        if (bridge.isDisableAccount())
            co_return;
        if (bridge.sessionGetAuditServerSync(sessionId, kActiveConn).isEmpty())
            co_return;
        if (!mainGetLocalBoolOptionSync(*context, QStringLiteral("allow-ask-for-note")))
            co_return;
        // A GUID the session already holds ends the query before any request is sent.
        if (!bridge.sessionGetAuditGuid(sessionId).isEmpty()) {
            qCDebug(lcAudit) << "Get cached audit GUID";
            co_return;
        }
        const QString endpoint = bridge.sessionGetAuditServerSync(sessionId, kActiveConn);
        if (endpoint.isEmpty())
            co_return;
        // Remembered so that each attempt can tell whether the session still has the connection
        // the query began with.
        const QString firstId = bridge.sessionGetConnSessionId(sessionId);
        const int type = auditConnTypeNumber(connType);

        for (int attempt = 1; attempt <= AuditGuidQueryOptions::kAttempts; ++attempt) {
            if (!context)
                co_return;
            const QString connSessionId =
                context->platformFFI().ffiBind().sessionGetConnSessionId(sessionId);
            if (connSessionId != firstId) {
                qCDebug(lcAudit) << "connSessionId changed, stopping audit GUID query";
                co_return;
            }
            const QUrl url = auditGuidQueryUrl(endpoint, peerId, connSessionId, type);
            qCDebug(lcAudit).noquote() << QStringLiteral("Querying audit GUID, attempt %1/%2")
                                              .arg(attempt)
                                              .arg(AuditGuidQueryOptions::kAttempts);
            try {
                HttpHeaders headers = getHttpHeaders(*context);
                headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
                const HttpResponse response = co_await httpGet(*context, url, headers);
                if (!context)
                    co_return;
                // Any other status ends the whole query. An exception, a null or an empty string
                // only uses up the attempt.
                if (response.statusCode != 200) {
                    qCDebug(lcAudit).noquote()
                        << QStringLiteral("Failed to query audit GUID. Status: %1, Body: %2")
                               .arg(response.statusCode)
                               .arg(peerTextForLog(redactedText(decodeHttpResponse(response))));
                    co_return;
                }
                QJsonParseError error;
                // Wrapped in a list, so that a bare JSON string or null parses too.
                const QJsonDocument doc =
                    QJsonDocument::fromJson("[" + response.body + "]", &error);
                // The size check refuses what the wrapping would let through: an empty body gives
                // an empty list, and 1,2 gives two elements.
                if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
                    throw std::runtime_error("the reply is not JSON");
                const QJsonValue value = doc.array().first();
                if (!value.isString() && !value.isNull())
                    throw std::runtime_error("the reply is not a JSON string");
                // A null or "" reply is valid but brings no GUID, so control falls through to the
                // wait and the next attempt.
                if (value.isString() && !value.toString().isEmpty()) {
                    reactive::spawn(
                        reactive::awaitCall(context->platformFFI().ffiBind().sessionSetAuditGuid(
                            sessionId, value.toString())),
                        "set audit GUID");
                    qCDebug(lcAudit) << "Successfully retrieved audit GUID";
                    co_return;
                }
            } catch (const std::exception &e) {
                qCDebug(lcAudit).noquote()
                    << QStringLiteral("Error querying audit GUID (attempt %1): %2")
                           .arg(attempt)
                           .arg(peerTextForLog(e.what()));
            }
            // The wait stands after the handler because co_await is not allowed inside a catch
            // block. Attempt 1 is followed by waits[0], and the last attempt by no wait, so waits
            // needs at least kAttempts - 1 entries.
            if (attempt < AuditGuidQueryOptions::kAttempts) {
                co_await reactive::delay(options.waits[attempt - 1], context.data());
                if (!context)
                    co_return;
            }
        }
        qCDebug(lcAudit) << "Failed to retrieve audit GUID after 6 attempts";
    } catch (const std::exception &e) {
        // Catches what the checks before the loop or the delay throw, so that a failure ends in
        // the log and does not reach the awaiting code.
        qCDebug(lcAudit).noquote()
            << QStringLiteral("Error in _queryAuditGuid: %1").arg(peerTextForLog(e.what()));
    }
}

// Each check can only rule the prompt out: the option must be on, an audit server known, a GUID
// stored and no note written yet. Without a GUID from queryAuditGuid the answer is therefore no.
bool allowAskForNoteAtEndOfConnection(FFI *ffi, bool closedLocally)
{
    if (!ffi)
        return false;
    WindowContext &context = ffi->context();
    try {
        if (!mainGetLocalBoolOptionSync(context, kAllowAskForNoteOption))
            return false;
        auto &bridge = context.platformFFI().ffiBind();
        if (bridge.sessionGetAuditServerSync(ffi->sessionId, QStringLiteral("conn")).isEmpty())
            return false;
        if (bridge.sessionGetAuditGuid(ffi->sessionId).isEmpty())
            return false;
        if (!bridge.sessionGetLastAuditNote(ffi->sessionId).isEmpty())
            return false;
        // A local close asks only if the bridge says that it really ends the session; for any
        // other close the checks above suffice.
        if (closedLocally)
            return bridge.willSessionCloseCloseSession(ffi->sessionId);
    } catch (const std::exception &e) {
        // A failed read counts as "do not ask".
        qCDebug(lcAudit) << "Cannot tell whether to ask for a note:" << e.what();
        return false;
    }
    return true;
}

} // namespace lv
