#pragma once

// The page of one client's tab in the connection-manager window: who connects and how, the
// permission toggles, and the buttons that accept, refuse, elevate, switch sides, answer voice
// calls and disconnect. Every action passes a click guard that keeps clicks a controlling peer
// injects from acting on the card.

#include "reactive/coro_task.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace lv {

class ServerModel;
class WindowContext;
struct Client;

// Runs action unless the core's last remote click lies 120 ms or less before this click; at
// once when remote modification of the connection manager is allowed.
QCoro::Task<void> checkClickTime(WindowContext &context, int connId, std::function<void()> action);
// Whether a click at clickMs (milliseconds since the epoch) acts after a remote click at
// remoteMs.
bool clickIsLocal(qint64 clickMs, double remoteMs);

class ConnectionCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kAccent = 0xFFB8892A;
    static constexpr QRgb kToggleOff = 0xFF5A5A5A;

    ConnectionCard(WindowContext &context, ServerModel &server, std::shared_ptr<Client> client,
                   QWidget *parent = nullptr);

    int connId() const;
    int connectedSeconds() const { return m_connectedSeconds; }
    // Whether elevation may be offered for this client now.
    bool elevationOffered() const;

    // Brings the card to the client's record: the header, the permission board and the button
    // panel are made anew only when what they show changed (a part made anew between a press
    // and its release would lose the click; the server model reports many changes).
    void refresh();
    // The list was reloaded: the card follows the record of its connection, a new one or the
    // one it had, which the reload may have changed.
    void setClient(std::shared_ptr<Client> client);

private:
    QWidget *buildHeader();
    QWidget *buildBoard();
    QWidget *buildPanel();
    // Texts naming what the header, the board and the panel show, for refresh.
    QString headerKey() const;
    QString boardKey() const;
    QString panelKey() const;
    // The panel's buttons while the client asks to connect, while it is connected (with its
    // voice call) and the pair layout they share.
    void addRequestButtons(QVBoxLayout *column);
    void addConnectedButtons(QVBoxLayout *column);
    void addVoiceCallButtons(QVBoxLayout *column);
    static QHBoxLayout *pair(QWidget *first, QWidget *second);
    // A button's action: step runs on this card while the card lives.
    std::function<void()> act(void (ConnectionCard::*step)());
    // What the panel's buttons do.
    void acceptLogin();
    void elevate();
    void minimiseWindow();
    void acceptAndMinimise();
    void acceptElevateAndMinimise();
    void elevateAndMinimise();
    void closeConnection();
    void removeDisconnected();
    void stopVoiceCall();
    void acceptVoiceCall();
    void dismissVoiceCall();
    void switchBack();
    void openAudioInputMenu();
    static QCoro::Task<void> removeDisconnectedConnection(QPointer<WindowContext> context,
                                                          QPointer<ServerModel> server, int connId);
    // The audio input chooser, a popup that does not wait for its answer.
    static QCoro::Task<void> showAudioInputMenu(QPointer<ConnectionCard> card, QPoint at);
    QWidget *button(const QString &label, QRgb colour, const QString &objectName,
                    std::function<void()> action, const QString &tooltip = QString());
    void guarded(std::function<void()> action);
    void updateStatus();

    QPointer<WindowContext> m_context;
    QPointer<ServerModel> m_server;
    std::shared_ptr<Client> m_client;
    QVBoxLayout *m_layout = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_headerAction = nullptr;
    QWidget *m_headerHolder = nullptr;
    QWidget *m_boardHolder = nullptr;
    QWidget *m_panelHolder = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_board = nullptr;
    QWidget *m_panel = nullptr;
    std::optional<QString> m_headerKey;
    std::optional<QString> m_boardKey;
    std::optional<QString> m_panelKey;
    QTimer *m_timer = nullptr;
    int m_connectedSeconds = 0;
};

} // namespace lv
