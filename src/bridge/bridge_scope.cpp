/*
 * Keeps a window's claimed bridge types and stream counts, and closes its ports on destruction.
 */
#include "bridge/bridge_scope.h"

#include "bridge/core_call_exception.h"
#include "bridge/reply_port.h"

namespace lv::bridge {

BridgeScope::BridgeScope(QObject *parent)
    : QObject(parent)
{}

BridgeScope::~BridgeScope()
{
    // Runs before the members and the QObject base are destroyed, so the scope is still whole
    // here.
    PortRegistry::instance().closeAllFor(this);
}

void BridgeScope::claimBridge(const QString &typeName)
{
    // Nothing removes a name, so a type stays claimed until the scope goes.
    if (m_bridges.contains(typeName))
        throw BridgeException(
            QStringLiteral("Bridge of type %1 already exists in this window").arg(typeName));
    m_bridges.insert(typeName);
}

int BridgeScope::takeStreamCounter(const QString &operation)
{
    // A missing operation is inserted as 0: the first call returns 0 and stores 1.
    return m_streamCounters[operation]++;
}

} // namespace lv::bridge
