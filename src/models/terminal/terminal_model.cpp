/*
 * Joins one remote terminal of a session to a TerminalEmulator. Peer events enter through
 * handleTerminalResponse; their bytes queue in m_pendingOutput, and drainOutput feeds them to the
 * emulator in turns of limited time. What the emulator produces comes back through onInput and
 * onResize and goes to the core in spawned coroutines. Two flags steer this: input is held until
 * m_isOpened and output until m_isViewReady, and both are passed on in order once their flag is
 * set. dispose() ends both directions. The coroutines work through a QPointer, because the model
 * may be destroyed while they wait.
 */
#include "models/terminal/terminal_model.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/log_redaction.h"
#include "models/session/ffi.h"
#include "models/terminal/terminal_emulator.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"

#include <QJsonDocument>
#include <QTimer>

namespace lv {

// The connection manager logs to this category too.
Q_LOGGING_CATEGORY(lcTerminal, "lumivane.terminal")

namespace {

// The timeout messages in openTerminal and closeTerminal spell these numbers out, so both have to
// change together.
constexpr std::chrono::seconds kOpenTimeout{5};
constexpr std::chrono::seconds kCloseTimeout{3};
// Output is parsed at most this long per turn of the event loop; the rest waits for the next
// turn, so that a flood of output leaves the window answering. Parsing is cut into pieces this
// large to look at the clock between them (a line scrolled costs the whole screen's cells).
constexpr qint64 kWriteSliceNs = 12'000'000;
constexpr qsizetype kWritePieceBytes = 4096;
// A terminal needs the carriage return as well: a line feed alone moves down without going back to
// the first column.
const QString kTerminalCrLf = QStringLiteral("\r\n");

// Used for log lines only; null and undefined both give "Null".
QString terminalTypeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Array:
        return QStringLiteral("List");
    case QJsonValue::Object:
        return QStringLiteral("Map");
    default:
        return QStringLiteral("Null");
    }
}

// A value of the peer's event as a log shows it.
QString terminalValueText(const QJsonValue &v)
{
    if (v.isString())
        return peerTextForLog(v.toString());
    // A JSON document holds only an array or an object at its top, so the value is wrapped in an
    // array and the brackets are cut off again: 5 becomes "[5]" and then "5".
    return peerTextForLog(
        QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1));
}

