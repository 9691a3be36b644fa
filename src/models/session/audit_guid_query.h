#pragma once

// Asks the account server which audit record belongs to a session's connection, so that a note
// written at the end of the connection can name it, and hands the record's GUID to the core.

#include "models/session/session_records.h"
#include "reactive/coro_task.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <chrono>
#include <optional>

namespace lv {

class FFI;
class WindowContext;

// The local option that lets a session ask for a note when its connection ends.
inline const QString kAllowAskForNoteOption = QStringLiteral("allow-ask-for-note");

// Whether to ask for the note now: the option is on, the connection has an audit server and a
// record, no note was written yet and, when the user closed it, closing ends the core's session.
bool allowAskForNoteAtEndOfConnection(FFI *ffi, bool closedLocally);

// The "conn_type" number the server takes for a connection kind; 0 without a session object.
int auditConnTypeNumber(std::optional<ConnType> connType);

// The query address: endpoint?id=<peer>&session_id=<id>&conn_type=<n>, every value
// percent-encoded so that nothing of a value can add or change a query field.
QUrl auditGuidQueryUrl(const QString &endpoint, const QString &peerId, const QString &connSessionId,
                       int connType);

struct AuditGuidQueryOptions
{
    static constexpr int kAttempts = 6;
    // The wait after attempts 1 to 5 (the sixth entry is never used).
    std::array<std::chrono::milliseconds, kAttempts> waits{
        std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(2),
        std::chrono::seconds(2), std::chrono::seconds(3), std::chrono::seconds(3)};
};

// Up to six attempts; a refusal by the server ends the query, transport and decoding failures
// are retried. Only the debug log hears of failures. Nothing is asked when accounts are disabled,
// there is no audit server, the note is not asked for, or the core already holds a GUID.
QCoro::Task<void> queryAuditGuid(WindowContext &context, QUuid sessionId, QString peerId,
                                 std::optional<ConnType> connType,
                                 AuditGuidQueryOptions options = {});

} // namespace lv
