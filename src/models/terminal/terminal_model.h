#pragma once

// One remote terminal (one shell on the peer) bound to one terminal emulator. It turns what the
// emulator produces for the user's typing into the core's terminal input, the session's
// "terminal_response" events into text on the emulator, and opens, resizes and closes the remote
// terminal. Typing is held until the peer reports the terminal open; output is held (at most
// kMaxHeldOutput characters, oldest whole chunks dropped) until the view has been laid out.

#include "models/session/ffi.h"
#include "models/session/session_event_sink.h"
#include "reactive/coro_task.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcTerminal)

class FFI;
class TerminalEmulator;

// A selection in a terminal's buffer: from (line, column) inclusive to (line, column) exclusive,
// in the emulator's absolute line numbers.
struct TerminalSelection
{
    qint64 fromLine = 0;
    int fromColumn = 0;
    qint64 toLine = 0;
    int toColumn = 0;
};

// The view's controller: holds the current selection.
class TerminalController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<TerminalSelection> &selection() const { return m_selection; }
    void setSelection(TerminalSelection selection);
    void clearSelection();

signals:
    void selectionChanged();

private:
    std::optional<TerminalSelection> m_selection;
};

class TerminalModel : public QObject, public SessionTerminal
{
    Q_OBJECT
public:
    static constexpr int kMaxHeldOutput = 8192;

    TerminalModel(FFI &ffi, int terminalId, QObject *parent = nullptr);
    ~TerminalModel() override;

    FFI *ffi() const { return m_ffi; }
    int terminalId() const { return m_terminalId; }
    TerminalEmulator &terminal() const { return *m_terminal; }
    TerminalController &terminalController() const { return *m_controller; }

    bool isOpened() const { return m_isOpened; }
    bool isDisposed() const { return m_isDisposed; }
    bool isViewReady() const { return m_isViewReady; }
    const QStringList &inputBuffer() const { return m_inputBuffer; }
    const QStringList &outputBuffer() const { return m_outputBuffer; }
    int outputBufferSize() const { return m_outputBufferSize; }
    // Output received but not yet parsed (a flood is parsed over several turns of the loop).
    qsizetype pendingOutputBytes() const { return m_pendingOutput.size() - m_pendingAt; }

    // Set by the page to learn the cell height.
    std::function<void(int columns, int rows, int cellWidth, int cellHeight)> onViewResized;

    // Asks the core to open the remote terminal unless it is open.
    QCoro::Task<void> openTerminal() override;
    // Asks the core to close the remote terminal if it is open; afterwards it counts as closed.
    QCoro::Task<void> closeTerminal();
    void handleTerminalResponse(const QJsonObject &evt) override;
    void dispose() override;

    // The event's "terminal_id": an integer, or a text of digits; 0 otherwise (logged).
    static int getTerminalIdFromEvt(const QJsonObject &evt);
    // The event's "success": a bool, or a text reading "true" in any case; false otherwise.
    static bool getSuccessFromEvt(const QJsonObject &evt);

signals:
    // isOpened changed, or held input went out.
    void changed();

private:
    void handleOpened(const QJsonObject &evt);
    void handleData(const QJsonObject &evt);
    void handleClosed(const QJsonObject &evt);
    void handleError(const QJsonObject &evt);
    void writeToTerminal(const QString &text);
    void markViewReady();
    void drainOutput();
    void onInput(const QString &text);
    void onResize(int columns, int rows, int cellWidth, int cellHeight);
    static QCoro::Task<void> sendInput(QPointer<TerminalModel> self, QString text);
    static QCoro::Task<void> sendHeldInput(QPointer<TerminalModel> self);
    static QCoro::Task<void> sendResize(QPointer<TerminalModel> self, int rows, int columns);
    static QCoro::Task<void> restoreKept(QPointer<FFI> ffi, QJsonArray persistent);

    QPointer<FFI> m_ffi;
    const int m_terminalId;
    std::unique_ptr<TerminalEmulator> m_terminal;
    TerminalController *m_controller;
    bool m_isOpened = false;
    bool m_isDisposed = false;
    bool m_isViewReady = false;
    QStringList m_inputBuffer;
    QStringList m_outputBuffer;
    int m_outputBufferSize = 0;
    QByteArray m_pendingOutput;
    qsizetype m_pendingAt = 0;
    QElapsedTimer m_turnClock;
    bool m_turnOpen = false;
};

} // namespace lv