// Where [from, end) of bytes stops before a UTF-8 character whose last bytes lie at or after end.
qsizetype wholeCharactersEnd(const QByteArray &bytes, qsizetype from, qsizetype end)
{
    // Steps back over at most three continuation bytes to the byte that should start the last
    // character. Take "a" followed by E2 82, the first two bytes of a three-byte character: one
    // continuation byte is counted, and E2 asks for 3 bytes where only 2 are there, so the end
    // moves back to just after "a".
    qsizetype lead = end;
    int continuation = 0;
    while (lead > from && continuation < 3 && (uchar(bytes[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    // The range is empty or holds nothing but continuation bytes. No character starts in it, so
    // there is nothing to hold back.
    if (lead == from)
        return end;
    const uchar c = uchar(bytes[lead - 1]);
    // A byte that starts no character goes as it is (the parser shows it as a replacement).
    const int length = c >= 0xF5 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    // When the incomplete character is all there is, the result equals from, which tells
    // drainOutput to stop.
    return length > continuation + 1 ? lead - 1 : end;
}

} // namespace

// Replaces an earlier selection and emits each time, even if the new one is equal.
void TerminalController::setSelection(TerminalSelection selection)
{
    m_selection = selection;
    emit selectionChanged();
}

void TerminalController::clearSelection()
{
    // Without a selection nothing changes, so no signal goes out.
    if (!m_selection)
        return;
    m_selection.reset();
    emit selectionChanged();
}

// Only connects the emulator to this object; nothing is opened remotely before openTerminal runs.
// The callbacks may capture this because the model owns the emulator.
TerminalModel::TerminalModel(FFI &ffi, int terminalId, QObject *parent)
    : QObject(parent)
    , m_ffi(&ffi)
    , m_terminalId(terminalId)
    , m_terminal(std::make_unique<TerminalEmulator>())
    , m_controller(new TerminalController(this))
{
    m_terminal->onOutput = [this](const QString &text) {
        onInput(text);
    };
    m_terminal->onResize = [this](int columns, int rows, int cellWidth, int cellHeight) {
        onResize(columns, rows, cellWidth, cellHeight);
    };
}

// Defined here, where TerminalEmulator is a complete type, as its unique_ptr needs.
TerminalModel::~TerminalModel() = default;

// Takes a number or a numeric string: 7 and "7" both give 7. A missing, unreadable or differently
// typed ID gives 0, so handleTerminalResponse drops such an event unless this terminal's own ID is
// 0.
int TerminalModel::getTerminalIdFromEvt(const QJsonObject &evt)
{
    if (!evt.contains(QLatin1String("terminal_id"))) {
        qCDebug(lcTerminal) << "[TerminalModel] Event does not contain terminal_id";
        return 0;
    }
    const QJsonValue v = evt.value(QLatin1String("terminal_id"));
    if (v.isDouble())
        return v.toInt();
    if (v.isString()) {
        bool ok = false;
        const int id = v.toString().toInt(&ok, 10);
        if (ok)
            return id;
        qCDebug(lcTerminal).noquote()
            << "[TerminalModel] Failed to parse terminal_id as integer: " + terminalValueText(v) +
                   ". Expected a numeric string.";
        return 0;
    }
    qCDebug(lcTerminal).noquote() << "[TerminalModel] Unexpected terminal_id type: " +
                                         terminalTypeName(v) + ", value: " + terminalValueText(v) +
                                         ". Expected int or String.";
    return 0;
}

// A string counts as success only if it reads "true" in any letter case. "1", the number 1 and a
// missing field all give false.
bool TerminalModel::getSuccessFromEvt(const QJsonObject &evt)
{
    if (!evt.contains(QLatin1String("success"))) {
        qCDebug(lcTerminal) << "[TerminalModel] Event does not contain success";
        return false;
    }
    const QJsonValue v = evt.value(QLatin1String("success"));
    if (v.isBool())
        return v.toBool();
    if (v.isString())
        return v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    qCDebug(lcTerminal).noquote() << "[TerminalModel] Unexpected success type: " +
                                         terminalTypeName(v) + ", value: " + terminalValueText(v) +
                                         ". Expected bool or String.";
    return false;
}

QCoro::Task<void> TerminalModel::openTerminal()
{
    // A disposed terminal's tab is gone: the session may still hold it in a list taken before
    // the tab closed, and opening it would start a shell nobody sees or closes.
    if (m_isOpened || m_isDisposed || !m_ffi)
        co_return;
    // The model may be destroyed during the wait below; after it only self tells whether it still
    // exists.
    QPointer<TerminalModel> self(this);
    const int rows = m_terminal->height() < 1 ? 24 : m_terminal->height();
    const int cols = m_terminal->width() < 1 ? 80 : m_terminal->width();
    const QUuid sessionId = m_ffi->sessionId;
    qCDebug(lcTerminal).noquote() << QStringLiteral(
                                         "[TerminalModel] Opening terminal %1, sessionId: %2, "
                                         "size: %3x%4")
                                         .arg(m_terminalId)
                                         .arg(sessionId.toString(QUuid::WithoutBraces))
                                         .arg(cols)
                                         .arg(rows);
    try {
        auto &bind = m_ffi->context().platformFFI().ffiBind();
        // The end of this call does not make the terminal count as opened. That is left to the
        // peer's "opened" event, which handleOpened takes.
        co_await reactive::withTimeout(
            bind.sessionOpenTerminal(sessionId, m_terminalId, rows, cols), kOpenTimeout);
        qCDebug(lcTerminal) << "[TerminalModel] sessionOpenTerminal called successfully";
    } catch (const reactive::TimeoutException &) {
        qCWarning(lcTerminal) << "[TerminalModel] Error calling sessionOpenTerminal:"
                              << "sessionOpenTerminal timed out after 5 seconds";
        // The timeout is shown in the terminal itself, while other errors go to the log alone.
        if (self)
            self->writeToTerminal(QStringLiteral("Failed to open terminal: Connection timeout") +
                                  kTerminalCrLf);
    } catch (const std::exception &e) {
        qCWarning(lcTerminal).noquote()
            << "[TerminalModel] Error calling sessionOpenTerminal:" << peerTextForLog(e.what());
    }
}

QCoro::Task<void> TerminalModel::closeTerminal()
{
    if (!m_isOpened)
        co_return;
    QPointer<TerminalModel> self(this);
    try {
        // Thrown so that a session that is gone takes the same path as a failed call: it is
        // logged, and the state below is still reset.
        if (!m_ffi)
            throw std::runtime_error("the session is gone");
        auto &bind = m_ffi->context().platformFFI().ffiBind();
        co_await reactive::withTimeout(bind.sessionCloseTerminal(m_ffi->sessionId, m_terminalId),
                                       kCloseTimeout);
        qCDebug(lcTerminal) << "[TerminalModel] sessionCloseTerminal called successfully";
    } catch (const reactive::TimeoutException &) {
        qCWarning(lcTerminal) << "[TerminalModel] Error calling sessionCloseTerminal:"
                              << "sessionCloseTerminal timed out after 3 seconds";
    } catch (const std::exception &e) {
        qCWarning(lcTerminal).noquote()
            << "[TerminalModel] Error calling sessionCloseTerminal:" << peerTextForLog(e.what());
    }
    if (!self)
        co_return;
    // Reached after a timeout or an error as well, so the terminal counts as closed whatever came
    // of the call, and onInput holds later input again.
    self->m_isOpened = false;
    emit self->changed();
}

void TerminalModel::handleTerminalResponse(const QJsonObject &evt)
{
    if (m_isDisposed)
        return;
    const int id = getTerminalIdFromEvt(evt);
    // Several terminals can share one session, so an event may be meant for another model.
    if (id != m_terminalId) {
        qCDebug(lcTerminal) << "[TerminalModel] Ignoring event for terminal" << id << "(this is"
                            << m_terminalId << ")";
        return;
    }
    const QString type = evt.value(QLatin1String("type")).toString();
    if (type == QLatin1String("opened"))
        handleOpened(evt);
    else if (type == QLatin1String("data"))
        handleData(evt);
    else if (type == QLatin1String("closed"))
        handleClosed(evt);
    else if (type == QLatin1String("error"))
        handleError(evt);
    else
        qCDebug(lcTerminal) << "[TerminalModel] Unknown terminal event type:" << type;
}

void TerminalModel::handleOpened(const QJsonObject &evt)
{
    const bool success = getSuccessFromEvt(evt);
    const QString message = evt.value(QLatin1String("message")).toString();
    const QJsonValue service = evt.value(QLatin1String("service_id"));
    qCDebug(lcTerminal).noquote() << "[TerminalModel] Terminal opened response: success=" +
                                         QString(success ? "true" : "false") +
                                         ", message=" + peerTextForLog(message) + ", service_id=" +
                                         (service.isString() ? terminalValueText(service) : "null");
    // m_isOpened stays false here, so input typed so far remains held.
    if (!success) {
        writeToTerminal(QStringLiteral("Failed to open terminal: ") + message + kTerminalCrLf);
        return;
    }
    // Set before the held input goes out, so that onInput sends later keys directly.
    m_isOpened = true;
    // The emulator has a size from the start (80x24), so opening lets the held output through even
    // if the view has not been laid out yet.
    if (!m_isViewReady && m_terminal->width() > 0 && m_terminal->height() > 0)
        markViewReady();
    reactive::spawn(sendHeldInput(this), "send held terminal input");

    const QJsonArray persistent = evt.value(QLatin1String("persistent_sessions")).toArray();
    // The list is used only when the window has an ID to address; a missing list reads as an empty
    // one.
    if (!m_ffi || !m_ffi->context().currentWindowId || persistent.isEmpty())
        return;
    reactive::spawn(restoreKept(m_ffi, persistent), "restore kept terminals");
}

// Takes the session instead of the model, since the copied list is all it needs from the event.
QCoro::Task<void> TerminalModel::restoreKept(QPointer<FFI> ffi, QJsonArray persistent)
{
    if (!ffi || !ffi->context().currentWindowId)
        co_return;
    WindowContext &context = ffi->context();
    const int windowId = *context.currentWindowId;
    // The list travels as compact JSON text; with the entries 2 and 3 it would read
    // {"persistent_sessions":[2,3]}.
    const QString argument = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("persistent_sessions"), persistent}})
            .toJson(QJsonDocument::Compact));
    // Both window arguments are this window's own ID: the request goes from the window to itself.
    co_await context.multiWindow().invokeMethod(
        windowId, windowId, QStringLiteral("restore_terminal_sessions"), QJsonValue(argument));
}

