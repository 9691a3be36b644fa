/*
 * Keeps two maps per window, both keyed by peer ID: the session objects and the number of their
 * holders. getConnection either starts a session object with a count of 1 or raises the count of
 * the stored one; releaseConnection lowers it and, at the last holder, takes the object out of the
 * maps and the registry before a separate task closes it. Each getConnection therefore needs one
 * matching releaseConnection. The remaining lookups leave the counts alone.
 */
#include "models/terminal/terminal_connections.h"

#include "context/window_context.h"
#include "models/session/ffi.h"
#include "models/terminal/terminal_model.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"

#include <QMap>

namespace lv {

namespace {

// One set per window, kept in its registry.
struct TerminalConnections
{
    // An entry may hold a session object that has closed by itself, so finding one does not mean
    // it can be used.
    QMap<QString, std::shared_ptr<FFI>> connections;
    QMap<QString, int> refCount;
};

// Creates the window's maps at first use. The local shared pointer ends with this function, so the
// returned reference relies on the registry keeping the entry.
TerminalConnections &terminalConnectionsOf(WindowContext &context)
{
    auto state = context.registry().tryFind<TerminalConnections>();
    if (!state)
        state = context.registry().putPermanent(QString(), std::make_shared<TerminalConnections>());
    return *state;
}

// Holds the session object until its close has run.
QCoro::Task<void> closeSharedTerminalConnection(std::shared_ptr<FFI> ffi)
{
    co_await ffi->close();
}

} // namespace

QString TerminalConnectionManager::tag(const QString &peerId)
{
    return QStringLiteral("terminal_") + peerId;
}

std::shared_ptr<FFI> TerminalConnectionManager::getConnection(
    WindowContext &context, const QString &peerId, const std::optional<QString> &password,
    std::optional<bool> isSharedPassword, std::optional<bool> forceRelay,
    const std::optional<QString> &connToken)
{
    TerminalConnections &state = terminalConnectionsOf(context);
    const std::shared_ptr<FFI> stored = state.connections.value(peerId);
    // A closed object counts as none: it is replaced and the count starts again at 1.
    if (!stored || stored->closed) {
        qCDebug(lcTerminal).noquote()
            << "[TerminalConnectionManager] Creating new terminal connection for peer " + peerId;
        auto ffi = std::make_shared<FFI>(context);
        FFI::StartOptions options;
        options.password = password;
        options.isSharedPassword = isSharedPassword;
        options.forceRelay = forceRelay;
        options.connToken = connToken;
        options.isTerminal = true;
        ffi->start(peerId, std::move(options));
        state.connections.insert(peerId, ffi);
        state.refCount.insert(peerId, 1);
        context.registry().put(tag(peerId), ffi);
        qCDebug(lcTerminal).noquote()
            << "[TerminalConnectionManager] New connection created. Total connections: " +
                   QString::number(state.connections.size());
        return ffi;
    }
    // A second tab of the peer takes the count from 1 to 2, a third one to 3.
    const int count = state.refCount.value(peerId, 0) + 1;
    state.refCount.insert(peerId, count);
    qCDebug(lcTerminal).noquote() << "[TerminalConnectionManager] Reusing existing connection "
                                     "for peer " +
                                         peerId + ". Reference count: " + QString::number(count);
    return stored;
}

void TerminalConnectionManager::releaseConnection(WindowContext &context, const QString &peerId)
{
    TerminalConnections &state = terminalConnectionsOf(context);
    const int count = state.refCount.value(peerId, 0);
    qCDebug(lcTerminal).noquote() << "[TerminalConnectionManager] Releasing connection for peer " +
                                         peerId + ". Current ref count: " + QString::number(count);
    // With two holders the first release only lowers the count from 2 to 1; the next one finds 1
    // and goes on to close. A peer without an entry counts 0, passes this branch and ends at the
    // null check below.
    if (count > 1) {
        state.refCount.insert(peerId, count - 1);
        qCDebug(lcTerminal).noquote()
            << "[TerminalConnectionManager] Connection still in use. New ref count: " +
                   QString::number(count - 1);
        return;
    }
    const std::shared_ptr<FFI> ffi = state.connections.value(peerId);
    if (!ffi)
        return;
    qCDebug(lcTerminal).noquote() << "[TerminalConnectionManager] Closing connection for peer " +
                                         peerId + " (last reference)";
    // The entries go before the close starts, so that a getConnection made meanwhile starts a new
    // session object instead of being handed the closing one.
    state.connections.remove(peerId);
    state.refCount.remove(peerId);
    context.registry().remove<FFI>(tag(peerId));
    // The task has its own shared pointer, as the entries that held the object are gone by now.
    reactive::spawnClosing(closeSharedTerminalConnection(ffi), "close terminal connection");
}

std::shared_ptr<FFI> TerminalConnectionManager::getExistingConnection(WindowContext &context,
                                                                      const QString &peerId)
{
    return terminalConnectionsOf(context).connections.value(peerId);
}

bool TerminalConnectionManager::hasConnection(WindowContext &context, const QString &peerId)
{
    const auto ffi = getExistingConnection(context, peerId);
    return ffi && !ffi->closed;
}

int TerminalConnectionManager::getTerminalCount(WindowContext &context, const QString &peerId)
{
    return terminalConnectionsOf(context).refCount.value(peerId, 0);
}

} // namespace lv
