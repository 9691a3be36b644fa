#pragma once

// The home page's views of the signed-in user's peers: the address books (a chooser when there
// are several, the current book's peers) and the peers reachable through device groups. Each
// list is a model/view list with a search field, so a book of thousands of peers stays quick.
// Shown only while a user is signed in; a list the build leaves out has no tab.

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QTabBar;

namespace lv {

class AbModel;
class GroupModel;
class PeerFilterModel;
class PeerListModel;
class Peers;
class WindowContext;

class AccountPeerViews : public QWidget
{
    Q_OBJECT
public:
    enum Tab { addressBookTab = 0, groupTab = 1 };

    explicit AccountPeerViews(WindowContext &context, QWidget *parent = nullptr);
    ~AccountPeerViews() override;

    QTabBar *tabBar() const { return m_tabs; }
    QListView *bookList() const { return m_bookList; }
    QListView *groupList() const { return m_groupList; }
    QComboBox *bookChooser() const { return m_bookChooser; }
    QLineEdit *bookSearch() const { return m_bookSearch; }
    QLineEdit *groupSearch() const { return m_groupSearch; }
    QLabel *bookStatus() const { return m_bookStatus; }
    QLabel *groupStatus() const { return m_groupStatus; }

private:
    QString text(const char *key) const;
    void retranslate();
    void followUser();
    void fillBookChooser();
    void showCurrentBook();
    void followCurrentBook();
    void showBookStatus();
    void showGroups();
    QSet<QString> onlineIds() const;
    void showOnlineState();
    void applyTheme();

    WindowContext &m_context;
    QPointer<AbModel> m_books;
    QPointer<GroupModel> m_groups;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_pages = nullptr;
    QComboBox *m_bookChooser = nullptr;
    QLineEdit *m_bookSearch = nullptr;
    QLineEdit *m_groupSearch = nullptr;
    QLabel *m_bookStatus = nullptr;
    QLabel *m_groupStatus = nullptr;
    QListView *m_bookList = nullptr;
    QListView *m_groupList = nullptr;
    PeerListModel *m_bookPeers = nullptr;
    PeerFilterModel *m_bookFilter = nullptr;
    PeerListModel *m_groupPeers = nullptr;
    PeerFilterModel *m_groupFilter = nullptr;
    QList<QMetaObject::Connection> m_bookConnections;
    // The lists that hear the core's online reports.
    QList<QPointer<Peers>> m_onlineSources;
    bool m_fillingChooser = false;
    bool m_bookTabShown = true;
    bool m_groupTabShown = true;
};

} // namespace lv