QCoro::Task<void> TerminalModel::sendHeldInput(QPointer<TerminalModel> self)
{
    try {
        if (!self || !self->m_ffi)
            co_return;
        // Emptied in the same step, so that a second opening does not send the pieces again. A
        // QCoro task runs to its first co_await when called, so this happens before handleOpened
        // goes on.
        const QStringList held = std::exchange(self->m_inputBuffer, {});
        auto &bind = self->m_ffi->context().platformFFI().ffiBind();
        // Every held piece is handed to the core before anything typed from now on, which goes
        // out at once: waiting for each answer in turn would let those keys in between.
        QList<reactive::Future<void>> sent;
        for (const QString &piece : held)
            sent << bind.sessionSendTerminalInput(self->m_ffi->sessionId, self->m_terminalId,
                                                  piece);
        for (reactive::Future<void> &piece : sent) {
            // Each piece has its own catch, so that one failure does not keep the rest from being
            // awaited.
            try {
                co_await piece;
            } catch (const std::exception &e) {
                qCWarning(lcTerminal).noquote()
                    << "[TerminalModel] Error sending buffered input:" << peerTextForLog(e.what());
            }
        }
    } catch (const std::exception &e) {
        qCWarning(lcTerminal).noquote()
            << "[TerminalModel] Error processing buffered input:" << peerTextForLog(e.what());
    }
    // Emitted even if nothing was held: handleOpened sends no signal itself, so this one announces
    // the opening.
    if (self)
        emit self->changed();
}

