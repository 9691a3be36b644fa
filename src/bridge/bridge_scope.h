#pragma once

#include <QHash>
#include <QObject>
#include <QSet>

namespace lv::bridge {

// The bridge's share of one window: the object on whose thread the window's replies and stream
// items are delivered, the record of the bridges built in the window, and the per-operation
// stream counters. Lives as long as the window; closes the window's ports when it goes, which
// fails the window's calls still waiting for a reply.
class BridgeScope : public QObject
{
    Q_OBJECT
public:
    explicit BridgeScope(QObject *parent = nullptr);
    ~BridgeScope() override;

    // Records the first bridge of this type; throws BridgeException for a second one.
    void claimBridge(const QString &typeName);

    // 0 for the first stream of an operation in this window, then 1, 2, ...
    int takeStreamCounter(const QString &operation);

private:
    QSet<QString> m_bridges;
    QHash<QString, int> m_streamCounters;
};

} // namespace lv::bridge
