#pragma once

// The connection-manager window's root: while no client is connected a title bar and
// "Waiting"; otherwise a tab per client over the client's card, with the side page (the chat of
// the selected client, or the file-transfer log of a file-transfer client) beside the card when
// the window is wide.

#include <QHash>
#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QTabBar;
class QHBoxLayout;

namespace lv {

class ChatModel;
class CmFileModel;
class ConnectionCard;
class ServerModel;
class WindowContext;

// The card and side widths for a body width: the card keeps 300 units and gives up to 50 of
// them to the side page of a window between 650 and 700 wide.
struct CmPaneWidths
{
    int card = 0;
    int side = 0;
};
CmPaneWidths cmPaneWidths(int width);

// The selected client's host-side file-transfer log.
class FileTransferLogPage : public QWidget
{
    Q_OBJECT
public:
    FileTransferLogPage(WindowContext &context, CmFileModel &model, QWidget *parent = nullptr);
    int rowCount() const;

private:
    void rebuild();

    QPointer<WindowContext> m_context;
    QPointer<CmFileModel> m_model;
    QWidget *m_content = nullptr;
};

class DesktopServerPage : public QWidget
{
    Q_OBJECT
public:
    DesktopServerPage(WindowContext &context, QWidget *parent = nullptr);
    ~DesktopServerPage() override;

    QTabBar *tabBar() const { return m_tabs; }
    ConnectionCard *cardOf(int connId) const;
    QWidget *sidePage() const { return m_side; }

    // The tab bar's window close button: closes the window, asking first when several clients
    // are connected and the user wants to be asked.
    bool handleWindowCloseButton();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncTabs();
    void onSelected(const QString &key);
    void rebuildSidePage();
    void layoutPanes();
    QWidget *buildTitleBar(QWidget *parent, bool withTabs);

    QPointer<WindowContext> m_context;
    QPointer<ServerModel> m_server;
    QPointer<ChatModel> m_chat;
    QPointer<CmFileModel> m_files;
    QStackedWidget *m_modes = nullptr;
    QTabBar *m_tabs = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_sideHolder = nullptr;
    QWidget *m_side = nullptr;
    QStackedWidget *m_cards = nullptr;
    QHash<int, QPointer<ConnectionCard>> m_cardsById;
    int m_sideKind = -1; // 0 chat, 1 file log, -1 none
    bool m_syncing = false;
};

} // namespace lv