void TerminalModel::handleData(const QJsonObject &evt)
{
    if (!evt.contains(QLatin1String("data")))
        return;
    const QJsonValue data = evt.value(QLatin1String("data"));
    QByteArray bytes;
    if (data.isString()) {
        const QString given = data.toString();
        const QByteArray raw = given.toLatin1();
        // Without the abort option the decoder would skip characters outside the Base64 alphabet
        // and return bytes for plain text too. "aGk=" decodes to "hi", while "hi!" fails and is
        // shown as "hi!".
        auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        // Text that is not Base64 is shown as it is.
        bytes = decoded ? std::move(*decoded) : given.toUtf8();
    } else if (data.isArray()) {
        const QJsonArray list = data.toArray();
        bytes.reserve(list.size());
        // Only the low eight bits count: 256 gives 0 and -1 gives 255.
        for (const QJsonValue &b : list)
            bytes.append(char(b.toInt() & 0xff));
    } else {
        qCDebug(lcTerminal).noquote()
            << "[TerminalModel] Unknown data type: " + terminalTypeName(data);
        return;
    }
    if (!m_isViewReady) {
        writeToTerminal(QString::fromUtf8(bytes));
        return;
    }
    // The bytes go to the parser as they came: a piece that ends inside a UTF-8 character
    // continues in the next one.
    m_pendingOutput += bytes;
    drainOutput();
}

