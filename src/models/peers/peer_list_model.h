#pragma once

// A peer list as a Qt item model, for views of lists that can be long (an address book may hold
// thousands of peers), and the search filter over it. The filter reads the peers directly, not
// through item data, so a keystroke over a long list stays cheap.

#include "models/peers/peer_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

namespace lv {

class PeerListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        AliasRole,
        HostnameRole,
        UsernameRole,
        PlatformRole,
        OnlineRole,
    };

    explicit PeerListModel(QObject *parent = nullptr);

    void setPeers(QList<Peer> peers);
    const QList<Peer> &peers() const { return m_peers; }
    // Marks the peers whose ID is in onlineIds online and the others offline. Views hear of the
    // rows that changed only: their selection and scroll position stay.
    void setOnlineIds(const QSet<QString> &onlineIds);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Peer> m_peers;
};

// The IDs that any of lists holds online. Every list hears every online report, but only for the
// peers it holds at that moment: a list filled after the report (an address book pulled after the
// recent peers loaded) learns of its peers' state from the lists that held them. Null entries are
// skipped.
QSet<QString> onlineIds(const QList<const Peers *> &lists);

// Whether a peer matches a search text: its ID (spaces ignored), alias, host name or user name
// contains it, case ignored. An empty text matches every peer.
bool peerMatchesSearch(const Peer &peer, const QString &text);

class PeerFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit PeerFilterModel(PeerListModel &source, QObject *parent = nullptr);

    void setSearchText(const QString &text);
    const QString &searchText() const { return m_text; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    PeerListModel &m_source;
    QString m_text;
};

} // namespace lv
