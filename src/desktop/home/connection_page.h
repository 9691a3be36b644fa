#pragma once

#include "models/common/formatter/id_formatter.h"
#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lv {

class IDTextEditingController;
class Peers;
class WindowContext;

// The home page's connection card: a peer-ID field, the button that opens a remote-control
// session, a menu that opens a file transfer instead, and the six most recent peers.
class ConnectionPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRecentPeersShown = 6;

    // recentPeers: the window's recent-peer list; the card follows it while both live.
    ConnectionPage(WindowContext &context, Peers &recentPeers, QWidget *parent = nullptr);
    ~ConnectionPage() override;

    // Connects to the peer whose ID is in the field.
    void onConnect(bool isFileTransfer = false);

    IDTextEditingController &idController() const { return *m_idController; }
    QLineEdit *idField() const { return m_idField; }
    // Why the field's ID was not connected to; hidden while there is nothing to say.
    QLabel *idError() const { return m_idError; }
    QPushButton *connectButton() const { return m_connectButton; }
    QLabel *moreLink() const { return m_moreLink; }
    // The recent-peer cards shown, in order (empty while the hint is shown).
    QList<QWidget *> recentPeerCards() const;
    QLabel *recentHint() const { return m_recentHint; }

    // The window-manager events the panel follows.
    void onWindowEvent(const QString &name);
    void onWindowEnterFullScreen();
    void onWindowLeaveFullScreen();
    void onWindowClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onFocusChanged(bool focused);
    void onTextEdited(const QString &text);
    void showController();
    // Shows why the ID was refused below the field, or hides the line for an empty text.
    void showIdError(const QString &refusal);
    void openMoreMenu(const QPoint &globalPos);
    // Where a mouse event on the link or a card stands in a left click: its press, or the
    // release that ends a click (pressed on the target and released over it).
    enum class ClickStep { none, press, click };
    ClickStep clickStep(QWidget *target, QEvent *event);
    void buildRecentPeers();
    void repolishRecentBox();
    QCoro::Task<void> fillLastRemoteId();
    QCoro::Task<void> loadRecentPeers();
    QCoro::Task<void> tellCoreMainWindowClose();

    WindowContext &m_context;
    QPointer<Peers> m_recentPeers;
    std::shared_ptr<IDTextEditingController> m_idController;
    reactive::Rx<bool> m_idFocused{false};
    bool m_wasMinimized = false;
    // What the field showed before the user's last edit, for the caret rule.
    TextEditingValue m_lastValue;
    IDTextInputFormatter m_formatter;

    QLineEdit *m_idField = nullptr;
    QLabel *m_idError = nullptr;
    QPushButton *m_connectButton = nullptr;
    QLabel *m_moreLink = nullptr;
    QWidget *m_recentBox = nullptr;
    QVBoxLayout *m_recentLayout = nullptr;
    QLabel *m_recentHint = nullptr;
    QList<QWidget *> m_recentCards;
    // The link or card the left button went down on, until its release.
    QPointer<QWidget> m_pressedTarget;
};

} // namespace lv