void TerminalModel::handleClosed(const QJsonObject &evt)
{
    // A missing or non-numeric code is shown as 0.
    const int code = evt.value(QLatin1String("exit_code")).toInt(0);
    // The leading line break is there because the shell may have left the cursor in the middle of
    // a line.
    writeToTerminal(kTerminalCrLf + QStringLiteral("Terminal closed with exit code: ") +
                    QString::number(code) + kTerminalCrLf);
    // From here on input is held again, and openTerminal may open the terminal anew.
    m_isOpened = false;
    emit changed();
}

// Only shows the error; m_isOpened stays as it is, so the terminal goes on if the peer keeps it
// running.
void TerminalModel::handleError(const QJsonObject &evt)
{
    const QJsonValue v = evt.value(QLatin1String("message"));
    const QString message = v.isString() ? v.toString() : QStringLiteral("Unknown error");
    writeToTerminal(kTerminalCrLf + QStringLiteral("Terminal error: ") + message + kTerminalCrLf);
}

void TerminalModel::writeToTerminal(const QString &text)
{
    // The model's own messages queue behind output that still waits, so they appear in the order
    // they came.
    if (m_isViewReady) {
        m_pendingOutput += text.toUtf8();
        drainOutput();
        return;
    }
    const int size = int(text.size());
    // A text at least as long as the limit pushes out everything held before, and only its last
    // part is kept.
    if (size >= kMaxHeldOutput) {
        m_outputBuffer = {text.right(kMaxHeldOutput)};
        m_outputBufferSize = kMaxHeldOutput;
        return;
    }
    // Whole chunks go from the front until the rest fits. If the limit were 100, chunks of 40 and
    // 50 and a new one of 30 would make 120; dropping the 40 leaves 80. The new chunk is shorter
    // than the limit, so it stays in any case.
    m_outputBuffer.append(text);
    m_outputBufferSize += size;
    while (m_outputBufferSize > kMaxHeldOutput && m_outputBuffer.size() > 1)
        m_outputBufferSize -= int(m_outputBuffer.takeFirst().size());
}

void TerminalModel::markViewReady()
{
    if (m_isViewReady)
        return;
    // Set before the flush and not taken back later: from now on output goes to m_pendingOutput.
    m_isViewReady = true;
    if (m_outputBuffer.isEmpty())
        return;
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Flushing %1 buffered chars "
                                                    "(%2 chunks)")
                                         .arg(m_outputBufferSize)
                                         .arg(m_outputBuffer.size());
    // m_pendingOutput is still empty here, as handleData and writeToTerminal fill it only once the
    // view is ready. The held chunks therefore come before any newer output.
    const QStringList held = std::exchange(m_outputBuffer, {});
    m_outputBufferSize = 0;
    for (const QString &chunk : held)
        m_pendingOutput += chunk.toUtf8();
    drainOutput();
}

void TerminalModel::drainOutput()
{
    // A late message, such as openTerminal's timeout text, can still be queued after dispose(); it
    // is dropped here.
    if (m_isDisposed) {
        m_pendingOutput.clear();
        m_pendingAt = 0;
        return;
    }
    // The first write of a turn starts its time; the turn ends when the loop comes round.
    if (!m_turnOpen) {
        // Calls within one turn share its time: the clock is not restarted until the timer has
        // fired, so many small events cannot each claim a full slice.
        m_turnOpen = true;
        m_turnClock.start();
        // Picks up what the time limit left over, even if no further event arrives. With this as
        // its context, the timer does not fire once the model is destroyed.
        QTimer::singleShot(0, this, [this] {
            m_turnOpen = false;
            if (pendingOutputBytes() > 0)
                drainOutput();
        });
    }
    // Refers to the member, so the read position carries over to the next turn.
    qsizetype &at = m_pendingAt;
    while (at < m_pendingOutput.size() && m_turnClock.nsecsElapsed() < kWriteSliceNs) {
        // The parser takes whole UTF-8 characters only (it does not join one split between
        // writes): a character cut at the end waits for its rest. An escape sequence may be
        // cut anywhere.
        const qsizetype end = wholeCharactersEnd(
            m_pendingOutput, at, std::min(m_pendingOutput.size(), at + kWritePieceBytes));
        // A piece may be 4096 bytes long and a character at most 4, so this happens only with an
        // incomplete character at the end of the buffer.
        if (end == at)
            break;
        // Parsing can call onInput on the spot, for instance with the reply to a cursor query.
        m_terminal->writeUtf8(m_pendingOutput.constData() + at, size_t(end - at));
        at = end;
    }
    // Parsed bytes go once they are most of the buffer, not on every turn.
    if (at == m_pendingOutput.size()) {
        m_pendingOutput.clear();
        at = 0;
    } else if (at > m_pendingOutput.size() / 2) {
        // Removing moves the remaining bytes to the front, so it is put off. With 10000 bytes
        // queued nothing moves at position 4096; at 8192, past the half of 5000, the remaining
        // 1808 bytes move once.
        m_pendingOutput.remove(0, at);
        at = 0;
    }
}

