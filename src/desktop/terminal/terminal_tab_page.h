#pragma once

// The root page of a terminal window: one tab per remote terminal (several may share a peer's
// connection), the window's handler of inter-window methods, its keyboard shortcuts, restoring
// the terminals the peer kept, and the rules that decide on closing whether a remote terminal
// ends or is kept ("terminal-persistent").

#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/tabs/tab_window_page.h"
#include "reactive/coro_task.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

class QKeyEvent;

namespace lv {

class TerminalPage;
class WindowContext;

class TerminalTabPage : public TabWindowPage
{
    Q_OBJECT
public:
    TerminalTabPage(WindowContext &context, QJsonObject params, QWidget *parent = nullptr);
    ~TerminalTabPage() override;

    // A tab key: peer ID + "_" + terminal id.
    static QString tabKey(const QString &peerId, int terminalId);
    // (peer ID, terminal id) of a key split at its last "_"; none (logged) when it does not
    // parse.
    static std::optional<std::pair<QString, int>> parseTabKey(const QString &key);

    int nextTerminalId() const { return m_nextTerminalId; }
    TerminalPage *pageOf(const QString &key) const;

    static QCoro::Task<QJsonValue> handleMethod(QPointer<TerminalTabPage> self, QString method,
                                                QJsonValue argument, int fromWindowId);
    static QCoro::Task<void> closeTab(QPointer<TerminalTabPage> self, QString key);
    // Clears every tab at once; their remote terminals close out of sight (closing tasks).
    static QCoro::Task<void> closeAllTabs(QPointer<TerminalTabPage> self);
    static QCoro::Task<void> restoreSessions(QPointer<TerminalTabPage> self, QString argument);

    void addNewTerminal(const QString &peerId, std::optional<int> terminalId = std::nullopt);
    void addNewTerminalForCurrentPeer(std::optional<int> terminalId = std::nullopt);
    QList<PopupMenuItem> tabMenu(const QString &key, std::function<void()> dismiss);
    // The window's shortcuts for a key press; true when it was one (and is consumed).
    bool handleShortcut(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QCoro::Task<QJsonValue> callMethod(QString method, QJsonValue argument,
                                       int fromWindowId) override;
    FFI *sessionOfTab(const QString &key) const override;
    // Every tab goes, the remote terminals closing as the persistence rules say.
    QCoro::Task<void> closeAllTabsTask() override;
    // The window closes once its last tab went, however often that takes.
    void tabRemoved(int index, const QString &key) override;
    // The window keeps the peer's name whichever tab is selected.
    void tabSelected(const QString &key) override;

private:
    struct TerminalArgs
    {
        std::optional<QString> password;
        std::optional<bool> isSharedPassword;
        std::optional<bool> forceRelay;
        std::optional<QString> connToken;
    };
    void addTerminalTab(const QString &peerId, int terminalId, const TerminalArgs &args);
    // A closed window taken again starts as a new one would.
    void startAfresh();
    int takeTerminalId(std::optional<int> given);
    int peerTabCount(const QString &peerId) const;
    static QCoro::Task<void> closeTerminalSessionIfNeeded(QPointer<TerminalTabPage> self,
                                                          QString key,
                                                          std::optional<int> peerTabCount,
                                                          bool persistAll);

    QJsonObject m_params;
    int m_nextTerminalId = 1;
    QSet<QString> m_closingTabs;
    bool m_isClosingAllTabs = false;
    // Counts the window's uses: a closed window taken again is a new one.
    quint64 m_use = 0;
};

} // namespace lv
