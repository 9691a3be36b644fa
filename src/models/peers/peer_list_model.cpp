/*
 * Presents a flat list of peers to Qt views and narrows it by a search text. The list model owns
 * the peers; the filter model sits on top of it and reads them directly from the source instead of
 * through roles. Online state is updated in place, while a new list resets the model.
 */
#include "models/peers/peer_list_model.h"

#include "models/common/common.h"

namespace lv {

PeerListModel::PeerListModel(QObject *parent)
    : QAbstractListModel(parent)
{}

// The online flags come with the new peers and replace the old ones, so states set earlier through
// setOnlineIds are not carried over.
void PeerListModel::setPeers(QList<Peer> peers)
{
    beginResetModel();
    m_peers = std::move(peers);
    endResetModel();
}

// Peers missing from the set go offline. One signal spans the first to the last changed row: if
// rows 2 and 5 change, 2 to 5 are reported, including the unchanged 3 and 4. With no change
// nothing is emitted.
void PeerListModel::setOnlineIds(const QSet<QString> &onlineIds)
{
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_peers.size(); ++row) {
        Peer &peer = m_peers[row];
        const bool online = onlineIds.contains(peer.id);
        if (peer.online == online)
            continue;
        peer.online = online;
        if (first < 0)
            first = row;
        last = row;
    }
    if (first >= 0)
        emit dataChanged(index(first), index(last), {OnlineRole});
}

// Merges several lists, skipping null ones; a peer online in any of them counts once.
QSet<QString> onlineIds(const QList<const Peers *> &lists)
{
    QSet<QString> ids;
    for (const Peers *list : lists) {
        if (!list)
            continue;
        for (const Peer &peer : list->peers())
            if (peer.online)
                ids.insert(peer.id);
    }
    return ids;
}

int PeerListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent reports zero.
    return parent.isValid() ? 0 : int(m_peers.size());
}

QVariant PeerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_peers.size())
        return {};
    const Peer &peer = m_peers.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return peer.alias.isEmpty() ? peer.id : peer.alias;
    case Qt::ToolTipRole:
        // A shared book's owner writes its IDs: shown as written, never read as markup.
        return plainToolTip(peer.id);
    case IdRole:
        return peer.id;
    case AliasRole:
        return peer.alias;
    case HostnameRole:
        return peer.hostname;
    case UsernameRole:
        return peer.username;
    case PlatformRole:
        return peer.platform;
    case OnlineRole:
        return peer.online;
    default:
        return {};
    }
}

QHash<int, QByteArray> PeerListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(AliasRole, "alias");
    names.insert(HostnameRole, "hostname");
    names.insert(UsernameRole, "username");
    names.insert(PlatformRole, "platform");
    names.insert(OnlineRole, "online");
    return names;
}

bool peerMatchesSearch(const Peer &peer, const QString &text)
{
    if (text.isEmpty())
        return true;
    const auto has = [&text](const QString &value) {
        return value.contains(text, Qt::CaseInsensitive);
    };
    if (has(peer.alias) || has(peer.hostname) || has(peer.username) || has(peer.id))
        return true;
    // IDs are shown in groups of digits: "123 456 789" finds "123456789".
    if (text.contains(QLatin1Char(' '))) {
        QString compact = text;
        compact.remove(QLatin1Char(' '));
        // Text made only of spaces is empty once compacted, and contains() would then match every
        // peer.
        return !compact.isEmpty() && peer.id.contains(compact, Qt::CaseInsensitive);
    }
    return false;
}

// The source is held by reference as well as set as the source model, so it must outlive this
// filter.
PeerFilterModel::PeerFilterModel(PeerListModel &source, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_source(source)
{
    setSourceModel(&source);
}

// Comparing the trimmed text means that typing a trailing space does not run the filter again.
void PeerFilterModel::setSearchText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;
    m_text = trimmed;
    invalidateFilter();
}

bool PeerFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (sourceParent.isValid() || sourceRow >= m_source.peers().size())
        return false;
    return peerMatchesSearch(m_source.peers().at(sourceRow), m_text);
}

} // namespace lv