// Gets the emulator's own replies as well as keys and pastes; all of them are held alike before
// opening.
void TerminalModel::onInput(const QString &text)
{
    if (m_isDisposed)
        return;
    if (m_isOpened) {
        reactive::spawn(sendInput(this, text), "send terminal input");
        return;
    }
    qCDebug(lcTerminal) << "[TerminalModel] Terminal not opened yet, buffering input";
    m_inputBuffer.append(text);
}

// The coroutine keeps its own copy of the text, as it may outlast the call that spawned it, and it
// uses nothing of the model after the wait.
QCoro::Task<void> TerminalModel::sendInput(QPointer<TerminalModel> self, QString text)
{
    if (!self || !self->m_ffi)
        co_return;
    try {
        co_await self->m_ffi->context().platformFFI().ffiBind().sessionSendTerminalInput(
            self->m_ffi->sessionId, self->m_terminalId, text);
    } catch (const std::exception &e) {
        qCWarning(lcTerminal).noquote()
            << "[TerminalModel] Error sending terminal input:" << peerTextForLog(e.what());
    }
}

void TerminalModel::onResize(int columns, int rows, int cellWidth, int cellHeight)
{
    const QString sizes = QStringLiteral("%1x%2 (pixel: %3x%4)")
                              .arg(columns)
                              .arg(rows)
                              .arg(cellWidth)
                              .arg(cellHeight);
    // A view without a real size does not count as ready, so held output goes on waiting.
    if (columns < 1 || rows < 1 || cellWidth < 1 || cellHeight < 1) {
        qCDebug(lcTerminal).noquote() << "[TerminalModel] Invalid terminal dimensions: " + sizes;
        return;
    }
    qCDebug(lcTerminal).noquote() << "[TerminalModel] Terminal resized to " + sizes;
    if (onViewResized)
        onViewResized(columns, rows, cellWidth, cellHeight);
    // The emulator has taken its new size before it calls this, so the held output is parsed at
    // the view's own width.
    markViewReady();
    if (m_isOpened)
        reactive::spawn(sendResize(this, rows, columns), "resize terminal");
}

// Rows come first here and in the core's call, while the emulator reports columns first.
QCoro::Task<void> TerminalModel::sendResize(QPointer<TerminalModel> self, int rows, int columns)
{
    if (!self || !self->m_ffi)
        co_return;
    try {
        co_await self->m_ffi->context().platformFFI().ffiBind().sessionResizeTerminal(
            self->m_ffi->sessionId, self->m_terminalId, rows, columns);
    } catch (const std::exception &e) {
        qCWarning(lcTerminal).noquote()
            << "[TerminalModel] Error resizing terminal:" << peerTextForLog(e.what());
    }
}

// Stops the model but leaves the remote terminal alone, which is closeTerminal's task. Afterwards
// openTerminal, handleTerminalResponse and onInput return at once. Further calls do nothing.
void TerminalModel::dispose()
{
    if (m_isDisposed)
        return;
    m_isDisposed = true;
    m_pendingOutput.clear();
    m_pendingAt = 0;
    // The emulator stays readable, but layout and typing in a view that still exists no longer
    // reach this model.
    onViewResized = nullptr;
    m_terminal->onOutput = nullptr;
    m_terminal->onResize = nullptr;
}

} // namespace lv
